// Serial lines over the network: a --comN bound to rfc2217://HOST:PORT or tcp://HOST:PORT.
//
// Principles of operation
// - HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT 1-65535. The address
//   is checked at boot; a malformed one is refused there. The name is looked up and the
//   connection made only when the program first reaches for the UART, and again at the next
//   cable check (an MSR read), MCR write or byte sent after the connection was lost (never
//   from the UART's own reread of the lines). The lookup runs in a thread of its own
//   and the connect is non-blocking, each with a bounded time-out, so the PC never waits on
//   the network; until the line is up its cable reads unplugged (no modem lines at all).
// - tcp: the stream is the line. No speed, no modem lines, no break: the lines read as a
//   connected cable (DSR on, CTS off, as a pty does), jumpers aside.
// - rfc2217: telnet with COM-PORT-OPTION. The client asks for BINARY both ways, SGA both
//   ways and WILL COM-PORT-OPTION, and refuses every other option. The UART's divisor and LCR
//   become SET-BAUDRATE, -DATASIZE, -PARITY and -STOPSIZE, MCR's DTR and RTS SET-CONTROL, LCR's
//   break SET-CONTROL BREAK-ON/OFF; each is sent once it has settled (at the next delivery
//   point) and only when it differs from what was last sent. Data waits for the server to
//   acknowledge the line format, at most net_answer_wait_ns: a server that never answers costs
//   that wait, never the line. Data bytes FFh go both ways as IAC IAC.
// - Modem lines: SET-MODEMSTATE-MASK asks for CTS/DSR/RI/DCD; NOTIFY-MODEMSTATE feeds the UART.
//   A server that has reported every line off since the connection was made (ser2net in front
//   of a pty has no modem lines and reports 0) reads as a connected cable, as tcp does; once
//   it reports a line on, the lines read as it reports them.
// - A connection that drops reads as an adapter unplugged; one refused, a name that does not
//   resolve and a server that never answers each get their own words (a host notice, and
//   net_line_trouble for rz31grab).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/serial/serial.h"

// ---- addresses ----------------------------------------------------------------------------
struct NetAddress {
  bool rfc2217 = false;  // else raw tcp
  char host[256] = {};   // without the brackets of an IPv6 address
  char port[6] = {};     // decimal, 1-65535
};
// 1 when target is a network address (in *out), 0 when it is none (a device, calc, none),
// -1 when it begins as one but is malformed (*why says how).
int net_address_parse(const char* target, NetAddress* out, std::string* why);

// ---- the telnet stream (RFC 854, 855, 2217) -----------------------------------------------
constexpr uint8_t telnet_iac = 255, telnet_dont = 254, telnet_do = 253, telnet_wont = 252, telnet_will = 251,
                  telnet_sb = 250, telnet_se = 240;
constexpr uint8_t telnet_binary = 0, telnet_sga = 3, telnet_com_port = 44;
// COM-PORT-OPTION commands from the client; the server answers each with code + 100.
constexpr uint8_t cpo_set_baudrate = 1, cpo_set_datasize = 2, cpo_set_parity = 3, cpo_set_stopsize = 4,
                  cpo_set_control = 5, cpo_notify_modemstate = 7, cpo_set_modemstate_mask = 11,
                  cpo_server_offset = 100;
constexpr uint8_t cpo_control_break_on = 5, cpo_control_break_off = 6, cpo_control_dtr_on = 8,
                  cpo_control_dtr_off = 9, cpo_control_rts_on = 11, cpo_control_rts_off = 12;

constexpr int telnet_sb_bytes = 32;  // a longer subnegotiation is cut (and so ignored)

struct TelnetDecoder {
  uint8_t state = 0;  // where in a command the last byte left it
  uint8_t verb = 0;   // WILL/WONT/DO/DONT being read
  uint8_t sb[telnet_sb_bytes] = {};
  int sb_len = 0;
  bool sb_cut = false;
};
enum class TelnetKind : uint8_t { none, data, option, sub };
struct TelnetEvent {
  TelnetKind kind = TelnetKind::none;
  uint8_t byte = 0;             // data: the byte; option: the option
  uint8_t verb = 0;             // option: WILL, WONT, DO or DONT
  const uint8_t* sb = nullptr;  // sub: option, then its bytes (IAC IAC undone)
  int sb_len = 0;
};
// Feeds one byte from the server; the event it completes, if any.
TelnetEvent telnet_feed(TelnetDecoder* d, uint8_t in);

