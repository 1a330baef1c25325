// Animated WebP through libwebp's animation encoder (WebPAnimEncoder): each frame a lossless
// picture, black on white, added at its start; the encoder finds what changed, keeps the
// encoded frames and assembles the file at the end, when the bytes go out in one piece. A
// recording of one picture comes out as a still WebP: the format gives a lone frame no length.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <new>

#include "record.h"

namespace {

constexpr uint32_t argb_white = 0xFFFFFFFFu, argb_black = 0xFF000000u;
constexpr int64_t duration_max_ms = 0xFFFFFF;  // the frame header's 24 bits

struct WebpRecording {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config{};
  WebPPicture canvas{};
  RecordOut out;
  int scale = 1;
  int64_t end_ms = 0;  // where the last frame added ends
};

void release(WebpRecording* w) {
  WebPAnimEncoderDelete(w->encoder);
  WebPPictureFree(&w->canvas);
  delete w;
}

void* webp_begin(const RecordStyle& style, const RecordOut& out) {
  auto* w = new (std::nothrow) WebpRecording;
  if (!w) return nullptr;
  w->out = out;
  w->scale = style.scale;
  const GrabPicture shape = grab_picture(LcdImage{}, style.frame);
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&w->config) || !WebPPictureInit(&w->canvas)) {
    delete w;
    return nullptr;
  }
  options.anim_params.loop_count = style.once ? 1 : 0;  // 0: for ever
  options.anim_params.bgcolor = argb_white;
  w->config.lossless = 1;
  w->canvas.use_argb = 1;
  w->canvas.width = shape.width * w->scale;
  w->canvas.height = shape.height * w->scale;
  w->encoder = WebPAnimEncoderNew(w->canvas.width, w->canvas.height, &options);
  if (!w->encoder || !WebPValidateConfig(&w->config) || !WebPPictureAlloc(&w->canvas)) {
    release(w);
    return nullptr;
  }
  return w;
}

int webp_frame(void* state, const GrabPicture& p, int64_t start_ms, int64_t end_ms) {
  auto* w = static_cast<WebpRecording*>(state);
  const int s = w->scale;
  for (int y = 0; y < w->canvas.height; ++y) {
    uint32_t* row = w->canvas.argb + static_cast<size_t>(y) * static_cast<size_t>(w->canvas.argb_stride);
    for (int x = 0; x < w->canvas.width; ++x) row[x] = grab_dark(p, x / s, y / s) ? argb_black : argb_white;
  }
  if (!WebPAnimEncoderAdd(w->encoder, &w->canvas, static_cast<int>(start_ms), &w->config)) return ENOMEM;
  w->end_ms = end_ms;
  return 0;
}

int webp_end(void* state) {
  auto* w = static_cast<WebpRecording*>(state);
  WebPData file;
  WebPDataInit(&file);
  // The closing call gives the last frame its length.
  int err = WebPAnimEncoderAdd(w->encoder, nullptr, static_cast<int>(w->end_ms), nullptr) &&
                    WebPAnimEncoderAssemble(w->encoder, &file)
                ? 0
                : ENOMEM;
  const RecordOut out = w->out;
  release(w);  // the encoded frames go before the file is written
  if (!err) err = out.write(out.ctx, file.bytes, file.size);
  WebPDataClear(&file);
  return err;
}

void webp_discard(void* state) { release(static_cast<WebpRecording*>(state)); }

}  // namespace

const RecordFormat record_format_webp = {
    .name = "webp",
    .media_type = "image/webp",
    .max_frame_ms = duration_max_ms,
    .max_played_ms = INT_MAX,  // the encoder's time stamps: ints of milliseconds, about 24.8 days
    .begin = webp_begin,
    .frame = webp_frame,
    .end = webp_end,
    .discard = webp_discard,
};
