// DOS console output, bell, vectors, clock and process end.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos_internal.h"

namespace {

// Loops because write may take only part of the text. EINTR retries with nothing consumed; any
// other error, or a zero return, drops the rest without telling the caller.
void stdout_sink(const char* text, size_t len) {
  while (len > 0) {
    const ssize_t n = write(1, text, len);
    if (n < 0 && errno == EINTR) continue;  // a signal noted for the next delivery point
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void default_bell() { stdout_sink("\a", 1); }

DosDateTime host_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm t{};
  localtime_r(&now.tv_sec, &t);
  // A hundredth is 10,000,000 ns, so the quotient stays within 0 to 99.
  return dos_calendar(t, static_cast<uint8_t>(now.tv_nsec / 10000000));
}

struct Console {
  dos_sink_fn sink = stdout_sink;
  dos_bell_fn bell = default_bell;
  dos_clock_fn clock = host_clock;
};

Console console;
// Assigning {} brings back the member initializers, so a reset leaves the three defaults in place,
// not null pointers.
PcResetHook reset_hook{[] { console = {}; }};

}  // namespace

void dos_console_out(const char* text, size_t len) {
  if (console.sink) console.sink(text, len);
}

// tm counts years from 1900 and months from 0, so tm_year 95 and tm_mon 0 become 1995 and 1.
DosDateTime dos_calendar(const tm& t, uint8_t hundredths) {
  return {.year = static_cast<uint16_t>(t.tm_year + 1900),
          .month = static_cast<uint8_t>(t.tm_mon + 1),
          .day = static_cast<uint8_t>(t.tm_mday),
          .weekday = static_cast<uint8_t>(t.tm_wday),
          .hour = static_cast<uint8_t>(t.tm_hour),
          .minute = static_cast<uint8_t>(t.tm_min),
          .second = static_cast<uint8_t>(t.tm_sec),
          .hundredths = hundredths};
}

DosDateTime dos_now() { return console.clock(); }

DosResult dos_put_char(uint8_t ch) {
  // The bell code goes to the bell callback alone; a console sink never receives it from here.
  if (ch == 0x07) {
    if (console.bell) console.bell();
  } else {
    const char c = static_cast<char>(ch);
    dos_console_out(&c, 1);
  }
  return dos_ok(ch);  // AL: the character written
}

DosResult dos_write_stdout(const char* text) {
  const size_t len = std::strlen(text);
  dos_console_out(text, len);
  return dos_ok(static_cast<uint16_t>(len));
}

void dos_set_vector(uint8_t n, pc_handler fn) { pc_setvect(n, fn); }
pc_handler dos_get_vector(uint8_t n) { return pc_getvect(n); }

DosResult dos_get_date() {
  const DosDateTime t = dos_now();
  // Month goes in the high byte, day in the low: 25 December gives DX 0C19h.
  return {.ax = t.weekday, .cx = t.year, .dx = static_cast<uint16_t>(t.month << 8 | t.day)};
}

DosResult dos_get_time() {
  const DosDateTime t = dos_now();
  return {.cx = static_cast<uint16_t>(t.hour << 8 | t.minute),
          .dx = static_cast<uint16_t>(t.second << 8 | t.hundredths)};
}

void dos_exit(uint8_t code) { pc_exit(code); }

// In these three setters null restores the default, so the stored pointers stay callable.
void dos_set_console_sink(dos_sink_fn fn) { console.sink = fn ? fn : stdout_sink; }
void dos_set_bell(dos_bell_fn fn) { console.bell = fn ? fn : default_bell; }
void dos_set_clock(dos_clock_fn fn) { console.clock = fn ? fn : host_clock; }

// Packs local time with seconds halved to fit five bits: 13:45:31 becomes 13<<11 | 45<<5 | 15 =
// 6DAFh, which unpacks as 13:45:30.
void dos_pack_time(const timespec& ts, uint16_t* time, uint16_t* date) {
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  if (t.tm_year < 80) {  // before 1980: DOS's first day
    *time = 0;
    *date = (1 << 5) | 1;
    return;
  }
  *time = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  *date = static_cast<uint16_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

// Reads the fields as local time; mktime normalizes those out of range, so month 0 becomes
// December of the year before.
timespec dos_unpack_time(uint16_t time, uint16_t date) {
  tm t{};
  t.tm_year = (date >> 9) + 80;
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  // Lets mktime work out whether daylight saving applies on that date; 0 would shift summer
  // stamps.
  t.tm_isdst = -1;
  return {mktime(&t), 0};
}
