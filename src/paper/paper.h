// Paper: what a print stream of Epson 8-pin bit images or LaserJet raster rows puts on paper,
// dot by dot. prnview draws it as a PNG; the host's LPT1 renders each print on a CUPS or IPP
// printer from it.
//
// A sheet is the paper at the printer's own dot pitch: for an Epson, continuous paper 8 inches
// wide at 120 dots per inch across and 72 down (one pin row, 1/72 inch); for a LaserJet, US
// Letter pages of 8.5 by 11 inches at 75 dots per inch, one after another. paper_read_prints
// works out which of the two command languages each part of the stream speaks and plays it onto
// a sheet of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most paper one stream may fill: 100 pages, 11-inch forms of continuous paper (an Epson)
// or Letter pages (a LaserJet), all its prints together. What would go past it is not read.
constexpr int paper_page_limit = 100;

struct Sheet {
  int width = 0;   // dots
  int height = 0;  // dots; for LaserJet pages * page_height
  int dpi_x = 0, dpi_y = 0;
  int page_height = 0;        // LaserJet: one page; Epson: 0 (continuous paper)
  int pages = 0;              // LaserJet: pages; Epson: 11-inch forms the paper reaches into
  bool cut_short = false;     // the stream went on past paper_page_limit
  std::vector<uint8_t> dots;  // rows of (width + 7) / 8 bytes, leftmost dot in the top bit

  void grow_to(int new_height);
  void set(int x, int y);  // out of the paper's width: lost, as off the edge of the paper
  bool black(int x, int y) const;
};

enum class PrintFamily { epson, laserjet };

// Every print of a stream, in the order printed: one sheet for each run of prints in one
// language (a file the program appended to before and after the printer type was changed
// holds both). 0 with the sheets; -1 with the reason in *why, naming the offset of what
// could not be read.
int paper_read_prints(const uint8_t* data, size_t size, std::vector<Sheet>* out, std::string* why);
// A stream in one language, such as one print: 0 with its sheet; -1 with the reason in *why,
// also when the stream turns to the other language.
int paper_read(const uint8_t* data, size_t size, Sheet* out, std::string* why);
// One language's reader: from data[*at] until the stream turns to the other language or until
// more than pages_max pages would be filled (out->cut_short); *at is left where it stopped.
int paper_read_epson(const uint8_t* data, size_t size, size_t* at, int pages_max, Sheet* out,
                     std::string* why);
int paper_read_laserjet(const uint8_t* data, size_t size, size_t* at, int pages_max, Sheet* out,
                        std::string* why);

// A print as one page image: the part of the sheet that carries ink (the bounding box of its
// dots), drawn at dpi_x by dpi_y, so that on paper it measures what the printer's dots did.
struct PageImage {
  int width = 0, height = 0;  // pixels
  int dpi_x = 0, dpi_y = 0;
  std::vector<uint8_t> ink;  // width * height, 1 = black
};

// The smallest square resolution that both of the sheet's dot pitches divide: every dot
// becomes a whole block of pixels (Epson 120 x 72: 360; LaserJet: 75).
int paper_square_dpi(const Sheet& sheet);
// False when nothing on the sheet is inked.
bool paper_page(const Sheet& sheet, int dpi_x, int dpi_y, PageImage* out);
