// chromedriver and headless Chromium for the page's tests.
#include "browser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "serve_client.h"

// Starts chromedriver as a child process, opens one browser session through it and turns each
// browser action into an HTTP request to it. browser_start must succeed first: it fills in the
// port, process id and session that the later calls read from Browser. Actions go through command,
// which adds the session to the path and unwraps the reply, and command goes through driver, which
// does one exchange on a new socket. Failures come back as false, -1 or a discarded JSON value,
// and browser_stop undoes the start.
extern char** environ;

namespace {

using json = nlohmann::json;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A non-empty environment setting wins and is returned as it stands, without a look at the disk.
// Otherwise the directories of PATH are tried in order and the first executable match is returned,
// or "" when there is none.
std::string on_path(const char* setting, const char* name) {
  if (const char* s = std::getenv(setting); s && *s) return s;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// Binding with sin_port left at 0 makes the kernel choose a free port, which getsockname reads
// back. The socket is closed again so that chromedriver can bind that port itself; 0 means that no
// port was found.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// One exchange with chromedriver, on a connection of its own: the status and the body, or a
// status of 0 when it did not answer within timeout_ms.
struct DriverReply {
  int status = 0;
  std::string body;
};

DriverReply driver(const Browser* b, const char* method, const std::string& path,
                   const std::string& body = "", int timeout_ms = 60000) {
  const std::string request =
      std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b->driver_port) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  // Read until the reply is whole: chromedriver may keep the connection open.
  const int fd = client_connect(b->driver_port);
  if (fd < 0) return {};
  std::string got;
  const bool answered =
      client_send(fd, request) && client_read(fd, &got, timeout_ms, [](const std::string& g) {
        const size_t end = g.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const ClientReply head = client_parse(g);
        if (head.header("transfer-encoding").find("chunked") != std::string::npos)
          return g.size() >= 5 && g.compare(g.size() - 5, 5, "0\r\n\r\n") == 0;
        // The body is whole once the bytes after the blank line reach the stated length: with the
        // blank line found at 100 and 154 bytes read, 154 - 100 - 4 = 50 body bytes are there.
        return g.size() - end - 4 >= std::strtoul(head.header("content-length").c_str(), nullptr, 10);
      });
  close(fd);
  const ClientReply r = client_parse(got);
  if (!answered || r.status == 0) return {};
  const bool chunked = r.header("transfer-encoding").find("chunked") != std::string::npos;
  return {r.status, chunked ? client_dechunk(r.body) : r.body};
}

// One WebDriver command: its "value" (often null), or a discarded value when it failed.
json command(Browser* b, const char* method, const std::string& path, const json& body = json::object()) {
  // A GET carries no body; other methods send at least {}, because WebDriver expects a JSON object
  // with a POST.
  const bool get = std::strcmp(method, "GET") == 0;
  const DriverReply r = driver(b, method, "/session/" + b->session + path, get ? "" : body.dump());
  // Discarded rather than null, because null is what many successful commands return; callers test
  // is_discarded() to tell the two apart.
  const json failed(json::value_t::discarded);
  if (r.status != 200) return failed;
  json reply = json::parse(r.body, nullptr, false);
  if (reply.is_discarded() || !reply.contains("value")) return failed;
  return reply["value"];
}

// Gathers 6 bits a character and emits a byte whenever 8 are there. "TWE=" gives 19, 22 and 4:
// after two characters 12 bits yield 'M' and leave 4, the third makes 10 and yields 'a', and the
// last 2 bits are dropped. Padding and line breaks have no value and are skipped.
std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (const char c : in) {
    const int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

int browser_start(Browser* b, int width, int height, std::string* why) {
  const std::string chromium = on_path("CHROMIUM", "chromium");
  const std::string chromedriver = on_path("CHROMEDRIVER", "chromedriver");
  if (chromium.empty() || chromedriver.empty()) {
    *why = "chromium and chromedriver are needed (Debian's chromium and chromium-driver)";
    return -1;
  }
  b->temp = std::make_unique<HostTempDir>("rz31-browser");
  if (b->temp->path.empty()) {
    *why = "no temporary directory";
    return -1;
  }
  b->home = b->temp->path;
  b->downloads = b->home + "/downloads";
  mkdir(b->downloads.c_str(), 0700);
  b->driver_port = free_port();
  const std::string port_arg = "--port=" + std::to_string(b->driver_port);
  const std::string log_arg = "--log-path=" + b->home + "/chromedriver.log";
  const char* argv[] = {chromedriver.c_str(), port_arg.c_str(), log_arg.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, hence strerror(spawned)
  // below.
  const int spawned =
      posix_spawn(&pid, chromedriver.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) {
    *why = chromedriver + ": " + std::strerror(spawned);
    return -1;
  }
  // Stored before the steps that can still fail, so that browser_stop can end chromedriver after a
  // -1 from any of them.
  b->driver_pid = pid;
  bool ready = false;
  // The process exists before it listens, so early tries are expected to fail. Each may take 200
  // ms, with 50 ms between them, for about 10 seconds in all.
  for (const int64_t until = now_ms() + 10000; !ready && now_ms() < until; pause_ms(50)) {
    ready = driver(b, "GET", "/status", "", 200).status == 200;
  }
  if (!ready) {
    *why = "chromedriver did not start";
    return -1;
  }
  json args = {"--headless",
               "--disable-gpu",
               "--disable-quic",
               "--no-first-run",
               "--disable-background-networking",
               "--disable-component-update",
               "--disable-sync",
               "--hide-scrollbars",
               "--force-device-scale-factor=1",
               "--user-data-dir=" + b->home + "/profile",
               "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  const json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"browserName", "chrome"},
                         {"goog:chromeOptions",
                          {{"binary", chromium},
                           {"args", args},
                           {"prefs",
                            {{"download.default_directory", b->downloads},
                             {"download.prompt_for_download", false},
                             {"download.directory_upgrade", true}}}}}}}}}};
  // Goes through driver directly, as command needs the session id that this reply brings.
  const DriverReply r = driver(b, "POST", "/session", caps.dump());
  const json reply = json::parse(r.body, nullptr, false);
  if (r.status != 200 || reply.is_discarded() || !reply["value"].contains("sessionId")) {
    *why = "no browser session: " +
           (r.status ? r.body.substr(0, 400) : std::string("chromedriver did not answer"));
    return -1;
  }
  b->session = reply["value"]["sessionId"].get<std::string>();
  // Downloads land in our directory without asking, in every kind of headless.
  command(b, "POST", "/chromium/send_command",
          {{"cmd", "Browser.setDownloadBehavior"},
           {"params", {{"behavior", "allow"}, {"downloadPath", b->downloads}}}});
  return 0;
}

