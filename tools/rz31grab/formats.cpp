// The picture formats: one row each, the name that --format and a file's extension give.
#include <strings.h>

#include <cstring>

#include "grab.h"

// Both lookups below scan these rows in order and return a pointer into the table, so a result
// stays valid for the whole run and is not freed. The rows must number exactly grab_format_count:
// a spare one would hand strcmp a null name.
const GrabFormat grab_formats[grab_format_count] = {
    {.name = "png",
     .media_type = "image/png",
     .text = false,
     .framable = true,
     .scalable = true,
     .encode = grab_encode_png},
    {.name = "pbm",
     .media_type = "image/x-portable-bitmap",
     .text = false,
     .framable = true,
     .scalable = false,
     .encode = grab_encode_pbm},
    {.name = "svg",
     .media_type = "image/svg+xml",
     .text = true,
     .framable = true,
     .scalable = false,
     .encode = grab_encode_svg},
    {.name = "tif",
     .media_type = "image/tiff",
     .text = false,
     .framable = false,
     .scalable = false,
     .encode = grab_encode_tif},
    {.name = "eps",
     .media_type = "application/postscript",
     .text = true,
     .framable = false,
     .scalable = false,
     .encode = grab_encode_eps},
    {.name = "txt",
     .media_type = "text/plain; charset=utf-8",
     .text = true,
     .framable = true,
     .scalable = false,
     .encode = grab_encode_txt},
};

// Case counts here, unlike in grab_format_of_file: "PNG" finds nothing.
const GrabFormat* grab_format_named(const char* name) {
  for (const GrabFormat& f : grab_formats)
    if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

const GrabFormat* grab_format_of_file(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // Searching after the last slash keeps a directory's dot out: "out.png/shot" has no extension,
  // while "a.b.png" gives "png".
  const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
  if (!dot) return nullptr;
  // A name ending in a dot leaves an empty extension, which matches no row and ends in null.
  for (const GrabFormat& f : grab_formats)
    if (strcasecmp(f.name, dot + 1) == 0) return &f;
  // The longer spellings of the same formats.
  if (strcasecmp(dot + 1, "tiff") == 0) return grab_format_named("tif");
  if (strcasecmp(dot + 1, "text") == 0) return grab_format_named("txt");
  return nullptr;
}
