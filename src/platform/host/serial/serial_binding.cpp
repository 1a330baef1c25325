// A --comN value: its target (device, calc, calc:PICTURE, none) and its cable jumpers.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "calc/calc.h"
#include "platform/host/machine/machine_conf.h"
#include "platform/host/machine/options.h"
#include "platform/host/notice.h"
#include "platform/host/serial/net_line.h"
#include "platform/host/serial/serial.h"
#include "platform/uart8250.h"

namespace {

using JumperField = Jumper SerialJumpers::*;

struct JumperRow {
  const char* name;
  JumperField field;
  uint8_t msr_bit;
};
// Both the parser and serial_jumpers_apply walk this table, so a row's name, field and MSR bit
// must belong to the same line.
constexpr JumperRow jumper_rows[] = {
    {"dsr", &SerialJumpers::dsr, uart_msr_dsr},
    {"cts", &SerialJumpers::cts, uart_msr_cts},
    {"dcd", &SerialJumpers::dcd, uart_msr_dcd},
    {"ri", &SerialJumpers::ri, uart_msr_ri},
};

struct JumperValue {
  const char* name;
  Jumper value;
};
constexpr JumperValue jumper_values[] = {{"line", Jumper::line}, {"on", Jumper::on}, {"off", Jumper::off}};

// One "name=value" of the jumpers; 0, or -1 with *why.
int parse_jumper(const char* text, size_t len, SerialJumpers* out, std::string* why) {
  const char* eq = static_cast<const char*>(std::memchr(text, '=', len));
  // For "dsr=on", len is 6 and name_len 3, which leaves a value_len of 6 - 3 - 1 = 2. With no "=",
  // the whole item is the name, so a bare "dsr" is recognised but refused for want of a value.
  const size_t name_len = eq ? static_cast<size_t>(eq - text) : len;
  if (name_len == 0) {
    *why = "a comma with no jumper after it";
    return -1;
  }
  for (const JumperRow& row : jumper_rows) {
    // The item is not zero-terminated where it ends: more jumpers may follow. Comparing the
    // lengths first also keeps "d" from matching "dsr".
    if (std::strlen(row.name) != name_len || std::strncmp(row.name, text, name_len) != 0) continue;
    const size_t value_len = eq ? len - name_len - 1 : 0;
    for (const JumperValue& v : jumper_values)
      if (eq && std::strlen(v.name) == value_len && std::strncmp(v.name, eq + 1, value_len) == 0) {
        // A jumper given twice keeps its last value: "dsr=on,dsr=off" leaves DSR off.
        out->*row.field = v.value;
        return 0;
      }
    *why = std::string(row.name) + " takes on, off or line";
    return -1;
  }
  char words[160];  // a name longer than a line is cut, as it always was
  std::snprintf(words, sizeof words, "unknown jumper %.*s (dsr, cts, dcd or ri)", static_cast<int>(name_len),
                text);
  *why = words;
  return -1;
}

}  // namespace

int serial_binding_parse(const char* value, SerialBinding* out, std::string* why) {
  *out = {};
  // The first comma always ends the target, so a device path holding a comma cannot be bound.
  const char* comma = std::strchr(value, ',');
  const size_t target_len = comma ? static_cast<size_t>(comma - value) : std::strlen(value);
  if (target_len == 0) {
    *why = "no device named";
    return -1;
  }
  // A target of exactly PATH_MAX bytes is refused too: the copy below adds no terminator and
  // relies on a zero left from clearing *out.
  if (target_len >= sizeof out->target) {
    *why = std::strerror(ENAMETOOLONG);
    return -1;
  }
  std::memcpy(out->target, value, target_len);
  // Each pass starts on a comma and the search resumes inside the item after it. A trailing or
  // doubled comma gives an item of length 0, which parse_jumper refuses.
  for (const char* p = comma; p; p = std::strchr(p, ',')) {
    ++p;
    const char* next = std::strchr(p, ',');
    const size_t len = next ? static_cast<size_t>(next - p) : std::strlen(p);
    if (parse_jumper(p, len, &out->jumpers, why) != 0) return -1;
  }
  return 0;
}

uint8_t serial_jumpers_apply(const SerialJumpers& j, uint8_t msr_lines) {
  for (const JumperRow& row : jumper_rows) {
    // A jumper left at line passes its bit through. If only DSR is set coming in, "cts=on" yields
    // DSR and CTS, while "dsr=off" yields no lines.
    if (j.*row.field == Jumper::on) msr_lines |= row.msr_bit;
    if (j.*row.field == Jumper::off) msr_lines &= static_cast<uint8_t>(~row.msr_bit);
  }
  return msr_lines;
}

int serial_binding_check(const char* value, std::string* why) {
  static SerialBinding b;
  NetAddress address;
  // A result of 0 means the target is no network address and goes on to the calc test; only a
  // negative one refuses it.
  if (serial_binding_parse(value, &b, why) != 0 || net_address_parse(b.target, &address, why) < 0) return -1;
  constexpr char calc_prefix[] = "calc:";
  // Plain "calc" lacks the colon and passes as good. The picture loaded here serves only the
  // check; host_serial_bind loads it again into the port's own buffer.
  if (std::strncmp(b.target, calc_prefix, sizeof calc_prefix - 1) == 0) {
    static uint8_t picture[calc_picture_bytes];
    return calc_load_picture(b.target + sizeof calc_prefix - 1, picture, why);
  }
  return 0;
}

int host_serial_check(const MachineOptions& opts) {
  int result = 0;
  for (int i = 0; i < 4; ++i) {
    // Ports left to their default device are not checked.
    if (!opts.com[i]) continue;
    std::string why;
    if (serial_binding_check(opts.com[i], &why) != 0) {
      // Named where it was given: the command line's option, or the file and its line.
      char option[8];
      std::snprintf(option, sizeof option, "com%d", i + 1);
      char binding[PATH_MAX + 64];
      machine_binding_text(opts.com_origin[i], option, opts.com[i], binding, sizeof binding);
      // Escaped: a value from the command line may hold control bytes.
      static char shown[4 * sizeof binding];
      host_notice_escape(binding, shown, sizeof shown);
      std::fprintf(stderr, "dorvas: %s: %s\n", shown, why.c_str());
      result = 2;
    }
  }
  return result;
}
