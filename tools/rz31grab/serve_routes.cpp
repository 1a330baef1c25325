// What the server answers: one table of paths, GET and HEAD only, everything else 404 or 405.
// Paths are compared byte for byte as the request wrote them, before any decoding, so no
// spelling of a path (percent-encoded, with dots) reaches anything but its own row.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "history.h"
#include "serve.h"

namespace {

// The last encoding of each format and scale: a class asking for the same picture, or a
// client asking for the largest again and again, costs one encoding a picture.
struct Encoded {
  uint64_t picture_id = 0;
  bool valid = false;
  std::string bytes;
};
constexpr int encoded_slots = serve_png_scale_max + 4;  // png 1..64, svg, pbm, tif, eps

struct {
  ServeConfig config;
  std::string favicon;  // made once: the icon never changes
  std::mutex lock;
  Encoded encoded[encoded_slots];
} routes;

ServeReply text(int status, const char* body) {
  ServeReply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = body;
  return r;
}

std::string hex_id(uint64_t id) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, id);
  return buf;
}

void json_string(std::string* out, const std::string& s) {
  *out += '"';
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      *out += esc;
    } else {
      *out += c;
    }
  }
  *out += '"';
}

std::string utc_time(int64_t unix_ms) {
  const time_t secs = static_cast<time_t>(unix_ms / 1000);
  tm t{};
  gmtime_r(&secs, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(unix_ms % 1000));
  return buf;
}

// The text in double quotes, built by appending: g++ 12 at -O3 takes "\"" + a std::string
// for an overlapping copy.
std::string quoted(const std::string& text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

// An answer a browser asks for again each time it needs it.
ServeReply uncached(const char* content_type, std::string body) {
  ServeReply r;
  r.cache_control = "no-cache";
  r.content_type = content_type;
  r.body = std::move(body);
  return r;
}

ServeReply page(const ServeRequest&) { return uncached("text/html; charset=utf-8", serve_page_html); }

// If-None-Match as RFC 9110 reads it: "*", or a list of tags compared weakly (W/ ignored).
bool none_match(const std::string& header, const std::string& etag) {
  size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && (header[at] == ' ' || header[at] == '\t' || header[at] == ',')) ++at;
    if (at >= header.size()) break;
    if (header[at] == '*') return true;
    if (header.compare(at, 2, "W/") == 0) at += 2;
    if (at >= header.size() || header[at] != '"') return false;  // not a list of tags
    const size_t close = header.find('"', at + 1);
    if (close == std::string::npos) return false;
    if (header.compare(at, close + 1 - at, etag) == 0) return true;
    at = close + 1;
  }
  return false;
}

// The picture's bytes in the format of slot, from the last encoding when it is of this picture.
bool encoded(const ServeSnapshot& s, int slot,
             bool (*encode)(const ServeSnapshot&, int scale, std::string* out), int scale, std::string* out) {
  {
    std::lock_guard<std::mutex> hold(routes.lock);
    const Encoded& e = routes.encoded[slot];
    if (e.valid && e.picture_id == s.picture_id) {
      *out = e.bytes;
      return true;
    }
  }
  if (!encode(s, scale, out)) return false;
  std::lock_guard<std::mutex> hold(routes.lock);
  routes.encoded[slot] = Encoded{s.picture_id, true, *out};
  return true;
}

// One picture format: its content type, its ETag suffix, its slot of encodings and the encoder.
ServeReply picture(const ServeRequest& req, const char* content_type, const std::string& tag, int slot,
                   bool (*encode)(const ServeSnapshot&, int scale, std::string* out), int scale) {
  const ServeSnapshot s = serve_snapshot_get();
  if (!s.have_picture) {
    ServeReply r = text(503, "no picture yet: rz31grab has not had a reply from the calculator\n");
    r.retry_after = "1";
    return r;
  }
  ServeReply r;
  r.etag = quoted(hex_id(s.picture_id) + "-" + tag);
  r.cache_control = "no-cache";
  if (!req.if_none_match.empty() && none_match(req.if_none_match, r.etag)) {
    r.status = 304;
    return r;
  }
  if (!encoded(s, slot, encode, scale, &r.body)) return text(500, "the picture could not be encoded\n");
  r.content_type = content_type;
  return r;
}

