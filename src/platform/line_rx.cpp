// The receive queue of a line binding: bytes handed to the UART at their wire slots.
#include "platform/line_rx.h"

#include <algorithm>

#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

// A flood keeps every slot in the future: the machine then wakes for a few bytes at a time,
// as it reads a steady line, instead of once for each.
constexpr uint64_t group_chars = 4;

void on_hand_timer(void* ctx) { line_rx_hand(static_cast<LineRx*>(ctx)); }

}  // namespace

void line_rx_attach(LineRx* rx, int com, void (*room_again)(void*), void* ctx) {
  const int timer = rx->hand_timer >= 0 ? rx->hand_timer : pc_timer_new(on_hand_timer, rx);
  *rx = {};
  rx->com = com;
  rx->hand_timer = timer;
  rx->room_again = room_again;
  rx->ctx = ctx;
}

void line_rx_clear(LineRx* rx) {
  rx->head = rx->count = 0;
  if (rx->hand_timer >= 0) pc_timer_disarm(rx->hand_timer);
}

int line_rx_room(const LineRx* rx) { return line_rx_slots - rx->count; }

void line_rx_arrived(LineRx* rx, const uint8_t* bytes, const uint8_t* errors, int n, uint64_t now_ns) {
  // The bytes of one read were on the wire back to back, the last one just before now.
  const uint64_t char_ns = uart_char_ns(rx->com);
  for (int i = 0; i < n && rx->count < line_rx_slots; ++i) {
    const uint64_t back_ns = static_cast<uint64_t>(n - 1 - i) * char_ns;
    rx->items[(rx->head + rx->count++) % line_rx_slots] = {
        .byte = bytes[i], .errors = errors[i], .latest_ns = now_ns > back_ns ? now_ns - back_ns : 0};
  }
  line_rx_hand(rx);
}

void line_rx_overrun(LineRx* rx) {
  if (rx->count > 0) rx->items[(rx->head + rx->count - 1) % line_rx_slots].errors |= uart_lsr_oe;
}

void line_rx_hand(LineRx* rx) {
  if (rx->count == 0 || uart_rbr_full(rx->com)) return;
  const uint64_t char_ns = uart_char_ns(rx->com);
  const LineRxItem& it = rx->items[rx->head];
  const uint64_t slot = rx->handed_any ? std::max(it.latest_ns, rx->last_slot_ns + char_ns) : it.latest_ns;
  const uint64_t now = pc_now_ns();
  if (slot > now) {
    pc_timer_arm(rx->hand_timer, slot + (group_chars - 1) * char_ns);
    return;
  }
  rx->last_slot_ns = slot;
  rx->handed_any = true;
  rx->head = (rx->head + 1) % line_rx_slots;
  --rx->count;
  uart_receive(rx->com, it.byte, it.errors);
  if (line_rx_room(rx) == line_rx_read_bytes && rx->room_again) rx->room_again(rx->ctx);
}
