/*
 * Simulates the instrument's side of the serial protocol: Answer takes one complete request and
 * returns the reply bytes with a delay. It checks the frame, decides which configured faults fire,
 * lets Handle read or change the state, and finally bends the reply as the faults ask. Generated
 * readings are not stored but computed from the seed, the time and a key, so history blocks can be
 * built on demand and repeated. Validate checks settings whose sizes the reply builders take for
 * granted.
 */
#include "sim/instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "link/frame.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t Hash(uint64_t seed, uint64_t key, uint64_t channel) {
  return Mix(Mix(Mix(seed) ^ key) ^ (channel * 0x100000001B3ull));
}

// Uniform in [0, 1).
double Unit(uint64_t h) { return double(h >> 11) * (1.0 / 9007199254740992.0); }

// Days since 1970-01-01. The year is counted from March, which puts the leap day last and makes
// the month lengths a simple formula. For 2000-03-01 the era is 5 and the day of the era 0, so the
// result is 5 * 146097 - 719468 = 11017.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(int64_t(yoe) + era * 400 + (*m <= 2));
}

// 10957 days. Taking it off puts second 0 of the simulator's times at 2000-01-01 00:00:00.
const int64_t kEpoch2000 = DaysFromCivil(2000, 1, 1);

bool IsAckCommand(int command) {
  return command == CMD_STOP || command == CMD_RESTART || command == CMD_SET_PARAMETERS ||
         command == CMD_SET_ALARM || command == CMD_WRITE_PHONES;
}

bool ValidBcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// Six BCD bytes of a real date and time (year of the century first).
bool ValidTime(const uint8_t* bcd) {
  for (int i = 0; i < 6; ++i)
    if (!ValidBcd(bcd[i])) return false;
  const int month = FromBcd(bcd[1]), day = FromBcd(bcd[2]);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && FromBcd(bcd[3]) <= 23 &&
         FromBcd(bcd[4]) <= 59 && FromBcd(bcd[5]) <= 59;
}

// Limits are sign and magnitude, not two's complement: the top bit of `high` is the sign. Bytes
// 0xC8 and 0x80 with `decimals` 2 give -200 / 10 = -20.0.
double DecodeLimit(uint8_t low, uint8_t high, int decimals) {
  int magnitude = (high & 0x7F) * 256 + low;
  double v = (high & 0x80) ? -magnitude : magnitude;
  int divisor = decimals == 2 ? 10 : decimals == 3 ? 100 : 1;
  return v / divisor;
}

void Put32(std::vector<uint8_t>& f, int at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[size_t(at + k)] = uint8_t(v >> (8 * k));
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutText(std::vector<uint8_t>& f, int at, int width, const std::string& text) {
  size_t n = std::min(text.size(), size_t(width));
  std::memcpy(&f[size_t(at)], text.data(), n);
}

std::string GetText(const uint8_t* p, int width) {
  int n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), size_t(n));
}

}  // namespace

// ParseFault matches these spellings by walking from NoReply to Alter, and Answer sizes its array
// by Alter, so a new kind has to fall inside that range and get a case here.
const char* FaultName(Fault::Kind kind) {
  switch (kind) {
    case Fault::NoReply:
      return "no-reply";
    case Fault::BadChecksum:
      return "bad-checksum";
    case Fault::SecondForm:
      return "second-form";
    case Fault::Short:
      return "short";
    case Fault::Long:
      return "long";
    case Fault::Late:
      return "late";
    case Fault::Refuse:
      return "refuse";
    case Fault::BlockFail:
      return "block-fail";
    case Fault::Alter:
      return "alter";
  }
  return "";
}

