// prnview: a print file of Epson 8-pin bit images or LaserJet raster rows, as a PNG page image.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "platform/host/notice.h"
#include "png_write.h"
#include "whole_file.h"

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
    "Exit status: 0 the image was written, 1 a file could not be read or written, 2 usage error,\n"
    "3 the print runs past 100 pages: the image holds the first 100.\n";

constexpr option long_options[] = {
    {"dpi", required_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr size_t print_file_max = size_t{64} << 20;  // bytes: far past 100 pages of any print
constexpr int exit_cut_short = 3;

// "prnview: what: why" on standard error, control bytes escaped: a file name is no sequence
// for the terminal.
void say(const std::string& what_why) {
  std::fprintf(stderr, "prnview: %s\n", host_notice_escaped(what_why).c_str());
}

int usage_error(const std::string& what, const char* why) { return cli_usage_error("prnview", what, why); }

// The whole file, at most print_file_max bytes; 0, or an errno (EFBIG past the most). The
// buffer never grows past the most, nor past a regular file's size.
int read_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return errno;
  struct stat st = {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > print_file_max) {
      std::fclose(f);
      return EFBIG;
    }
    out->reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t buf[65536];
  int err = 0;
  for (size_t n; (n = std::fread(buf, 1, std::min(sizeof buf, print_file_max - out->size()), f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  if (std::ferror(f))
    err = errno ? errno : EIO;
  else if (out->size() == print_file_max && std::fread(buf, 1, 1, f) == 1)
    err = EFBIG;
  std::fclose(f);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (EFBIG) instead of killing prnview; a signal that
  // ends it takes the temporary file away.
  std::signal(SIGXFSZ, SIG_IGN);
  whole_file_on_signals();
  int dpi = 0;  // 0: the printer's own
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":r:hV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'r':
        if (!cli_whole_number(optarg, 1, prnview_dpi_max, &dpi))
          return usage_error(optarg, "wants pixels an inch from 1 to 1200");
        break;
      case 'h': std::fputs(usage_text, stdout); return 0;
      case 'V': cli_version("prnview"); return 0;
      default: return cli_option_error("prnview", c, argv);
    }
  }
  if (argc - optind < 2) return usage_error("too few files", "give a PRINT-FILE and a PNG-FILE");
  if (argc - optind > 2) return usage_error(argv[optind + 2], "one PRINT-FILE and one PNG-FILE only");
  const char* print_file = argv[optind];
  const char* png_file = argv[optind + 1];
  std::vector<uint8_t> data;
  if (const int err = read_file(print_file, &data)) {
    const char* why = err == EFBIG ? "over 64 MiB, more than any print file holds" : std::strerror(err);
    say(std::string(print_file) + ": " + why);
    return 1;
  }
  std::vector<Sheet> sheets;
  std::string error;
  if (paper_read_prints(data.data(), data.size(), &sheets, &error) == 0 && sheets[0].height == 0)
    error = "nothing was printed";
  if (!error.empty()) {
    say(std::string(print_file) + ": " + error);
    return 1;
  }
  std::vector<uint8_t>().swap(data);  // the print's bytes are on the sheets now
  if (prnview_write_png(sheets, dpi ? dpi : prnview_default_dpi(sheets), png_file, &error) != 0) {
    say(error);
    return 1;
  }
  if (sheets.back().cut_short) {
    say(std::string(print_file) + ": runs past " + std::to_string(paper_page_limit) +
        " pages; the image holds the first " + std::to_string(paper_page_limit));
    return exit_cut_short;
  }
  return 0;
}
