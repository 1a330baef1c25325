// The 8259 interrupt controller as the PC BIOS leaves it: IRQ 0-7 on vectors 08h-0Fh, fixed
// priority (IRQ 0 highest), edge-triggered requests latched in IRR, the mask at port 21h and
// the non-specific end-of-interrupt (20h to port 20h). A request is delivered only when it is
// unmasked and no request of equal or higher priority is in service. pc_irq_line and
// pc_irq_pulse (pc.h) are the device side; pic_take is the CPU side.
#pragma once

#include <cstdint>

void pic_boot();
int pic_take();  // the request to deliver now, marked in service; -1 when none
uint8_t pic_mask();