// Reads kind[:count[:command[:after]]]. "late:2:0x10:3" lets three matching requests pass and then
// delays two; for block-fail the third field is a block number. Fields can be left off only from
// the end, since an empty one is refused, and `*fault` is written only when the whole text is
// good.
bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 4) {
    *error = "too many fields in fault '" + text + "'";
    return false;
  }
  Fault f;
  bool known = false;
  for (int k = Fault::NoReply; k <= Fault::Alter; ++k) {
    if (parts[0] == FaultName(Fault::Kind(k))) {
      f.kind = Fault::Kind(k);
      known = true;
    }
  }
  if (!known) {
    *error = "unknown fault '" + parts[0] + "'";
    return false;
  }
  f.count = -1;
  if (parts.size() > 1 && parts[1] != "all") {
    char* end = nullptr;
    long v = std::strtol(parts[1].c_str(), &end, 10);
    if (parts[1].empty() || *end != 0 || v < 0 || v > 1000000) {
      *error = "bad count '" + parts[1] + "' in fault '" + text + "'";
      return false;
    }
    f.count = int(v);
  }
  if (parts.size() > 2) {
    char* end = nullptr;
    long v = std::strtol(parts[2].c_str(), &end, 0);
    long limit = f.kind == Fault::BlockFail ? 65535 : 255;
    if (parts[2].empty() || *end != 0 || v < 0 || v > limit) {
      *error = "bad " + std::string(f.kind == Fault::BlockFail ? "block" : "command") + " '" +
               parts[2] + "' in fault '" + text + "'";
      return false;
    }
    f.command = int(v);
  }
  if (parts.size() > 3) {
    char* end = nullptr;
    long v = std::strtol(parts[3].c_str(), &end, 10);
    if (parts[3].empty() || *end != 0 || v < 0 || v > 1000000) {
      *error = "bad 'after' count '" + parts[3] + "' in fault '" + text + "'";
      return false;
    }
    f.after = int(v);
  }
  *fault = f;
  return true;
}

// Seconds since 2000-01-01 00:00:00; 2000-01-02 00:00:05 gives 86405. Month and day are clamped
// because a month such as 0 or 13 would break the day formula.
int64_t BcdToSeconds(const uint8_t bcd[6]) {
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = FromBcd(bcd[i]);
  int64_t days = DaysFromCivil(2000 + v[0], unsigned(std::clamp(v[1], 1, 12)),
                               unsigned(std::clamp(v[2], 1, 31))) -
                 kEpoch2000;
  return days * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
}

void SecondsToBcd(int64_t seconds, uint8_t bcd[6]) {
  // Rounds down for times before 2000 too: -1 gives day -1 and 86399 left over, which is 23:59:59
  // of 1999-12-31 and year byte 99.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int y, m, d;
  CivilFromDays(days + kEpoch2000, &y, &m, &d);
  bcd[0] = ToBcd(((y - 2000) % 100 + 100) % 100);
  bcd[1] = ToBcd(m);
  bcd[2] = ToBcd(d);
  bcd[3] = ToBcd(int(rest / 3600));
  bcd[4] = ToBcd(int(rest / 60 % 60));
  bcd[5] = ToBcd(int(rest % 60));
}

bool ParseTimeText(const std::string& text, uint8_t bcd[6]) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return false;
  if (y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return false;
  const int v[6] = {y - 2000, mo, d, h, mi, s};
  for (int i = 0; i < 6; ++i) bcd[i] = ToBcd(v[i]);
  return true;
}

// Sign and magnitude, the inverse of DecodeLimit. With `decimals` 2, -2.5 becomes magnitude 25, so
// low 0x19 and high 0x80. Magnitudes stop at 32767, which leaves the top bit free for the sign.
void EncodeValue(double value, int decimals, uint8_t* low, uint8_t* high) {
  int divisor = decimals == 2 ? 10 : decimals == 3 ? 100 : 1;
  long magnitude = std::lround(std::fabs(value) * divisor);
  if (magnitude > 32767) magnitude = 32767;
  *low = uint8_t(magnitude & 0xFF);
  *high = uint8_t((magnitude >> 8) & 0x7F);
  if (value < 0 && magnitude > 0) *high |= 0x80;
}

Instrument::Instrument() {
  userName = "\xB2\xE2\xCA\xD4\xD3\xC3\xBB\xA7";  // 测试用户
  title = "\xC0\xE4\xBF\xE2\xD2\xBB\xBA\xC5";     // 冷库一号
  Channel t;
  Channel h;
  h.kind = 2;
  h.unit = 2;
  h.rangeLow = 0;
  h.rangeHigh = 100;
  h.alarmLow = 20;
  h.alarmHigh = 80;
  channels = {t, h};
}

uint8_t Instrument::FlagsByte() const {
  return uint8_t((longUserName ? 2 : 0) | (hasRecordTimes ? 4 : 0));
}

