/*
 * Checks the recording parameters a user chose, packs them, sends them to the instrument and words
 * the result. BuildParameterPacket turns a ParameterChoice into a packet or returns the first
 * check that fails; ProgramParameters then sends the packet, restarts the instrument and rereads
 * its status in one port session. The outcome keeps the packet sent, so that ParameterOutcomeOk
 * and ParameterOutcomeText can compare it with the reread record. Choices and messages are UTF-8,
 * while the texts in packet and record are code page 936.
 */
#include "link/parameters.h"

#include <cstdio>
#include <cstring>

#include "link/commands.h"
#include "platform/cp936.h"
#include "link/session.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

// The two failures are kept apart because they lead to different messages: one names the range,
// the other the time that does not exist.
enum class CalendarCheck { Ok, OutOfRange, NoSuchTime };

// Seconds since the epoch of a local date and time. The instrument keeps the
// year as two digits: 2000 to 2099 only; and the time must exist.
CalendarCheck ToCalendar(const LocalTime& t, std::time_t* out) {
  if (t.year < 2000 || t.year > 2099) return CalendarCheck::OutOfRange;
  // Coarse limits only: day 31 passes here for every month, and the comparison after mktime
  // catches 31 April.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
      t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return CalendarCheck::NoSuchTime;
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 lets mktime find out whether summer time applies. With a fixed 0, a valid summer time would
  // come back an hour later and be refused below.
  tm.tm_isdst = -1;
  // The copy has to be taken before the call, since mktime rewrites `tm` in place.
  const std::tm asked = tm;
  const std::time_t v = std::mktime(&tm);
  // -1 is also one second before the epoch, which a year from 2000 on cannot give, so it can only
  // mean failure here.
  if (v == std::time_t(-1)) return CalendarCheck::NoSuchTime;
  // mktime moves impossible fields on (31 April is 1 May, a time in the hour
  // that the clock skips for summer time an hour later): refuse those.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
      tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec)
    return CalendarCheck::NoSuchTime;
  *out = v;
  return CalendarCheck::Ok;
}

// For failed checks only: Ok would come out as NoSuchTime too.
ParameterCheck FromCalendarCheck(CalendarCheck c) {
  return c == CalendarCheck::OutOfRange ? ParameterCheck::TimeOutOfRange
                                        : ParameterCheck::NoSuchTime;
}

// Needs a time that ToCalendar accepted: its year range keeps the first value within 0 to 99,
// which two BCD digits can hold. 2024 becomes 24 and then 0x24.
void ToBcdTime(const LocalTime& t, uint8_t bcd[6]) {
  const int v[6] = {t.year - 2000, t.month, t.day, t.hour, t.minute, t.second};
  for (int i = 0; i < 6; ++i) bcd[i] = ToBcd(v[i]);
}

// Counts bytes, so the text must already be code page 936: a 20-byte field holds ten two-byte
// characters.
bool FitsField(const std::string& text, size_t width) { return text.size() <= width; }

// The name of a control character, for the message.
const char* ControlName(unsigned cp) {
  switch (cp) {
    case '\n':
      return " 换行";
    case '\r':
      return " 回车";
    case '\t':
      return " 制表符";
    default:
      return "";
  }
}

// After the field name and position each text takes its own arguments: the raw byte, the code
// point with its name, or the character with its code point. The formats in res/texts.h must keep
// to that order and those types.
std::string BadCharacterText(const char* what, const Cp936Fault& f) {
  char buf[512];
  switch (f.kind) {
    case Cp936Fault::NotUtf8:
      std::snprintf(buf, sizeof buf, txt::kTextNotUtf8, what, f.position, unsigned(f.byte));
      break;
    case Cp936Fault::Control:
      std::snprintf(buf, sizeof buf, txt::kTextControl, what, f.position, f.codePoint,
                    ControlName(f.codePoint));
      break;
    case Cp936Fault::NoForm:
      std::snprintf(buf, sizeof buf, txt::kTextNoCp936, what, f.position, f.character.c_str(),
                    f.codePoint);
      break;
    case Cp936Fault::None:
      return {};
  }
  return buf;
}

