/*
 * Turns the simulator's command line into the settings of an Instrument and an Options, and builds
 * the help from the same declarations. HelpPieces holds the one shared table: OptionList flattens
 * it for the parse, HelpText renders it in order. ParseOptions has cmdline::Parse take the
 * arguments apart, then walks the given options in order, writing single values straight to their
 * targets and holding the per-channel lists back. After that walk it rebuilds the channels if
 * asked, applies the lists to them and leaves the last word to Instrument::Validate. A failure at
 * any step returns false with a message, and settings written before it stay written.
 */
#include "sim/options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

#include "cmdline/options.h"
#include "platform/cp936.h"

namespace sim {

namespace {

// Keeps empty parts, so the result has at least one entry: "" gives one empty string and "1,,2"
// gives "1", "" and "2". The callers rely on this to report an empty entry instead of skipping it.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    // Without a further separator `at` is npos, and substr cuts the huge count down to the rest of
    // the text. A separator at the very end leaves start equal to the size, which substr accepts
    // and answers with an empty part.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Base 0 lets strtol choose the notation: "18" and "0x12" both give 18, while a leading zero means
// octal, so "010" gives 8. Both bounds are inclusive, and *out is written on success alone.
bool ToLong(const std::string& text, long min, long max, long* out) {
  // strtol would stop at the terminator of an empty text and return 0, which the test of *end
  // below would accept.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure here.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 0);
  if (*end != 0 || errno != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

// Accepts numbers strictly between -1e6 and 1e6 with nothing after them, and leaves *out alone on
// failure.
bool ToDouble(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Written as a negated "inside the range" because a comparison with NaN is false: "nan" is
  // refused this way, and so are "inf" and "1e999", which come back as infinity. This makes a
  // check of errno for overflow unnecessary.
  if (*end != 0 || !(v > -1e6 && v < 1e6)) return false;
  *out = v;
  return true;
}

// The help as it reads: prose as it is, options as declared (the parse
// takes its options from the same pieces).
struct HelpPiece {
  // Used by HelpText only when `options` is empty, so a piece is either prose or a group of
  // options; prose put beside options would not be shown.
  std::string text;
  std::vector<cmdline::Option> options;
};

// The table is built on the first call and shared by later ones, so the returned reference stays
// valid for the rest of the run.
const std::vector<HelpPiece>& HelpPieces() {
  using cmdline::Flag;
  using cmdline::Repeated;
  using cmdline::Value;
  // The order here is the order of the help. A new option needs an entry here, so that the parse
  // knows it, and a branch or a row in the number table of ParseOptions, spelled the same; with
  // the entry alone it would be accepted and have no effect.
  static const std::vector<HelpPiece> pieces = {
      {R"(instrument-sim: a recorder on a pseudo-terminal for testing PELLIX.

It registers itself in the port table as COM<n> ($PELLIX_PORT_DIR, else
~/.config/pellix/ports), prints "ready COM<n> <device>" and answers requests
until SIGINT or SIGTERM, then removes its entry again.

Usage: instrument-sim [options]

Link
)",
       {}},
      {"",
       {Value("--port", "N", "register as COM<N> (default 1)"),
        Value("--address", "N",
              "instrument address, 1..255 (default 1); requests for\n"
              "another address (other than 0) are not answered"),
        Value("--link-type", "N",
              "link type byte: 1 slow history link, other values fast (default 1)"),
        Flag("--no-pace",
             "send every reply at once; by default replies leave at the\n"
             "line's pace, one character time per byte at the speed the\n"
             "program set, after the request's own time on the line"),
        Flag("--pace", "the default, said explicitly")}},
      {R"(
  Requests sent at a speed the instrument does not listen at go unheard, as
  they would arrive garbled: history blocks at 9600 baud on the slow link
  (link type 1) and 115200 on the fast one, every other command at 9600;
  8 data bits, no parity.

Channels (lists are comma separated, one entry per channel, or one entry for all)
)",
       {}},
      {"",
       {Value("--channels", "N", "channels in use, 0..8 (default 2: temperature, humidity)"),
        Value("--kinds", "LIST", "sensor kind codes (default 1,2,1,2,...)"),
        Value("--units", "LIST", "unit codes (default 1,2,1,2,...)"),
        Value("--decimals", "LIST", "decimals codes 1, 2, 3 (default 2)"),
        Value("--ranges", "LIST",
              "measuring ranges LOW:HIGH (default -40:85 for temperature, 0:100 otherwise)"),
        Value("--limits", "LIST",
              "alarm limits LOW:HIGH (default -10:40 for temperature, 20:80 otherwise)"),
        Value("--alarms", "LIST", "alarm switches 0 or 1 (default 1)"),
        Value("--readings", "SETS",
              "the current values, one set per current-values request in\n"
              "turn, starting again after the last: sets separated by\n"
              "'/', one value per channel separated by ',' (e.g.\n"
              "41.5,60/38,60); by default they follow the time of day")}},
      {R"(
Status
)",
       {}},
      {"",
       {Flag("--long-name", "40-byte user name field (flags byte 2, or 6 with --time-stamps)"),
        Flag("--time-stamps", "history records carry their own time (flags byte 4 or 6)"),
        Value("--user-name", "TEXT",
              "user name, UTF-8 (stored as code page 936; 20 or 40 bytes at most)"),
        Value("--title", "TEXT", "title, UTF-8 (20 bytes at most in code page 936)"),
        Value("--model", "TEXT", "product model, at most 10 characters (default PX-200)"),
        Value("--serial", "TEXT", "serial number, at most 10 characters (default 2403050001)"),
        Value("--records", "N", "records since the start (default 1000)"),
        Value("--capacity", "N", "record capacity of the memory (default 32000)"),
        Value("--overflow", "N",
              "times the memory has wrapped (default 0); with N > 0 the\n"
              "memory holds min(records, capacity) records"),
        Value("--interval", "S", "recording interval in seconds (default 60)"),
        Value("--start-time", "T",
              "start time \"YYYY-MM-DD hh:mm:ss\" (default 2024-03-05 14:07:09)"),
        Value("--work-state", "N", "0 stopped, 1 recording (default 1)"),
        Value("--stop-reason", "N", "0..5 (default 0)"),
        Value("--start-mode", "N", "1 immediate, 2 timed, 3 manual (default 1)"),
        Value("--stop-mode", "N",
              "1 when full, 2 timed, 3 first in first out, 4 manual (default 1)"),
        Value("--timed-start", "T", "programmed start time (default all zero)"),
        Value("--timed-stop", "T", "programmed stop time (default all zero)"),
        Value("--start-delay", "S", "seconds to the programmed start (default 0)"),
        Value("--option-byte", "N", "option byte (default 1)"),
        Value("--time-base", "N", "time base byte (default 0)"),
        Value("--hw-version", "N", "hardware version byte, e.g. 0x12 for V1.2 (default 0x12)"),
        Value("--sw-version", "N", "software version byte (default 0x21)"),
        Flag("--battery-low", "the battery must be replaced"),
        Value("--phones", "LIST", "stored phone numbers, up to three of 11 digits"),
        Value("--record-size", "S",
              "bytes per history record (default: the smallest that fits,\n"
              "2 per channel plus 6 with time stamps)"),
        Value("--seed", "N", "seed of the generated history (default 1)")}},
      {R"(
Faults
)",
       {}},
      {"",
       {Repeated("--fault", "KIND[:COUNT[:CMD[:AFTER]]]",
                 "inject a fault into the first COUNT matching replies\n"
                 "(COUNT a number or \"all\"; without COUNT: all), only for\n"
                 "command code CMD when given (decimal or 0x..), and only\n"
                 "after the first AFTER matching requests were answered\n"
                 "unharmed. May be repeated; several faults may strike\n"
                 "the same reply.")}},
      {R"(      no-reply        the request goes unheard: no reply, no change
      bad-checksum    the checksum byte is wrong
      second-form     checksum and DD one byte early, one trailing byte
                      (the history information reply just gets a 21st byte)
      short           the reply lacks its last byte
      long            one byte too many after the DD
      late            the reply comes only after the --late delay (the
                      replies after the first COUNT come on time)
      refuse          stop, restart, parameters, alarm and phone writes are
                      refused: result byte 0 and no change
      block-fail      a history block reply comes back one byte short; here
                      the third field is the block index, not a command
      alter           parameter and alarm writes are acknowledged, but the
                      instrument keeps another value: the interval one second
                      longer, the alarm upper limit one step lower
)",
       {}},
      {"", {Value("--late", "MS", "delay of \"late\" replies in milliseconds (default 500)")}},
      {R"(
  Examples: --fault no-reply:2        the first two requests go unanswered
            --fault no-reply:3:0x02   the first three stop requests go unanswered
            --fault second-form:all:1 every status reply in the second form
            --fault block-fail:4:7    block 7 fails four times
            --fault no-reply:5:1:1    the status is answered once (a connect),
                                      then not five times

)",
       {}},
      {"", {Flag("--help", "this text").WithAlias("-h"), Flag("--version", "the version number")}},
  };
  return pieces;
}

}  // namespace

