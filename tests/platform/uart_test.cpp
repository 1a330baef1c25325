// The 8250 UART on the sim: interrupt identification, the transmitter, overrun.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_serial.h"
#include "platform/uart8250.h"

namespace {

// Drives the sim's first serial port through its I/O registers and checks the interrupt it
// reports, the time a sent character takes and the fate of an unread byte. Each case boots the sim
// and scripts port 1 before programming the line, then runs the clock on so that bytes can arrive.
constexpr uint16_t com1 = 0x3F8;

// LCR bit 7 turns offsets 0 and 1 into the divisor latch, where 12 gives 115200 / 12 = 9600.
// Writing 0x03 clears it, which must happen before offset 1 can take IER.
void program_9600_8n1(uint8_t ier, uint8_t mcr) {
  pc_outp(com1 + 3, 0x80);
  pc_outp(com1 + 0, 12);
  pc_outp(com1 + 1, 0);
  pc_outp(com1 + 3, 0x03);
  pc_outp(com1 + 1, ier);
  pc_outp(com1 + 4, mcr);
}

int irq4_count;
// Reading RBR and LSR removes the causes of the interrupt; the EOI then lets the controller
// deliver IRQ 4 again.
void count_irq4() {
  ++irq4_count;
  (void)pc_inp(com1);      // RBR
  (void)pc_inp(com1 + 5);  // LSR
  pc_outp(0x20, 0x20);
}

TEST(Uart, InterruptIdentificationFollowsPriorityAndOut2GatesTheLine) {
  const struct {
    const char* name;
    uint8_t ier, mcr;
    uint8_t error_bits;
    uint8_t iir;  // after one byte arrived
    bool irq;     // IRQ 4 reached the CPU
  } cases[] = {
      {"data ready", 0x01, 0x08, 0, 0x04, true},
      {"line status before data", 0x05, 0x08, uart_lsr_fe, 0x06, true},
      {"line status not enabled", 0x01, 0x08, uart_lsr_fe, 0x04, true},
      {"OUT2 off: pending but no IRQ", 0x01, 0x03, 0, 0x04, false},
      {"nothing enabled", 0x00, 0x08, 0, 0x01, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_boot();
    sim_serial_script(1);
    program_9600_8n1(c.ier, c.mcr);
    irq4_count = 0;
    pc_setvect(0x0C, count_irq4);
    // IRQ 4 stays masked while the byte arrives, so the registers can be read first.
    const uint8_t b = 0x41;
    sim_serial_bytes(1, 0, &b, 1, c.error_bits);
    sim_run_until(2 * peer_char_ns);
    ASSERT_TRUE(uart_rbr_full(1));
    EXPECT_EQ(pc_inp(com1 + 2), c.iir);
    // Clearing bit 4 unmasks IRQ 4. Reading IIR leaves a receive interrupt pending, so it can
    // still reach the CPU here.
    pc_outp(0x21, pic_mask() & 0xEF);
    sim_run_until(pc_now_ns() + sim_ms);
    EXPECT_EQ(irq4_count, c.irq ? 1 : 0);
  }
}

TEST(Uart, TransmitterIsEmptyAgainOneCharacterTimeAfterAWrite) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    // Divisor 12 with LCR 0x1F is 1 + 8 + 1 + 2 = 12 bits at 9600, 1250000 ns; fractions are cut
    // off.
    uint64_t char_ns;  // start, data, parity, stop bits at 115200/divisor
  } cases[] = {{12, 0x03, 1041666}, {1, 0x03, 86805}, {12, 0x1F, 1250000}, {96, 0x00, 5833333}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divisor);
    sim_boot();
    sim_serial_script(1);
    pc_outp(com1 + 3, 0x80);
    pc_outp(com1 + 0, static_cast<uint8_t>(c.divisor));
    pc_outp(com1 + 1, static_cast<uint8_t>(c.divisor >> 8));
    pc_outp(com1 + 3, c.lcr);
    EXPECT_EQ(uart_char_ns(1), c.char_ns);
    pc_outp(com1, 0x55);
    const uint64_t written = pc_now_ns();
    EXPECT_EQ(pc_inp(com1 + 5) & uart_lsr_thre, 0);
    while (!(pc_inp(com1 + 5) & uart_lsr_thre)) pc_idle();
    EXPECT_GE(pc_now_ns() - written, c.char_ns);
    EXPECT_LT(pc_now_ns() - written, c.char_ns + 10000);
    uint8_t sent = 0;
    EXPECT_EQ(peer_line_sent(1, &sent, 1), 1);
    EXPECT_EQ(sent, 0x55);
  }
}

TEST(Uart, ASecondByteBeforeRbrIsReadSetsOverrunAndReadingLsrClearsIt) {
  sim_boot();
  sim_serial_script(1);
  program_9600_8n1(0x00, 0x00);
  const uint8_t two[] = {0x10, 0x20};
  sim_serial_bytes(1, 0, two, 2);
  sim_run_until(3 * peer_char_ns);
  EXPECT_EQ(pc_inp(com1 + 5) & (uart_lsr_dr | uart_lsr_oe), uart_lsr_dr | uart_lsr_oe);
  // The read above cleared OE but not DR, which stays set until RBR is read.
  EXPECT_EQ(pc_inp(com1 + 5) & uart_lsr_oe, 0);
  EXPECT_EQ(pc_inp(com1), 0x20);  // the newer byte overwrote the unread one
  EXPECT_EQ(pc_inp(com1 + 5) & uart_lsr_dr, 0);
}

}  // namespace
