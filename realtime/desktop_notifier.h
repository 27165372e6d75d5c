#pragma once
// Desktop notifications of the real-time alarms: the freedesktop.org
// notification service on the session bus (org.freedesktop.Notifications,
// through Qt D-Bus). Where the desktop has none (no session bus, no service
// registered or startable on it) nothing is shown and nothing waits.
#include <QObject>
#include <QString>
#include <functional>

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QObject* parent = nullptr) : QObject(parent) {}

  // A notification service is there (asked anew each time: a desktop may
  // start one later).
  static bool Available();

  // Shows a notification without waiting for the service. `urgent` asks
  // the service to keep it until it is dismissed; `sound` asks it to play
  // the desktop's alarm sound. `replaces` is the id of an earlier
  // notification that this one takes the place of (0: a new one); `shown`,
  // when given, receives the new one's id once the service has answered.
  // False when no service is there.
  bool Notify(const QString& summary, const QString& body, bool urgent, bool sound,
              unsigned replaces = 0, std::function<void(unsigned id)> shown = {});
};
