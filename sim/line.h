#pragma once
// The simulated instrument's side of the serial line: what it hears and how
// fast it talks.
//
// A real line carries the program's line settings to the instrument only as
// timing: a request sent at a speed the instrument does not listen at
// arrives as garbage, and a reply takes one character time per byte. The
// simulator reads the settings the program gave the pseudo-terminal and
// behaves the same way.
#include <termios.h>

#include <cstdint>

namespace sim {

class Instrument;

// The line as the program set it up.
struct LineSettings {
  int baud = 0;         // 0: a speed with no standard value
  int dataBits = 8;
  bool parity = false;  // a pseudo-terminal never shows parity (the kernel clears it)
  int stopBits = 1;
  // Bits one character takes: start, data, parity, stop.
  int BitsPerCharacter() const { return 1 + dataBits + (parity ? 1 : 0) + stopBits; }
  // Nanoseconds one character takes on the line (0 for an unknown speed).
  long long CharacterNanos() const;
};

LineSettings ReadLineSettings(const termios& tio);

// The speed the instrument listens at for a command: the history blocks at
// its link type's speed (9600 for link type 1, else 115200), everything else
// at 9600.
int ListeningBaud(const Instrument& instrument, uint8_t command);

// Whether a request for `command` sent with `line` reaches the instrument
// intact: the right speed, 8 data bits, no parity.
bool Heard(const Instrument& instrument, uint8_t command, const LineSettings& line);

}  // namespace sim
