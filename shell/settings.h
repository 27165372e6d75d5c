#pragma once
// The application's profile: the recent-file list and the optional service
// details, kept with QSettings in `pellix.conf` of the settings folder
// (platform/config_dir.h: ~/.config/pellix/pellix.conf).
//
// Earlier builds kept them in Qt's settings file under the organisation
// "Local AppWizard-Generated Applications"; the program carries those values
// over once, at its first start with the new profile.
#include <QSettings>
#include <QString>
#include <memory>

inline constexpr const char* kOldProfileKey = "Local AppWizard-Generated Applications";
inline constexpr const char* kProfileApp = "PELLIX";

// ConfigDir()/pellix.conf.
QString ProfilePath();
std::unique_ptr<QSettings> AppSettings();

// Where earlier builds kept the profile:
// $XDG_CONFIG_HOME/Local AppWizard-Generated Applications/PELLIX.conf.
QString OldProfilePath();

// Copies every value of the profile at `oldPath` into a new profile at
// `newPath`, but only while `newPath` does not exist: the old place is read
// once, and values changed or removed since are never brought back. The old
// file is left as it is. Returns the number of values carried over, or -1
// when the new profile could not be written.
int CarryOverOldProfile(const QString& oldPath, const QString& newPath);
