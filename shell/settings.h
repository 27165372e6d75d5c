#pragma once
// The application's profile: kept with QSettings under the organisation
// "Local AppWizard-Generated Applications" and the application "PELLIX"
// (~/.config/Local AppWizard-Generated Applications/PELLIX.conf). Only the
// recent-file list and the optional service details live there.
#include <QSettings>
#include <memory>

inline constexpr const char* kProfileKey = "Local AppWizard-Generated Applications";
inline constexpr const char* kProfileApp = "PELLIX";

inline std::unique_ptr<QSettings> AppSettings() {
  return std::make_unique<QSettings>(QString::fromUtf8(kProfileKey),
                                     QString::fromUtf8(kProfileApp));
}
