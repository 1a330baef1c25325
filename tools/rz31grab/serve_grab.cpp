// --serve inside rz31grab: the web server gets the encoders of -o and listens to the capture
// loop. The listener runs on the loop's flow and only hands the frame to the snapshot.
#include <cstring>

#include "grab.h"
#include "history.h"
#include "serve.h"

namespace {

constexpr int64_t audience_wait_ms = 10000;  // the link rests after this long without a client

// Called on the server's threads: the encoders are pure functions of the picture (grab.h), so
// any number of them may encode at once.
bool encode(grab_encode_fn fn, const uint8_t* picture, int scale, std::string* out, const char* title = "") {
  LcdImage lcd{};
  std::memcpy(lcd.bytes, picture, lcd_image_bytes);
  GrabStyle style;
  style.scale = scale;
  style.name = title;
  GrabBytes bytes;
  if (fn(lcd, style, &bytes) != 0) return false;
  out->append(bytes.begin(), bytes.end());
  return true;
}

bool png(const uint8_t* picture, int scale, std::string* out) {
  return encode(grab_encode_png, picture, scale, out);
}
bool svg(const uint8_t* picture, std::string* out) { return encode(grab_encode_svg, picture, 4, out); }
bool pbm(const uint8_t* picture, std::string* out) { return encode(grab_encode_pbm, picture, 4, out); }
bool tif(const uint8_t* picture, std::string* out) { return encode(grab_encode_tif, picture, 4, out); }
bool eps(const uint8_t* picture, const char* title, std::string* out) {
  return encode(grab_encode_eps, picture, 4, out, title);
}

void on_frame(void*, const GrabFrame& frame) {
  ServeFrame f;
  if (frame.have_picture) {
    std::memcpy(f.picture, frame.picture.bytes, serve_picture_bytes);
    f.have_picture = true;
  }
  f.good = frame.fresh;
  f.status = frame.status;
  f.frames = frame.frames;
  f.frames_per_second = frame.fps;
  serve_publish(f);
}

}  // namespace

static_assert(serve_picture_bytes == lcd_image_bytes);
static_assert(history_picture_bytes == serve_picture_bytes);
static_assert(serve_png_scale_max <= grab_scale_max);

int serve_grab_start(const char* address, const char* port, bool quiet) {
  ServeConfig config;
  std::string why;
  if (serve_parse_address(address, &config.address, &why) != 0) {
    return grab_usage_error(std::string("--serve ") + address, why);
  }
  config.port_name = port;
  config.encoders = {png, svg, pbm, tif, eps};
  std::string failed;
  if (serve_start(config, &failed) != 0) {
    grab_error("--serve", failed);
    return grab_exit_usage;
  }
  const ServeAddress& a = config.address;
  const bool v6 = a.host.find(':') != std::string::npos;
  const std::string url =
      "http://" + (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(serve_bound_port()) + "/";
  if (a.beyond_loopback)
    std::fprintf(
        stderr,
        "rz31grab: serving %s to other machines too, up to %d clients at once: anyone who can reach this "
        "address sees the screen\n",
        url.c_str(), serve_capacity());
  else if (!quiet)
    std::fprintf(stderr, "rz31grab: serving %s to up to %d clients at once\n", url.c_str(), serve_capacity());
  // Pictures while an event stream is open or a client asked within the last 10 s; a client
  // that asks wakes a resting link.
  grab_listen(on_frame, nullptr, [](void*) { return serve_audience().wanted_ago_ms < audience_wait_ms; });
  serve_on_wanted(grab_wake);
  return 0;
}