// The order matters: the session is deleted while chromedriver can still close the browser, then
// chromedriver is ended and reaped, and only then is the directory holding its log and the profile
// let go. The cleared fields make a second call do nothing, and let it follow a start that failed
// halfway.
void browser_stop(Browser* b) {
  if (!b->session.empty()) {
    driver(b, "DELETE", "/session/" + b->session);
    b->session.clear();
  }
  if (b->driver_pid > 0) {
    kill(b->driver_pid, SIGTERM);
    waitpid(b->driver_pid, nullptr, 0);
    b->driver_pid = -1;
  }
  b->temp.reset();
  b->home.clear();
}

bool browser_go(Browser* b, const std::string& url) {
  return !command(b, "POST", "/url", {{"url", url}}).is_discarded();
}

bool browser_resize(Browser* b, int width, int height) {
  return !command(b, "POST", "/window/rect", {{"width", width}, {"height", height}}).is_discarded();
}

// The script needs its own return statement to give a value. One that throws comes back as a
// discarded value, while one that returns nothing gives null.
json browser_run(Browser* b, const std::string& body) {
  return command(b, "POST", "/execute/sync", {{"script", body}, {"args", json::array()}});
}

bool browser_wait(Browser* b, const std::string& body, int timeout_ms) {
  for (const int64_t until = now_ms() + timeout_ms; now_ms() < until; pause_ms(20)) {
    const json v = browser_run(b, body);
    // Only a real true ends the wait: 1 or a non-empty string does not count. A failed run, as
    // while a page is still loading, is simply tried again.
    if (v.is_boolean() && v.get<bool>()) return true;
  }
  return false;
}

bool browser_click(Browser* b, const std::string& css_selector) {
  const json found = command(b, "POST", "/element", {{"using", "css selector"}, {"value", css_selector}});
  if (!found.is_object() || found.empty()) return false;
  // WebDriver answers with an object of one member whose key is a fixed identifier and whose value
  // is the element's id, so the first value is taken whatever its key. A selector that matches
  // nothing has already returned false above.
  const std::string id = found.begin().value().get<std::string>();
  return !command(b, "POST", "/element/" + id + "/click").is_discarded();
}

bool browser_screenshot(Browser* b, BrowserShot* out) {
  const json v = command(b, "GET", "/screenshot");
  return v.is_string() && png_decode_rgb(base64_decode(v.get<std::string>()), out);
}

bool png_decode_rgb(const std::string& png, BrowserShot* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which depends on it: a 10 x 4 picture takes 10
  // * 4 * 3 = 120 bytes, with no padding between rows.
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  // With no background given, libpng blends transparent pixels onto what the buffer holds, so the
  // zero fill makes them black.
  out->rgb.assign(PNG_IMAGE_SIZE(image), '\0');
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}
