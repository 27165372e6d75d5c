// The one option parser of pellix-cli and the simulator, and the help both
// make from their declarations.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli/cli.h"
#include "cmdline/options.h"
#include "sim/options.h"

namespace {

using cmdline::Option;
using Given = std::vector<std::pair<std::string, std::string>>;

bool Digits(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789,") == std::string::npos;
}

const std::vector<Option>& Spec() {
  static const std::vector<Option> spec = {
      cmdline::Flag("--json", "JSON"),
      cmdline::Value("--low", "N", "下限"),
      cmdline::Value("--from", "TIME", "从这个时间起"),
      cmdline::Value("-o", "FILE", "输出文件").WithAlias("--out"),
      cmdline::Repeated("--channel", "N", "通道", Digits),
      cmdline::OptionalValue("--login", "TEXT", "登录"),
      cmdline::Flag("--csv", "CSV").InGroup("format"),
      cmdline::Flag("--txt", "文本").InGroup("format"),
  };
  return spec;
}

TEST(OptionParser, BothFormsOperandsAndTheEnd) {
  struct Case {
    std::vector<std::string> args;
    Given given;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      // A negative number is a value in both forms, and an operand alone.
      {{"--low=-20"}, {{"--low", "-20"}}, {}},
      {{"--low", "-20"}, {{"--low", "-20"}}, {}},
      {{"--low", "-20.5", "f"}, {{"--low", "-20.5"}}, {"f"}},
      {{"-5", "-", "-.5"}, {}, {"-5", "-", "-.5"}},
      // A value may hold blanks, '=' and a leading '-' of its own.
      {{"--from=2024-03-05 08:00:00"}, {{"--from", "2024-03-05 08:00:00"}}, {}},
      {{"--from", "a=b"}, {{"--from", "a=b"}}, {}},
      {{"--from", "-x"}, {{"--from", "-x"}}, {}},
      {{"--from="}, {{"--from", ""}}, {}},
      // The alias in its one form, the name in both.
      {{"-o", "x.csv"}, {{"-o", "x.csv"}}, {}},
      {{"--out", "x.csv"}, {{"-o", "x.csv"}}, {}},
      {{"--out=x.csv"}, {{"-o", "x.csv"}}, {}},
      // A repeated option in order, going on over the words it takes.
      {{"--channel", "1", "3,4", "f.Pellixx", "2"},
       {{"--channel", "1"}, {"--channel", "3,4"}},
       {"f.Pellixx", "2"}},
      {{"--channel=1", "--channel", "2"}, {{"--channel", "1"}, {"--channel", "2"}}, {}},
      // A value after '=' only.
      {{"--login"}, {{"--login", ""}}, {}},
      {{"--login=甲乙"}, {{"--login", "甲乙"}}, {}},
      {{"--login", "status"}, {{"--login", ""}}, {"status"}},
      // Options and operands in any order; a flag twice loses nothing.
      {{"f", "--json", "g", "--json"}, {{"--json", ""}, {"--json", ""}}, {"f", "g"}},
      // "--" ends the options.
      {{"--json", "--", "--low", "-x", "--"}, {{"--json", ""}}, {"--low", "-x", "--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cmdline::Parsed p;
    EXPECT_EQ("", cmdline::Parse(Spec(), c.args, &p));
    EXPECT_EQ(c.given, p.given);
    EXPECT_EQ(c.operands, p.operands);
  }
  cmdline::Parsed p;
  ASSERT_EQ("", cmdline::Parse(Spec(), {"--channel", "1", "--channel=2", "--low", "-3"}, &p));
  EXPECT_EQ((std::vector<std::string>{"1", "2"}), p.Values("--channel"));
  EXPECT_EQ("-3", p.Value("--low"));
  EXPECT_TRUE(p.Has("--low"));
  EXPECT_FALSE(p.Has("--from"));
  EXPECT_EQ("", p.Value("--from"));
}

TEST(OptionParser, RefusesWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::string chinese, english;
  };
  const Case cases[] = {
      {{"--bogus"}, "不认识参数 '--bogus'", "unknown option '--bogus' (see --help)"},
      {{"f", "--bogus=1"}, "不认识参数 '--bogus=1'", "unknown option '--bogus=1' (see --help)"},
      {{"-x"}, "不认识参数 '-x'", "unknown option '-x' (see --help)"},
      {{"-o=x.csv"}, "不认识参数 '-o=x.csv'", "unknown option '-o=x.csv' (see --help)"},
      // A value missing at the end, before another option of the list, or
      // before the end of the options.
      {{"--low"}, "--low 需要一个值 N：下限", "--low needs a value"},
      {{"--low", "--json"}, "--low 需要一个值 N：下限", "--low needs a value"},
      {{"--out", "--low=1"}, "--out 需要一个值 FILE：输出文件", "--out needs a value"},
      {{"--channel", "--"}, "--channel 需要一个值 N：通道", "--channel needs a value"},
      {{"--json=1"}, "--json 不带值", "--json takes no value"},
      {{"--json="}, "--json 不带值", "--json takes no value"},
      {{"--low", "1", "--low=2"}, "--low 只能给一次", "--low may be given only once"},
      {{"-o", "a", "--out", "b"}, "-o 只能给一次", "-o may be given only once"},
      {{"--login", "--login=x"}, "--login 只能给一次", "--login may be given only once"},
      {{"--csv", "--txt"}, "--csv 和 --txt 只能给一个", "--csv and --txt exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cmdline::Parsed p;
    EXPECT_EQ(c.chinese, cmdline::Parse(Spec(), c.args, &p));
    EXPECT_EQ(c.english, cmdline::Parse(Spec(), c.args, &p, cmdline::EnglishWords()));
  }
}

TEST(OptionParser, AFirstPassLeavesTheRestInOrder) {
  // pellix-cli takes its own options out wherever they stand and leaves
  // the command, its options and "--" with what follows to the command.
  const std::vector<Option> global = {cmdline::Value("--port", "N", "串口")};
  cmdline::Parsed p;
  ASSERT_EQ("", cmdline::Parse(global,
                               {"status", "--port", "3", "--json", "-o", "x", "--", "--port", "4"},
                               &p, cmdline::ChineseWords(), {.passUnknown = true}));
  EXPECT_EQ((Given{{"--port", "3"}}), p.given);
  EXPECT_EQ((std::vector<std::string>{"status", "--json", "-o", "x", "--", "--port", "4"}),
            p.operands);
}

TEST(OptionParser, SynopsisAndLines) {
  EXPECT_EQ(
      "[--json] [--low N] [--from TIME] [-o FILE] [--channel N ...] [--login[=TEXT]] "
      "[--csv|--txt]",
      cmdline::SynopsisOf(Spec()));
  const std::vector<Option> needed = {cmdline::Flag("--yes", "确认").WithAlias("-y").AsNeeded(),
                                      cmdline::Flag("--help", "帮助").OutOfSynopsis()};
  EXPECT_EQ("--yes", cmdline::SynopsisOf(needed));
  // The help at its column (a CJK character is two columns wide), further
  // lines under it, a head too wide for the column above its help.
  const std::vector<Option> lines = {
      cmdline::Value("--port", "N", "第一行\n第二行"),
      cmdline::Value("--user-name", "文字", "用户名"),
      cmdline::Flag("--yes", "确认").WithAlias("-y"),
  };
  EXPECT_EQ(
      "  --port N    第一行\n"
      "              第二行\n"
      "  --user-name 文字\n"
      "              用户名\n"
      "  --yes, -y   确认\n",
      cmdline::OptionLines(lines, 2, 14));
  EXPECT_EQ(7u, cmdline::TextWidth("通道a b"));
}

// The simulator's values that start with '-' (limits and ranges below
// zero, negative readings) in both forms.
TEST(OptionParser, SimulatorTakesNegativeValues) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--channels", "1", "--limits", "-20:-5", "--ranges", "-40:85", "--readings", "-7.5"},
           {"--channels=1", "--limits=-20:-5", "--ranges=-40:85", "--readings=-7.5"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    sim::Instrument in;
    sim::Options options;
    std::string error;
    ASSERT_TRUE(sim::ParseOptions(args, &in, &options, &error)) << error;
    ASSERT_EQ(1u, in.channels.size());
    EXPECT_EQ(-20, in.channels[0].alarmLow);
    EXPECT_EQ(-5, in.channels[0].alarmHigh);
    EXPECT_EQ(-40, in.channels[0].rangeLow);
    ASSERT_EQ(1u, in.currentSequence.size());
    EXPECT_EQ((std::vector<double>{-7.5}), in.currentSequence[0]);
  }
  sim::Instrument in;
  sim::Options options;
  std::string error;
  EXPECT_FALSE(sim::ParseOptions({"--port", "3", "--port", "4"}, &in, &options, &error));
  EXPECT_EQ("--port may be given only once", error);
  EXPECT_FALSE(sim::ParseOptions({"--port", "3", "stray"}, &in, &options, &error));
  EXPECT_EQ("unknown option 'stray' (see --help)", error);
}

// The lines of --help that belong to each command: its blocks start with
// "  name" and go on over the lines indented further.
std::map<std::string, std::string> CommandBlocks(const std::string& help) {
  std::map<std::string, std::string> blocks;
  std::istringstream in(help);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] >= 'a' && line[2] <= 'z')
      current = line.substr(2, line.find(' ', 2) - 2);
    else if (line.rfind("   ", 0) != 0)
      current.clear();
    if (!current.empty()) blocks[current] += line + "\n";
  }
  return blocks;
}

