// Animations read back by the libraries' own decoders: giflib's DGifSlurp (each frame drawn
// onto the canvas as its disposal says) and libwebp's WebPAnimDecoder. Each frame is the
// whole canvas as a player shows it, a byte a pixel (1 dark), with its length in ms.
#pragma once

#include <gif_lib.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Turns GIF or WebP bytes into full-canvas frames that tests can compare pixel by pixel.
// read_animation picks the decoder by format name: read_gif feeds the bytes to giflib through a
// Reader and paints every frame onto one running canvas, while read_webp takes canvases that
// libwebp has already composed. ok turns true once the canvas size is known and false again if a
// frame fails, so frames can hold the earlier ones while ok is false.
struct ShownFrame {
  std::vector<uint8_t> dark;  // width x height, 1 a dark pixel
  int ms = 0;
};

struct Animation {
  bool ok = false;
  int width = 0, height = 0;
  bool loops = false;  // plays for ever
  std::vector<ShownFrame> frames;
  int total_ms() const {
    int t = 0;
    for (const ShownFrame& f : frames) t += f.ms;
    return t;
  }
};

namespace animation_read_detail {

struct Reader {
  const std::string* bytes;
  size_t at = 0;
};

inline int read_gif_bytes(GifFileType* gif, GifByteType* to, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // at never passes the size, so this cannot wrap; at the end of the data it is 0, and the short
  // count tells giflib that the read failed.
  const size_t left = r->bytes->size() - r->at;
  const size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  std::memcpy(to, r->bytes->data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

// The loop count sits in the sub-block after the NETSCAPE2.0 block: a 1, then the count, low byte
// first. Bytes 1,0,0 mean for ever; 1,3,0 mean a count of 3 and give false, as does having no such
// block.
inline bool netscape_loop(const SavedImage& image) {
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = image.ExtensionBlocks[i];
    const ExtensionBlock& next = image.ExtensionBlocks[i + 1];
    if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
        std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
      return next.Bytes[1] == 0 && next.Bytes[2] == 0;
  }
  return false;
}

}  // namespace animation_read_detail

inline Animation read_gif(const std::string& bytes) {
  using namespace animation_read_detail;
  Animation a;
  Reader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read_gif_bytes, &error);
  if (!gif) return a;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount == 0 || !gif->SColorMap) {
    DGifCloseFile(gif, &error);
    return a;
  }
  a.width = gif->SWidth;
  a.height = gif->SHeight;
  a.loops = netscape_loop(gif->SavedImages[0]);
  std::vector<uint8_t> canvas(static_cast<size_t>(a.width * a.height), 0);
  a.ok = true;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    // A frame without a graphics control block keeps an unspecified disposal and is refused below,
    // since the canvas carries over correctly only when each frame is left in place.
    DGifSavedExtensionToGCB(gif, i, &control);
    if (control.DisposalMode != DISPOSE_DO_NOT || d.Left + d.Width > a.width || d.Top + d.Height > a.height) {
      a.ok = false;
      break;
    }
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
        canvas[static_cast<size_t>((d.Top + y) * a.width + d.Left + x)] = c.Red < 128 ? 1 : 0;
      }
    // The canvas is copied, as later frames go on painting over it. GIF delays are in hundredths
    // of a second: 25 becomes 250 ms.
    a.frames.push_back({canvas, control.DelayTime * 10});
  }
  DGifCloseFile(gif, &error);
  return a;
}

inline Animation read_webp(const std::string& bytes) {
  Animation a;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return a;
  options.color_mode = MODE_RGBA;
  const WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (!dec) return a;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec, &info)) {
    WebPAnimDecoderDelete(dec);
    return a;
  }
  a.width = static_cast<int>(info.canvas_width);
  a.height = static_cast<int>(info.canvas_height);
  a.loops = info.loop_count == 0;
  a.ok = true;
  int before = 0;
  while (WebPAnimDecoderHasMoreFrames(dec)) {
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec, &rgba, &timestamp)) {
      a.ok = false;
      break;
    }
    ShownFrame f;
    f.dark.resize(static_cast<size_t>(a.width * a.height));
    for (size_t i = 0; i < f.dark.size(); ++i) f.dark[i] = rgba[4 * i] < 128 && rgba[4 * i + 3] > 128 ? 1 : 0;
    // libwebp gives the time at which a frame ends, counted from the start: timestamps 100 and 250
    // make lengths of 100 and 150 ms.
    f.ms = timestamp - before;
    before = timestamp;
    a.frames.push_back(std::move(f));
  }
  WebPAnimDecoderDelete(dec);
  return a;
}

// Any format but "gif" is read as WebP.
inline Animation read_animation(const std::string& format, const std::string& bytes) {
  return format == "gif" ? read_gif(bytes) : read_webp(bytes);
}
