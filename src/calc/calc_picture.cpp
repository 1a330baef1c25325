// The calculator's pictures: the built-in demo graph and pictures loaded from files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "calc/calc.h"

namespace {

// Produces 384-byte pictures, 8 bytes a row with bit 7 leftmost, from a formula or from a file.
// calc_load_picture reads a regular file whole into a static buffer and passes it to
// calc_parse_picture, which tries PBM first and raw bytes second. Both return 0, or -1 with the
// reason in *why.
constexpr int width_px = 64, height_px = 48, row_bytes = 8;
constexpr int file_max = 64 * 1024;

// Points off the picture are dropped. Pixel (10, 2) is byte 8 * 2 + 1 = 17, mask 80h >> 2 = 20h.
void set_px(uint8_t* pic, int x, int y) {
  if (x >= 0 && x < width_px && y >= 0 && y < height_px)
    pic[row_bytes * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

struct PbmReader {
  const uint8_t* p;
  const uint8_t* end;
  bool space() const { return p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'); }
  void skip_space_and_comments() {
    while (p < end) {
      if (space()) {
        ++p;
      } else if (*p == '#') {
        while (p < end && *p != '\n') ++p;
      } else {
        break;
      }
    }
  }
  // Reads at most six digits, so v cannot overflow; fails when there is none.
  bool number(int* out) {
    skip_space_and_comments();
    int v = 0, digits = 0;
    while (p < end && *p >= '0' && *p <= '9' && digits < 6) v = v * 10 + (*p++ - '0'), ++digits;
    *out = v;
    return digits > 0;
  }
};

bool parse_pbm(const uint8_t* data, int len, uint8_t* out) {
  if (len < 2 || data[0] != 'P' || (data[1] != '1' && data[1] != '4')) return false;
  PbmReader r{data + 2, data + len};
  int w = 0, h = 0;
  if (!r.number(&w) || !r.number(&h) || w != width_px || h != height_px) return false;
  std::memset(out, 0, calc_picture_bytes);
  if (data[1] == '4') {
    if (!r.space()) return false;
    ++r.p;  // exactly one whitespace byte before the raster
    // P4 rows of 64 pixels need no padding bits and share this layout, so the raster is copied as
    // it is; bytes after it are ignored.
    if (r.end - r.p < calc_picture_bytes) return false;
    std::memcpy(out, r.p, calc_picture_bytes);
    return true;
  }
  for (int i = 0; i < width_px * height_px; ++i) {
    r.skip_space_and_comments();
    if (r.p >= r.end || (*r.p != '0' && *r.p != '1')) return false;
    if (*r.p++ == '1') set_px(out, i % width_px, i / width_px);
  }
  return true;
}

}  // namespace

void calc_demo_picture(uint8_t out[calc_picture_bytes]) {
  std::memset(out, 0, calc_picture_bytes);
  constexpr int axis_x = 8, axis_y = 24;  // the y axis column, the x axis row
  for (int x = 0; x < width_px; ++x) set_px(out, x, axis_y);
  for (int y = 0; y < height_px; ++y) set_px(out, axis_x, y);
  for (int x = axis_x + 8; x < width_px; x += 8) set_px(out, x, axis_y - 1), set_px(out, x, axis_y + 1);
  for (int y = 0; y < height_px; y += 8) set_px(out, axis_x - 1, y), set_px(out, axis_x + 1, y);
  // y = 18 sin(x / 6): a curve with a point in every column, joined vertically.
  int prev = -1;
  for (int x = 0; x < width_px; ++x) {
    // Rows count downwards, hence the minus: x = 17 gives 24 - 18 = 6, the top of the curve.
    const int y = axis_y - static_cast<int>(std::lround(18.0 * std::sin((x - axis_x) / 6.0)));
    // Column 9 has y = 21 after 24, so its rows 21 to 24 are filled; -1 means no earlier point.
    if (prev >= 0)
      for (int j = prev < y ? prev : y; j <= (prev < y ? y : prev); ++j) set_px(out, x, j);
    set_px(out, x, y);
    prev = y;
  }
}

int calc_parse_picture(const uint8_t* data, int len, uint8_t out[calc_picture_bytes], std::string* why) {
  if (parse_pbm(data, len, out)) return 0;
  // A PBM that parses is longer than 384 bytes, so the two formats cannot be confused.
  if (len == calc_picture_bytes) {
    std::memcpy(out, data, calc_picture_bytes);
    return 0;
  }
  *why = "not a 64x48 PBM (P1 or P4) nor a raw 384-byte picture";
  return -1;
}

int calc_load_picture(const char* path, uint8_t out[calc_picture_bytes], std::string* why) {
  // Without waiting: a FIFO nobody writes would hold the open (and a device the read) forever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENXIO ? "not a regular file" : std::strerror(errno);  // ENXIO: a socket
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "not a regular file";
    return -1;
  }
  // The extra byte shows that a file is over the limit without reading all of it. The buffer is
  // shared between calls, so they must not overlap.
  static uint8_t buf[file_max + 1];
  int len = 0;
  while (len < static_cast<int>(sizeof buf)) {
    const ssize_t n = read(fd, buf + len, sizeof buf - static_cast<size_t>(len));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      // Closed only after strerror, as close may change errno.
      close(fd);
      return -1;
    }
    if (n == 0) break;
    len += static_cast<int>(n);
  }
  close(fd);
  if (len > file_max) {
    *why = "file too large for a 64x48 picture";
    return -1;
  }
  return calc_parse_picture(buf, len, out, why);
}
