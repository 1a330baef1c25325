// Recording: the calculator's screen as an animation (rz31grab --record FILE).
//
// Principles of operation
// - Time: every capture attempt ends at a time t_k; the span since the attempt before belongs
//   to the picture on screen after attempt k: a new picture's own span, or, after a failed or
//   unchanged capture, the frame already shown, which grows. So a picture is shown for as long
//   as the screen showed it, as the captures saw it, and the last one runs to the end of the
//   recording. Played time is real time divided by the speed, rounded to whole milliseconds
//   from the start, so no rounding adds up over an hour.
// - Frames: a frame is handed to its format once it is over (its end is known). One is never
//   shorter than record_frame_min_ms (players show shorter ones far longer), and one longer
//   than its format allows is handed over as several of the same picture.
// - Formats: one encoder a format (record_gif.cpp, record_webp.cpp) behind RecordFormat. GIF
//   writes each frame's bytes to the output as it comes, so its memory stays the same however
//   long the recording; WebP's animation encoder keeps the encoded frames and assembles the
//   file at the end, so its memory grows as the file does.
// - Output: bytes go to RecordOut, which the caller points at a file (record_grab.cpp: a spool
//   without a name, written whole as FILE at the end) or at memory (the tests).
#pragma once

#include <cstdint>

#include "grab.h"

constexpr int64_t record_frame_min_ms = 20;
// The largest --scale of a recording: WebP's encoder holds several canvases of 4 bytes a pixel
// and takes 25 ms a frame at 16 (1280 x 896 framed); at 32, 90 MB and 100 ms.
constexpr int record_scale_max = 16;

// Where a recording's bytes go: 0, or an errno (the recording then fails).
struct RecordOut {
  int (*write)(void* ctx, const uint8_t* data, size_t bytes) = nullptr;
  void* ctx = nullptr;
};

struct RecordStyle {
  bool frame = false;  // the framed picture of the stills
  int scale = 4;       // pixels a picture pixel
  bool once = false;   // plays once; otherwise loops for ever
  double speed = 1;    // plays this many times faster than it was recorded
};

// One format's encoder, its state its own. begin makes it (null when it cannot be made);
// frame adds a picture shown from start_ms to end_ms of played time (the frames come in
// order, end to start, none longer than max_frame_ms); end writes what is left and frees it,
// discard frees it without writing. frame and end give 0, or an errno (ENOMEM, or the
// output's).
struct RecordFormat {
  const char* name;  // --format and the file name's extension
  const char* media_type;
  int64_t max_frame_ms;   // the longest frame the format holds
  int64_t max_played_ms;  // the longest animation it holds
  void* (*begin)(const RecordStyle& style, const RecordOut& out);
  int (*frame)(void* enc, const GrabPicture& picture, int64_t start_ms, int64_t end_ms);
  int (*end)(void* enc);
  void (*discard)(void* enc);
};
extern const RecordFormat record_format_gif;
extern const RecordFormat record_format_webp;
const RecordFormat* record_format_named(const char* name);    // null when none is
const RecordFormat* record_format_of_file(const char* path);  // by its extension, case ignored
const char* record_format_names();                            // "gif, webp"

// A recording in progress: the picture on screen and since when.
struct Recording {
  const RecordFormat* format = nullptr;
  void* encoder = nullptr;  // the format's
  RecordStyle style;
  uint64_t start_ns = 0;         // the start, on the caller's clock
  uint64_t last_attempt_ns = 0;  // the end of the attempt before
  bool have_picture = false;
  LcdImage shown{};
  int64_t shown_start_ms = 0;  // played time the picture on screen came
  uint32_t frames = 0;         // frames handed to the format (a split one counts once)
  uint64_t bytes = 0;          // bytes gone to the output so far
  bool full = false;           // the format holds no more time: end the recording
  RecordOut out;               // the caller's, counted
};

// Starts a recording at now_ns. 0, or -1 when the format's encoder could not be made.
int record_begin(Recording* r, const RecordFormat& format, const RecordStyle& style, const RecordOut& out,
                 uint64_t now_ns);
// After each capture attempt: its picture, or null when it failed. 0, or an errno.
int record_attempt(Recording* r, const LcdImage* picture, uint64_t now_ns);
// Ends the recording at now_ns, the last frame running to then. 0, or an errno; ENODATA when
// no picture ever came (nothing was written beyond what begin wrote).
int record_end(Recording* r, uint64_t now_ns);
void record_discard(Recording* r);
// Frames so far, the one on screen included, and the played time in ms up to now_ns (at most
// what the format holds: past it, a recording is full, and ends there).
uint32_t record_frames(const Recording& r);
int64_t record_played_ms(const Recording& r, uint64_t now_ns);

// rz31grab --record (record_grab.cpp): opens the spool, listens to the capture loop, reads
// q from the terminal and takes Ctrl-C, a power signal and --duration as the end. 0, or the
// exit status of the refusal, its line on standard error.
int record_grab_start(const GrabOptions& options, const char* port);
// Finishes the file after the loop (or in the orderly stop of a power signal): rz31grab's exit
// status, given the loop's.
int record_grab_finish(int loop_status);
