/*
 * Turns lists of option declarations into a parse of the argument words, synopsis items and help
 * lines. Parse walks the words from left to right, looks options up through Named and Find, and
 * appends name and value pairs to Parsed::given, which Has, Value and Values search later. A
 * refusal comes back as a filled-in text from Words, and an empty string means success.
 * SynopsisItems and OptionLines read the same lists and share Head for the spelling of an option.
 */
#include "cmdline/options.h"

#include <algorithm>
#include <utility>

namespace cmdline {

namespace {

// The search resumes behind the inserted value, so a value that itself contains the key is not
// filled again and the loop ends.
std::string Fill(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// Names match as a whole, so abbreviations are not found. The result points into `options` and is
// good only while that vector stays unchanged.
const Option* Find(const std::vector<Option>& options, const std::string& name) {
  for (const Option& o : options)
    if (name == o.name || (!o.alias.empty() && name == o.alias)) return &o;
  return nullptr;
}

// The option a word names: "--name", "--name=value" or an alias as a whole
// word. Null for anything else.
const Option* Named(const std::vector<Option>& options, const std::string& word, std::string* value,
                    bool* hasValue) {
  *hasValue = false;
  std::string name = word;
  // Only words with two dashes are split, at the first '=': "--from=a=b" gives "--from" and "a=b",
  // while "-o=x" is looked up whole.
  if (word.rfind("--", 0) == 0) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) {
      name = word.substr(0, eq);
      if (value) *value = word.substr(eq + 1);
      *hasValue = true;
    }
  }
  return Find(options, name);
}

// A word that is no option: a lone "-", a negative number, anything not
// starting with '-'.
bool IsOperand(const std::string& word) {
  // An empty word is an operand too, and the size test must come first so that word[1] exists.
  // "-5" and "-.5" are operands; "--" is not, so Parse still gets to see it.
  if (word.size() < 2 || word[0] != '-') return true;
  return (word[1] >= '0' && word[1] <= '9') || word[1] == '.';
}

std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Without a line break find returns npos, and substr then takes the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The brief form leaves out the alias: "--out FILE" in the synopsis, "--out, -o FILE" in the help
// lines.
std::string Head(const Option& o, bool brief) {
  std::string head = o.name;
  if (!brief && !o.alias.empty()) head += ", " + o.alias;
  switch (o.kind) {
    case Kind::Flag:
      break;
    case Kind::OptionalValue:
      head += "[=" + o.placeholder + "]";
      break;
    case Kind::Value:
    case Kind::Repeated:
      head += " " + o.placeholder;
      break;
  }
  return head;
}

}  // namespace

// Changes a copy, as the three methods below do, so calls can be chained on the result of Flag or
// Value inside a list.
Option Option::WithAlias(std::string a) const {
  Option o = *this;
  o.alias = std::move(a);
  return o;
}

Option Option::InGroup(std::string g) const {
  Option o = *this;
  o.group = std::move(g);
  return o;
}

Option Option::AsNeeded() const {
  Option o = *this;
  o.needed = true;
  return o;
}

Option Option::OutOfSynopsis() const {
  Option o = *this;
  o.inSynopsis = false;
  return o;
}

namespace {
Option Make(std::string name, Kind kind, std::string placeholder, std::string help) {
  Option o;
  o.name = std::move(name);
  o.kind = kind;
  o.placeholder = std::move(placeholder);
  o.help = std::move(help);
  return o;
}
}  // namespace

Option Flag(std::string name, std::string help) {
  return Make(std::move(name), Kind::Flag, "", std::move(help));
}

Option Value(std::string name, std::string placeholder, std::string help) {
  return Make(std::move(name), Kind::Value, std::move(placeholder), std::move(help));
}

Option Repeated(std::string name, std::string placeholder, std::string help, MoreValues more) {
  Option o = Make(std::move(name), Kind::Repeated, std::move(placeholder), std::move(help));
  o.more = more;
  return o;
}

Option OptionalValue(std::string name, std::string placeholder, std::string help) {
  return Make(std::move(name), Kind::OptionalValue, std::move(placeholder), std::move(help));
}

const Words& ChineseWords() {
  static const Words words{
      "不认识参数 '{opt}'", "{opt} 需要一个值 {value}：{help}", "{opt} 不带值",
      "{opt} 只能给一次",   "{opt} 和 {other} 只能给一个",
  };
  return words;
}

const Words& EnglishWords() {
  // The strings follow the member order of Words. This "missing" text has neither {value} nor
  // {help}; Fill finds no such key and leaves it as it is.
  static const Words words{
      "unknown option '{opt}' (see --help)",
      "{opt} needs a value",
      "{opt} takes no value",
      "{opt} may be given only once",
      "{opt} and {other} exclude each other",
  };
  return words;
}

// Looks for the declared name, because Parse stores that even when the alias was typed: ask for
// "--out", not "-o".
bool Parsed::Has(const std::string& name) const {
  for (const auto& g : given)
    if (g.first == name) return true;
  return false;
}

std::string Parsed::Value(const std::string& name) const {
  std::string value;
  for (const auto& g : given)
    if (g.first == name) value = g.second;
  return value;
}

std::vector<std::string> Parsed::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& g : given)
    if (g.first == name) values.push_back(g.second);
  return values;
}

