// --serve's [ADDRESS:]PORT: a port alone listens on the loopback address only; and the Host
// names a server on the loopback answers.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serve.h"

// Works on text alone and looks no name up: the address is split at its port, and inet_pton then
// turns the host into bytes for the loopback test. The result starts from its defaults and is
// filled in only once both parts have passed, so a refusal leaves those defaults in *out.
int serve_parse_address(const char* text, ServeAddress* out, std::string* why) {
  *out = ServeAddress{};
  std::string host;
  const char* port = text;
  if (text[0] == '[') {  // [IPv6]:PORT
    const char* close = std::strchr(text, ']');
    if (!close || close[1] != ':') {
      *why = "an IPv6 address is written [ADDRESS]:PORT";
      return -1;
    }
    host.assign(text + 1, close);
    port = close + 2;
  } else if (const char* colon = std::strrchr(text, ':')) {
    // The split is at the last colon, so a bare ::1:8080 gives the host ::1, whose own colons get
    // it refused.
    host.assign(text, colon);
    port = colon + 1;
    if (host.find(':') != std::string::npos) {
      *why = "an IPv6 address is written [ADDRESS]:PORT";
      return -1;
    }
  }
  char* end = nullptr;
  const long n = std::strtol(port, &end, 10);
  // strtol takes a sign, so -0 and +80 would pass the range test; the first character rules them
  // out. An overflowing number comes back as LONG_MAX and fails the range.
  if (!*port || *end || n < 0 || n > 65535 || port[0] == '-' || port[0] == '+') {
    *why = "the port is a number from 0 to 65535";
    return -1;
  }
  if (!host.empty()) {
    if (host == "localhost") host = "127.0.0.1";
    unsigned char bytes[16];
    const bool v4 = inet_pton(AF_INET, host.c_str(), bytes) == 1;
    if (!v4 && inet_pton(AF_INET6, host.c_str(), bytes) != 1) {
      *why = "the address is a numeric IPv4 or [IPv6] address";
      return -1;
    }
    static constexpr unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    out->host = host;
    out->beyond_loopback = v4 ? bytes[0] != 127 : std::memcmp(bytes, v6_loopback, 16) != 0;
  }
  out->port = static_cast<int>(n);
  return 0;
}

// localhost and the names under it (which browsers keep on this machine), 127.0.0.0/8 and
// [::1], each with a port or without.
bool serve_host_is_loopback(const char* host) {
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name[0] == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = name.substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
      return false;
    unsigned char bytes[16];
    static constexpr unsigned char v6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return inet_pton(AF_INET6, name.substr(1, close - 1).c_str(), bytes) == 1 &&
           std::memcmp(bytes, v6_loopback, 16) == 0;
  }
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    // An unbracketed ::1 ends here, as its second colon is no digit.
    if (name.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
    name.resize(colon);
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  const std::string local = "localhost";
  if (name == local) return true;
  // The dot is part of the comparison and something must precede it: a.localhost passes, while
  // notlocalhost and .localhost do not.
  if (name.size() > local.size() + 1 &&
      name.compare(name.size() - local.size() - 1, std::string::npos, ".localhost") == 0)
    return true;
  unsigned char bytes[4];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 && bytes[0] == 127;
}
