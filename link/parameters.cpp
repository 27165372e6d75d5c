#include "link/parameters.h"

#include <cstdio>
#include <cstring>

#include "link/commands.h"
#include "platform/serial_port.h"
#include "res/texts.h"

const char* const START_MODE_ITEMS[3] = {"立即启动", "定时启动", "手动启动"};
const char* const STOP_MODE_ITEMS[4] = {"存满停止", "先进先出", "手动停止", "定时停止"};
const char* const INTERVAL_ITEMS[24] = {"2秒",    "5秒",    "10秒",   "20秒",   "30秒",   "1分钟",
                                        "2分钟",  "5分钟",  "10分钟", "20分钟", "30分钟", "1小时",
                                        "2小时",  "3小时",  "4小时",  "5小时",  "6小时",  "8小时",
                                        "10小时", "12小时", "24小时", "36小时", "48小时", "72小时"};

namespace {

const char* const START_WORDS[3] = {"立即启动", "定时启动", "手动启动"};
const char* const STOP_WORDS[4] = {"存满停止", "定时停止", "先进先出", "手动停止"};

constexpr const char* SECONDS = "秒";
constexpr const char* MINUTES = "分钟";
constexpr const char* HOURS = "小时";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Seconds since the epoch of a local date and time; false when it is no
// real date of 2000 to 2099 (the instrument keeps the year as two digits).
bool ToCalendar(const LocalTime& t, std::time_t* out) {
  if (t.year < 2000 || t.year > 2099) return false;
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t v = std::mktime(&tm);
  if (v == std::time_t(-1)) return false;
  // mktime moves impossible fields on (31 April is 1 May): refuse those.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday)
    return false;
  *out = v;
  return true;
}

void ToBcdTime(const LocalTime& t, uint8_t bcd[6]) {
  const int v[6] = {t.year - 2000, t.month, t.day, t.hour, t.minute, t.second};
  for (int i = 0; i < 6; ++i) bcd[i] = ToBcd(v[i]);
}

bool FitsField(const std::string& text, size_t width) { return text.size() <= width; }

}  // namespace

const char* StartModeWord(int code) { return code >= 1 && code <= 3 ? START_WORDS[code - 1] : ""; }

const char* StopModeWord(int code) { return code >= 1 && code <= 4 ? STOP_WORDS[code - 1] : ""; }

int StartModeFromText(const std::string& text) {
  if (text == START_WORDS[0]) return 1;
  if (text == START_WORDS[2]) return 3;
  return 2;
}

int StopModeFromText(const std::string& text, int current) {
  for (int code = 1; code <= 4; ++code)
    if (text == STOP_WORDS[code - 1]) return code;
  return current;
}

std::string IntervalEditText(int64_t s) {
  if (s < 60) return std::to_string(s) + SECONDS;
  if (s > 1800 && s % 3600 == 0) return std::to_string(s / 3600) + HOURS;
  if (s % 60 == 0) return std::to_string(s / 60) + MINUTES;
  return std::to_string(s) + SECONDS;
}

bool ParseIntervalText(const std::string& text, uint32_t* seconds) {
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  uint64_t number = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + uint64_t(text[at] - '0');
    if (number > MAX_INTERVAL) return false;
    ++at;
    ++digits;
  }
  if (digits == 0) return false;
  while (at < text.size() && IsBlank(text[at])) ++at;
  size_t end = text.size();
  while (end > at && IsBlank(text[end - 1])) --end;
  const std::string unit = text.substr(at, end - at);
  uint64_t factor = 0;
  if (unit == SECONDS)
    factor = 1;
  else if (unit == MINUTES)
    factor = 60;
  else if (unit == HOURS)
    factor = 3600;
  else
    return false;
  const uint64_t v = number * factor;
  if (v == 0 || v > MAX_INTERVAL) return false;
  *seconds = uint32_t(v);
  return true;
}

bool ParseLocalTime(const std::string& text, LocalTime* out) {
  LocalTime t;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6)
    return false;
  *out = t;
  return true;
}

ParameterChoice CurrentParameters(const InstrumentInfo& info) {
  ParameterChoice c;
  c.userName = info.m_userName;
  c.title = info.m_title;
  c.intervalText = IntervalEditText(info.m_interval);
  c.startMode = StartModeFromText(StartModeWord(info.m_startMode));
  c.stopMode = StopModeFromText(StopModeWord(info.m_stopMode), info.m_stopMode);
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
      return longUserName ? txt::kUserNameTooLong40 : txt::kUserNameTooLong20;
    case ParameterCheck::TitleTooLong:
      return txt::kTitleTooLong;
    case ParameterCheck::TimeOutOfRange:
      return txt::kTimeOutOfRange;
    case ParameterCheck::StartNotAfterNow:
      return txt::kStartNotAfterNow;
  }
  return "";
}

