#pragma once
// Recording parameters: the texts the parameter dialog and pellix-cli show
// and read, the checks of a new setting, and the exchange that programs the
// instrument (parameter packet, restart with the PC's clock, status re-read).
//
// Texts are UTF-8 here; the user name and the title become code page 936
// bytes in the packet, exactly, or they are refused.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
// The mode words, the interval texts and their reader (StartModeWord,
// IntervalEditText, ParseIntervalText, the dialog's lists).
#include "res/words.h"

// A local date and time as the pickers give it.
struct LocalTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// Reads "%d-%d-%d %d:%d:%d" (the instrument's time texts, or a time typed on
// the command line). False when it does not have that form; whether such a
// time exists is a check of BuildParameterPacket.
bool ParseLocalTime(const std::string& text, LocalTime* out);
// "%d-%.2d-%.2d %.2d:%.2d:%.2d".
std::string LocalTimeText(const LocalTime& t);

// What the user chose. The modes are codes; a timed start (stop) takes its
// time from timedStart (timedStop).
struct ParameterChoice {
  std::string userName;      // UTF-8, as typed (bytes that are no UTF-8 are refused)
  std::string title;         // UTF-8, as typed
  std::string intervalText;  // UTF-8, as typed
  int startMode = 1;
  int stopMode = 1;
  LocalTime timedStart;
  LocalTime timedStop;
};

// The choice as the dialog opens: the instrument's user name, title, modes
// and programmed times, and its interval in the form that reads back to the
// same seconds. Mode codes the instrument reports that name no mode stay as
// they are, so they are refused unless the user chooses a mode.
ParameterChoice CurrentParameters(const InstrumentInfo& info);

enum class ParameterCheck {
  Ok,
  StopNotAfterNow,    // "结束时间必须大于当前时间！"
  StopNotAfterStart,  // "结束时间必须大于开始时间！"
  BadInterval,        // the interval text gives no interval
  BadStopMode,        // the stop mode is none of the four
  UserNameTooLong,    // more bytes than the field (20, or 40 with the long name)
  TitleTooLong,       // more than 20 bytes
  TimeOutOfRange,     // a timed start or stop that is no date from 2000 to 2099
  StartNotAfterNow,   // "定时启动时间必须大于当前时间！"
  BadStartMode,       // the start mode is none of the three
  NoSuchTime,         // a timed start or stop that does not exist (30 February, 24:00:00)
  // A character of the user name (the title) that cannot be written as it is.
  UserNameBadCharacter,
  TitleBadCharacter,
};

// The fixed message of a refused choice (UTF-8, res/texts.h); "" for Ok.
// The refusals that name a time or a character have their full text from
// ParameterCheckMessage.
const char* ParameterCheckText(ParameterCheck check, bool longUserName);
// The full message of a refused choice: the fixed text, or the one that
// names the time that does not exist, or the character at fault with its
// position.
std::string ParameterCheckMessage(ParameterCheck check, const ParameterChoice& choice,
                                  bool longUserName);

// Which part of the choice a refusal is about (where the dialog puts the
// focus, which option the command line names).
enum class ParameterField { None, UserName, Title, Interval, StartMode, StopMode };
ParameterField RefusedField(ParameterCheck check, const ParameterChoice& choice);

// Checks a choice against the instrument record at `now` and fills the
// packet (address, widths, model and serial number from `info`). The checks
// run in the dialog's order: the modes, the timed stop against now, against
// the timed start, the texts, then the timed start against now.
ParameterCheck BuildParameterPacket(const ParameterChoice& choice, const InstrumentInfo& info,
                                    std::time_t now, ParameterPacket* packet);

enum class ParameterResult {
  Done,              // programmed, restarted, status re-read
  Refused,           // "设置参数失败!": the instrument said no; nothing more was sent
  NotAcknowledged,   // "设置参数失败!": no reply; nothing more was sent
  ReplyUnclear,      // a reply that is no acknowledgement: the instrument may hold the
                     // new settings; not restarted, the status re-read to tell
  Cancelled,         // stopped before the packet was acknowledged; not restarted
  RestartCancelled,  // written, stopped before the restart was acknowledged
  RestartFailed,     // "重启失败!"
  StatusFailed,      // written and restarted, but the status could not be read
  PortNotOpened,     // "串口打不开！": the port could not be opened; nothing was sent
  PortLost,          // "连接已断开！": the line went away before the packet was acknowledged
};

struct ParameterOutcome {
  ParameterResult result = ParameterResult::NotAcknowledged;
  ParameterPacket written;  // the packet that was sent
  // Some reply to the packet was neither yes nor no.
  bool unclearReply = false;
  // The instrument record holds what the instrument reports now.
  bool statusRead = false;
  // The port's part: NotOpened or PortLost when the port failed the packet
  // or the restart, else Complete.
  ExchangeStatus port = ExchangeStatus::Complete;
  // PortStatusText of `port` on the channel the packet went to ("" when
  // Complete): which port and why, kept with the outcome.
  std::string portText;
};

// The message of an outcome (UTF-8): "设置参数失败!", "重启失败!" or the
// restart's success text.
const char* ParameterResultText(ParameterResult result);
// The whole message: the result's text, what the instrument holds after an
// unclear reply, and settings it reports otherwise than they were written.
std::string ParameterOutcomeText(const ParameterOutcome& outcome, const InstrumentInfo& info);
// Done, and the instrument reports what was written.
bool ParameterOutcomeOk(const ParameterOutcome& outcome, const InstrumentInfo& info);
// Settings the instrument reports otherwise than the packet wrote them:
// "记录间隔: 写入10分钟, 仪器为1分钟" (UTF-8).
std::vector<std::string> ParameterDifferences(const ParameterPacket& written,
                                              const InstrumentInfo& info);
// The settings as the instrument reports them: "用户名: 张三", ... (UTF-8).
std::vector<std::string> ParameterLines(const InstrumentInfo& info);

// Opens `port`, sends the packet (up to five attempts), and only when it
// was acknowledged restarts the instrument with the PC's clock (up to five
// attempts) and re-reads the status into `info`. After a reply that was
// neither an acknowledgement nor a refusal it re-reads the status instead of
// restarting. A set `stop` flag ends it at the next attempt boundary. Closes
// the port.
ParameterOutcome ProgramParameters(PortTarget port, const ParameterPacket& packet,
                                   InstrumentInfo& info, uint8_t* statusReply,
                                   const std::atomic<bool>* stop = nullptr);
