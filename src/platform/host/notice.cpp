// Host notices: escaped, shown by the terminal while it is taken, reported after exit.
#include "platform/host/notice.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kept_lines = 16;
constexpr size_t line_bytes = 512;

struct Notices {
  host_notice_fn show = nullptr;
  char kept[kept_lines][line_bytes] = {};
  int kept_count = 0;
  int dropped = 0;  // distinct lines past the table, counted in the report
  bool report_armed = false;
  char early[line_bytes] = {};  // the last line said before anybody showed notices
  char shown[line_bytes] = {};  // the line the live display shows now
};

Notices notices;

// Length of the UTF-8 character at p (at most n bytes) that a terminal shows as text, 0 when
// the bytes are no such character: invalid, overlong, a surrogate, or a C1 control.
size_t printable_utf8(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  size_t len = 0;
  uint32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3Fu);
  }
  constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp <= 0x9F) return 0;  // C1: 9Bh is CSI to some terminals
  return len;
}

void report_at_exit() { host_notice_report(stderr); }

void keep(const char* line) {
  for (int i = 0; i < notices.kept_count; ++i)
    if (std::strcmp(notices.kept[i], line) == 0) return;
  if (notices.kept_count == kept_lines) {
    ++notices.dropped;
    return;
  }
  std::snprintf(notices.kept[notices.kept_count++], line_bytes, "%s", line);
  if (!notices.report_armed) {
    notices.report_armed = true;
    std::atexit(report_at_exit);
  }
}

}  // namespace

size_t host_notice_escape(const char* text, char* out, size_t size) {
  if (size == 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const size_t n = std::strlen(text);
  size_t at = 0;
  for (size_t i = 0; i < n;) {
    size_t len = 1;
    char piece[5] = {};
    if (p[i] >= 0x20 && p[i] < 0x7F) {
      piece[0] = static_cast<char>(p[i]);
    } else if ((len = printable_utf8(p + i, n - i)) > 0) {
      std::memcpy(piece, p + i, len);
    } else {
      len = 1;
      std::snprintf(piece, sizeof piece, "\\x%02X", p[i]);
    }
    const size_t piece_len = std::strlen(piece);
    if (at + piece_len >= size) break;
    std::memcpy(out + at, piece, piece_len);
    at += piece_len;
    i += len;
  }
  out[at] = '\0';
  return at;
}

std::string host_notice_escaped(const std::string& text) {
  std::string out(4 * text.size() + 1, '\0');  // \xHH at most four bytes for one
  out.resize(host_notice_escape(text.c_str(), out.data(), out.size()));
  return out;
}

void host_notice(const char* text) {
  char line[line_bytes];
  host_notice_escape(text ? text : "", line, sizeof line);
  if (notices.show && notices.show(line)) {
    keep(line);
    std::snprintf(notices.shown, sizeof notices.shown, "%s", line);
    return;
  }
  std::fprintf(stderr, "dorvas: %s\n", line);
  std::snprintf(notices.early, sizeof notices.early, "%s", line);
}

void host_notice_withdraw(const char* text) {
  char line[line_bytes];
  host_notice_escape(text ? text : "", line, sizeof line);
  if (!notices.shown[0] || std::strcmp(line, notices.shown) != 0) return;
  notices.shown[0] = '\0';
  if (notices.show) notices.show("");
}

const char* host_notice_early() {
  static char taken[line_bytes];
  if (!notices.early[0]) return nullptr;
  std::snprintf(taken, sizeof taken, "%s", notices.early);
  notices.early[0] = '\0';
  return taken;
}

int host_notice_fit(const wchar_t* in, int n, int cols, bool unicode, int (*width)(wchar_t), wchar_t* out,
                    int max) {
  constexpr int name_kept_cols = 8;  // the least of a name left around its ellipsis
  const wchar_t* const ellipsis = unicode ? L"\u2026" : L"...";
  const int ellipsis_len = unicode ? 1 : 3;
  const auto cols_of = [&](int from, int to) {
    int c = 0;
    for (int i = from; i < to; ++i) c += width(in[i]);
    return c;
  };
  // Each character kept or dropped; the ellipsis goes in where a name's dropped middle begins.
  constexpr int most = 512;
  if (n > most) n = most;
  bool dropped[most] = {}, ellipsis_at[most] = {}, shortened[most] = {};
  int total = cols_of(0, n);
  while (total > cols) {
    // The longest name not yet shortened.
    int best = -1, best_end = -1, best_cols = 0;
    for (int i = 0; i < n;) {
      if (in[i] == L' ') {
        ++i;
        continue;
      }
      int end = i;
      while (end < n && in[end] != L' ') ++end;
      const int c = cols_of(i, end);
      if (!shortened[i] && c > best_cols) best = i, best_end = end, best_cols = c;
      i = end;
    }
    // The columns to drop for the ellipsis to pay its way, at most all but the kept ones.
    const int most_cut = best_cols - name_kept_cols;
    if (best < 0 || most_cut <= ellipsis_len) break;
    shortened[best] = true;
    const int cut = total - cols + ellipsis_len < most_cut ? total - cols + ellipsis_len : most_cut;
    // Keep the head and the tail of the name (its tail a column more: a file's own name).
    const int head_cols = (best_cols - cut) / 2;
    int i = best, c = 0;
    while (i < best_end && c + width(in[i]) <= head_cols) c += width(in[i++]);
    ellipsis_at[i] = true;
    int gone = 0;
    while (i < best_end && gone < cut) {
      gone += width(in[i]);
      dropped[i++] = true;
    }
    total += ellipsis_len - gone;
  }
  int written = 0, at_col = 0;
  for (int i = 0; i < n; ++i) {
    if (ellipsis_at[i]) {
      if (at_col + ellipsis_len > cols) break;
      for (int k = 0; k < (unicode ? 1 : 3) && written < max; ++k) out[written++] = ellipsis[k];
      at_col += ellipsis_len;
    }
    if (dropped[i]) continue;
    if (at_col + width(in[i]) > cols || written == max) break;
    out[written++] = in[i];
    at_col += width(in[i]);
  }
  return written;
}

void host_notice_show_with(host_notice_fn fn) { notices.show = fn; }

void host_notice_report(std::FILE* to) {
  for (int i = 0; i < notices.kept_count; ++i) std::fprintf(to, "dorvas: %s\n", notices.kept[i]);
  if (notices.dropped) std::fprintf(to, "dorvas: and %d more notices\n", notices.dropped);
  std::fflush(to);
  notices.kept_count = 0;
  notices.dropped = 0;
}