// The least size holds an optional six-byte time and two bytes per channel, counting at least one
// channel so that RecordsPerBlock never divides by zero. A larger configured size pads the
// records, up to what a block holds; a smaller one is ignored. Two channels with times need 10
// bytes, so a configured 8 becomes 10.
int Instrument::RecordSize() const {
  int n = int(channels.size());
  int smallest = hasRecordTimes ? 6 + 2 * std::max(n, 1) : 2 * std::max(n, 1);
  return recordSize >= smallest ? std::min(recordSize, kBlockDataBytes) : smallest;
}

int Instrument::RecordsPerBlock() const { return kBlockDataBytes / RecordSize(); }

int Instrument::HeldRecords() const {
  uint32_t held = recordCount;
  if (overflowCount > 0) held = std::min(recordCount, capacity);
  return int(std::min<uint32_t>(held, 0x7FFFFFFF));
}

int Instrument::BlockCount() const {
  int per = RecordsPerBlock();
  // Rounds up so that a partly filled last block counts: 25 records at 10 per block give 34 / 10 =
  // 3. The sum is 64-bit because the count may already be near the int limit.
  return int((int64_t(HeldRecords()) + per - 1) / per);
}

bool Instrument::Validate(std::string* error) const {
  if (channels.size() > size_t(kMaxChannels)) {
    *error = "at most 8 channels";
    return false;
  }
  if (BlockCount() > 65535) {
    *error = "the history needs more than 65535 blocks; use fewer records";
    return false;
  }
  if (userName.size() > size_t(longUserName ? 40 : 20)) {
    *error = "user name longer than " + std::to_string(longUserName ? 40 : 20) + " bytes";
    return false;
  }
  if (title.size() > 20) {
    *error = "title longer than 20 bytes";
    return false;
  }
  if (model.size() > 10 || serialNumber.size() > 10) {
    *error = "model and serial number hold at most 10 characters";
    return false;
  }
  // Handle takes one value per channel from a set without looking at its size.
  for (const std::vector<double>& set : currentSequence) {
    if (set.size() != channels.size()) {
      *error = "--readings wants " + std::to_string(channels.size()) + " values in every set";
      return false;
    }
  }
  return true;
}

// Everything after the user name moves with its width: `u` is 60 for a 20-byte name and 80 for a
// 40-byte one. Behind it come 69 fixed bytes, 12 per channel, the checksum and the end byte. Two
// channels and a short name make 60 + 71 + 24 = 155 bytes and a length field of 150.
std::vector<uint8_t> Instrument::StatusBlock() const {
  const int n = int(channels.size());
  const int u = longUserName ? 80 : 60;
  std::vector<uint8_t> f(size_t(u + 71 + 12 * n), 0);
  f[0] = 0xBB;
  f[1] = address;
  f[2] = CMD_READ_STATUS;
  const int length = int(f.size()) - 5;
  f[3] = uint8_t(length & 0xFF);
  f[4] = uint8_t(length >> 8);
  Put32(f, 5, recordCount);
  f[13] = uint8_t(overflowCount);
  f[14] = uint8_t(workState);
  f[15] = uint8_t(stopReason);
  std::memcpy(&f[16], startTime, 6);
  f[27] = FlagsByte();
  Put32(f, 28, startDelay);
  Put32(f, 32, interval);
  f[36] = uint8_t(startMode);
  f[37] = uint8_t(stopMode);
  f[38] = uint8_t(optionByte);
  f[39] = address;
  PutText(f, 40, longUserName ? 40 : 20, userName);
  PutText(f, u, 20, title);
  PutText(f, u + 20, 10, model);
  PutText(f, u + 30, 10, serialNumber);
  std::memcpy(&f[size_t(u + 40)], timedStart, 6);
  std::memcpy(&f[size_t(u + 46)], timedStop, 6);
  Put32(f, u + 52, capacity);
  f[size_t(u + 56)] = uint8_t(hardwareVersion);
  f[size_t(u + 57)] = uint8_t(softwareVersion);
  f[size_t(u + 58)] = uint8_t(batteryLow);
  f[size_t(u + 60)] = uint8_t(linkType);
  f[size_t(u + 64)] = uint8_t(timeBaseMode);
  f[size_t(u + 68)] = ToBcd(n);
  for (int i = 0; i < n; ++i) {
    const Channel& c = channels[size_t(i)];
    uint8_t* r = &f[size_t(u + 69 + 12 * i)];
    EncodeValue(c.alarmLow, c.decimals, &r[0], &r[1]);
    EncodeValue(c.alarmHigh, c.decimals, &r[2], &r[3]);
    r[4] = uint8_t(c.alarmSwitch);
    EncodeValue(c.rangeLow, c.decimals, &r[5], &r[6]);
    EncodeValue(c.rangeHigh, c.decimals, &r[7], &r[8]);
    r[9] = uint8_t(c.kind);
    r[10] = uint8_t(c.unit);
    r[11] = uint8_t(c.decimals);
  }
  f[f.size() - 2] = Checksum8(f.data(), int(f.size()) - 2);
  f[f.size() - 1] = 0xDD;
  return f;
}

