// The writer of each output kind, and what the table promises its readers.
#include "output/output_kinds.h"

#include "output/picture_file.h"
#include "output/printer.h"
#include "platform/ascii.h"

namespace {

constexpr int text_length(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// Row k is kind k; a Type text fits its column; the hot letter lies inside its entry; a file
// kind has a four-character extension and a size, a print neither.
constexpr bool rows_hold() {
  for (int k = 0; k < output_kind_count; ++k) {
    const OutputKindRow& r = output_kinds[k];
    if (r.kind != k || text_length(r.type_name) > 5) return false;
    if (r.hot_letter < 0 || r.hot_letter >= text_length(r.menu_entry)) return false;
    if (r.extension ? text_length(r.extension) != output_extension_bytes - 1 || r.file_bytes <= 0
                    : r.file_bytes != 0)
      return false;
  }
  return true;
}
static_assert(rows_hold());

}  // namespace

StatusCode print_small(const OutputJob& job) { return prn_picture(output_small_print, job.printer_type); }
StatusCode print_large(const OutputJob& job) { return prn_picture(output_large_print, job.printer_type); }
StatusCode store_tiff(const OutputJob& job) { return tiff_write(job.name, &lcd_image, job.row); }
StatusCode store_eps(const OutputJob& job) { return eps_write(job.name, &lcd_image, job.row); }

void output_rename_extension(int16_t kind, char out[output_extension_bytes]) {
  const char* extension = output_kinds[kind].extension;
  for (int i = 0; i < output_extension_bytes; ++i) out[i] = ascii_lower(extension[i]);
}
