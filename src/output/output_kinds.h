// The outputs of Copy Display, one row each: what the CopyDisplay pull-down, the bar and the
// status list call it, the extension and size of its file, and the writer that makes it.
//
// The pull-down's entries and hot letters, the bar's text, the Type column, the extension the
// file writers append (upper case as stored; lower case after RENAME) and the byte count they
// check all come from this table; a kind is a row here, its OutputKind value and its writer.
// The row of kind k is output_kinds[k].
#pragma once

#include <cstdint>

#include "encode/eps.h"
#include "encode/tiff.h"
#include "link/capture.h"

// The chosen output: the index of the pull-down entry.
enum OutputKind : int16_t {
  output_small_print = 0,
  output_large_print = 1,
  output_tiff_file = 2,
  output_eps_file = 3,
};

// What a writer is handed. Every writer outputs the capture, lcd_image.
struct OutputJob {
  char* name = nullptr;      // a file: the typed name and extension (13 bytes); RENAME changes it
  int16_t row = 0;           // a file: the capture's line in the status list
  int16_t printer_type = 0;  // a print: 0 Epson compatible, 1 LaserJet compatible
};

// The StatusCode of one output: 0 done, or what the list shows instead.
using OutputWriter = StatusCode (*)(const OutputJob& job);

StatusCode print_small(const OutputJob& job);  // prn_picture, small scale
StatusCode print_large(const OutputJob& job);  // prn_picture, large scale
StatusCode store_tiff(const OutputJob& job);   // tiff_write
StatusCode store_eps(const OutputJob& job);    // eps_write

constexpr int output_extension_bytes = 5;  // ".TIF" and its NUL

struct OutputKindRow {
  OutputKind kind;
  const char* type_name;   // the status list's Type column, at most 5 characters
  const char* bar_text;    // after "Copy Display to" in the bar
  const char* menu_entry;  // the CopyDisplay pull-down's line
  int16_t hot_letter;      // index of the entry's hot letter
  const char* extension;   // appended to the typed name, as stored; null: a print
  int16_t file_bytes;      // the stored file's size; 0 for a print
  OutputWriter write;
};

inline constexpr OutputKindRow output_kinds[] = {
    {.kind = output_small_print,
     .type_name = "SMALL",
     .bar_text = "Printer (small)",
     .menu_entry = " to Printer (Small) ",
     .hot_letter = 13,
     .extension = nullptr,
     .file_bytes = 0,
     .write = print_small},
    {.kind = output_large_print,
     .type_name = "LARGE",
     .bar_text = "Printer (large)",
     .menu_entry = " to Printer (Large) ",
     .hot_letter = 13,
     .extension = nullptr,
     .file_bytes = 0,
     .write = print_large},
    {.kind = output_tiff_file,
     .type_name = "TIFF",
     .bar_text = "TIFF file",
     .menu_entry = " to TIFF File ",
     .hot_letter = 4,
     .extension = ".TIF",
     .file_bytes = tiff_file_bytes,
     .write = store_tiff},
    {.kind = output_eps_file,
     .type_name = "EPS",
     .bar_text = "EPS file",
     .menu_entry = " to EPS File ",
     .hot_letter = 4,
     .extension = ".EPS",
     .file_bytes = eps_file_bytes,
     .write = store_eps},
};
constexpr int output_kind_count = sizeof output_kinds / sizeof output_kinds[0];

constexpr bool output_is_print(int16_t kind) { return output_kinds[kind].extension == nullptr; }

// The row's extension in lower case, as a name typed after RENAME takes it, into out.
void output_rename_extension(int16_t kind, char out[output_extension_bytes]);
