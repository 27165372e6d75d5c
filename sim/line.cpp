/*
 * Turns the terminal's settings into a speed and character format, which decide whether a request
 * is heard and how long each reply byte takes.
 */
#include "sim/line.h"

#include "link/frame.h"
#include "sim/instrument.h"

namespace sim {

namespace {

// An unlisted speed gives 0, which equals neither listening speed, so Heard() turns the request
// down.
int BaudValue(speed_t s) {
  switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

}  // namespace

long long LineSettings::CharacterNanos() const {
  if (baud <= 0) return 0;
  // Rounds up so that pacing never outruns the line: 10 bits at 9600 baud give 1041667 ns, not
  // 1041666.
  return (BitsPerCharacter() * 1000000000LL + baud - 1) / baud;
}

LineSettings ReadLineSettings(const termios& tio) {
  LineSettings line;
  // The output speed is the one the program sends at; a different input speed is ignored.
  line.baud = BaudValue(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.parity = (tio.c_cflag & PARENB) != 0;
  line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

int ListeningBaud(const Instrument& instrument, uint8_t command) {
  // With link type 2, say, a block request sent at 9600 goes unheard.
  if (command == CMD_READ_BLOCK && instrument.linkType != 1) return 115200;
  return 9600;
}

bool Heard(const Instrument& instrument, uint8_t command, const LineSettings& line) {
  // A second stop bit only looks like a longer pause between characters.
  return line.baud == ListeningBaud(instrument, command) && line.dataBits == 8 && !line.parity;
}

}  // namespace sim