// Returns a fresh copy in the order of the help; the prose pieces add nothing, their option lists
// being empty.
std::vector<cmdline::Option> OptionList() {
  std::vector<cmdline::Option> options;
  for (const HelpPiece& piece : HelpPieces())
    options.insert(options.end(), piece.options.begin(), piece.options.end());
  return options;
}

// Joins the pieces first and puts the program's name in afterwards, so the name is replaced in the
// prose and in the option descriptions alike.
std::string HelpText(const std::string& program) {
  std::string text;
  for (const HelpPiece& piece : HelpPieces())
    text += piece.options.empty() ? piece.text : cmdline::OptionLines(piece.options, 2, 22);
  // The search goes on behind the inserted name, because that name may contain the searched word
  // itself. With "pellix-instrument-sim" (21 characters) put in at 0 it resumes at 21; resuming at
  // 0 would find the word again at 7 and never end. The 14 below is the length of
  // "instrument-sim".
  for (size_t at = text.find("instrument-sim"); at != std::string::npos;
       at = text.find("instrument-sim", at + program.size()))
    text.replace(at, 14, program);
  return text;
}

// What `in` and `options` hold on entry serves as the defaults: a setting without its option is
// not touched. Since values are written as they are read, a caller that gets false should not go
// on with either object.
bool ParseOptions(const std::vector<std::string>& args, Instrument* in, Options* options,
                  std::string* error) {
  // Channel lists are applied after --channels, whatever their order.
  std::map<std::string, std::string> lists;
  long channels = long(in->channels.size());
  bool channelsGiven = false;

  // Shared by the single numbers and the list entries. It fills *error itself, so callers just
  // return false; `out` keeps its value when the text is refused.
  auto number = [&](const std::string& flag, const std::string& v, long min, long max, long* out) {
    if (ToLong(v, min, max, out)) return true;
    *error = flag + " wants a number from " + std::to_string(min) + " to " + std::to_string(max) +
             ", not '" + v + "'";
    return false;
  };
  auto time = [&](const std::string& flag, const std::string& v, uint8_t* bcd) {
    // The exact text "0" clears the six bytes, which gives the all-zero time the help names as
    // default for the programmed start and stop. Other texts have to pass ParseTimeText.
    if (v == "0") {
      for (int i = 0; i < 6; ++i) bcd[i] = 0;
      return true;
    }
    if (ParseTimeText(v, bcd)) return true;
    *error = flag + " wants a time like 2024-03-05 14:07:09, not '" + v + "'";
    return false;
  };

  cmdline::Parsed parsed;
  // An empty string from Parse means success; otherwise it is the message for the user.
  if (std::string problem = cmdline::Parse(OptionList(), args, &parsed, cmdline::EnglishWords());
      !problem.empty()) {
    *error = problem;
    return false;
  }
  // The program takes no operands, so a stray word such as "foo" is an error, and the first one is
  // named.
  if (!parsed.operands.empty()) {
    *error = "unknown option '" + parsed.operands.front() + "' (see --help)";
    return false;
  }
  // In the order given: of --pace and --no-pace the last one counts.
  for (const auto& [a, v] : parsed.given) {
    long n = 0;
    if (a == "--help") {
      // Does not end the loop: the remaining options are still checked, so "--help --port 0"
      // returns false because of the port.
      options->help = true;
    } else if (a == "--no-pace" || a == "--pace") {
      options->pace = a == "--pace";
    } else if (a == "--version") {
      options->version = true;
    } else if (a == "--long-name") {
      in->longUserName = true;
    } else if (a == "--time-stamps") {
      in->hasRecordTimes = true;
    } else if (a == "--battery-low") {
      in->batteryLow = 1;
    } else if (a == "--kinds" || a == "--units" || a == "--decimals" || a == "--ranges" ||
               a == "--limits" || a == "--alarms") {
      // Kept as text for now, since the number of entries can be checked only once the channel
      // count is final.
      lists[a] = v;
    } else if (a == "--channels") {
      if (!number(a, v, 0, kMaxChannels, &channels)) return false;
      // Tells "--channels 2" from no --channels at all: the first replaces the channels with fresh
      // ones, the second keeps those `in` came with.
      channelsGiven = true;
    } else if (a == "--port") {
      if (!number(a, v, 1, 255, &n)) return false;
      options->port = int(n);
    } else if (a == "--address") {
      // The range makes the cast to uint8_t lossless. 0 is left out; according to the help,
      // requests to address 0 are answered whatever number is set here.
      if (!number(a, v, 1, 255, &n)) return false;
      in->address = uint8_t(n);
    } else if (a == "--user-name" || a == "--title") {
      (a == "--title" ? in->title : in->userName) = Utf8ToCp936(v);
    } else if (a == "--model" || a == "--serial") {
      (a == "--model" ? in->model : in->serialNumber) = v;
    } else if (a == "--start-time" || a == "--timed-start" || a == "--timed-stop") {
      // Each target has to hold the six bytes that `time` writes.
      uint8_t* bcd = a == "--start-time"    ? in->startTime
                     : a == "--timed-start" ? in->timedStart
                                            : in->timedStop;
      if (!time(a, v, bcd)) return false;
    } else if (a == "--phones") {
      // An empty text gives one empty number, which fails the length check below, so --phones ""
      // is an error and not a way to clear the list.
      std::vector<std::string> numbers = Split(v, ',');
      // Three numbers of 11 digits fill the 33 places of phoneDigits exactly; a fourth would be
      // written past them.
      if (numbers.size() > 3) {
        *error = "--phones takes at most three numbers";
        return false;
      }
      // Clears the places a shorter list does not reach, so no digits of earlier numbers stay
      // behind.
      for (int k = 0; k < 33; ++k) in->phoneDigits[k] = 0;
      for (size_t p = 0; p < numbers.size(); ++p) {
        if (numbers[p].size() != 11 ||
            numbers[p].find_first_not_of("0123456789") != std::string::npos) {
          *error = "--phones: '" + numbers[p] + "' is not 11 digits";
          return false;
        }
        // Number p takes places p * 11 to p * 11 + 10, so the third one fills 22 to 32. The digits
        // are stored as characters: '0' is kept as 48, not as 0.
        for (int k = 0; k < 11; ++k)
          in->phoneDigits[p * 11 + size_t(k)] = uint8_t(numbers[p][size_t(k)]);
      }
      in->phoneCount = int(numbers.size());
    } else if (a == "--readings") {
      in->currentSequence.clear();
      for (const std::string& set : Split(v, '/')) {
        std::vector<double> values;
        for (const std::string& item : Split(set, ',')) {
          double x = 0;
          if (!ToDouble(item, &x)) {
            *error = "--readings wants numbers, not '" + item + "'";
            return false;
          }
          values.push_back(x);
        }
        in->currentSequence.push_back(values);
      }
    } else if (a == "--fault") {
      Fault f;
      // ParseFault is handed `error` directly, so its message reaches the caller unchanged.
      if (!ParseFault(v, &f, error)) return false;
      // Appended in the order given, so repeated --fault options add up.
      in->faults.push_back(f);
    } else {
      // One plain numeric option: the inclusive range it accepts and where the number goes. The
      // casts in the setters rely on the range having been checked first.
      struct NumberFlag {
        long min, max;
        std::function<void(long)> set;
      };
      // The limit 0x7FFFFFFF fits a long of 32 bits as well as the uint32_t targets, so neither
      // the bounds nor the casts lose anything. The setters capture by reference and are called
      // within the same pass of the loop, while what they refer to is alive.
      const std::map<std::string, NumberFlag> flags = {
          {"--link-type", {0, 255, [&](long x) { in->linkType = int(x); }}},
          {"--records", {0, 0x7FFFFFFF, [&](long x) { in->recordCount = uint32_t(x); }}},
          {"--capacity", {0, 0x7FFFFFFF, [&](long x) { in->capacity = uint32_t(x); }}},
          {"--overflow", {0, 255, [&](long x) { in->overflowCount = int(x); }}},
          {"--interval", {0, 0x7FFFFFFF, [&](long x) { in->interval = uint32_t(x); }}},
          {"--work-state", {0, 255, [&](long x) { in->workState = int(x); }}},
          {"--stop-reason", {0, 255, [&](long x) { in->stopReason = int(x); }}},
          {"--start-mode", {0, 255, [&](long x) { in->startMode = int(x); }}},
          {"--stop-mode", {0, 255, [&](long x) { in->stopMode = int(x); }}},
          {"--start-delay", {0, 0x7FFFFFFF, [&](long x) { in->startDelay = uint32_t(x); }}},
          {"--option-byte", {0, 255, [&](long x) { in->optionByte = int(x); }}},
          {"--time-base", {0, 255, [&](long x) { in->timeBaseMode = int(x); }}},
          {"--hw-version", {0, 255, [&](long x) { in->hardwareVersion = int(x); }}},
          {"--sw-version", {0, 255, [&](long x) { in->softwareVersion = int(x); }}},
          {"--record-size", {0, kBlockDataBytes, [&](long x) { in->recordSize = int(x); }}},
          {"--seed", {0, 0x7FFFFFFF, [&](long x) { in->seed = uint64_t(x); }}},
          {"--late", {0, 600000, [&](long x) { in->lateMs = int(x); }}},
      };
      auto it = flags.find(a);
      if (it == flags.end()) continue;  // every option is one of the above or here
      // Has to come before set(): "--interval -1" is stopped here and never reaches the cast to
      // uint32_t, which would turn it into 4294967295.
      if (!number(a, v, it->second.min, it->second.max, &n)) return false;
      it->second.set(n);
    }
  }

  // Starts from new channels, dropping whatever settings the old ones had; "--channels 0" leaves
  // none.
  if (channelsGiven) {
    in->channels.clear();
    for (long c = 0; c < channels; ++c) {
      Channel ch;
      // c counts from 0, so the second, fourth and further even-numbered channels become humidity
      // channels while the others keep the defaults of Channel. Three channels give temperature,
      // humidity, temperature.
      if (c % 2 == 1) {
        ch.kind = 2;
        ch.unit = 2;
        ch.rangeLow = 0;
        ch.rangeHigh = 100;
        ch.alarmLow = 20;
        ch.alarmHigh = 80;
      }
      in->channels.push_back(ch);
    }
  }
  // Taken after the rebuild, so the lists are measured against the final number of channels.
  const size_t count = in->channels.size();
  // The map hands the lists out sorted by flag, not as typed: with both --alarms and --units
  // wrong, the message is about --alarms.
  for (const auto& [flag, text] : lists) {
    std::vector<std::string> items = Split(text, ',');
    // Needs its own check: a list with a single entry passes the size test below and would then be
    // applied to no channel without a word.
    if (count == 0) {
      *error = flag + " given for an instrument without channels";
      return false;
    }
    // With three channels "2" goes to all of them and "1,2,1" to one each, while "1,2" is refused.
    if (items.size() != 1 && items.size() != count) {
      *error = flag + " wants 1 or " + std::to_string(count) + " entries, not " +
               std::to_string(items.size());
      return false;
    }
    for (size_t c = 0; c < count; ++c) {
      const std::string& item = items.size() == 1 ? items[0] : items[c];
      Channel& ch = in->channels[c];
      long x = 0;
      if (flag == "--ranges" || flag == "--limits") {
        std::vector<std::string> pair = Split(item, ':');
        double lo, hi;
        // The order of the tests matters: the size is checked before pair[1] is touched, and lo
        // and hi are read only after both conversions have set them.
        if (pair.size() != 2 || !ToDouble(pair[0], &lo) || !ToDouble(pair[1], &hi)) {
          *error = flag + " wants LOW:HIGH pairs, not '" + item + "'";
          return false;
        }
        (flag == "--ranges" ? ch.rangeLow : ch.alarmLow) = lo;
        (flag == "--ranges" ? ch.rangeHigh : ch.alarmHigh) = hi;
        // Pairs are finished here; the number check below would refuse a text like "-40:85".
        continue;
      }
      if (!number(flag, item, 0, 255, &x)) return false;
      if (flag == "--kinds") ch.kind = int(x);
      if (flag == "--units") ch.unit = int(x);
      if (flag == "--decimals") ch.decimals = int(x);
      if (flag == "--alarms") ch.alarmSwitch = int(x);
    }
  }
  // Runs whatever options were given, so even an empty command line has the instrument checked,
  // and Validate supplies the message if it fails.
  return in->Validate(error);
}

}  // namespace sim
