// Waiting for an exchange: the work runs off the GUI thread, the windows
// keep being served, input to them is swallowed, the note comes after the
// delay, and windows opened meanwhile stay usable.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/serial_port.h"
#include "res/texts.h"
#include "ui/exchange.h"
#include "ui/port_lease.h"

namespace {

QWidget* VisibleNote() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == QLatin1String("exchangeNote")) return w;
  return nullptr;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct CountingHost : PortHost {
  void AcquirePort() override { ++acquired; }
  void ReleasePort(bool reached) override {
    ++released;
    lastReached = reached;
  }
  SerialChannel& Channel() override { return channel; }
  CSerialPort channel;
  int acquired = 0;
  int released = 0;
  bool lastReached = false;
};

}  // namespace

class ExchangeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_exchangeNoteDelayMs = 200; }
  void cleanup() { g_exchangeNoteDelayMs = 500; }

  void windowServedInputSwallowedNoteShown() {
    QPushButton button(QStringLiteral("go"));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool noteEarly = true;
    QString noteText;
    bool busyCursor = false;
    QTimer::singleShot(80, [&] {
      noteEarly = VisibleNote() != nullptr;
      busyCursor = QApplication::overrideCursor() != nullptr;
      QTest::mouseClick(&button, Qt::LeftButton);  // a second click meanwhile
      QTest::keyClick(&button, Qt::Key_Space);
    });
    QTimer::singleShot(400, [&] {
      if (QWidget* note = VisibleNote())
        noteText = note->findChild<QLabel*>(QStringLiteral("exchangeNoteText"))->text();
    });
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id worker;
    RunExchange(&button, QStringLiteral("waiting for the instrument"), [&] {
      worker = std::this_thread::get_id();
      Sleep(600);
    });
    QVERIFY(worker != gui);
    QVERIFY(ticks >= 10);  // timers ran during the wait
    QVERIFY(!noteEarly);
    QVERIFY(busyCursor);
    QCOMPARE(noteText, QStringLiteral("waiting for the instrument"));
    QCOMPARE(clicks, 0);
    QVERIFY(VisibleNote() == nullptr);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Input is served again afterwards (nothing queued from the wait).
    QTest::qWait(50);
    QCOMPARE(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
  }

  void windowOpenedDuringTheWaitStaysUsable() {
    QPushButton before(QStringLiteral("before"));
    before.show();
    int clicksAfter = 0;
    QTimer::singleShot(50, [&] {
      auto* box = new QPushButton(QStringLiteral("ok"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      connect(box, &QPushButton::clicked, [&clicksAfter, box] {
        ++clicksAfter;
        box->close();
      });
      box->show();
      QTest::mouseClick(box, Qt::LeftButton);
    });
    RunExchange(&before, QStringLiteral("x"), [] { Sleep(250); });
    QCOMPARE(clicksAfter, 1);
  }

  void quickWorkShowsNoNoteAndFailuresReachTheCaller() {
    bool noteSeen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] { noteSeen |= VisibleNote() != nullptr; });
    poll.start(5);
    int result = 0;
    RunExchange(nullptr, QStringLiteral("x"), [&] { result = 42; });
    QCOMPARE(result, 42);
    QVERIFY(!noteSeen);
    bool thrown = false;
    try {
      RunExchange(nullptr, QStringLiteral("x"), [] { throw std::runtime_error("gone"); });
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "gone";
    }
    QVERIFY(thrown);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // A wait that can be stopped: its note has 取消, which sets the work's
  // stop flag (Enter does not, a click does), and the note then says it is
  // stopping. A wait that cannot be stopped has no such button.
  void stoppableWaitHasACancelButton() {
    QPushButton window(QStringLiteral("window"));
    window.show();
    bool plainHasButton = true;
    QTimer::singleShot(300, [&] {
      if (QWidget* note = VisibleNote())
        plainHasButton = note->findChild<QPushButton*>(QStringLiteral("exchangeNoteCancel"));
    });
    RunExchange(&window, QStringLiteral("plain"), [] { Sleep(450); });
    QVERIFY(!plainHasButton);

    std::atomic<bool> onlyEntersSoFar{true};
    QString textAfterClick;
    QTimer::singleShot(300, [&] {
      QWidget* note = VisibleNote();
      if (!note) return;
      QTest::keyClick(note, Qt::Key_Return);
      QTest::keyClick(note->findChild<QPushButton*>(QStringLiteral("exchangeNoteCancel")),
                      Qt::Key_Return);
      QTimer::singleShot(50, [&, note] {
        onlyEntersSoFar = false;  // the click comes next
        QTest::mouseClick(note->findChild<QPushButton*>(QStringLiteral("exchangeNoteCancel")),
                          Qt::LeftButton);
        textAfterClick = note->findChild<QLabel*>(QStringLiteral("exchangeNoteText"))->text();
      });
    });
    bool sawStopEarly = false;
    bool sawStop = false;
    const bool stopped =
        RunExchange(&window, QStringLiteral("stoppable"), [&](const std::atomic<bool>* stop) {
          for (int i = 0; i < 500 && !sawStop; ++i) {
            Sleep(10);
            sawStop = stop->load();
            if (sawStop && onlyEntersSoFar) sawStopEarly = true;
          }
        });
    QVERIFY(stopped);
    QVERIFY(sawStop);
    QVERIFY(!sawStopEarly);  // the Enter keys did not stop it
    QCOMPARE(textAfterClick, QString::fromUtf8(txt::kCancelling));
    QVERIFY(VisibleNote() == nullptr);

    // Escape and the close box stop it too, and the note stays until the
    // work has ended.
    bool stillShown = false;
    QTimer::singleShot(300, [&] {
      if (QWidget* note = VisibleNote()) {
        QTest::keyClick(note, Qt::Key_Escape);
        note->close();
        stillShown = note->isVisible();
      }
    });
    QVERIFY(RunExchange(&window, QStringLiteral("x"), [&](const std::atomic<bool>* stop) {
      for (int i = 0; i < 500 && !stop->load(); ++i) Sleep(10);
    }));
    QVERIFY(stillShown);
  }

  void leasesGoThroughTheHost() {
    { PortLease noHost; }  // nothing happens without a host
    CountingHost host;
    SetPortHost(&host);
    {
      PortLease outer;
      {
        PortLease inner;
        inner.Reached();
      }
      QCOMPARE(host.acquired, 2);
      QCOMPARE(host.released, 1);
      QVERIFY(host.lastReached);
    }
    QCOMPARE(host.released, 2);
    QVERIFY(!host.lastReached);
    SetPortHost(nullptr);
  }
};

QTEST_MAIN(ExchangeTest)
#include "ui_exchange_test.moc"
