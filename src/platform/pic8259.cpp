// The 8259 interrupt controller.
#include "platform/pic8259.h"

#include "platform/pc.h"

namespace {

struct Pic {
  uint8_t irr;    // requests latched
  uint8_t isr;    // in service
  uint8_t imr;    // mask, port 21h
  uint8_t lines;  // current input levels, for edge detection
  bool read_isr;  // OCW3: port 20h reads ISR instead of IRR
};

Pic pic;
PcResetHook reset_hook{[] { pic = {}; }};

uint8_t pic_in(void*, uint16_t port) {
  if (port == 0x21) return pic.imr;
  return pic.read_isr ? pic.isr : pic.irr;
}

void pic_out(void*, uint16_t port, uint8_t value) {
  if (port == 0x21) {
    pic.imr = value;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) pic.read_isr = value & 0x01;
    return;
  }
  if ((value & 0xE0) == 0x20) {  // non-specific EOI: the highest request in service ends
    for (int i = 0; i < 8; ++i)
      if (pic.isr & (1u << i)) {
        pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << i));
        break;
      }
  } else if ((value & 0xE0) == 0x60) {  // specific EOI
    pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << (value & 7)));
  }
}

}  // namespace

void pic_boot() {
  pic = {};
  pic.imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade and diskette unmasked
  pc_port_map(0x20, 2, pic_in, pic_out, nullptr);
}

uint8_t pic_mask() { return pic.imr; }

void pc_irq_line(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  if (level && !(pic.lines & bit)) pic.irr |= bit;
  pic.lines = static_cast<uint8_t>(level ? (pic.lines | bit) : (pic.lines & ~bit));
  if (!level) pic.irr = static_cast<uint8_t>(pic.irr & ~bit);  // a dropped line withdraws it
}

void pc_irq_pulse(int irq) {
  if (irq >= 0 && irq <= 7) pic.irr |= static_cast<uint8_t>(1u << irq);
}

int pic_take() {
  const uint8_t ready = static_cast<uint8_t>(pic.irr & ~pic.imr);
  for (int i = 0; i < 8; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if (pic.isr & bit) return -1;  // this or a higher priority is in service
    if (ready & bit) {
      pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
      pic.isr |= bit;
      return i;
    }
  }
  return -1;
}
