#pragma once
// Command-line options as declarations: each program (pellix-cli and each of
// its commands, the simulator) lists its options once, with name, value
// placeholder, help text and kind, and both the parse and the help text are
// made from that list, so the usage, the manual page (help2man reads --help)
// and the bash completion (which reads --help too) cannot drift from what
// is accepted.
//
// Accepted: "--name=value" and "--name value" for an option that takes a
// value (a short spelling such as "-o" only as "-o value"); "--" ends the
// options, every word after it is an operand. A word after an option that
// takes a value is that value whatever it starts with ("--low -20",
// "--ranges -40:85"), unless it is one of the same list's own options
// ("--from --json": the value is missing) or "--". A word that starts with '-'
// followed by a digit is an operand (a negative number), never an option;
// so is a lone "-".
//
// Refused, with a message in the language of the program: an unknown
// option, a missing value, a value given to a flag ("--json=1"), an option
// of one value given twice, two options of one group ("--csv --txt").
#include <string>
#include <vector>

namespace cmdline {

enum class Kind {
  Flag,           // --json
  Value,          // --from TIME, at most once
  Repeated,       // --channel N, as often as wanted; the values in order
  OptionalValue,  // --login or --login=TEXT (a value only after '=')
};

// Words a Repeated option may go on taking after its value ("--channel 1 3"):
// true for a word that is one more value.
using MoreValues = bool (*)(const std::string& word);

struct Option {
  std::string name;  // "--from"
  Kind kind = Kind::Flag;
  std::string placeholder;  // "TIME"; empty for a flag
  std::string help;         // what it does; "\n" starts another line
  std::string alias;        // another spelling, e.g. "-o" for "--out"; may be empty
  // Options that share a group exclude each other; the synopsis shows them
  // as one bracket, "[--csv|--txt|--xlsx]".
  std::string group;
  // Shown without brackets in the synopsis: the command cannot do without
  // it and says so itself, with its own reason.
  bool needed = false;
  // Shown in the synopsis line (--help and --version are not).
  bool inSynopsis = true;
  MoreValues more = nullptr;

  Option WithAlias(std::string a) const;
  Option InGroup(std::string g) const;
  Option AsNeeded() const;
  Option OutOfSynopsis() const;
};

// The four kinds, as declarations read best.
Option Flag(std::string name, std::string help);
Option Value(std::string name, std::string placeholder, std::string help);
Option Repeated(std::string name, std::string placeholder, std::string help,
                MoreValues more = nullptr);
Option OptionalValue(std::string name, std::string placeholder, std::string help);

// The words of the errors: Chinese, as the rest of the program speaks; the
// simulator, a developer's tool whose every text is English, has its own.
struct Words {
  std::string unknown;    // {opt}: an option not in the list
  std::string missing;    // {opt}, {value}: no value after it
  std::string flagValue;  // {opt}: a flag given "=value"
  std::string twice;      // {opt}: an option of one value given again
  std::string exclusive;  // {opt}, {other}: two options of one group
};
const Words& ChineseWords();
const Words& EnglishWords();

struct Parsed {
  std::vector<std::string> operands;  // the words that are no options, in order

  bool Has(const std::string& name) const;
  // The value of a Value or OptionalValue option ("" when not given or given
  // without one); the last value of a Repeated one.
  std::string Value(const std::string& name) const;
  // Every value of the option, in the order given.
  std::vector<std::string> Values(const std::string& name) const;
  // The options as given, in order: name and value (for a flag, "").
  std::vector<std::pair<std::string, std::string>> given;
};

struct Rules {
  // Unknown options are kept among the operands instead of being refused,
  // and "--" is kept too with everything after it (for a first pass that
  // takes out the options of a whole program and leaves the rest to its
  // command).
  bool passUnknown = false;
};

// Parses `args` against `options`. Returns "" when they are fine, otherwise
// the reason, worded with `words`.
std::string Parse(const std::vector<Option>& options, const std::vector<std::string>& args,
                  Parsed* out, const Words& words = ChineseWords(), Rules rules = {});

// The options of a synopsis, one item each: "[--from TIME]", "--yes",
// "[--channel N ...]", "[--login[=TEXT]]", or the bracket of a group
// "[--csv|--txt|--xlsx]". An option with an alias is shown by its name.
std::vector<std::string> SynopsisItems(const std::vector<Option>& options);
// The same items joined by blanks.
std::string SynopsisOf(const std::vector<Option>& options);

// One block per option: "  --from TIME" (and its alias), the help text at
// `column`, further help lines indented to it; a name too long for the
// column gets its help on the next line.
std::string OptionLines(const std::vector<Option>& options, size_t indent, size_t column);

// Text columns of a UTF-8 string as a terminal shows it (a CJK character
// takes two).
size_t TextWidth(const std::string& text);

}  // namespace cmdline
