// When the main frame is told to compare the port list: on device events
// (udev's monitor, here a pipe standing in for it), on changes of the port
// table's own entries (pseudo-terminals, which udev never sees), and on
// every rescan where there are no events.
#include "shell/port_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include "platform/port_table.h"
#include "sim_process.h"
#include "tests/pty_pair.h"

class PortWatchTest : public QObject {
  Q_OBJECT

 private slots:
  void deviceEventsAndTableChanges() {
    TempPortDir ports;
    int fds[2];
    QVERIFY(pipe2(fds, O_NONBLOCK) == 0);
    // An "add" or "remove" is the byte 'd'; anything else is another action.
    auto takeEvents = [&] {
      bool device = false;
      char c;
      while (read(fds[0], &c, 1) == 1) device = device || c == 'd';
      return device;
    };
    CPortWatch watch;
    watch.SetRescanInterval(50);
    QSignalSpy changed(&watch, &CPortWatch::Changed);
    watch.StartWithEvents(fds[0], takeEvents);
    QVERIFY(watch.UsesUdev());

    // Quiet: with events to rely on, rescans of an unchanged table say nothing.
    QTest::qWait(200);
    QCOMPARE(changed.count(), 0);

    // Other actions are not device changes; an addition or removal is.
    QCOMPARE(write(fds[1], "c", 1), 1);
    QTest::qWait(100);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(write(fds[1], "cd", 2), 2);
    QTRY_COMPARE(changed.count(), 1);

    // The simulator registering itself, and leaving, with no event at all.
    std::string error;
    PtyPair device;
    QVERIFY(PortTable::Register(5, device.tablePath(), &error));
    QTRY_COMPARE(changed.count(), 2);
    QTest::qWait(200);
    QCOMPARE(changed.count(), 2);  // once per change
    PortTable::Unregister(5, "");
    QTRY_COMPARE(changed.count(), 3);

    watch.Stop();
    QCOMPARE(write(fds[1], "d", 1), 1);
    QTest::qWait(200);
    QCOMPARE(changed.count(), 3);
    close(fds[0]);
    close(fds[1]);
  }

  void rescanWithoutUdev() {
    CPortWatch watch;
    watch.SetRescanInterval(50);
    QSignalSpy changed(&watch, &CPortWatch::Changed);
    watch.Start(false);
    QVERIFY(!watch.UsesUdev());
    // Every rescan: the main frame compares the whole list itself.
    QTRY_VERIFY(changed.count() >= 3);
  }
};

QTEST_GUILESS_MAIN(PortWatchTest)
#include "port_watch_test.moc"
