// What the server answers: one table of paths, GET and HEAD only, everything else 404 or 405.
// Paths are compared byte for byte as the request wrote them, before any decoding, so no
// spelling of a path (percent-encoded, with dots) reaches anything but its own row.
#include <httplib.h>
#include <poll.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "serve.h"

namespace {

constexpr int event_wait_ms = 250;       // between looks for a client that hung up
constexpr int event_ping_ms = 15000;     // a comment line keeps an idle stream open
constexpr int event_retry_ms = 1000;     // how soon a browser comes back after losing us

struct {
  ServeConfig config;
} routes;

void text(httplib::Response& res, int status, const char* body) {
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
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
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(unix_ms % 1000));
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

// The record /status.json answers and each event carries.
std::string status_record(const ServeSnapshot& s) {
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

void page(const httplib::Request&, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_content(serve_page_html, "text/html; charset=utf-8");
}

// One picture format: its content type, its ETag suffix and the encoder.
void picture(const httplib::Request& req, httplib::Response& res, const char* content_type, const std::string& tag,
             bool (*encode)(const ServeSnapshot&, int scale, std::string* out), int scale) {
  const ServeSnapshot s = serve_snapshot_get();
  if (!s.have_picture) {
    res.set_header("Retry-After", "1");
    return text(res, 503, "no picture yet: rz31grab has not had a reply from the calculator\n");
  }
  const std::string etag = quoted(hex_id(s.picture_id) + "-" + tag);
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (req.get_header_value("If-None-Match") == etag) {
    res.status = 304;
    return;
  }
  std::string body;
  if (!encode(s, scale, &body)) return text(res, 500, "the picture could not be encoded\n");
  res.set_content(body, content_type);
}

void png(const httplib::Request& req, httplib::Response& res) {
  int scale = 4;
  if (req.has_param("scale")) {
    const std::string v = req.get_param_value("scale");
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 1 || n > serve_png_scale_max)
      return text(res, 400, "scale: a whole number from 1 to 64\n");
    scale = static_cast<int>(n);
  }
  picture(req, res, "image/png", "png" + std::to_string(scale),
          [](const ServeSnapshot& s, int n, std::string* out) { return routes.config.encoders.png(s.picture, n, out); },
          scale);
}

void svg(const httplib::Request& req, httplib::Response& res) {
  picture(req, res, "image/svg+xml", "svg",
          [](const ServeSnapshot& s, int, std::string* out) { return routes.config.encoders.svg(s.picture, out); }, 1);
}

void pbm(const httplib::Request& req, httplib::Response& res) {
  picture(req, res, "image/x-portable-bitmap", "pbm",
          [](const ServeSnapshot& s, int, std::string* out) { return routes.config.encoders.pbm(s.picture, out); }, 1);
}

void status_json(const httplib::Request&, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_content(status_record(serve_snapshot_get()) + "\n", "application/json");
}

bool client_hung_up(int fd) {
  // A browser sends nothing on an event stream once it has asked: anything readable is its
  // end of the connection.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return fd >= 0 && poll(&p, 1, 0) > 0;
}

// One event a capture, as it happens; the first at once, so a new page shows what there is.
void events(const httplib::Request&, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  struct Stream {
    uint64_t generation = 0;
    bool started = false;
    int64_t quiet_ms = 0;
  };
  res.set_chunked_content_provider("text/event-stream", [stream = Stream{}](size_t, httplib::DataSink& sink) mutable {
    ServeSnapshot s;
    if (!stream.started) {
      stream.started = true;
      s = serve_snapshot_get();
      stream.generation = s.generation;
      const std::string first = "retry: " + std::to_string(event_retry_ms) + "\n\ndata: " + status_record(s) + "\n\n";
      return sink.write(first.data(), first.size());
    }
    while (!serve_snapshot_wait(stream.generation, event_wait_ms, &s)) {
      if (serve_snapshot_stopping() || client_hung_up(serve_connection_fd())) return false;
      stream.quiet_ms += event_wait_ms;
      if (stream.quiet_ms >= event_ping_ms) {
        stream.quiet_ms = 0;
        return sink.write(": still here\n\n", 14);
      }
    }
    stream.generation = s.generation;
    stream.quiet_ms = 0;
    const std::string event = "data: " + status_record(s) + "\n\n";
    return sink.write(event.data(), event.size());
  });
}

struct Route {
  const char* path;
  void (*answer)(const httplib::Request&, httplib::Response&);
};

constexpr Route route_table[] = {
    {"/", page},
    {"/latest.png", png},
    {"/latest.svg", svg},
    {"/latest.pbm", pbm},
    {"/events", events},
    {"/status.json", status_json},
};

httplib::Server::HandlerResponse answer(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    serve_connection_close_after();  // any body it sent is still unread
    text(res, 405, "only GET and HEAD here\n");
    return httplib::Server::HandlerResponse::Handled;
  }
  const bool body = req.has_header("Transfer-Encoding") ||
                    (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
  if (body) {
    text(res, 413, "a request here has no body\n");
    return httplib::Server::HandlerResponse::Handled;
  }
  const std::string path = req.target.substr(0, req.target.find('?'));
  for (const Route& r : route_table)
    if (path == r.path) {
      r.answer(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
  text(res, 404, "not found\n");
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

void serve_routes_install(httplib::Server* server, const ServeConfig& config) {
  routes.config = config;
  server->set_pre_routing_handler(answer);
  // After an error the rest of what the client sent is unread (an over-long line, a body):
  // the connection ends rather than reading it as the next request.
  server->set_logger([](const httplib::Request&, const httplib::Response& res) {
    if (res.status >= 400) serve_connection_close_after();
  });
}
