/*
 * Sends notifications over the session bus and hands back the id the service gives them. Notify
 * first asks Available, then posts the call without blocking on its answer and leaves the reply to
 * a watcher, which passes the id to the caller's callback. The caller gives that id back as
 * `replaces` to swap an old notification for a new one.
 */
#include "realtime/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

bool DesktopNotifier::Available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (bus.interface()->isServiceRegistered(kService).value()) return true;
  // A service the bus starts when it is first called.
  const QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  // Reached only when no running service owns the name; it can hold the calling thread for up to
  // 2000 ms.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().first().toStringList().contains(kService);
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body, bool urgent,
                             bool sound, unsigned replaces,
                             std::function<void(unsigned id)> shown) {
  if (!Available()) return false;
  QVariantMap hints;
  // Urgency: 1 normal, 2 critical (kept until dismissed).
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));
  hints.insert(QStringLiteral("category"), QStringLiteral("device"));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pellix"));
  if (sound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("alarm-clock-elapsed"));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                     QStringLiteral("Notify"));
  // An expiry of 0 means the notification never expires, -1 leaves the time to the service; the
  // empty list means no action buttons.
  call << QStringLiteral("PELLIX") << uint(replaces) << QStringLiteral("pellix") << summary
       << body << QStringList() << hints << int(urgent ? 0 : -1);
  // A child of this object, so if the notifier goes before the reply comes, `shown` is not called.
  QDBusPendingCallWatcher* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [watcher, shown = std::move(shown)] {
            QDBusPendingReply<uint> reply = *watcher;
            // An error reply never reaches `shown`: the true that Notify returned means posted,
            // not displayed.
            if (shown && reply.isValid()) shown(reply.value());
            watcher->deleteLater();
          });
  return true;
}
