// prnview's paper: what a print file puts on paper, dot by dot, and how it is read.
//
// A sheet is the paper at the printer's own dot pitch: for an Epson, continuous paper 8 inches
// wide at 120 dots per inch across and 72 down (one pin row, 1/72 inch); for a LaserJet, US
// Letter pages of 8.5 by 11 inches at 75 dots per inch, one after another. prnview_read works
// out which of the two command languages the file speaks and plays it onto a sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Sheet {
  int width = 0;        // dots
  int height = 0;       // dots; for LaserJet pages * page_height
  int dpi_x = 0, dpi_y = 0;
  int page_height = 0;  // LaserJet: one page; Epson: 0 (continuous paper)
  int pages = 0;
  std::vector<uint8_t> dots;  // width * height, 1 = black

  void grow_to(int new_height);
  void set(int x, int y);  // out of the paper's width: lost, as off the edge of the paper
  bool black(int x, int y) const;
};

enum class PrintFamily { epson, laserjet };

// 0 with the sheet; -1 with a message naming the offset of what could not be read.
int prnview_read(const uint8_t* data, size_t size, Sheet* out, std::string* error);
int prnview_read_epson(const uint8_t* data, size_t size, Sheet* out, std::string* error);
int prnview_read_laserjet(const uint8_t* data, size_t size, Sheet* out, std::string* error);

// Gray PNG: paper white, dots black, a grey strip between two LaserJet pages; the dot pitch in
// the pHYs chunk. 0, or -1 with a message.
int prnview_write_png(const Sheet& sheet, const char* path, std::string* error);
constexpr int prnview_page_gap = 8;  // rows of grey between two pages in the PNG