// ?scale=N of a PNG: 4 unless given; false when it is no whole number from 1 to 64.
bool png_scale(const ServeRequest& req, int* scale) {
  *scale = 4;
  const std::string* v = serve_argument(req, "scale");
  if (!v) return true;
  char* end = nullptr;
  const long n = std::strtol(v->c_str(), &end, 10);
  if (v->empty() || *end || n < 1 || n > serve_png_scale_max) return false;
  *scale = static_cast<int>(n);
  return true;
}

ServeReply png(const ServeRequest& req) {
  int scale = 4;
  if (!png_scale(req, &scale)) return text(400, "scale: a whole number from 1 to 64\n");
  return picture(
      req, "image/png", "png" + std::to_string(scale), scale - 1,
      [](const ServeSnapshot& s, int n, std::string* out) {
        return routes.config.encoders.png(s.picture, n, out);
      },
      scale);
}

ServeReply svg(const ServeRequest& req) {
  return picture(
      req, "image/svg+xml", "svg", serve_png_scale_max,
      [](const ServeSnapshot& s, int, std::string* out) {
        return routes.config.encoders.svg(s.picture, out);
      },
      1);
}

ServeReply pbm(const ServeRequest& req) {
  return picture(
      req, "image/x-portable-bitmap", "pbm", serve_png_scale_max + 1,
      [](const ServeSnapshot& s, int, std::string* out) {
        return routes.config.encoders.pbm(s.picture, out);
      },
      1);
}

ServeReply tif(const ServeRequest& req) {
  return picture(
      req, "image/tiff", "tif", serve_png_scale_max + 2,
      [](const ServeSnapshot& s, int, std::string* out) {
        return routes.config.encoders.tif(s.picture, out);
      },
      1);
}

// Titled as the program titles a file stored under this name.
ServeReply eps(const ServeRequest& req) {
  return picture(
      req, "application/postscript", "eps", serve_png_scale_max + 3,
      [](const ServeSnapshot& s, int, std::string* out) {
        return routes.config.encoders.eps(s.picture, "LATEST.EPS", out);
      },
      1);
}

ServeReply json_reply(const std::string& record) { return uncached("application/json", record + "\n"); }

ServeReply status_json(const ServeRequest&) { return json_reply(serve_status_record(serve_snapshot_get())); }

// The page's history: the pictures kept, each with its own address.
ServeReply history_record(const ServeRequest&) { return json_reply(history_json(history_list())); }

// /history/N.png[?scale=N]: a kept picture, as /latest.png would have given it; 404 once it
// has gone. The tag holds the number and the time, so no other run's picture matches it.
ServeReply history_png(const ServeRequest& req, uint64_t number) {
  int scale = 4;
  if (!png_scale(req, &scale)) return text(400, "scale: a whole number from 1 to 64\n");
  HistoryEntry e;
  if (!history_find(number, &e)) return text(404, "not in the history (it keeps the last 50 pictures)\n");
  ServeReply r;
  r.etag = quoted("h" + std::to_string(e.number) + "-" + std::to_string(e.unix_ms) + "-png" +
                  std::to_string(scale));
  r.cache_control = "no-cache";
  if (!req.if_none_match.empty() && none_match(req.if_none_match, r.etag)) {
    r.status = 304;
    return r;
  }
  if (!routes.config.encoders.png(e.picture, scale, &r.body))
    return text(500, "the picture could not be encoded\n");
  r.content_type = "image/png";
  return r;
}

// One event a capture, as it happens (serve_clients.cpp writes them).
ServeReply events(const ServeRequest&) {
  ServeReply r = uncached("text/event-stream", "");
  r.event_stream = true;
  return r;
}

