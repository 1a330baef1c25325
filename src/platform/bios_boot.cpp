// What the BIOS sets up at boot: the interrupt controller, the timer, the keyboard, the video
// adapter and the default handlers of the vectors the program hooks.
#include "platform/bios_video.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/pit8253.h"

namespace {

// INT 08h (IRQ 0): the BDA tick count (with the midnight flag), the user tick, then EOI.
void bios_int08() {
  uint32_t ticks = pc_peekw(pc_bda_seg, 0x6C) | (static_cast<uint32_t>(pc_peekw(pc_bda_seg, 0x6E)) << 16);
  if (++ticks >= 0x1800B0) {  // a day of ticks
    ticks = 0;
    pc_pokeb(pc_bda_seg, 0x70, 1);
  }
  pc_pokew(pc_bda_seg, 0x6C, static_cast<uint16_t>(ticks));
  pc_pokew(pc_bda_seg, 0x6E, static_cast<uint16_t>(ticks >> 16));
  pc_int(0x1C);
  pc_outp(0x20, 0x20);
}

void iret() {}

// INT 23h as DOS has it: Ctrl-C ends the process.
void dos_int23() { pc_exit(128 + 2); }

}  // namespace

void pc_bios_boot() {
  pic_boot();
  pit_boot();
  kbd_dev_boot();
  bios_video_boot(nullptr);
  pc_setvect(0x08, bios_int08);
  pc_setvect(0x1C, iret);
  pc_setvect(0x1B, iret);
  pc_setvect(0x23, dos_int23);
}