// The length counts payload, checksum and end byte, but not the five header bytes: an
// acknowledgement has one payload byte, length 3 and eight bytes in all. Answer depends on the
// payload starting at byte 5 and the checksum standing next to last.
std::vector<uint8_t> Instrument::Frame(uint8_t command, const std::vector<uint8_t>& payload) const {
  std::vector<uint8_t> f(payload.size() + 7);
  f[0] = 0xBB;
  f[1] = address;
  f[2] = command;
  const size_t length = payload.size() + 2;
  f[3] = uint8_t(length & 0xFF);
  f[4] = uint8_t(length >> 8);
  if (!payload.empty()) std::memcpy(&f[5], payload.data(), payload.size());
  f[f.size() - 2] = Checksum8(f.data(), int(f.size()) - 2);
  f[f.size() - 1] = 0xDD;
  return f;
}

std::vector<uint8_t> Instrument::Ack(uint8_t command, bool ok) const {
  return Frame(command, {uint8_t(ok ? 1 : 0)});
}

std::vector<uint8_t> Instrument::HistoryInfo() const {
  std::vector<uint8_t> f(20, 0);
  f[0] = 0xBB;
  f[1] = address;
  f[2] = CMD_HISTORY_INFO;
  f[3] = 0x0F;
  const int blocks = BlockCount();
  f[5] = uint8_t(blocks & 0xFF);
  f[6] = uint8_t(blocks >> 8);
  f[11] = uint8_t(RecordSize());
  Put32(f, 14, recordCount);
  f[18] = Checksum8(f.data(), 18);
  f[19] = 0xDD;
  return f;
}

int64_t Instrument::RecordTime(int k) const {
  // After a wrap the oldest record still held is stamped the way the
  // program derives it: start + (record count - capacity) intervals.
  const int64_t first = int64_t(recordCount) - HeldRecords();
  // Before a wrap the first record is stamped one interval after the start: with 60 s, record 0
  // gets start + 60. After a wrap, 1200 counted and 1000 held put record 0 at start + 200
  // intervals.
  const int64_t steps = first + k + (overflowCount > 0 ? 0 : 1);
  return BcdToSeconds(startTime) + steps * int64_t(interval);
}

