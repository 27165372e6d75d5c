#pragma once
// Command-line options of instrument-sim.
#include <string>
#include <vector>

#include "cmdline/options.h"
#include "sim/instrument.h"

namespace sim {

struct Options {
  int port = 1;  // registers itself as COM<port>
  bool pace = true;  // replies at the line's pace (--no-pace: all at once)
  bool help = false;
  bool version = false;
};

// Fills `instrument` and `options` from the arguments (without the program
// name). Returns false with a reason in `error`.
bool ParseOptions(const std::vector<std::string>& args, Instrument* instrument, Options* options,
                  std::string* error);

// Every option, as declared for the parse and the help.
std::vector<cmdline::Option> OptionList();

// The --help text, made from the same declarations, naming the program as
// it was called (installed as pellix-instrument-sim, built as
// instrument-sim).
std::string HelpText(const std::string& program = "instrument-sim");

}  // namespace sim