// A word of the help: the option name not followed by more of a name.
bool NamesOption(const std::string& text, const std::string& name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + name.size() < text.size() ? text[at + name.size()] : ' ';
    if (std::string(" [|,").find(before) != std::string::npos &&
        std::string(" ]|,[\n").find(after) != std::string::npos)
      return true;
  }
  return false;
}

// The help (and so the manual page and the completion, which are made from
// it) lists every option every command declares: in the synopsis of the
// command in pellix-cli --help, and with its alias and what it does in
// pellix-cli COMMAND --help.
TEST(CliHelp, ListsEveryDeclaredOption) {
  std::ostringstream out, err;
  ASSERT_EQ(kExitOk, RunCli({"--help"}, out, err)) << err.str();
  const std::string help = out.str();
  for (const cmdline::Option& o : GlobalOptions())
    EXPECT_NE(std::string::npos, help.find("\n  " + o.name)) << o.name;
  const std::map<std::string, std::string> blocks = CommandBlocks(help);
  ASSERT_FALSE(CliCommands().empty());
  for (const CliCommand& c : CliCommands()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(1u, blocks.count(c.name));
    const std::string& block = blocks.at(c.name);
    std::ostringstream own, ownErr;
    ASSERT_EQ(kExitOk, RunCli({c.name, "--help"}, own, ownErr)) << ownErr.str();
    std::ostringstream viaHelp, viaHelpErr;
    ASSERT_EQ(kExitOk, RunCli({"help", c.name}, viaHelp, viaHelpErr));
    EXPECT_EQ(own.str(), viaHelp.str());
    for (const CliForm& f : c.forms) {
      if (!f.sub.empty()) {
        EXPECT_NE(std::string::npos, block.find("  " + std::string(c.name) + " " + f.sub));
      }
      for (const cmdline::Option& o : f.options) {
        EXPECT_TRUE(NamesOption(block, o.name)) << o.name << "\n" << block;
        EXPECT_TRUE(NamesOption(own.str(), o.name)) << o.name;
        if (!o.alias.empty()) {
          EXPECT_TRUE(NamesOption(own.str(), o.alias)) << o.alias;
        }
        if (!o.placeholder.empty()) {
          EXPECT_NE(std::string::npos, own.str().find(o.placeholder)) << o.name;
        }
        EXPECT_NE(std::string::npos, own.str().find(o.help.substr(0, o.help.find('\n')))) << o.name;
      }
    }
  }
}