// The options this client holds: what it wants of each side, what is agreed so far.
enum class TelnetState : uint8_t { no, asked, yes };
struct TelnetOptions {
  TelnetState we[3] = {};    // BINARY, SGA, COM-PORT-OPTION on our side (WILL)
  TelnetState they[2] = {};  // BINARY, SGA on the server's side (DO)
  int refusals = 0;          // options refused so far (a storm of them ends the connection)
};
constexpr int telnet_max_refusals = 64;
// What the client sends first: WILL/DO BINARY, WILL/DO SGA, WILL COM-PORT-OPTION. Returns the
// bytes written to out (at least 15).
size_t telnet_opening(uint8_t* out);
void telnet_opening_asked(TelnetOptions* o);  // what telnet_opening asked for, as asked
// The answer to a server's WILL/WONT/DO/DONT, per RFC 1143: an option asked for again in
// the state it already has gets no answer, and one this client does not want is refused.
// Returns the bytes written to out (0 or 3).
size_t telnet_answer(TelnetOptions* o, uint8_t verb, uint8_t option, uint8_t* out);

// Data for the server: IAC doubled. out holds at least 2 * n bytes; returns its length.
size_t telnet_escape(const uint8_t* in, size_t n, uint8_t* out);
// IAC SB COM-PORT-OPTION code value IAC SE, the value escaped. out holds at least
// 6 + 2 * n bytes; returns its length.
size_t cpo_command(uint8_t code, const uint8_t* value, size_t n, uint8_t* out);

// The line format as RFC 2217 says it: the speed, data bits, parity (1 none, 2 odd, 3 even,
// 4 mark, 5 space) and stop bits (1 one, 2 two, 3 one and a half) of a divisor and LCR.
struct CpoFormat {
  uint32_t baud = 0;
  uint8_t datasize = 8, parity = 1, stopsize = 1;
};
CpoFormat cpo_format_of(uint16_t divisor, uint8_t lcr);

// ---- connecting ---------------------------------------------------------------------------
constexpr uint64_t net_lookup_timeout_ns = 5000000000ull;
constexpr uint64_t net_connect_timeout_ns = 3000000000ull;
constexpr uint64_t net_answer_wait_ns = 300000000ull;  // for the server's acknowledgements

// Why a connection is not there, in words for the notice row and rz31grab.
enum class NetTrouble : uint8_t { none, unresolved, refused, no_answer, dropped, other };

// One way to the server: the name looked up by a thread of its own (which answers on a
// socket pair, so a lookup given up on ends by itself), then each address it gave tried with a
// non-blocking connect. The owner watches fd for events and calls net_dial_step when they
// come, and net_dial_expire at the deadline.
struct NetDial {
  int fd = -1;  // what to watch now: the lookup's answer, then the socket
  short events = 0;
  bool looking_up = false;
  uint64_t deadline_ns = 0;  // of this step, on the caller's clock
  int next_address = 0, address_count = 0;
  struct Address {
    uint8_t bytes[28] = {};  // a sockaddr_in or sockaddr_in6
    uint32_t len = 0;
  } addresses[8];
  NetTrouble trouble = NetTrouble::none;
  int error = 0;       // errno of the last connect, or the lookup's EAI code
  char why[160] = {};  // the trouble in words
};
void net_dial_start(NetDial* d, const NetAddress& a, uint64_t now_ns);
// 0 still under way (fd and events may have changed), 1 connected (the socket in d->fd, now the
// caller's), -1 failed (d->trouble, d->why; nothing left open).
int net_dial_step(NetDial* d, uint64_t now_ns);
void net_dial_expire(NetDial* d);  // the step's deadline passed: failed, nothing left open
void net_dial_cancel(NetDial* d);

// A trouble in the words the notice row and rz31grab give it ("connection refused by the
// server", "adapter unplugged (the connection dropped)"); why is the dial's detail.
const char* net_trouble_words(NetTrouble trouble, const char* why);

// Looks the name up and connects, outside the PC, within the same time-outs: for
// --show-machine. 0 with the connected socket in *fd, or -1 with the trouble in d.
int net_connect_blocking(const NetAddress& a, int* fd, NetDial* d);
// What --show-machine says of a binding's server: "the server answers", or the trouble.
const char* net_server_note(const NetAddress& a);

// ---- the binding --------------------------------------------------------------------------
void host_net_attach(int com, const NetAddress& a, const char* text, const SerialJumpers& jumpers,
                     bool given);
// While the line on com is being set up (lookup, connect, the server's first answers).
bool host_net_settling(int com);
// Why the line on com is down, in rz31grab's words ("adapter unplugged", "connection refused
// by the server", ...); "" when it is up, null when com has no network line.
const char* host_net_trouble(int com);
void host_net_restore();  // every connection closed