// Builds a value from sine waves over the time plus a little noise from the hash, then encodes it.
// The phases depend on seed and channel but not on the key, so neighbouring records follow the
// same waves while their noise differs.
void Instrument::Reading(int c, int64_t t, uint64_t key, uint8_t* low, uint8_t* high) const {
  const Channel& ch = channels[size_t(c)];
  const uint64_t h = Hash(seed, key, uint64_t(c));
  if (h % 397 == 0) {  // now and then the sensor has no value or a fault
    *low = 0xFE;
    *high = 0xFF;
    return;
  }
  if (h % 401 == 1) {
    *low = 0xFD;
    *high = 0xFF;
    return;
  }
  const double td = double(t);
  const double day = std::sin(2 * kPi * (double(t % 86400) / 86400.0 - 0.375));  // warmest at 15:00
  const double phase1 = Unit(Mix(seed * 31 + uint64_t(c))) * 2 * kPi;
  const double phase2 = Unit(Mix(seed * 37 + uint64_t(c))) * 2 * kPi;
  const double slow = std::sin(2 * kPi * td / (5.3 * 86400) + phase1);
  const double wobble = 0.6 * std::sin(2 * kPi * td / 3700 + phase2) +
                        0.4 * std::sin(2 * kPi * td / 1300 + phase1 * 1.7) + 0.5 * (Unit(h) - 0.5);
  double v;
  const bool validRange = ch.rangeHigh > ch.rangeLow;
  if (ch.kind == 1) {
    v = 18 + 7 * day + 2 * slow + 0.6 * wobble;
  } else if (ch.kind == 2) {
    // Runs against the daily wave of kind 1: at its peak, with the other terms at zero, kind 1
    // reads 18 + 7 = 25 and this one 62 - 18 = 44.
    v = std::clamp(62 - 18 * day - 4 * slow + 2.5 * wobble, 5.0, 98.0);
  } else {
    const double mid = validRange ? (ch.rangeLow + ch.rangeHigh) / 2 : 50;
    const double amp = validRange ? (ch.rangeHigh - ch.rangeLow) / 4 : 20;
    v = mid + amp * (0.6 * day + 0.3 * slow + 0.1 * wobble);
  }
  if (validRange) v = std::clamp(v, ch.rangeLow, ch.rangeHigh);
  EncodeValue(v, ch.decimals, low, high);
}

void Instrument::RecordReading(int k, int c, uint8_t* low, uint8_t* high) const {
  // The key depends on index and record count alone, so a block asked for twice carries the same
  // values as long as the count, start time and interval stand.
  Reading(c, RecordTime(k), uint64_t(k) + uint64_t(recordCount) * 0x10001ull, low, high);
}

std::vector<uint8_t> Instrument::HistoryBlock(int block) const {
  const int per = RecordsPerBlock();
  const int size = RecordSize();
  const int held = HeldRecords();
  const int64_t first = int64_t(block) * per;
  // The last block may be short, and one past the end carries its number alone: with 25 records at
  // 10 per block, block 2 starts at 20 and holds 5, block 3 holds none.
  const int count = first >= held ? 0 : int(std::min<int64_t>(per, held - first));
  std::vector<uint8_t> payload(size_t(2 + count * size), 0);
  payload[0] = uint8_t(block & 0xFF);
  payload[1] = uint8_t((block >> 8) & 0xFF);
  const int n = int(channels.size());
  for (int j = 0; j < count; ++j) {
    const int k = int(first) + j;
    uint8_t* r = &payload[size_t(2 + j * size)];
    int at = 0;
    if (hasRecordTimes) {
      SecondsToBcd(RecordTime(k), r);
      at = 6;
    }
    for (int c = 0; c < n; ++c) RecordReading(k, c, &r[at + 2 * c], &r[at + 2 * c + 1]);
  }
  return Frame(CMD_READ_BLOCK, payload);
}

std::vector<uint8_t> Instrument::CurrentReadings(int64_t now) const {
  const int n = int(channels.size());
  std::vector<uint8_t> payload(size_t(2 * n));
  for (int c = 0; c < n; ++c)
    Reading(c, now, uint64_t(now) ^ 0x5A5A5A5A00000000ull, &payload[size_t(2 * c)],
            &payload[size_t(2 * c + 1)]);
  return Frame(CMD_READ_CURRENT, payload);
}

// Runs after Handle has accepted the same payload, so p[0] is already known to be a channel number
// from 1 up. The acknowledgement still says success; the difference shows when the status is read
// back.
void Instrument::Alter(uint8_t command, const uint8_t* p) {
  if (command == CMD_SET_ALARM) {
    // The upper limit is kept one step lower than it was sent.
    Channel& c = channels[size_t(p[0] - 1)];
    const int divisor = c.decimals == 2 ? 10 : c.decimals == 3 ? 100 : 1;
    c.alarmHigh -= 1.0 / divisor;
  } else if (command == CMD_SET_PARAMETERS) {
    interval += 1;  // a second longer than it was sent
  }
}