// The tab's icon: an LCD, its frame and a curve on it, as a PNG inside an ICO file (which
// every browser reads, and the name promises).
std::string favicon_make() {
  uint8_t lcd[serve_picture_bytes] = {};
  auto set = [&](int x, int y) { lcd[y * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
  for (int x = 0; x < 64; ++x)
    for (int t = 0; t < 3; ++t) set(x, t), set(x, 47 - t);
  for (int y = 0; y < 48; ++y)
    for (int t = 0; t < 3; ++t) set(t, y), set(63 - t, y);
  static constexpr int curve[] = {30, 26, 21, 17, 14, 12, 12, 14, 17, 21, 26, 30, 34, 36, 37, 36, 34};
  for (int x = 6; x < 58; ++x) {
    const int i = (x - 6) * 16 / 52, y = curve[i] + (curve[i + 1] - curve[i]) * ((x - 6) * 16 % 52) / 52;
    set(x, y), set(x, y + 1);
  }
  std::string png;
  if (!routes.config.encoders.png || !routes.config.encoders.png(lcd, 1, &png)) return "";
  std::string ico("\0\0\1\0\1\0", 6);  // an icon file of one image
  const uint32_t size = static_cast<uint32_t>(png.size()), offset = 6 + 16;
  const uint8_t entry[16] = {64,
                             48,
                             0,
                             0,
                             1,
                             0,
                             32,
                             0,  // 64 x 48, no palette, 1 plane, 32 bits
                             static_cast<uint8_t>(size),
                             static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 24),
                             offset,
                             0,
                             0,
                             0};
  ico.append(reinterpret_cast<const char*>(entry), sizeof entry);
  return ico + png;
}

ServeReply favicon(const ServeRequest&) {
  if (routes.favicon.empty()) return text(404, "not found\n");
  ServeReply r;
  r.content_type = "image/x-icon";
  r.cache_control = "max-age=86400";
  r.body = routes.favicon;
  return r;
}

struct Route {
  const char* path;
  ServeReply (*answer)(const ServeRequest&);
};

constexpr Route route_table[] = {
    {"/", page},
    {"/latest.png", png},
    {"/latest.svg", svg},
    {"/latest.pbm", pbm},
    {"/latest.tif", tif},
    {"/latest.eps", eps},
    {"/events", events},
    {"/status.json", status_json},
    {"/favicon.ico", favicon},
    {"/history.json", history_record},
};

}  // namespace

// The record /status.json answers and each event carries.
std::string serve_status_record(const ServeSnapshot& s) {
  std::string j = "{\"port\":";
  json_string(&j, routes.config.port_name);
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.2f", s.frames_per_second);
  j += ",\"frames\":" + std::to_string(s.frames) + ",\"frames_per_second\":" + fps + ",\"status\":";
  json_string(&j, s.status);
  j += std::string(",\"good\":") + (s.good ? "true" : "false") + ",\"last_good\":";
  j += s.last_good_unix_ms < 0 ? "null" : quoted(utc_time(s.last_good_unix_ms));
  j += ",\"picture\":";
  j += s.have_picture ? quoted(hex_id(s.picture_id)) : "null";
  j += "}";
  return j;
}

const std::string* serve_argument(const ServeRequest& request, const char* name) {
  for (const auto& a : request.arguments)
    if (a.first == name) return &a.second;
  return nullptr;
}

void serve_routes_configure(const ServeConfig& config) {
  routes.config = config;
  for (Encoded& e : routes.encoded) e = Encoded{};
  routes.favicon = favicon_make();
}

ServeReply serve_route(const ServeRequest& req) {
  if (req.method != "GET" && req.method != "HEAD") {
    ServeReply r = text(405, "only GET and HEAD here\n");
    r.allow = "GET, HEAD";
    r.close = true;  // any body it sent is still unread
    return r;
  }
  for (const Route& r : route_table)
    if (req.path == r.path) return r.answer(req);
  if (const uint64_t number = history_number_of_path(req.path)) return history_png(req, number);
  return text(404, "not found\n");
}
