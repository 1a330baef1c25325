// GIF through giflib: a two-colour palette (white 0, black 1), each frame only the rectangle
// that changed since the frame before, left in place (no disposal), its delay in hundredths
// of a second. The bytes go out as each frame comes; EGifCloseFile writes the trailer.
#include <gif_lib.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "record.h"

namespace {

constexpr int delay_max_cs = 65535;  // the graphic control extension's 16 bits
constexpr int netscape_loop_forever = 0;

struct GifRecording {
  GifFileType* gif = nullptr;
  RecordOut out;
  int err = 0;  // the output's first failure
  int scale = 1;
  GrabPicture before;  // what the frames so far leave on the canvas
  bool have_before = false;
};

int write_out(GifFileType* gif, const GifByteType* data, int bytes) {
  auto* enc = static_cast<GifRecording*>(gif->UserData);
  if (enc->err) return 0;
  enc->err = enc->out.write(enc->out.ctx, data, static_cast<size_t>(bytes));
  return enc->err ? 0 : bytes;
}

int failed(GifRecording* enc) { return enc->err ? enc->err : ENOMEM; }

// The centisecond of a played millisecond, rounded, so the delays add up to the whole.
int64_t centiseconds(int64_t ms) { return (ms + 5) / 10; }

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The picture pixels that differ from the canvas; the whole picture for the first frame, and
// one pixel (unchanged) when nothing differs: a GIF frame has at least one.
Rect changed(const GifRecording& enc, const GrabPicture& p) {
  if (!enc.have_before) return {0, 0, p.width, p.height};
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (grab_dark(p, x, y) != grab_dark(enc.before, x, y)) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  if (x1 < 0) return {0, 0, 1, 1};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void* gif_begin(const RecordStyle& style, const RecordOut& out) {
  auto* enc = new (std::nothrow) GifRecording;
  if (!enc) return nullptr;
  enc->out = out;
  enc->scale = style.scale;
  int error = 0;
  enc->gif = EGifOpen(enc, write_out, &error);
  if (!enc->gif) {
    delete enc;
    return nullptr;
  }
  const GrabPicture shape = grab_picture(LcdImage{}, style.frame);
  const GifColorType colours[2] = {{255, 255, 255}, {0, 0, 0}};
  ColorMapObject* palette = GifMakeMapObject(2, colours);
  EGifSetGifVersion(enc->gif, true);
  bool good = palette && EGifPutScreenDesc(enc->gif, shape.width * enc->scale, shape.height * enc->scale, 1,
                                           0, palette) == GIF_OK;
  GifFreeMapObject(palette);
  if (good && !style.once) {
    // The application extension browsers read as "loop": NETSCAPE2.0, sub-block 1, count 0.
    const GifByteType loop[3] = {1, netscape_loop_forever & 0xFF, netscape_loop_forever >> 8};
    good = EGifPutExtensionLeader(enc->gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(enc->gif, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(enc->gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(enc->gif) == GIF_OK;
  }
  if (!good) {
    EGifCloseFile(enc->gif, &error);
    delete enc;
    return nullptr;
  }
  return enc;
}

int gif_frame(void* state, const GrabPicture& p, int64_t start_ms, int64_t end_ms) {
  auto* enc = static_cast<GifRecording*>(state);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = static_cast<int>(centiseconds(end_ms) - centiseconds(start_ms));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  if (control.DelayTime > delay_max_cs) return EOVERFLOW;  // record.cpp splits longer frames
  GifByteType extension[4];
  const size_t extension_bytes = EGifGCBToExtension(&control, extension);
  const Rect r = changed(*enc, p);
  const int s = enc->scale;
  if (EGifPutExtension(enc->gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_bytes), extension) !=
          GIF_OK ||
      EGifPutImageDesc(enc->gif, r.left * s, r.top * s, r.width * s, r.height * s, false, nullptr) != GIF_OK)
    return failed(enc);
  std::vector<GifPixelType> line(static_cast<size_t>(r.width * s));
  for (int y = r.top; y < r.top + r.height; ++y) {
    for (int x = 0; x < r.width * s; ++x)
      line[static_cast<size_t>(x)] = grab_dark(p, r.left + x / s, y) ? 1 : 0;
    for (int k = 0; k < s; ++k)
      if (EGifPutLine(enc->gif, line.data(), r.width * s) != GIF_OK) return failed(enc);
  }
  enc->before = p;
  enc->have_before = true;
  return 0;
}

int gif_end(void* state) {
  auto* enc = static_cast<GifRecording*>(state);
  int error = 0;
  const bool good = EGifCloseFile(enc->gif, &error) == GIF_OK;
  const int err = good ? 0 : failed(enc);
  delete enc;
  return err;
}

void gif_discard(void* state) {
  auto* enc = static_cast<GifRecording*>(state);
  enc->err = ECANCELED;  // nothing more goes out
  int error = 0;
  EGifCloseFile(enc->gif, &error);
  delete enc;
}

}  // namespace

const RecordFormat record_format_gif = {
    .name = "gif",
    .media_type = "image/gif",
    .max_frame_ms = delay_max_cs * 10,
    .max_played_ms = INT64_MAX / 2,  // the delays are each frame's own: no sum to hold
    .begin = gif_begin,
    .frame = gif_frame,
    .end = gif_end,
    .discard = gif_discard,
};
