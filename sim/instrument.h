#pragma once
// The simulated instrument: its state and the pure request -> reply logic.
//
// Respond() takes one complete request frame (55 AA addr cmd L L payload sum
// CC) and gives the reply frame the instrument sends back, or nothing when it
// keeps quiet. The state persists between requests: a stop stops, a restart
// clears the memory, parameters and alarm limits stick. The history is not
// stored: every record is computed from its index and the seed, so a memory
// of a million records costs nothing until a block of it is asked for.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr int kMaxChannels = 8;
constexpr int kMaxBlockReply = 533;   // the program's block reply buffer
constexpr int kBlockDataBytes = 512;  // record bytes per full block

struct Channel {
  int kind = 1;      // sensor kind code (1 temperature, 2 humidity, ...)
  int unit = 1;      // unit code
  int decimals = 2;  // 1, 2 or 3 (any other code is sent as it is)
  double rangeLow = -40;
  double rangeHigh = 85;
  double alarmLow = -10;
  double alarmHigh = 40;
  int alarmSwitch = 1;
};

// A fault injected into the replies. It applies to the first `count`
// requests that match (count < 0: to every one); `command` restricts it to
// one command code (< 0: any). For BlockFail `command` is the block index
// instead (< 0: any block).
struct Fault {
  enum Kind {
    NoReply,      // say nothing
    BadChecksum,  // checksum byte off by one
    SecondForm,   // checksum and DD one byte early, one trailing byte
    Short,        // last byte missing
    Long,         // one byte too many after the DD
    Late,         // reply only after the late delay
    Refuse,       // acknowledgement with result byte 0
    BlockFail,    // a history block comes back one byte short
    Alter,        // a write is acknowledged, but the instrument keeps another value
  };
  Kind kind = NoReply;
  int count = 1;
  int command = -1;
  int after = 0;  // matching requests that pass unharmed before it strikes
  int seen = 0;   // matching requests so far
  int used = 0;   // how many times it has struck
};

// Parses "kind[:count[:command[:after]]]" (count a number or "all", command
// decimal or 0x.., after a number). Returns false with a reason in `error`.
bool ParseFault(const std::string& text, Fault* fault, std::string* error);
const char* FaultName(Fault::Kind kind);

struct Reply {
  std::vector<uint8_t> bytes;  // empty: no reply
  int delayMs = 0;
};

class Instrument {
 public:
  Instrument();

  // ---- state (the status block and what lies behind it) ----
  uint32_t recordCount = 1000;
  int overflowCount = 0;
  int workState = 1;
  int stopReason = 0;
  uint8_t startTime[6] = {0x24, 0x03, 0x05, 0x14, 0x07, 0x09};  // BCD
  bool longUserName = false;
  bool hasRecordTimes = false;
  uint32_t startDelay = 0;
  uint32_t interval = 60;
  int startMode = 1;
  int stopMode = 1;
  int optionByte = 1;
  uint8_t address = 1;
  std::string userName;  // code page 936 bytes
  std::string title;     // code page 936 bytes
  std::string model = "PX-200";
  std::string serialNumber = "2403050001";
  uint8_t timedStart[6] = {};
  uint8_t timedStop[6] = {};
  uint32_t capacity = 32000;
  int hardwareVersion = 0x12;
  int softwareVersion = 0x21;
  int batteryLow = 0;
  int linkType = 1;
  int timeBaseMode = 0;
  std::vector<Channel> channels;
  int recordSize = 0;  // bytes per history record; 0: the smallest that fits
  uint64_t seed = 1;
  int phoneCount = 0;
  uint8_t phoneDigits[33] = {};
  int lateMs = 500;
  std::vector<Fault> faults;
  // Current values to answer in turn (one value per channel each), instead
  // of the ones that follow the time of day.
  std::vector<std::vector<double>> currentSequence;

  // ---- replies ----
  Reply Answer(const std::vector<uint8_t>& request);
  std::vector<uint8_t> Respond(const std::vector<uint8_t>& request) {
    return Answer(request).bytes;
  }

  // ---- pieces, also used by tests ----
  std::vector<uint8_t> StatusBlock() const;
  uint8_t FlagsByte() const;
  int RecordSize() const;
  int RecordsPerBlock() const;
  int HeldRecords() const;  // records in the memory (what a download gets)
  int BlockCount() const;
  std::vector<uint8_t> HistoryInfo() const;
  std::vector<uint8_t> HistoryBlock(int block) const;
  // Raw reading bytes (low, high) of channel c for history record k.
  void RecordReading(int k, int c, uint8_t* low, uint8_t* high) const;
  // Seconds since 2000-01-01 00:00:00 of history record k (no time zone).
  int64_t RecordTime(int k) const;
  std::vector<uint8_t> CurrentReadings(int64_t now) const;
  // Checks the configuration; false with a reason when it cannot be served.
  bool Validate(std::string* error) const;
  // Requests answered so far, per command code.
  int RequestCount(uint8_t command) const { return m_requests[command]; }

 private:
  void Reading(int c, int64_t t, uint64_t key, uint8_t* low, uint8_t* high) const;
  std::vector<uint8_t> Ack(uint8_t command, bool ok) const;
  // What the alter fault does to a write the instrument has just taken.
  void Alter(uint8_t command, const uint8_t* payload);
  std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& payload) const;
  std::vector<uint8_t> Handle(uint8_t command, const uint8_t* payload, int payloadLength,
                              bool* framed);
  int m_requests[256] = {};
  size_t m_nextSet = 0;  // the currentSequence set of the next answer
};

// Frames: seconds since 2000-01-01 for six BCD bytes and back (naive time).
int64_t BcdToSeconds(const uint8_t bcd[6]);
void SecondsToBcd(int64_t seconds, uint8_t bcd[6]);
// Parses "2024-03-05 14:07:09" into BCD. False on a malformed text.
bool ParseTimeText(const std::string& text, uint8_t bcd[6]);

// Sign and magnitude encoding of a value, rounded to the channel's decimals.
void EncodeValue(double value, int decimals, uint8_t* low, uint8_t* high);

}  // namespace sim
