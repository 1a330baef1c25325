// rfc2217://HOST:PORT and tcp://HOST:PORT: the address of a serial line served over the network.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/serial/net_line.h"

namespace {

// Turns a binding's text into a NetAddress without looking anything up: the scheme picks RFC 2217
// or plain TCP, the host is copied without brackets, and the port is range-checked and written
// back as digits. The answer is three-way: 0 when no scheme matches, with *why left alone; -1 with
// the reason in *why and *out perhaps partly filled; 1 with *out complete.
struct Scheme {
  const char* prefix;
  bool rfc2217;
};
constexpr Scheme schemes[] = {{"rfc2217://", true}, {"tcp://", false}};

int refuse(std::string* why, const char* what) {
  *why = what;
  return -1;
}

}  // namespace

int net_address_parse(const char* target, NetAddress* out, std::string* why) {
  *out = {};
  const Scheme* scheme = nullptr;
  for (const Scheme& s : schemes)
    if (std::strncmp(target, s.prefix, std::strlen(s.prefix)) == 0) scheme = &s;
  if (!scheme) return 0;
  out->rfc2217 = scheme->rfc2217;
  const char* host = target + std::strlen(scheme->prefix);
  const char* host_end = nullptr;
  const char* colon = nullptr;
  if (host[0] == '[') {  // an IPv6 address
    ++host;
    host_end = std::strchr(host, ']');
    if (!host_end) return refuse(why, "an IPv6 address without its closing ]");
    colon = host_end + 1;
    if (*colon != ':') return refuse(why, "no :PORT after the host");
  } else {
    // The last colon starts the port, so an earlier one means a bare IPv6 address: in ::1:2323 the
    // host part ::1 still holds colons and is refused.
    colon = std::strrchr(host, ':');
    if (!colon) return refuse(why, "no :PORT after the host");
    host_end = colon;
    if (std::memchr(host, ':', static_cast<size_t>(host_end - host)))
      return refuse(why, "an IPv6 address goes in brackets: [ADDRESS]:PORT");
  }
  const size_t host_len = static_cast<size_t>(host_end - host);
  if (host_len == 0) return refuse(why, "no host named");
  // The host must leave one byte free: memcpy brings no terminator, and the zero comes from
  // clearing *out above.
  if (host_len >= sizeof out->host) return refuse(why, "the host name is too long");
  for (size_t i = 0; i < host_len; ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c <= ' ' || c == '/' || c == '@' || c == 0x7f)
      return refuse(why, "the host holds a character no host name has");
  }
  std::memcpy(out->host, host, host_len);
  const char* port = colon + 1;
  const size_t port_len = std::strlen(port);
  // strtol would take a sign or leading blanks, so only digits pass; five at most cannot overflow
  // a long.
  if (port_len == 0 || port_len > 5 || std::strspn(port, "0123456789") != port_len)
    return refuse(why, "PORT is a number from 1 to 65535");
  const long number = std::strtol(port, nullptr, 10);
  if (number < 1 || number > 65535) return refuse(why, "PORT is a number from 1 to 65535");
  // Printing the number drops leading zeros: 00080 becomes 80.
  std::snprintf(out->port, sizeof out->port, "%ld", number);
  return 1;
}
