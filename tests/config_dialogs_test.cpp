// The configuration dialogs through the main frame's commands against
// instrument-sim: recording parameters (32781), alarm limits (32790) and
// phone numbers (32792). The instrument record, the information bar and the
// simulator's own status must show what was set; refused or unanswered
// writes must be reported and never followed by a success message.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/app_globals.h"
#include "config/alarm_set_dlg.h"
#include "config/set_parameter_dlg.h"
#include "link/discovery.h"
#include "link/frame.h"
#include "link/phones.h"
#include "platform/cp936.h"
#include "platform/port_table.h"
#include "res/resource.h"
#include "res/texts.h"
#include "shell/main_frame.h"
#include "tests/own_probe.h"
#include "tests/pty_pair.h"
#include "tests/shell_test_util.h"
#include "tests/sim_process.h"
#include "ui/exchange.h"
#include "ui/res_qt.h"

using namespace res;

namespace {

constexpr int kWait = 40;  // reply wait of these tests (ms)
constexpr int kPort = 3;

QString U(const char* s) { return QString::fromUtf8(s); }

QStringList TreeTexts(CMainFrame* frame) {
  QStringList t;
  auto* tree = frame->findChild<QTreeWidget*>(QString::number(IDC_INFO_TREE));
  for (QTreeWidgetItemIterator it(tree); *it; ++it) t << (*it)->text(0);
  return t;
}

// The simulator's status as a fresh connect reads it.
InstrumentInfo SimStatus() {
  InstrumentInfo info;
  uint8_t reply[STATUS_REPLY_SIZE] = {};
  if (!ProbeOwnPort(kPort, 1, info, reply)) info.m_channelCount = -1;
  return info;
}

template <class T>
T* Control(QWidget* dlg, int id) {
  T* c = FindControl<T>(dlg, id);
  if (!c) qFatal("control %d missing", id);
  return c;
}

void Click(QWidget* dlg, int id) { Control<QPushButton>(dlg, id)->click(); }

}  // namespace

class ConfigDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QuietOffscreenWarnings(); }
  void init() {
    m_ports = std::make_unique<TempPortDir>();
    m_messages = std::make_unique<MessageRecorder>();
    loadedFromFile = 0;
    fileDocumentOpen = false;
    g_replyWait = kWait;
  }
  void cleanup() {
    m_frame.reset();
    m_sim.reset();
    m_messages.reset();
    m_ports.reset();
    g_replyWait = 1100;
    g_comPort = 1;
  }

  // ---- recording parameters ------------------------------------------------------

  void parametersAreProgrammedAndShown() {
    Start({"--interval", "2700", "--records", "800"});
    QStringList initial;
    bool pickersOff = false;
    OnDialog(IDD_SET_PARAMETER, [&](QWidget* dlg) {
      initial << Control<QLineEdit>(dlg, IDC_PARAM_USER)->text()
              << Control<QLineEdit>(dlg, IDC_PARAM_TITLE)->text()
              << Control<QLineEdit>(dlg, IDC_PARAM_ADDRESS)->text()
              << Control<QComboBox>(dlg, IDC_INTERVAL)->currentText()
              << Control<QComboBox>(dlg, IDC_START_MODE)->currentText()
              << Control<QComboBox>(dlg, IDC_STOP_MODE)->currentText();
      pickersOff = !Control<QWidget>(dlg, IDC_START_DATE)->isEnabled() &&
                   !Control<QWidget>(dlg, IDC_STOP_TIME)->isEnabled();
      QVERIFY(!Control<QLineEdit>(dlg, IDC_PARAM_ADDRESS)->isEnabled());
      Control<QLineEdit>(dlg, IDC_PARAM_USER)->setText(U("王五"));
      Control<QComboBox>(dlg, IDC_INTERVAL)->setEditText(U("10分钟"));
      Control<QComboBox>(dlg, IDC_STOP_MODE)->setCurrentText(U("先进先出"));
      Click(dlg, IDOK);
    });
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    // 2700 s shows as 45 minutes, not as 0 hours.
    QCOMPARE(initial, (QStringList{U("测试用户"), U("冷库一号"), U("1"), U("45分钟"), U("立即启动"),
                                   U("存满停止")}));
    QVERIFY(pickersOff);
    QCOMPARE(m_messages->Texts(), (QStringList{U(txt::kSetParamsQuestion), U(txt::kRestartOk)}));
    QCOMPARE(m_messages->Seen()[0].caption, U("设置参数"));
    QCOMPARE(m_messages->Seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(m_messages->Seen()[1].caption, U("设置参数"));
    QCOMPARE(m_frame->m_instrumentInfo.m_interval, 600);
    QCOMPARE(m_frame->m_instrumentInfo.m_stopMode, 3);
    QCOMPARE(m_frame->m_instrumentInfo.m_recordCount, 0);  // restarted
    QTRY_VERIFY(TreeTexts(m_frame.get()).contains(U("记录间隔:10分钟")));
    QVERIFY(TreeTexts(m_frame.get()).contains(U("用 户 名:王五")));
    const InstrumentInfo sim = SimStatus();
    QCOMPARE(sim.m_interval, 600);
    QCOMPARE(QString::fromStdString(Cp936ToUtf8(sim.m_userName)), U("王五"));
  }

  void timedStartAndStopFromThePickers() {
    Start({});
    const QDateTime start = QDateTime::currentDateTime().addDays(2);
    const QDateTime stop = start.addDays(1);
    bool enabledByMode = false;
    OnDialog(IDD_SET_PARAMETER, [&](QWidget* dlg) {
      Control<QComboBox>(dlg, IDC_START_MODE)->setCurrentText(U("定时启动"));
      Control<QComboBox>(dlg, IDC_STOP_MODE)->setCurrentText(U("定时停止"));
      enabledByMode = Control<QWidget>(dlg, IDC_START_DATE)->isEnabled() &&
                      Control<QWidget>(dlg, IDC_START_TIME)->isEnabled() &&
                      Control<QWidget>(dlg, IDC_STOP_DATE)->isEnabled() &&
                      Control<QWidget>(dlg, IDC_STOP_TIME)->isEnabled();
      Control<QDateEdit>(dlg, IDC_START_DATE)->setDate(start.date());
      Control<QTimeEdit>(dlg, IDC_START_TIME)->setTime(QTime(8, 30, 0));
      Control<QDateEdit>(dlg, IDC_STOP_DATE)->setDate(stop.date());
      Control<QTimeEdit>(dlg, IDC_STOP_TIME)->setTime(QTime(17, 0, 0));
      Click(dlg, IDOK);
    });
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    QVERIFY(enabledByMode);
    QCOMPARE(m_messages->Seen().back().text, U(txt::kRestartOk));
    const InstrumentInfo& info = m_frame->m_instrumentInfo;
    QCOMPARE(info.m_startMode, 2);
    QCOMPARE(info.m_stopMode, 2);
    QCOMPARE(QString::fromStdString(info.m_timedStartTime),
             start.date().toString(QStringLiteral("yyyy-MM-dd")) + U(" 08:30:00"));
    QCOMPARE(QString::fromStdString(info.m_timedStopTime),
             stop.date().toString(QStringLiteral("yyyy-MM-dd")) + U(" 17:00:00"));
    QVERIFY(info.m_startDelay > 86400);
  }

  void refusedChoicesKeepTheDialogOpen_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("0 hours") << IDC_INTERVAL << U("0小时") << U(txt::kIntervalInvalid);
    QTest::newRow("no unit") << IDC_INTERVAL << U("15") << U(txt::kIntervalInvalid);
    QTest::newRow("user name of 22 bytes")
        << IDC_PARAM_USER << U("一二三四五六七八九十一") << U(txt::kUserNameTooLong20);
    QTest::newRow("title of 21 bytes")
        << IDC_PARAM_TITLE << U("abcdefghijklmnopqrstu") << U(txt::kTitleTooLong);
    QTest::newRow("timed stop now") << IDC_STOP_MODE << U("定时停止") << U(txt::kStopNotAfterNow);
    QTest::newRow("timed start now")
        << IDC_START_MODE << U("定时启动") << U(txt::kStartNotAfterNow);
    // A start word in no list once became a timed start years ahead; a stop
    // word in no list once kept the instrument's mode silently.
    QTest::newRow("start word in no list")
        << IDC_START_MODE << U("xyz") << U(txt::kStartModeInvalid);
    QTest::newRow("stop word in no list") << IDC_STOP_MODE << U("xyz") << U(txt::kStopModeInvalid);
    QTest::newRow("emoji in the title")
        << IDC_PARAM_TITLE << U("冷库😀")
        << U("标题的第3个字符“😀”(U+1F600)不在仪器的字符集(GBK)中，不能写入仪器，请改用其他字符！");
    QTest::newRow("tab in the user name")
        << IDC_PARAM_USER << U("a\tb")
        << U("用户名的第2个字符是控制字符(U+0009 制表符)，不能写入仪器，请删除！");
  }
  void refusedChoicesKeepTheDialogOpen() {
    QFETCH(int, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Start({"--records", "800"});
    bool stillOpen = false;
    OnDialog(IDD_SET_PARAMETER, [&](QWidget* dlg) {
      if (auto* edit = FindControl<QLineEdit>(dlg, control))
        edit->setText(text);
      else
        Control<QComboBox>(dlg, control)->setEditText(text);
      // The pickers start at the current time: a timed start or stop there
      // is not after now.
      Click(dlg, IDOK);
      stillOpen = dlg->isVisible();
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    QVERIFY(stillOpen);
    QCOMPARE(m_messages->Texts(), (QStringList{U(txt::kSetParamsQuestion), message}));
    QCOMPARE(SimStatus().m_recordCount, 800);  // nothing was sent
  }

  // The question that warns of the cleared memory has 取消 as its default:
  // Enter pressed twice (once on the question, once in the dialog) once
  // cleared the recorder.
  void enterTwiceClearsNothing() {
    Start({"--records", "800"});
    m_messages.reset();  // real message boxes
    QVERIFY(!g_messageHook);
    int enters = 0;
    bool dialogSeen = false;
    QTimer keys;
    keys.setInterval(100);
    connect(&keys, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      dialogSeen |= w->objectName() == QString::number(IDD_SET_PARAMETER);
      if (enters < 2) {
        ++enters;
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
      } else if (auto* d = qobject_cast<QDialog*>(w)) {
        d->reject();  // whatever came after the two presses, so the command ends
      }
    });
    keys.start();
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    keys.stop();
    QCOMPARE(enters, 1);  // the question closed at the first Enter, nothing more asked
    QVERIFY(!dialogSeen);
    QCOMPARE(SimStatus().m_recordCount, 800);
    m_messages = std::make_unique<MessageRecorder>();
  }

  void everyQuestionThatClearsDefaultsToCancel() {
    Start({"--records", "800"});
    m_messages->Answer(QMessageBox::Cancel);
    m_messages->Answer(QMessageBox::Cancel);
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    m_frame->Action(ID_RESTART)->trigger();
    QCOMPARE(m_messages->Texts(),
             (QStringList{U(txt::kSetParamsQuestion), U(txt::kRestartQuestion)}));
    for (const SeenMessage& m : m_messages->Seen()) QCOMPARE(m.defaultButton, QMessageBox::Cancel);
    QCOMPARE(SimStatus().m_recordCount, 800);
  }

  void cancelledQuestionOpensNoDialog() {
    Start({});
    m_messages->Answer(QMessageBox::Cancel);
    // A dialog opened by mistake is closed again, so the command returns.
    bool opened = false;
    QTimer::singleShot(300, [&] {
      if (QWidget* dlg = VisibleWindow(QString::number(IDD_SET_PARAMETER))) {
        opened = true;
        static_cast<QDialog*>(dlg)->reject();
      }
    });
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    QTest::qWait(400);
    QVERIFY(!opened);
    QCOMPARE(m_messages->Texts(), QStringList{U(txt::kSetParamsQuestion)});
  }

  void failedPacketIsNotFollowedByTheRestart_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("staysOpen");
    QTest::newRow("packet unanswered")
        << U("no-reply:5:0x06") << U(txt::kSetParamsFailed) << U("PELLIX") << 800 << true;
    // Refused by its result byte: once restarted (memory cleared) with a
    // success message.
    QTest::newRow("packet refused")
        << U("refuse:all:6") << U(txt::kSetParamsFailed) << U("PELLIX") << 800 << true;
    QTest::newRow("restart refused")
        << U("refuse:all:0x03") << U(txt::kRestartFailed) << U("设置参数") << 800 << false;
    // Restarted; only the status read after it failed: not "重启失败!".
    QTest::newRow("status not read after the restart")
        << U("no-reply:all:1:1") << U(txt::kParamsStatusFailed) << U("设置参数") << -1 << false;
  }
  void failedPacketIsNotFollowedByTheRestart() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    QFETCH(int, records);
    QFETCH(bool, staysOpen);
    Start({"--records", "800", "--fault", fault.toStdString()});
    bool open = false;
    QString titleAfter;
    OnDialog(IDD_SET_PARAMETER, [&](QWidget* dlg) {
      Control<QLineEdit>(dlg, IDC_PARAM_TITLE)->setText(U("T"));
      Click(dlg, IDOK);
      open = dlg->isVisible();
      titleAfter = Control<QLineEdit>(dlg, IDC_PARAM_TITLE)->text();
      if (open) static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_SET_PARAMETERS)->trigger();
    QCOMPARE(m_messages->Texts(), (QStringList{U(txt::kSetParamsQuestion), message}));
    QCOMPARE(m_messages->Seen().back().caption, caption);
    // A packet that was not taken leaves the dialog open with what was typed.
    QCOMPARE(open, staysOpen);
    if (staysOpen) QCOMPARE(titleAfter, U("T"));
    if (records >= 0) QCOMPARE(SimStatus().m_recordCount, records);  // the memory was not cleared
  }

  // ---- alarm limits ------------------------------------------------------------------

  void alarmRowsLayoutAndWrite() {
    Start({"--channels", "2", "--decimals", "2,1"});
    QRect okAt;
    QSize size;
    QStringList texts;
    bool rowsShown = false;
    OnDialog(IDD_ALARM_SET, [&](QWidget* dlg) {
      okAt = Control<QPushButton>(dlg, IDOK)->geometry();
      size = dlg->size();
      rowsShown = Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 1)->isVisible() &&
                  !Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 2)->isVisible() &&
                  !Control<QCheckBox>(dlg, IDC_ALARM_SWITCH1 + 2)->isVisible();
      auto* check = Control<QCheckBox>(dlg, IDC_ALARM_SWITCH1);
      texts << Control<QLineEdit>(dlg, IDC_ALARM_LOW1)->text()
            << Control<QLineEdit>(dlg, IDC_ALARM_HIGH1)->text()
            << Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 1)->text() << check->text();
      check->click();  // off
      texts << check->text();
      Control<QLineEdit>(dlg, IDC_ALARM_LOW1)->setText(U("-10.5"));
      Control<QLineEdit>(dlg, IDC_ALARM_HIGH1)->setText(U("50"));
      Control<QLineEdit>(dlg, IDC_ALARM_HIGH1 + 1)->setText(U("85.7"));  // one decimal: 85
      Click(dlg, IDOK);
    });
    m_frame->Action(ID_ALARM_SETTINGS)->trigger();
    QCOMPARE(okAt, QRect(80, 114, 80, 25));
    QCOMPARE(size.height(), 194);
    QVERIFY(rowsShown);
    QCOMPARE(texts,
             (QStringList{U("-10.0"), U("40.0"), U("20"), U(txt::kAlarmOn), U(txt::kAlarmOff)}));
    // Said, with the values read back.
    QCOMPARE(m_messages->Texts(),
             QStringList{U("设置成功！\n通道1 报警下限:-10.5 报警上限:50.0 报警开关:关\n"
                           "通道2 报警下限:20 报警上限:85 报警开关:开")});
    QCOMPARE(m_messages->Seen()[0].caption, U("报警设置"));
    const InstrumentInfo& info = m_frame->m_instrumentInfo;
    QCOMPARE(info.m_alarmLow[0], -10.5f);
    QCOMPARE(info.m_alarmHigh[0], 50.0f);
    QCOMPARE(info.m_alarmSwitch[0], 0);
    QCOMPARE(info.m_alarmHigh[1], 85.0f);
    QTRY_VERIFY(TreeTexts(m_frame.get()).contains(U("报警下限:-10.5")));
    QCOMPARE(SimStatus().m_alarmLow[0], -10.5f);
  }

  void alarmTextsAreCheckedBeforeAnythingIsSent_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("letter in the last upper limit")
        << IDC_ALARM_HIGH1 + 2 << U("5a") << U(txt::kAlarmBadCharacter);
    QTest::newRow("blank in a lower limit")
        << IDC_ALARM_LOW1 + 1 << U(" 5") << U(txt::kAlarmBadCharacter);
    QTest::newRow("400 at two decimals")
        << IDC_ALARM_HIGH1 + 2 << U("400") << U("通道3的报警上下限超出范围，请重新填写!");
    QTest::newRow("lower above upper")
        << IDC_ALARM_HIGH1 + 1 << U("10") << U("通道2的报警下限大于上限，请重新填写!");
  }
  void alarmTextsAreCheckedBeforeAnythingIsSent() {
    QFETCH(int, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Start({"--channels", "3", "--decimals", "2,2,3"});
    bool stillOpen = false;
    OnDialog(IDD_ALARM_SET, [&](QWidget* dlg) {
      Control<QLineEdit>(dlg, IDC_ALARM_LOW1)->setText(U("-30"));  // would change channel 1
      Control<QLineEdit>(dlg, control)->setText(text);
      Click(dlg, IDOK);
      stillOpen = dlg->isVisible();
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_ALARM_SETTINGS)->trigger();
    QVERIFY(stillOpen);
    QCOMPARE(m_messages->Texts(), QStringList{message});
    QCOMPARE(SimStatus().m_alarmLow[0], -10.0f);  // channel 1 was not written either
  }

  void alarmChannelNotAcceptedIsNamed() {
    Start({"--channels", "2", "--fault", "refuse:5:0x0A"});
    bool open = false;
    QString typed;
    OnDialog(IDD_ALARM_SET, [&](QWidget* dlg) {
      Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 1)->setText(U("30"));
      Control<QLineEdit>(dlg, IDC_ALARM_HIGH1)->setText(U("45"));
      Click(dlg, IDOK);
      // The dialog says what was and was not written and keeps the texts.
      open = dlg->isVisible();
      typed = Control<QLineEdit>(dlg, IDC_ALARM_HIGH1)->text();
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_ALARM_SETTINGS)->trigger();
    QVERIFY(open);
    QCOMPARE(typed, U("45"));
    QCOMPARE(m_messages->Texts(),
             QStringList{U("通道1的报警设置失败!\n通道2已写入。\n仪器现在的报警设置:\n"
                           "通道1 报警下限:-10.0 报警上限:40.0 报警开关:开\n"
                           "通道2 报警下限:30.0 报警上限:80.0 报警开关:开")});
    QCOMPARE(m_messages->Seen()[0].caption, U("报警设置"));
    QCOMPARE(m_messages->Seen()[0].icon, QMessageBox::Warning);
    // Channel 2 was written and the status read back after the failure.
    QCOMPARE(m_frame->m_instrumentInfo.m_alarmLow[1], 30.0f);
  }

  // A limit nobody changed goes back in the bytes it came in: a two-decimal
  // 2.1 (once sent as 2.09), and a channel whose decimals code has no scale
  // (once sent as 0); its edits cannot be typed into.
  void alarmUntouchedLimitsKeepTheirBytes() {
    Start({"--channels", "3", "--decimals", "3,7,3", "--limits", "1.05:2.1,25:75,-0.01:327.67"});
    const InstrumentInfo before = SimStatus();
    bool codeSevenLocked = false;
    OnDialog(IDD_ALARM_SET, [&](QWidget* dlg) {
      codeSevenLocked = !Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 1)->isEnabled() &&
                        Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + 1)->text() == U("25") &&
                        Control<QCheckBox>(dlg, IDC_ALARM_SWITCH1 + 1)->isEnabled();
      Click(dlg, IDOK);
    });
    m_frame->Action(ID_ALARM_SETTINGS)->trigger();
    QVERIFY(codeSevenLocked);
    QCOMPARE(m_messages->Texts().size(), 1);
    QVERIFY(m_messages->Texts()[0].startsWith(U(txt::kAlarmSetOk)));
    const InstrumentInfo after = SimStatus();
    for (int c = 0; c < 3; ++c) {
      QCOMPARE(after.m_alarmLowRaw[c], before.m_alarmLowRaw[c]);
      QCOMPARE(after.m_alarmHighRaw[c], before.m_alarmHighRaw[c]);
    }
    QCOMPARE(after.m_alarmHighRaw[0], uint16_t(210));
  }

  // The wait note's 取消 stops the write at the next attempt boundary; the
  // dialog says what was and was not written and keeps its texts.
  void alarmWriteCanBeCancelled() {
    Start({"--channels", "6", "--fault", "late:all:0x0A", "--late", "400"});
    g_replyWait = 2000;
    g_exchangeNoteDelayMs = 100;
    QTimer clicker;
    clicker.setInterval(50);
    int cancelClicks = 0;
    connect(&clicker, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* cancel = w->isVisible()
                           ? w->findChild<QPushButton*>(QStringLiteral("exchangeNoteCancel"))
                           : nullptr;
        if (cancel && cancel->isEnabled() && cancelClicks == 0) {
          ++cancelClicks;
          QTest::mouseClick(cancel, Qt::LeftButton);
        }
      }
    });
    clicker.start();
    bool open = false;
    OnDialog(IDD_ALARM_SET, [&](QWidget* dlg) {
      for (int c = 0; c < 6; ++c) Control<QLineEdit>(dlg, IDC_ALARM_LOW1 + c)->setText(U("1"));
      Click(dlg, IDOK);
      open = dlg->isVisible();
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_ALARM_SETTINGS)->trigger();
    clicker.stop();
    g_exchangeNoteDelayMs = 500;
    QCOMPARE(cancelClicks, 1);
    QVERIFY(open);
    QCOMPARE(m_messages->Texts().size(), 1);
    const QString text = m_messages->Texts()[0];
    QVERIFY2(text.startsWith(U("已取消。")), qPrintable(text));
    QVERIFY2(text.contains(U("未写入。")), qPrintable(text));
    // What it says was and was not written is what the instrument holds;
    // the channel under way when 取消 was pressed was finished.
    g_replyWait = kWait;
    const InstrumentInfo sim = SimStatus();
    QStringList written, notWritten;
    for (int c = 0; c < 6; ++c)
      (sim.m_alarmLow[c] == 1.0f ? written : notWritten) << QString::number(c + 1);
    QVERIFY2(!written.isEmpty() && !notWritten.isEmpty(), qPrintable(text));
    QCOMPARE(text, U("已取消。\n通道") + written.join(U(",")) + U("已写入。\n通道") +
                       notWritten.join(U(",")) + U("未写入。\n没有重新读取仪器状态。"));
  }

  // ---- phone numbers ----------------------------------------------------------------

  void phonesReadAndWrite() {
    Start({"--phones", "13800138000,13900139000"});
    QStringList read;
    QString afterWrite;
    OnDialog(IDD_NUM, [&](QWidget* dlg) {
      auto* count = Control<QComboBox>(dlg, IDC_PHONE_COUNT);
      read << count->currentText();
      Control<QLineEdit>(dlg, IDC_PHONE3)->setText(U("555"));
      Click(dlg, IDC_READ_PHONES);
      read << count->currentText() << Control<QLineEdit>(dlg, IDC_PHONE1)->text()
           << Control<QLineEdit>(dlg, IDC_PHONE2)->text()
           << Control<QLineEdit>(dlg, IDC_PHONE3)->text();
      // Two numbers, the second one digit short: refused, nothing sent.
      Control<QLineEdit>(dlg, IDC_PHONE2)->setText(U("1590015900"));
      Click(dlg, IDC_WRITE_PHONES);
      // Three whole numbers.
      count->setEditText(U("3个"));
      Control<QLineEdit>(dlg, IDC_PHONE2)->setText(U("15900159000"));
      Control<QLineEdit>(dlg, IDC_PHONE3)->setText(U("18612345678"));
      Click(dlg, IDC_WRITE_PHONES);
      // A count that is none of the three.
      count->setEditText(U("5个"));
      Click(dlg, IDC_WRITE_PHONES);
      // No number at all: the instrument keeps one to three, it cannot be
      // emptied; nothing is sent.
      count->setEditText(U("0个"));
      Click(dlg, IDC_WRITE_PHONES);
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_PHONE_SETTINGS)->trigger();
    // The third edit keeps its text: the count is 2.
    QCOMPARE(read, (QStringList{U("3个"), U("2个"), U("13800138000"), U("13900139000"), U("555")}));
    QCOMPARE(
        m_messages->Texts(),
        (QStringList{U("您填的手机号码不正确！号码2“1590015900”不是11位数字。"),
                     U(txt::kPhoneSetOk), U(txt::kPhoneCountWrong), U(txt::kPhoneCannotClear)}));
    PhoneBook book;
    CSerialPort channel;
    QVERIFY(ReadPhones({channel, kPort}, 1, &book));
    QCOMPARE(book.count, 3);
    QCOMPARE(QString::fromStdString(book.numbers[2]), U("18612345678"));
  }

  void phonesFailuresAreReported() {
    Start({"--phones", "13800138000", "--fault", "refuse:all:0x0C", "--fault", "short:all:0x0D"});
    OnDialog(IDD_NUM, [&](QWidget* dlg) {
      Click(dlg, IDC_READ_PHONES);
      Control<QComboBox>(dlg, IDC_PHONE_COUNT)->setEditText(U("1个"));
      Control<QLineEdit>(dlg, IDC_PHONE1)->setText(U("15000000000"));
      Click(dlg, IDC_WRITE_PHONES);
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_PHONE_SETTINGS)->trigger();
    QCOMPARE(m_messages->Texts(),
             (QStringList{U(txt::kPhoneReadFailed), U(txt::kPhoneWriteFailed)}));
  }

  // ---- the port search -------------------------------------------------------------

  void dialogsKeepTheSearchOffThePort() {
    // Only a port that never answers: the search keeps knocking on it.
    PtyPair silent;
    std::string error;
    QVERIFY(PortTable::Register(4, silent.tablePath(), &error));
    g_comPort = 4;
    m_frame = std::make_unique<CMainFrame>(true);
    m_frame->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    bool searchedMeanwhile = true;
    g_messageHook = [&](const MessageRequest&) {
      searchedMeanwhile = m_frame->SearchRunning();
      return QMessageBox::Ok;
    };
    OnDialog(IDD_NUM, [](QWidget* dlg) {
      Click(dlg, IDC_READ_PHONES);
      static_cast<QDialog*>(dlg)->reject();
    });
    m_frame->Action(ID_PHONE_SETTINGS)->trigger();
    QVERIFY(!searchedMeanwhile);
    // The read request went out (several attempts may arrive in one piece).
    const std::vector<uint8_t> last = silent.LastRequest();
    QVERIFY(last.size() >= 8);
    QCOMPARE(std::vector<uint8_t>(last.end() - 8, last.end()),
             (std::vector<uint8_t>{0x55, 0xAA, 0x00, 0x0D, 0x02, 0x00, 0xB9, 0xCC}));
    // Nothing answered: the search starts again.
    QTRY_VERIFY_WITH_TIMEOUT(m_frame->SearchRunning(), 3000);
    g_messageHook = nullptr;
    m_frame.reset();
  }

 private:
  // The simulator on COM3 with `args`, a main frame without the start-up
  // search, and the instrument record read from the simulator.
  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", std::to_string(kPort)});
    m_sim = std::make_unique<SimProcess>(args);
    QVERIFY2(m_sim->ok(), m_sim->error().c_str());
    m_frame = std::make_unique<CMainFrame>(false);
    m_frame->resize(1000, 700);
    m_frame->show();
    g_comPort = kPort;
    QVERIFY(ProbePort({m_frame->Channel(), kPort}, 1, m_frame->m_instrumentInfo,
                      m_frame->m_statusReply));
  }

  std::unique_ptr<TempPortDir> m_ports;
  std::unique_ptr<MessageRecorder> m_messages;
  std::unique_ptr<SimProcess> m_sim;
  std::unique_ptr<CMainFrame> m_frame;
};

QTEST_MAIN(ConfigDialogsTest)
#include "config_dialogs_test.moc"
