// Storing a built picture file through DOS (the TIFF and EPS bytes of encode/), the counted
// write the stores share, and an opener that asks nothing.
//
// Principles of operation
// - A putter writes one whole file to a handle that is already open for writing, through
//   picture_file_put, in the same sequence of DOS writes as the program's own Store does, and
//   gives the byte total those writes reported. A write that failed counts -1, so any short
//   or failed write leaves the total below the file's size (tiff_file_bytes, eps_file_bytes):
//   that comparison is the caller's "disk full" test. The putter neither opens nor closes.
// - Nothing here draws, reads a key or touches the shell's state.
// - picture_file_create makes the file or empties an existing one, and fails with what DOS
//   says; the interactive opener with the file-exists box is picture_file_open.
//
// Use: DosResult f = picture_file_create("C:\\SHOT.TIF"); if (f.carry) the DOS error is f.ax;
// int32_t n = tiff_put(f.ax, tiff_bytes(picture.bytes)); dos_close(f.ax);
// the file is whole when n == tiff_file_bytes.
#pragma once

#include <cstdint>

#include "encode/eps.h"
#include "encode/tiff.h"
#include "platform/dos.h"

// 147 writes: the 186-byte header, the 40-byte top frame block, each picture row as its left
// byte, its 8 picture bytes and its right byte, and the 40-byte bottom frame block.
int32_t tiff_put(uint16_t handle, const TiffBytes& file);

// The header in one write; then each picture byte as a blank, then its two digits (a byte
// below 10h as "0" and its digit, two writes), with CR LF after every 16th; then the trailer
// in one write.
int32_t eps_put(uint16_t handle, const EpsBytes& file);

// One counted write: adds the bytes DOS reports written to *total, or -1 for a failed write.
void picture_file_put(uint16_t handle, const void* bytes, uint16_t n, int32_t* total);

// Creates name, or empties it when it exists (DOS 3Ch, no attribute bits), and gives DOS's
// answer: AX the handle, or carry set and AX the DOS error (0 after a critical error that an
// INT 24h handler took). A reserved device name (PRN, NUL, ...) is no file to store in: it is
// closed again and refused with error 5, access denied.
DosResult picture_file_create(const char* name);
