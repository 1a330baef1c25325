// The --com1 ... --com4 options: which binding each port gets at boot.
#include <cstdio>
#include <cstring>
#include <string>

#include "calc/calc.h"
#include "platform/host/machine/options.h"
#include "platform/host/serial/net_line.h"
#include "platform/host/serial/serial.h"
#include "platform/host/serial/serial_line.h"
#include "platform/peer_line.h"
#include "platform/uart8250.h"

namespace {

constexpr const char calc_prefix[] = "calc:";

int warn(int com, const char* value, const char* why) {
  char line[PATH_MAX + 256];
  std::snprintf(line, sizeof line, "--com%d %s: %s", com, value, why);
  machine_warn(line);
  return 1;
}

// The built-in calculator on the line, its modem lines a connected cable unless jumpered. Its
// bytes wait for the program to read the last, as a host serial line's do: machine time is the
// wall clock here, and the host may stop this process for longer than a character time.
void bind_calc(int com, const uint8_t* picture, const SerialJumpers& jumpers) {
  peer_line_calc(com, picture, CalcFault::none);
  peer_line_hold(com);
  peer_line_modem(com, serial_jumpers_apply(jumpers, uart_msr_dsr));
}

}  // namespace

const char* serial_default_device(int com) {
  constexpr const char* devices[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  return com >= 1 && com <= 4 ? devices[com - 1] : nullptr;
}

int host_serial_bind(int com, const char* value, bool given) {
  static SerialBinding b;
  std::string why;
  if (serial_binding_parse(value, &b, &why) != 0) return warn(com, value, why.c_str());
  const char* target = b.target;
  if (std::strcmp(target, "none") == 0) return 0;
  if (std::strcmp(target, "calc") == 0) {
    bind_calc(com, nullptr, b.jumpers);
    return 0;
  }
  if (std::strncmp(target, calc_prefix, sizeof calc_prefix - 1) == 0) {
    static uint8_t pictures[4][calc_picture_bytes];
    std::string picture_why;
    if (calc_load_picture(target + sizeof calc_prefix - 1, pictures[com - 1], &picture_why) != 0)
      return warn(com, value, picture_why.c_str());
    bind_calc(com, pictures[com - 1], b.jumpers);
    return 0;
  }
  NetAddress address;
  const int net = net_address_parse(target, &address, &why);
  if (net < 0) return warn(com, value, why.c_str());
  if (net > 0) {
    host_net_attach(com, address, target, b.jumpers, given);
    return 0;
  }
  if (serial_device_check(target, &why) != 0) {
    // Held by another program: absent now, listed again once it is let go, as a card found
    // again, so that System Setup's port option opens it.
    if (serial_device_locked(target)) host_serial_attach_device(com, target, b.jumpers, given, false);
    return given ? warn(com, value, why.c_str()) : 0;
  }
  host_serial_attach_device(com, target, b.jumpers, given);
  return 0;
}

bool host_serial_settling(int com) { return host_net_settling(com); }

const char* host_serial_trouble(int com) { return host_net_trouble(com); }

int host_serial_boot(const MachineOptions& opts) {
  int unusable = 0;
  for (int i = 0; i < 4; ++i) {
    const bool given = opts.com[i] != nullptr;
    unusable += host_serial_bind(i + 1, given ? opts.com[i] : serial_default_device(i + 1), given);
  }
  return unusable;
}