const char* ParameterResultText(ParameterResult result) {
  switch (result) {
    case ParameterResult::Done:
      return txt::kRestartOk;
    case ParameterResult::NotAcknowledged:
      return txt::kSetParamsFailed;
    case ParameterResult::RestartFailed:
    case ParameterResult::StatusFailed:
      return txt::kRestartFailed;
  }
  return "";
}

ParameterCheck BuildParameterPacket(const ParameterChoice& c, const InstrumentInfo& info,
                                    std::time_t now, ParameterPacket* packet) {
  ParameterPacket p;
  p.address = info.m_address;
  p.longUserName = info.m_longUserName != 0;
  p.startMode = uint8_t(c.startMode);
  p.stopMode = uint8_t(c.stopMode);

  std::time_t stopAt = 0;
  if (c.stopMode == 2) {
    if (!ToCalendar(c.timedStop, &stopAt)) return ParameterCheck::TimeOutOfRange;
    if (std::difftime(stopAt, now) <= 0) return ParameterCheck::StopNotAfterNow;
    ToBcdTime(c.timedStop, p.timedStop);
  }
  std::time_t startAt = 0;
  if (c.startMode == 2) {
    if (!ToCalendar(c.timedStart, &startAt)) return ParameterCheck::TimeOutOfRange;
    if (c.stopMode == 2 && std::difftime(stopAt, startAt) <= 0)
      return ParameterCheck::StopNotAfterStart;
    ToBcdTime(c.timedStart, p.timedStart);
  }
  if (!ParseIntervalText(c.intervalText, &p.interval)) return ParameterCheck::BadInterval;
  if (c.startMode < 1 || c.startMode > 3 || c.stopMode < 1 || c.stopMode > 4)
    return ParameterCheck::BadStopMode;
  // Refused rather than cut: a cut name would silently differ from what was
  // typed, and could end inside a two-byte character.
  if (!FitsField(c.userName, p.longUserName ? 40 : 20)) return ParameterCheck::UserNameTooLong;
  if (!FitsField(c.title, 20)) return ParameterCheck::TitleTooLong;
  p.userName.assign(c.userName.begin(), c.userName.end());
  p.title.assign(c.title.begin(), c.title.end());
  std::memcpy(p.model, info.m_model, 10);
  std::memcpy(p.serialNumber, info.m_serialNumber, 10);
  if (c.startMode == 2) {
    const double delay = std::difftime(startAt, now);
    if (delay <= 0) return ParameterCheck::StartNotAfterNow;
    p.startDelay = delay > double(UINT32_MAX) ? UINT32_MAX : uint32_t(delay);
  }
  *packet = p;
  return ParameterCheck::Ok;
}

ParameterResult ProgramParameters(const ParameterPacket& packet, InstrumentInfo& info,
                                  uint8_t* statusReply) {
  const std::vector<uint8_t> request = MakeSetParametersRequest(packet);
  g_serialPort.Open(g_comPort, 9600, 'N', 8, 1);
  bool acknowledged = false;
  for (int a = 0; a < MAX_ATTEMPTS && !acknowledged; ++a) {
    uint8_t reply[8] = {};
    const int n = Transact(request.data(), int(request.size()), reply, sizeof reply, g_replyWait);
    acknowledged = IsSetParametersReply(reply, n);
  }
  // A setting that did not arrive must not be followed by the restart: that
  // would clear the instrument's memory for nothing and then claim success.
  if (!acknowledged) {
    g_serialPort.Close();
    return ParameterResult::NotAcknowledged;
  }
  const std::vector<uint8_t> restart = MakeRestartRequest(info.m_address, LocalNow());
  ParameterResult result = ParameterResult::Done;
  std::memset(statusReply, 0, STATUS_REPLY_SIZE);
  if (!SendWithAck(restart.data(), int(restart.size()), CMD_RESTART))
    result = ParameterResult::RestartFailed;
  else if (!RereadStatus(info, statusReply))
    result = ParameterResult::StatusFailed;
  g_serialPort.Close();
  return result;
}