std::string Parse(const std::vector<Option>& options, const std::vector<std::string>& args,
                  Parsed* out, const Words& words, Rules rules) {
  *out = Parsed{};
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (ended || IsOperand(a)) {
      out->operands.push_back(a);
      continue;
    }
    if (a == "--") {
      // The "--" itself is copied along with the rest, so a second Parse over these operands still
      // sees where the options end.
      if (rules.passUnknown) {
        out->operands.insert(out->operands.end(), args.begin() + long(i), args.end());
        break;
      }
      ended = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    const Option* o = Named(options, a, &value, &hasValue);
    if (!o) {
      if (rules.passUnknown) {
        // Only this word is passed on; the next one is judged by itself. "--x 5" with an unknown
        // "--x" leaves both words among the operands, in order.
        out->operands.push_back(a);
        continue;
      }
      return Fill(words.unknown, "{opt}", a);
    }
    switch (o->kind) {
      case Kind::Flag:
        // hasValue comes from the '=' and not from the text behind it, so "--json=" is refused as
        // well.
        if (hasValue) return Fill(words.flagValue, "{opt}", o->name);
        break;
      case Kind::OptionalValue:
        break;
      case Kind::Value:
      case Kind::Repeated:
        // "--from=" passes here with an empty value; only a word without '=' looks to the next
        // one.
        if (!hasValue) {
          // The next word, whatever it starts with, unless it is an option
          // of this same list (or the end of the options).
          bool nextIsOption = false;
          if (i + 1 < args.size()) {
            bool ignored = false;
            // Named splits at '=', so in "--from --json=1" the value of "--from" is missing too.
            // The value pointer is null because only the match counts here.
            nextIsOption = args[i + 1] == "--" || (!IsOperand(args[i + 1]) &&
                                                   Named(options, args[i + 1], nullptr, &ignored));
          }
          if (i + 1 >= args.size() || nextIsOption)
            return Fill(
                Fill(Fill(words.missing, "{value}", o->placeholder), "{help}", FirstLine(o->help)),
                "{opt}", a);
          // Moving i forward keeps the loop from reading the value again as an operand or option.
          value = args[++i];
        }
        break;
    }
    // A flag may be repeated and is recorded each time. The test must run before the option is
    // added to `given`, or it would find itself.
    if (o->kind != Kind::Flag && o->kind != Kind::Repeated && out->Has(o->name))
      return Fill(words.twice, "{opt}", o->name);
    // The option given first is reported as {opt} and the present one as {other}. Comparing names
    // lets the same flag or Repeated option come again within its group.
    if (!o->group.empty()) {
      for (const auto& g : out->given) {
        const Option* other = Find(options, g.first);
        if (other && other->group == o->group && other->name != o->name)
          return Fill(Fill(words.exclusive, "{other}", o->name), "{opt}", other->name);
      }
    }
    out->given.emplace_back(o->name, value);
    // In "--channel 1 3" the value 1 is stored above and 3 here, as a second pair of the same
    // name. `more` alone decides, and the first word it turns down goes back to the main loop.
    if (o->kind == Kind::Repeated && o->more) {
      while (i + 1 < args.size() && o->more(args[i + 1]))
        out->given.emplace_back(o->name, args[++i]);
    }
  }
  return "";
}

std::string SynopsisOf(const std::vector<Option>& options) {
  std::string text;
  for (const std::string& item : SynopsisItems(options)) text += (text.empty() ? "" : " ") + item;
  return text;
}

std::vector<std::string> SynopsisItems(const std::vector<Option>& options) {
  std::vector<std::string> items;
  std::vector<std::string> groupsDone;
  for (const Option& o : options) {
    if (!o.inSynopsis) continue;
    std::string item;
    if (!o.group.empty()) {
      // A group stands where its first shown member is; the later members are skipped because that
      // item already lists them.
      if (std::find(groupsDone.begin(), groupsDone.end(), o.group) != groupsDone.end()) continue;
      groupsDone.push_back(o.group);
      for (const Option& m : options)
        if (m.group == o.group && m.inSynopsis) item += (item.empty() ? "" : "|") + Head(m, true);
    } else {
      item = Head(o, true);
      if (o.kind == Kind::Repeated) item += " ...";
    }
    // For a group, o is its first shown member, so that member's `needed` decides about the
    // brackets of the whole item.
    if (!o.needed) item = "[" + item + "]";
    items.push_back(item);
  }
  return items;
}

// Expects well-formed UTF-8: the lead byte gives the length, and each following byte adds six
// bits. E6 B8 A9 becomes 0x6E29, which counts two columns. The bound on i + k keeps a sequence cut
// off at the end from being read past the text.
size_t TextWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    // Code points from 0x2E80 up count as wide, except 0xD800 to 0xF8FF, the surrogates and the
    // private use area.
    width += cp >= 0x2E80 && !(cp >= 0xD800 && cp < 0xF900) ? 2 : 1;
    i += len;
  }
  return width;
}

std::string OptionLines(const std::vector<Option>& options, size_t indent, size_t column) {
  std::string text;
  for (const Option& o : options) {
    std::string line = std::string(indent, ' ') + Head(o, false);
    size_t at = 0;
    bool first = true;
    // The body runs at least once, so an option with empty help still gets its line.
    do {
      const size_t end = o.help.find('\n', at);
      const std::string part = o.help.substr(at, end == std::string::npos ? end : end - at);
      const size_t width = TextWidth(line);
      // At least two blanks separate name and help. With column 20 a head 13 wide gets 7 blanks,
      // one 18 wide gets 2, and one 19 wide goes on a line of its own. The test also keeps column
      // - width below from wrapping around.
      if (!first || width + 2 > column) {
        text += Trimmed(line) + "\n";
        line = std::string(column, ' ');
      } else {
        line += std::string(column - width, ' ');
      }
      line += part;
      first = false;
      at = end == std::string::npos ? end : end + 1;
    } while (at != std::string::npos);
    text += Trimmed(line) + "\n";
  }
  return text;
}

}  // namespace cmdline