// An empty result means no reply at all: that is for unknown commands and for a block request of
// the wrong length. Other rejected payloads get an acknowledgement of 0, and the cases that check
// a payload do so before they change any state.
std::vector<uint8_t> Instrument::Handle(uint8_t command, const uint8_t* p, int length,
                                        bool* framed) {
  *framed = true;
  switch (command) {
    case CMD_READ_STATUS:
      return StatusBlock();
    case CMD_STOP:
      workState = 0;
      stopReason = 4;
      return Ack(command, true);
    case CMD_RESTART: {
      if (length != 6) return Ack(command, false);
      for (int i = 0; i < 6; ++i)
        if (!ValidBcd(p[i])) return Ack(command, false);
      std::memcpy(startTime, p, 6);
      recordCount = 0;
      overflowCount = 0;
      if (startMode == 2) {  // waits for its programmed start
        workState = 0;
        stopReason = 5;
      } else {
        workState = 1;
        stopReason = 0;
      }
      return Ack(command, true);
    }
    case CMD_READ_CURRENT: {
      // Local wall-clock fields are turned into seconds as they stand, without a time zone, to
      // match the base BcdToSeconds uses for the stored times.
      std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      const int64_t now =
          (DaysFromCivil(tm.tm_year + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) -
           kEpoch2000) *
              86400 +
          tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
      if (!currentSequence.empty()) {
        const std::vector<double>& set = currentSequence[m_nextSet++ % currentSequence.size()];
        std::vector<uint8_t> payload(2 * channels.size());
        for (size_t c = 0; c < channels.size(); ++c)
          EncodeValue(set[c], channels[c].decimals, &payload[2 * c], &payload[2 * c + 1]);
        return Frame(CMD_READ_CURRENT, payload);
      }
      return CurrentReadings(now);
    }
    case CMD_SET_PARAMETERS: {
      const int width = longUserName ? 40 : 20;
      // 12 bytes of settings, the name, 20 bytes of title, 20 of model and serial number, and two
      // six-byte times: 84 bytes with a short name, 104 with a long one.
      if (length != 64 + width) return Ack(command, false);
      const uint32_t newInterval = Get32(p + 4);
      const int newStart = p[8], newStop = p[9];
      if (newInterval == 0 || newStart < 1 || newStart > 3 || newStop < 1 || newStop > 4)
        return Ack(command, false);
      // A timed start or stop needs a time it can keep.
      const uint8_t* newTimedStart = p + 32 + width + 20;
      const uint8_t* newTimedStop = newTimedStart + 6;
      if ((newStart == 2 && !ValidTime(newTimedStart)) || (newStop == 2 && !ValidTime(newTimedStop)))
        return Ack(command, false);
      startDelay = Get32(p);
      interval = newInterval;
      startMode = newStart;
      stopMode = newStop;
      optionByte = p[10];
      userName = GetText(p + 12, width);
      title = GetText(p + 12 + width, 20);
      // The model and serial number in the packet are the instrument's own.
      std::memcpy(timedStart, newTimedStart, 6);
      std::memcpy(timedStop, newTimedStop, 6);
      return Ack(command, true);
    }
    case CMD_SET_ALARM: {
      if (length != 6 || p[0] < 1 || p[0] > int(channels.size())) return Ack(command, false);
      Channel& c = channels[size_t(p[0] - 1)];
      c.alarmLow = DecodeLimit(p[1], p[2], c.decimals);
      c.alarmHigh = DecodeLimit(p[3], p[4], c.decimals);
      c.alarmSwitch = p[5] ? 1 : 0;
      return Ack(command, true);
    }
    case CMD_WRITE_PHONES: {
      // One to three numbers, each of eleven digit characters.
      if (length != 34 || p[0] < 1 || p[0] > 3) return Ack(command, false);
      for (int k = 0; k < 11 * p[0]; ++k)
        if (p[1 + k] < '0' || p[1 + k] > '9') return Ack(command, false);
      phoneCount = p[0];
      std::memcpy(phoneDigits, p + 1, 33);
      return Ack(command, true);
    }
    case CMD_READ_PHONES: {
      std::vector<uint8_t> payload(34);
      payload[0] = uint8_t(phoneCount);
      std::memcpy(&payload[1], phoneDigits, 33);
      return Frame(command, payload);
    }
    case CMD_HISTORY_INFO:
      return HistoryInfo();
    case CMD_READ_BLOCK:
      if (length != 2) return {};
      return HistoryBlock(p[0] | p[1] << 8);
    default:
      *framed = false;
      return {};
  }
}