// The mode word for a message, or the code when it names no mode.
std::string ModeText(const char* word, int code) {
  return *word ? std::string(word) : "(" + std::to_string(code) + ")";
}

}  // namespace

// Checks the shape only: "2024-13-45 08:30:00" passes here and is refused later by ToCalendar.
// `tail` catches whatever follows the seconds: with "08:30:00x" sscanf stores seven values instead
// of six, and the text is refused. On failure `*out` keeps its old value.
bool ParseLocalTime(const std::string& text, LocalTime* out) {
  LocalTime t;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6)
    return false;
  *out = t;
  return true;
}

// Does not check the fields, because ParameterCheckMessage uses it to show times that do not
// exist. The buffer has room for six ints of full length.
std::string LocalTimeText(const LocalTime& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// A stored time that does not parse leaves its LocalTime at the initial value. That does no harm
// in other modes, as BuildParameterPacket looks at a timed field only when its mode is 2.
ParameterChoice CurrentParameters(const InstrumentInfo& info) {
  ParameterChoice c;
  // Bytes that are not code page 936 come back as the same bytes.
  c.userName = Cp936ToUtf8(info.m_userName);
  c.title = Cp936ToUtf8(info.m_title);
  c.intervalText = IntervalEditText(info.m_interval);
  c.startMode = info.m_startMode;
  c.stopMode = info.m_stopMode;
  ParseLocalTime(info.m_timedStartTime, &c.timedStart);
  ParseLocalTime(info.m_timedStopTime, &c.timedStop);
  return c;
}

const char* ParameterCheckText(ParameterCheck check, bool longUserName) {
  switch (check) {
    case ParameterCheck::Ok:
      return "";
    case ParameterCheck::StopNotAfterNow:
      return txt::kStopNotAfterNow;
    case ParameterCheck::StopNotAfterStart:
      return txt::kStopNotAfterStart;
    case ParameterCheck::BadInterval:
      return txt::kIntervalInvalid;
    case ParameterCheck::BadStopMode:
      return txt::kStopModeInvalid;
    case ParameterCheck::UserNameTooLong:
      // `longUserName` must come from the record the packet was built with, or the message names a
      // limit other than the one applied.
      return longUserName ? txt::kUserNameTooLong40 : txt::kUserNameTooLong20;
    case ParameterCheck::TitleTooLong:
      return txt::kTitleTooLong;
    case ParameterCheck::TimeOutOfRange:
      return txt::kTimeOutOfRange;
    case ParameterCheck::StartNotAfterNow:
      return txt::kStartNotAfterNow;
    case ParameterCheck::BadStartMode:
      return txt::kStartModeInvalid;
    case ParameterCheck::NoSuchTime:
    case ParameterCheck::UserNameBadCharacter:
    case ParameterCheck::TitleBadCharacter:
      return "";  // ParameterCheckMessage names what is wrong
  }
  return "";
}

// Most checks belong to one field. The two time checks are shared by start and stop, so the stop
// time is tested again to tell which failed; `c` must therefore be the same choice that was
// refused.
ParameterField RefusedField(ParameterCheck check, const ParameterChoice& c) {
  switch (check) {
    case ParameterCheck::Ok:
      return ParameterField::None;
    case ParameterCheck::StopNotAfterNow:
    case ParameterCheck::StopNotAfterStart:
    case ParameterCheck::BadStopMode:
      return ParameterField::StopMode;
    case ParameterCheck::StartNotAfterNow:
    case ParameterCheck::BadStartMode:
      return ParameterField::StartMode;
    case ParameterCheck::BadInterval:
      return ParameterField::Interval;
    case ParameterCheck::UserNameTooLong:
    case ParameterCheck::UserNameBadCharacter:
      return ParameterField::UserName;
    case ParameterCheck::TitleTooLong:
    case ParameterCheck::TitleBadCharacter:
      return ParameterField::Title;
    case ParameterCheck::TimeOutOfRange:
    case ParameterCheck::NoSuchTime: {
      // The timed stop is checked first.
      std::time_t t = 0;
      // The mode counts as well: with another stop mode, timedStop was never checked, so the
      // failure must be the start's.
      if (c.stopMode == 2 && ToCalendar(c.timedStop, &t) != CalendarCheck::Ok)
        return ParameterField::StopMode;
      return ParameterField::StartMode;
    }
  }
  return ParameterField::None;
}

// BuildParameterPacket reports only which check failed, so the detail is worked out again here
// from the same choice: which time it was, or which character and where.
std::string ParameterCheckMessage(ParameterCheck check, const ParameterChoice& c,
                                  bool longUserName) {
  Cp936Fault fault;
  std::string bytes;
  switch (check) {
    case ParameterCheck::NoSuchTime: {
      const bool stop = RefusedField(check, c) == ParameterField::StopMode;
      char buf[256];
      std::snprintf(buf, sizeof buf, txt::kNoSuchTime,
                    stop ? txt::kTimedStopWhat : txt::kTimedStartWhat,
                    LocalTimeText(stop ? c.timedStop : c.timedStart).c_str());
      return buf;
    }
    case ParameterCheck::UserNameBadCharacter:
      // Converted again only to fill `fault`; the bytes are thrown away.
      Utf8ToCp936Exact(c.userName, &bytes, &fault);
      return BadCharacterText(txt::kUserNameWhat, fault);
    case ParameterCheck::TitleBadCharacter:
      Utf8ToCp936Exact(c.title, &bytes, &fault);
      return BadCharacterText(txt::kTitleWhat, fault);
    default:
      return ParameterCheckText(check, longUserName);
  }
}

// Words the result alone. Refused, silent and unclear share one text here; ParameterOutcomeText
// adds what else is known.
const char* ParameterResultText(ParameterResult result) {
  switch (result) {
    case ParameterResult::Done:
      return txt::kRestartOk;
    case ParameterResult::Refused:
    case ParameterResult::NotAcknowledged:
    case ParameterResult::ReplyUnclear:
      return txt::kSetParamsFailed;
    case ParameterResult::Cancelled:
      return txt::kParamsCancelled;
    case ParameterResult::RestartCancelled:
      return txt::kParamsRestartCancelled;
    case ParameterResult::RestartFailed:
      return txt::kRestartFailed;
    case ParameterResult::StatusFailed:
      return txt::kParamsStatusFailed;
    case ParameterResult::PortNotOpened:
      return txt::kPortNotOpened;
    case ParameterResult::PortLost:
      return txt::kConnectionLost;
  }
  return "";
}

std::vector<std::string> ParameterLines(const InstrumentInfo& info) {
  std::string start = ModeText(StartModeWord(info.m_startMode), info.m_startMode);
  // The stored time is shown only in mode 2, the timed one, since it plays no part in the others.
  if (info.m_startMode == 2) start += " " + info.m_timedStartTime;
  std::string stop = ModeText(StopModeWord(info.m_stopMode), info.m_stopMode);
  if (info.m_stopMode == 2) stop += " " + info.m_timedStopTime;
  return {"用户名: " + Cp936ToUtf8(info.m_userName), "标题: " + Cp936ToUtf8(info.m_title),
          "记录间隔: " + IntervalEditText(info.m_interval), "启动方式: " + start,
          "停止方式: " + stop};
}

// Compares what was sent with what the record holds, as the texts a user would read. Both sides go
// through the same formatting functions, so each line can show the two values next to each other.
std::vector<std::string> ParameterDifferences(const ParameterPacket& w,
                                              const InstrumentInfo& info) {
  std::vector<std::string> lines;
  auto compare = [&](const char* what, const std::string& sent, const std::string& now) {
    if (sent != now) lines.push_back(std::string(what) + ": 写入" + sent + ", 仪器为" + now);
  };
  const auto text = [](const std::vector<uint8_t>& v) {
    return Cp936ToUtf8(std::string(v.begin(), v.end()));
  };
  compare("用户名", text(w.userName), Cp936ToUtf8(info.m_userName));
  compare("标题", text(w.title), Cp936ToUtf8(info.m_title));
  compare("记录间隔", IntervalEditText(w.interval), IntervalEditText(info.m_interval));
  compare("启动方式", ModeText(StartModeWord(w.startMode), w.startMode),
          ModeText(StartModeWord(info.m_startMode), info.m_startMode));
  compare("停止方式", ModeText(StopModeWord(w.stopMode), w.stopMode),
          ModeText(StopModeWord(info.m_stopMode), info.m_stopMode));
  // Times are compared only if both sides are timed. If the packet has mode 2 and the instrument
  // mode 1, the line about the mode already says so, and a time would add nothing.
  if (w.startMode == 2 && info.m_startMode == 2)
    compare("定时启动时间", FormatBcdTime(w.timedStart), info.m_timedStartTime);
  if (w.stopMode == 2 && info.m_stopMode == 2)
    compare("定时停止时间", FormatBcdTime(w.timedStop), info.m_timedStopTime);
  return lines;
}

// Stricter than the acknowledgement: `info` must be the record reread by ProgramParameters, and a
// single difference makes this false although the restart went well.
bool ParameterOutcomeOk(const ParameterOutcome& outcome, const InstrumentInfo& info) {
  return outcome.result == ParameterResult::Done &&
         ParameterDifferences(outcome.written, info).empty();
}

std::string ParameterOutcomeText(const ParameterOutcome& outcome, const InstrumentInfo& info) {
  auto join = [](std::string text, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) text += "\n" + l;
    return text;
  };
  switch (outcome.result) {
    case ParameterResult::Done: {
      const std::vector<std::string> differ = ParameterDifferences(outcome.written, info);
      if (differ.empty()) return txt::kRestartOk;
      return join(std::string(txt::kRestartOk) + "\n" + txt::kParamsDiffer, differ);
    }
    case ParameterResult::ReplyUnclear: {
      std::string text = std::string(txt::kSetParamsFailed) + "\n" + txt::kParamsReplyUnclear;
      // Without a fresh status the record cannot speak for the instrument, so its values are not
      // listed.
      if (!outcome.statusRead) return text + "\n" + txt::kParamsHeldUnknown;
      return join(text + "\n" + txt::kParamsNowHeld, ParameterLines(info));
    }
    case ParameterResult::Cancelled:
      // AttemptLog::End ranks a cancel above an unclear reply, so the result alone would hide that
      // the packet may have been taken; `unclearReply` keeps that.
      return outcome.unclearReply ? txt::kParamsCancelledUnclear : txt::kParamsCancelled;
    case ParameterResult::PortNotOpened:
    case ParameterResult::PortLost:
      // The port failed, not the instrument: say which port and why.
      return outcome.portText +
             (outcome.unclearReply ? std::string("\n") + txt::kParamsReplyUnclear : "");
    case ParameterResult::RestartFailed:
      // Complete means that the port worked and the instrument did not confirm; otherwise the
      // port's own reason is added.
      if (outcome.port != ExchangeStatus::Complete)
        return std::string(txt::kRestartFailed) + "\n" + outcome.portText;
      return txt::kRestartFailed;
    default:
      return ParameterResultText(outcome.result);
  }
}

