// The four print streams of a blank LCD, written out by hand from the printer's commands, and
// a fixture that boots the sim with the hooks a print needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

using Bytes = std::vector<uint8_t>;

void add(Bytes& b, std::initializer_list<uint8_t> bytes);
void add_text(Bytes& b, const char* text);
void add_repeat(Bytes& b, uint8_t value, int n);

// One whole print of a blank LCD, beginning with the printer reset when with_reset.
Bytes epson_small_blank(bool with_reset);
Bytes epson_large_blank(bool with_reset);
Bytes laserjet_small_blank(bool with_reset);
Bytes laserjet_large_blank(bool with_reset);

// The four prints of a blank LCD: kind (0 small, 1 large), printer type (0 Epson, 1 LaserJet)
// and the stream each gives.
struct BlankPrint {
  const char* name;
  int16_t kind;
  int16_t printer_type;
  Bytes (*blank)(bool with_reset);
};
extern const BlankPrint blank_prints[4];
inline void PrintTo(const BlankPrint& c, std::ostream* os) { *os << c.name; }

// sim_boot, then the break, tick and keyboard hooks and the timer mode as start-up leaves them,
// the reset pending as the entry sets it, and the given printer type.
void boot_for_print(int16_t printer_type);
Bytes printed();  // what the sim printer took
