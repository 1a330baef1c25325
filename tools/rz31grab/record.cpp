// A recording's time line: each change of the screen a frame, each frame as long as the
// screen showed it (record.h), and the table of the animation formats.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "record.h"

namespace {

const RecordFormat* const record_formats[] = {&record_format_gif, &record_format_webp};

int counted_write(void* ctx, const uint8_t* data, size_t bytes) {
  auto* r = static_cast<Recording*>(ctx);
  const int err = r->out.write(r->out.ctx, data, bytes);
  if (err == 0) r->bytes += bytes;
  return err;
}

// The frame on screen, over at end_ms, handed over in pieces the format can hold, of as near
// the same length as whole milliseconds allow.
int hand_over(Recording* r, int64_t end_ms) {
  const GrabPicture p = grab_picture(r->shown, r->style.frame);
  const int64_t length = end_ms - r->shown_start_ms;
  const int64_t pieces = (length + r->format->max_frame_ms - 1) / r->format->max_frame_ms;
  for (int64_t i = 0; i < pieces; ++i) {
    const int64_t from = r->shown_start_ms + length * i / pieces;
    const int64_t to = r->shown_start_ms + length * (i + 1) / pieces;
    if (const int err = r->format->frame(r->encoder, p, from, to)) return err;
  }
  ++r->frames;
  r->shown_start_ms = end_ms;
  return 0;
}

// Where the frame on screen ends when it is over at now_ns: never before its shortest length.
int64_t frame_end_ms(const Recording& r, uint64_t now_ns) {
  const int64_t end = record_played_ms(r, now_ns);
  return end < r.shown_start_ms + record_frame_min_ms ? r.shown_start_ms + record_frame_min_ms : end;
}

}  // namespace

const RecordFormat* record_format_named(const char* name) {
  for (const RecordFormat* f : record_formats)
    if (std::strcmp(f->name, name) == 0) return f;
  return nullptr;
}

const RecordFormat* record_format_of_file(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
  if (!dot) return nullptr;
  for (const RecordFormat* f : record_formats)
    if (strcasecmp(f->name, dot + 1) == 0) return f;
  return nullptr;
}

const char* record_format_names() { return "gif, webp"; }

int64_t record_played_ms(const Recording& r, uint64_t now_ns) {
  if (now_ns < r.start_ns) return 0;
  const double ms = static_cast<double>(now_ns - r.start_ns) / 1e6 / r.style.speed;
  const int64_t most = r.format->max_played_ms;
  return ms >= static_cast<double>(most) ? most : std::llround(ms);
}

uint32_t record_frames(const Recording& r) { return r.frames + (r.have_picture ? 1 : 0); }

int record_begin(Recording* r, const RecordFormat& format, const RecordStyle& style, const RecordOut& out,
                 uint64_t now_ns) {
  *r = {};
  r->format = &format;
  r->style = style;
  r->out = out;
  r->start_ns = r->last_attempt_ns = now_ns;
  r->encoder = format.begin(style, {.write = counted_write, .ctx = r});
  return r->encoder ? 0 : -1;
}

int record_attempt(Recording* r, const LcdImage* picture, uint64_t now_ns) {
  if (r->full) return 0;
  // The last frame must still find room after the one on screen.
  if (record_played_ms(*r, now_ns) + record_frame_min_ms >= r->format->max_played_ms) {
    r->full = true;
    return 0;
  }
  const uint64_t span_start_ns = r->last_attempt_ns;
  r->last_attempt_ns = now_ns;
  if (!picture) return 0;  // the frame on screen stays, and its time runs on
  if (!r->have_picture) {
    r->have_picture = true;
    r->shown = *picture;
    r->shown_start_ms = record_played_ms(*r, span_start_ns);
    return 0;
  }
  if (std::memcmp(r->shown.bytes, picture->bytes, lcd_image_bytes) == 0) return 0;
  if (const int err = hand_over(r, frame_end_ms(*r, span_start_ns))) return err;
  r->shown = *picture;
  return 0;
}

int record_end(Recording* r, uint64_t now_ns) {
  if (!r->have_picture) {
    record_discard(r);
    return ENODATA;
  }
  // A full recording ends with the last capture it took.
  int err = hand_over(r, frame_end_ms(*r, r->full ? r->last_attempt_ns : now_ns));
  r->have_picture = false;
  if (err) {
    record_discard(r);
    return err;
  }
  err = r->format->end(r->encoder);
  r->encoder = nullptr;
  return err;
}

void record_discard(Recording* r) {
  if (r->encoder) r->format->discard(r->encoder);
  r->encoder = nullptr;
  r->have_picture = false;
}
