// prnview: a print file of Epson 8-pin bit images or LaserJet raster rows, as a PNG page image.
#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorvas_version.h"
#include "png_write.h"

namespace {

constexpr const char* usage_text =
    "usage: prnview [options] PRINT-FILE PNG-FILE\n"
    "Draws what an Epson 8-pin or LaserJet printer would put on paper for PRINT-FILE:\n"
    "Epson on continuous paper 8 inches wide (120 x 72 dots an inch), LaserJet on Letter\n"
    "pages at 75 dots an inch, one after another with a grey strip between pages. The PNG's\n"
    "pixels are square, so any image viewer shows the paper in its true proportions.\n"
    "\n"
    "  -r, --dpi N     pixels an inch, 1 to 1200 (default: the printer's finer pitch, 120 for\n"
    "                  Epson, 75 for LaserJet); at 360 every Epson dot is 3 x 5 pixels\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "\n"
    "Exit status: 0 the image was written, 1 a file could not be read or written, 2 usage error.\n";

constexpr option long_options[] = {
    {"dpi", required_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

int usage_error(const std::string& what, const char* why) {
  std::fprintf(stderr, "prnview: %s: %s\nTry 'prnview --help'.\n", what.c_str(), why);
  return 2;
}

bool read_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG) instead of killing prnview with its
  // temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  int dpi = 0;  // 0: the printer's own
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:hV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'r': {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(optarg, &end, 10);
        if (errno || end == optarg || *end || v < 1 || v > prnview_dpi_max)
          return usage_error(optarg, "wants pixels an inch from 1 to 1200");
        dpi = static_cast<int>(v);
        break;
      }
      case 'h':
        std::fputs(usage_text, stdout);
        return 0;
      case 'V':
        std::printf("prnview %s\n", dorvas_version);
        return 0;
      case ':':
        return usage_error(argv[optind - 1], "needs a value");
      default:
        return usage_error(optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1],
                           "unknown option");
    }
  }
  if (argc - optind < 2) return usage_error("too few files", "give a PRINT-FILE and a PNG-FILE");
  if (argc - optind > 2) return usage_error(argv[optind + 2], "one PRINT-FILE and one PNG-FILE only");
  const char* print_file = argv[optind];
  const char* png_file = argv[optind + 1];
  std::vector<uint8_t> data;
  if (!read_file(print_file, &data)) {
    std::fprintf(stderr, "prnview: %s: %s\n", print_file, std::strerror(errno));
    return 1;
  }
  Sheet sheet;
  std::string error;
  if (paper_read(data.data(), data.size(), &sheet, &error) == 0 && sheet.height == 0)
    error = "nothing was printed";
  if (!error.empty()) {
    std::fprintf(stderr, "prnview: %s: %s\n", print_file, error.c_str());
    return 1;
  }
  if (prnview_write_png(sheet, dpi ? dpi : prnview_default_dpi(sheet), png_file, &error) != 0) {
    std::fprintf(stderr, "prnview: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
