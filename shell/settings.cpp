/*
 * Locates the INI profile and copies the values of an older one into it. AppSettings opens a new
 * QSettings on the path at each call, so callers share the file rather than an object.
 */
#include "shell/settings.h"

#include <QDir>
#include <QFileInfo>

#include "platform/config_dir.h"

QString ProfilePath() {
  return QString::fromStdString(ConfigDir()) + QStringLiteral("/pellix.conf");
}

std::unique_ptr<QSettings> AppSettings() {
  return std::make_unique<QSettings>(ProfilePath(), QSettings::IniFormat);
}

QString OldProfilePath() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromUtf8(kOldProfileKey),
                   QString::fromUtf8(kProfileApp))
      .fileName();
}

int CarryOverOldProfile(const QString& oldPath, const QString& newPath) {
  if (QFileInfo::exists(newPath) || !QFileInfo(oldPath).isFile()) return 0;
  QSettings old(oldPath, QSettings::IniFormat);
  const QStringList keys = old.allKeys();
  if (keys.isEmpty()) return 0;
  QDir().mkpath(QFileInfo(newPath).absolutePath());
  QSettings profile(newPath, QSettings::IniFormat);
  for (const QString& key : keys) profile.setValue(key, old.value(key));
  profile.sync();
  // The sync above forces the write now, so a failure shows in the status instead of passing
  // unnoticed.
  if (profile.status() != QSettings::NoError || !QFileInfo::exists(newPath)) return -1;
  return int(keys.size());
}
