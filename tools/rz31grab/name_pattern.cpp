// Numbered file names: one printf-style field (%d, %03d, %5d) and %% for a percent sign.
#include <cstdio>
#include <string>

#include "grab.h"

namespace {

struct Field {
  bool zero_pad = false;
  int width = 0;
  int length = 0;  // of the field's text, from the % to the d
};

// The field at text (which starts with %), or false when it is not one.
bool read_field(const char* text, Field* f) {
  int i = 1;
  if (text[i] == '0') {
    f->zero_pad = true;
    ++i;
  }
  while (text[i] >= '0' && text[i] <= '9' && f->width < 100) f->width = f->width * 10 + (text[i++] - '0');
  if (text[i] != 'd' || f->width > 32) return false;
  f->length = i + 1;
  return true;
}

}  // namespace

int grab_pattern_check(const char* pattern, bool* numbered) {
  int fields = 0;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    Field f;
    if (!read_field(p, &f) || ++fields > 1) return -1;
    p += f.length - 1;
  }
  *numbered = fields == 1;
  return 0;
}

std::string grab_pattern_name(const char* pattern, int number) {
  std::string name;
  for (const char* p = pattern; *p; ++p) {
    if (*p != '%') {
      name += *p;
      continue;
    }
    if (p[1] == '%') {
      name += '%';
      ++p;
      continue;
    }
    Field f;
    if (!read_field(p, &f)) return pattern;  // not checked: no numbering
    std::string digits = std::to_string(number);
    while (static_cast<int>(digits.size()) < f.width) digits.insert(0, 1, f.zero_pad ? '0' : ' ');
    name += digits;
    p += f.length - 1;
  }
  return name;
}
