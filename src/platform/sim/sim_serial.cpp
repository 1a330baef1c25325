// The sim's scripted byte peer.
#include "platform/sim/sim_serial.h"

#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

// Plays a fixed list of timed bytes into a COM port. sim_serial_script empties the port's list and
// attaches it to the line, sim_serial_bytes appends to it, and the line takes entries one by one
// through script_next. Taken entries keep their place, so the limit counts everything queued since
// the list was last emptied.
constexpr int script_bytes = 40000;

struct ScriptItem {
  uint64_t when_ns;
  uint8_t byte;
  uint8_t errors;
};

struct Script {
  ScriptItem items[script_bytes];
  int count, next;
};

struct SimSerial {
  Script script[uart_ports];
};

SimSerial sim_serial;
PcResetHook reset_hook{[] {
  for (Script& s : sim_serial.script) s.count = s.next = 0;
}};

bool script_next(void* ctx, uint8_t* byte, uint64_t* gap_ns, uint8_t* error_bits) {
  Script& s = *static_cast<Script*>(ctx);
  if (s.next >= s.count) return false;
  const ScriptItem& it = s.items[s.next++];
  // The line wants a delay, not a time. An entry already due gives 0, since the unsigned
  // subtraction would otherwise wrap to a huge gap.
  const uint64_t now = pc_now_ns();
  *gap_ns = it.when_ns > now ? it.when_ns - now : 0;
  *byte = it.byte;
  *error_bits = it.errors;
  return true;
}

constexpr PeerEnd script_end{script_next, nullptr, nullptr};

}  // namespace

void sim_serial_script(int com) {
  if (com < 1 || com > uart_ports) return;
  sim_serial.script[com - 1].count = sim_serial.script[com - 1].next = 0;
  peer_line_attach(com, &script_end, &sim_serial.script[com - 1]);
}

void sim_serial_bytes(int com, uint64_t when_ns, const uint8_t* bytes, int n, uint8_t error_bits) {
  if (com < 1 || com > uart_ports) return;
  Script& s = sim_serial.script[com - 1];
  if (s.count + n > script_bytes) pc_table_full("sim serial script", script_bytes);
  for (int i = 0; i < n; ++i) s.items[s.count++] = {when_ns, bytes[i], error_bits};
  // Kicked only after the whole batch is queued.
  peer_line_kick(com);
}

int sim_serial_unsent(int com) {
  if (com < 1 || com > uart_ports) return 0;
  return sim_serial.script[com - 1].count - sim_serial.script[com - 1].next;
}
