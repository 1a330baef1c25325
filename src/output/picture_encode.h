// What a picture file is, apart from how it is stored: the TIFF and EPS encoders, the counted
// write they share, and an opener that asks nothing.
//
// Principles of operation
// - An encoder writes one whole file to a handle that is already open for writing, through
//   picture_file_put, in the same sequence of DOS writes as the program's own Store does, and
//   gives the byte total those writes reported. A write that failed counts -1, so any short
//   or failed write leaves the total below the file's size (tiff_file_bytes, eps_file_bytes):
//   that comparison is the caller's "disk full" test. The encoder neither opens nor closes.
// - Nothing here draws, reads a key or touches the shell's state: a program with no display
//   (a command-line capture tool on the host face) gets exactly the program's bytes.
// - picture_file_create makes the file or empties an existing one, and fails with what DOS
//   says; the interactive opener with the file-exists box is picture_file_open.
//
// Use: DosResult f = picture_file_create("C:\\SHOT.TIF"); if (f.carry) the DOS error is f.ax;
// frame_picture(&picture); int32_t n = tiff_encode(f.ax, &framed_image); dos_close(f.ax);
// the file is whole when n == tiff_file_bytes.
#pragma once

#include <cstdint>

#include "link/capture.h"
#include "output/frame.h"
#include "platform/dos.h"

constexpr int16_t tiff_file_bytes = 746;
constexpr int16_t eps_file_bytes = 3499;

// The framed picture (frame_picture's 80 x 56, a 0 bit black) as an uncompressed bilevel TIFF:
// the 186-byte header, the top frame block, each picture row as its left byte, its 8 picture
// bytes and its right byte, and the bottom frame block.
int32_t tiff_encode(uint16_t handle, const FramedImage* framed);

// The clock values an EPS header carries (%%CreationDate: MM/DD/YY HH:MM). Only the year's
// last two digits are written.
struct EpsStamp {
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  uint8_t hour = 0, minute = 0;
};

// The LCD picture (a set bit dark) as an EPS file: the header with title (its first 12
// characters, blank-padded, in %%Title) and stamp patched in, in one write; then each picture
// byte as a blank and two lower-case hex digits, 16 to a line, each line ended by CR LF; then
// the closing text in one write.
int32_t eps_encode(uint16_t handle, const LcdImage* picture, const char* title,
                   const EpsStamp& stamp);

// One counted write: adds the bytes DOS reports written to *total, or -1 for a failed write.
void picture_file_put(uint16_t handle, const void* bytes, uint16_t n, int32_t* total);

// Creates name, or empties it when it exists (DOS 3Ch, no attribute bits), and gives DOS's
// answer: AX the handle, or carry set and AX the DOS error (0 after a critical error that an
// INT 24h handler took). A reserved device name (PRN, NUL, ...) is no file to store in: it is
// closed again and refused with error 5, access denied.
DosResult picture_file_create(const char* name);