// Checks run in a fixed order: modes, stop time, start time, interval, texts, and last whether the
// start is still ahead. The first failure is returned, and `*packet` is written only when all have
// passed. RefusedField relies on the stop time coming before the start time.
ParameterCheck BuildParameterPacket(const ParameterChoice& c, const InstrumentInfo& info,
                                    std::time_t now, ParameterPacket* packet) {
  ParameterPacket p;
  p.address = info.m_address;
  p.longUserName = info.m_longUserName != 0;
  // A mode that names none would be sent as a code the instrument does not
  // know (or, as it once was, as a timed start at a time nobody chose).
  if (c.stopMode < 1 || c.stopMode > 4) return ParameterCheck::BadStopMode;
  if (c.startMode < 1 || c.startMode > 3) return ParameterCheck::BadStartMode;
  // The casts lose nothing, because both modes were limited to small ranges just above.
  p.startMode = uint8_t(c.startMode);
  p.stopMode = uint8_t(c.stopMode);

  std::time_t stopAt = 0;
  if (c.stopMode == 2) {
    const CalendarCheck r = ToCalendar(c.timedStop, &stopAt);
    if (r != CalendarCheck::Ok) return FromCalendarCheck(r);
    // A stop at exactly `now` is refused as well.
    if (std::difftime(stopAt, now) <= 0) return ParameterCheck::StopNotAfterNow;
    ToBcdTime(c.timedStop, p.timedStop);
  }
  std::time_t startAt = 0;
  if (c.startMode == 2) {
    const CalendarCheck r = ToCalendar(c.timedStart, &startAt);
    if (r != CalendarCheck::Ok) return FromCalendarCheck(r);
    // Uses `stopAt` from the block above, which is set only in stop mode 2. Equal times are
    // refused: a recording from 10:00 to 10:00 would have no length.
    if (c.stopMode == 2 && std::difftime(stopAt, startAt) <= 0)
      return ParameterCheck::StopNotAfterStart;
    ToBcdTime(c.timedStart, p.timedStart);
  }
  if (!ParseIntervalText(c.intervalText, &p.interval)) return ParameterCheck::BadInterval;
  // Every character goes into the instrument as it was typed, or the text is
  // refused: no '?' for a character without a code page 936 form, no raw
  // bytes of a text that is no UTF-8, no line breaks in a field.
  std::string userName, title;
  if (!Utf8ToCp936Exact(c.userName, &userName, nullptr))
    return ParameterCheck::UserNameBadCharacter;
  if (!Utf8ToCp936Exact(c.title, &title, nullptr)) return ParameterCheck::TitleBadCharacter;
  // Refused rather than cut: a cut name would silently differ from what was
  // typed, and could end inside a two-byte character.
  if (!FitsField(userName, p.longUserName ? 40 : 20)) return ParameterCheck::UserNameTooLong;
  // The title field has 20 bytes with either user name length.
  if (!FitsField(title, 20)) return ParameterCheck::TitleTooLong;
  p.userName.assign(userName.begin(), userName.end());
  p.title.assign(title.begin(), title.end());
  // Model and serial number are not the user's to choose: the ten raw bytes of each go back as the
  // record holds them.
  std::memcpy(p.model, info.m_model, 10);
  std::memcpy(p.serialNumber, info.m_serialNumber, 10);
  // The instrument gets the timed start as seconds from `now` too: at 08:00:00, a start at
  // 09:30:00 gives 5400. `now` should therefore be read shortly before sending.
  if (c.startMode == 2) {
    const double delay = std::difftime(startAt, now);
    if (delay <= 0) return ParameterCheck::StartNotAfterNow;
    // Limited first, because converting a double too large for uint32_t is undefined.
    p.startDelay = delay > double(UINT32_MAX) ? UINT32_MAX : uint32_t(delay);
  }
  *packet = p;
  return ParameterCheck::Ok;
}

