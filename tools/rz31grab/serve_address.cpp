// --serve's [ADDRESS:]PORT: a port alone listens on the loopback address only.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "serve.h"

int serve_parse_address(const char* text, ServeAddress* out, const char** why) {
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
    host.assign(text, colon);
    port = colon + 1;
    if (host.find(':') != std::string::npos) {
      *why = "an IPv6 address is written [ADDRESS]:PORT";
      return -1;
    }
  }
  char* end = nullptr;
  const long n = std::strtol(port, &end, 10);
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