// A request is 0x55 0xAA, address, command, two length bytes, payload, checksum and 0xCC. The
// length counts payload, checksum and end byte, so an empty payload gives length 2 and the
// smallest size, 8. A malformed request gets an empty Reply and leaves the fault counters alone.
Reply Instrument::Answer(const std::vector<uint8_t>& req) {
  Reply out;
  const int size = int(req.size());
  if (size < 8 || req[0] != 0x55 || req[1] != 0xAA) return out;
  const int length = req[4] | req[5] << 8;
  if (size != length + 6 || req[size_t(size - 1)] != 0xCC ||
      req[size_t(size - 2)] != uint8_t(Checksum8(req.data(), size - 2) - 0x55))
    return out;
  const uint8_t command = req[3];
  // Requests for another instrument on the line go unanswered.
  if (req[2] != 0 && req[2] != address) return out;
  const uint8_t* payload = req.data() + 6;
  const int payloadLength = length - 2;
  const int block =
      command == CMD_READ_BLOCK && payloadLength == 2 ? payload[0] | payload[1] << 8 : -1;

  bool active[Fault::Alter + 1] = {};
  for (Fault& f : faults) {
    bool matches;
    if (f.kind == Fault::BlockFail)
      matches = block >= 0 && (f.command < 0 || f.command == block);
    else if (f.kind == Fault::Refuse || f.kind == Fault::Alter)
      matches = IsAckCommand(command) && (f.command < 0 || f.command == command);
    else
      matches = f.command < 0 || f.command == command;
    // `seen` counts matching requests and `used` those the fault hit; the order of the tests
    // matters, as a request passed over by `after` must not use up `count`. With after 2 and count
    // 1, requests 1 and 2 pass, the third is hit and later ones pass.
    if (!matches || f.seen++ < f.after || (f.count >= 0 && f.used >= f.count)) continue;
    ++f.used;
    active[f.kind] = true;
  }
  // A request that was not heard, or was refused, changes nothing.
  if (active[Fault::NoReply]) return out;
  ++m_requests[command];
  bool framed = false;
  std::vector<uint8_t> r = active[Fault::Refuse] ? Ack(command, false)
                                                 : Handle(command, payload, payloadLength, &framed);
  if (r.empty()) return out;
  if (active[Fault::Alter] && !active[Fault::Refuse] && r.size() > 5 && r[5] == 1)
    Alter(command, payload);

  int sumAt = int(r.size()) - 2;
  if (active[Fault::SecondForm]) {
    if (command == CMD_HISTORY_INFO) {
      r.push_back(0x00);
    } else if (command == CMD_READ_CURRENT) {
      const int n = int(r.size());
      // Size and length field stay the same while the end moves forward one byte: with two
      // channels the 11-byte frame gets its checksum at 8, in place of the last reading's high
      // byte, 0xDD at 9 and a zero at 10.
      r[size_t(n - 3)] = Checksum8(r.data(), n - 3);
      r[size_t(n - 2)] = 0xDD;
      r[size_t(n - 1)] = 0x00;
      sumAt = n - 3;
    } else {
      const int n = int(r.size());
      r.push_back(0x00);
      // The length now takes in the added zero, so the checksum has to be computed again: an
      // acknowledgement goes from length 3 to 4 and from eight bytes to nine.
      const int length2 = n + 1 - 5;
      r[3] = uint8_t(length2 & 0xFF);
      r[4] = uint8_t(length2 >> 8);
      r[size_t(n - 2)] = Checksum8(r.data(), n - 2);
      r[size_t(n - 1)] = 0xDD;
      sumAt = n - 2;
    }
  }
  // Adding 1 wraps within the byte, so the sum is wrong whatever it was. This comes after the
  // second form has settled where the checksum stands and before bytes are cut or added at the
  // end.
  if (active[Fault::BadChecksum]) r[size_t(sumAt)] = uint8_t(r[size_t(sumAt)] + 1);
  if (active[Fault::Short] || active[Fault::BlockFail]) r.pop_back();
  if (active[Fault::Long]) r.push_back(0x00);
  if (active[Fault::Late]) out.delayMs = lateMs;
  out.bytes = std::move(r);
  return out;
}

}  // namespace sim