// Sends the packet, and only after its acceptance the restart, and only after that one's
// acceptance rereads the status into `info`. `statusReply` must have room for STATUS_REPLY_SIZE
// bytes. Whichever step ends the work, the outcome says how far it came.
ParameterOutcome ProgramParameters(PortTarget port, const ParameterPacket& packet,
                                   InstrumentInfo& info, uint8_t* statusReply,
                                   const std::atomic<bool>* stop) {
  ParameterOutcome out;
  // Stored before anything is sent, so that every outcome carries the packet.
  out.written = packet;
  PortSession session(port, 9600, stop);
  uint8_t reply[8] = {};
  const AttemptLog log = RunAttempts(
      session.Port(), MakeSetParametersRequest(packet), reply, sizeof reply,
      [](const uint8_t* r, int n) {
        // Acceptance must be tested first: IsSetParametersReply is true for accepted replies too,
        // so the other order would turn each of them into a refusal. A reply cut to five bytes
        // passes neither test and counts as Other.
        if (IsSetParametersAccepted(r, n)) return ReplyVerdict::Accepted;
        return IsSetParametersReply(r, n) ? ReplyVerdict::Refused : ReplyVerdict::Other;
      },
      stop);
  // Kept apart from the result, since a later cancel or lost port outranks an unclear reply in
  // End().
  out.unclearReply = log.unclear;
  out.port = PortStatusOf(log.End());
  // Only an acknowledged setting is followed by the restart: after a refusal
  // or silence it would clear the instrument's memory for nothing and then
  // claim success.
  switch (log.End()) {
    case AttemptsEnd::Accepted:
      break;
    case AttemptsEnd::Refused:
      out.result = ParameterResult::Refused;
      break;
    case AttemptsEnd::Silent:
      out.result = ParameterResult::NotAcknowledged;
      break;
    case AttemptsEnd::Cancelled:
      out.result = ParameterResult::Cancelled;
      break;
    case AttemptsEnd::NotOpened:
      out.result = ParameterResult::PortNotOpened;
      break;
    case AttemptsEnd::PortLost:
      out.result = ParameterResult::PortLost;
      break;
    case AttemptsEnd::Unclear:
      // The instrument heard the packet and may have taken it (a cut
      // acknowledgement): not restarted, but read to say what it holds now.
      out.result = ParameterResult::ReplyUnclear;
      out.statusRead = RereadStatus(session.Port(), info, statusReply, stop);
      break;
  }
  if (log.End() != AttemptsEnd::Accepted) {
    // Taken while the session still exists, because the text needs its port; it is empty unless
    // the port failed.
    out.portText = PortStatusText(out.port, session.Port());
    return out;
  }
  // Built only now, because the frame carries the current time and the attempts before it may have
  // taken several reply waits.
  const std::vector<uint8_t> restart = MakeRestartRequest(info.m_address, LocalNow());
  // Cleared before the restart, so that after a failed one the caller finds zeros and not an
  // earlier status.
  std::memset(statusReply, 0, STATUS_REPLY_SIZE);
  const AttemptsEnd restarted =
      SendWithAck(session.Port(), restart.data(), int(restart.size()), CMD_RESTART, stop);
  // Replaces the status of the first exchange: from here on, the port fields describe the restart.
  out.port = PortStatusOf(restarted);
  // Has a result of its own, because the instrument has already accepted the new parameters and
  // only the restart is missing.
  if (restarted == AttemptsEnd::Cancelled) {
    out.result = ParameterResult::RestartCancelled;
  } else if (restarted != AttemptsEnd::Accepted) {
    out.result = ParameterResult::RestartFailed;
  } else {
    // Done needs this read as well: without it there is no fresh record for ParameterDifferences
    // to compare with.
    out.statusRead = RereadStatus(session.Port(), info, statusReply, stop);
    out.result = out.statusRead ? ParameterResult::Done : ParameterResult::StatusFailed;
  }
  out.portText = PortStatusText(out.port, session.Port());
  return out;
}
