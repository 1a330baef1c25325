// Storing the captured picture as a file: the TIFF and EPS writers and the opening dialogue
// they share.
//
// The file is created only if no file of that name exists. When one does, the user chooses:
// OVERWRITE opens it truncated, RENAME asks for another name (and the box comes back if that
// one exists too), SKIP or Escape stores nothing, EXIT refuses. A critical error at open time
// offers Retry and Cancel; one while writing is reported after the file is closed. Every write
// is counted, so a disk that fills shows in the byte total. Results are StatusCode values:
// 0 done, 4 disk full, 5 disk error, 15 skipped, -4 cannot open, -8 not accepted.
//
// The writers are the dialogue around the putters of picture_put.h: tiff_write and eps_write
// open through picture_file_open, put the file encode/ builds, and end with picture_file_finish.
#pragma once

#include <cstdint>

#include "link/capture.h"
#include "output/picture_put.h"

// name: at least 13 bytes, the typed name and ".TIF"/".EPS"; on RENAME it takes the new name
// with the lower-case extension. row: the capture's line in the status list.
StatusCode tiff_write(char* name, LcdImage* picture, int16_t row);  // complements the picture
StatusCode eps_write(char* name, const LcdImage* picture, int16_t row);

// The opening dialogue: 0 with the handle of a file open for writing, or the StatusCode the
// writer returns. rename_extension is appended to a name typed after RENAME. A caller with no
// dialogue opens with picture_file_create (picture_put.h) instead.
StatusCode picture_file_open(char* name, int16_t row, const char* rename_extension, uint16_t* handle);
// Closes the file and gives the result: 5 (after the acknowledge box) when a critical error
// was recorded since the writing began, 4 when the total is short, else 0.
StatusCode picture_file_finish(uint16_t handle, int32_t total, int32_t expected);