TEST(SimHelp, ListsEveryDeclaredOption) {
  const std::string help = sim::HelpText();
  for (const cmdline::Option& o : sim::OptionList()) {
    EXPECT_NE(std::string::npos,
              help.find("\n  " + o.name + (o.placeholder.empty() ? "" : " " + o.placeholder)))
        << o.name;
    EXPECT_NE(std::string::npos, help.find(o.help.substr(0, o.help.find('\n')))) << o.name;
  }
}

// What pellix-cli's parse no longer lets through silently.
TEST(CliOptions, RefusedAndKept) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      // "--" hands a name that starts with '-' to the command as a file.
      {{"show", "--", "-missing.Pellixx"}, kExitFailed, "-missing.Pellixx"},
      {{"show", "-missing.Pellixx"}, kExitUsage, "show 不认识参数 '-missing.Pellixx'"},
      {{"--port", "3", "--port", "4", "status"}, kExitUsage, "--port 只能给一次"},
      {{"export", "f.Pellixx", "-o", "x.csv", "--csv", "--txt"},
       kExitUsage,
       "--csv 和 --txt 只能给一个"},
      {{"export", "f.Pellixx", "-o", "x.csv", "--from", "2024-01-01 00:00:00",
        "--from=2024-01-02 00:00:00"},
       kExitUsage,
       "--from 只能给一次"},
      {{"set-params", "--title", "--yes"}, kExitUsage, "--title 需要一个值"},
      {{"status", "--json=yes"}, kExitUsage, "--json 不带值"},
      {{"phones", "13800138000", "--clear"}, kExitUsage, "--clear 不和号码一起给"},
      {{"archive", "list", "--title"}, kExitUsage, "archive list --title 需要一个值"},
      {{"realtime", "--bogus"}, kExitUsage, "realtime 不认识参数 '--bogus'"},
      // A form that shows no operands takes none.
      {{"stop", "now"}, kExitUsage, "stop 不认识参数 'now'"},
      {{"archive", "verify", "all"}, kExitUsage, "archive verify 不认识参数 'all'"},
      {{"ports", "list"}, kExitUsage, "ports 不认识参数 'list'"},
      {{"ports", "add", "20", "--", "-x", "y"}, kExitUsage, "ports add 需要串口号"},
      {{"frobnicate", "--help"}, kExitUsage, "未知命令 'frobnicate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::ostringstream out, err;
    EXPECT_EQ(c.status, RunCli(c.args, out, err));
    EXPECT_NE(std::string::npos, err.str().find(c.message)) << err.str();
    EXPECT_EQ("", out.str());
  }
}

}  // namespace
