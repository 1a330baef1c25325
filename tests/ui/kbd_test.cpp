// Keys through the BIOS, KeyCodes, the cursor's shapes and the bell's timer bracket.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "ui_fixture.h"

namespace {

TEST(Kbd, KeyCodesFoldLettersOnly) {
  const struct {
    uint16_t word;
    uint16_t keycode;
  } keys[] = {
      {0x2E63, 0x0043},                    // c
      {0x2E43, 0x0043},                    // C
      {0x3D00, 0x3D00},                    // F3
      {0x1C0D, 0x000D},                    // Enter
      {0x011B, 0x001B},                    // Escape
      {0x0E08, 0x0008},                    // Backspace
      {0x5300, 0x5300},                    // Delete
      {0x0231, 0x0031},                    // 1
      {0x00E0, 0x00E0},                    // a byte from 80h up passes unchanged
      {0x0085, 0x0085}, {0x1A7B, 0x007B},  // '{' is not a letter
  };
  for (const auto& k : keys) {
    sim_boot();
    sim_key_at(sim_ms, k.word);
    uint16_t scan = 0, ch = 0;
    EXPECT_EQ(kbd_getkey(&scan, &ch), k.word);
    EXPECT_EQ(scan, k.word >> 8);
    EXPECT_EQ(ch, k.word & 0xFF);
    EXPECT_EQ(kbd_keycode(scan, ch), k.keycode) << std::hex << k.word;
  }
}

TEST(Kbd, PollLooksWithoutTakingAndFlushEmpties) {
  sim_boot();
  EXPECT_EQ(kbd_poll(1), -1);
  EXPECT_EQ(kbd_key_waiting(), 0);
  kbd_flush();  // an empty buffer: returns at once
  const uint16_t words[] = {0x1E61, 0x3B00, 0x1C0D};
  sim_keys(sim_ms, sim_ms, words, 3);
  sim_run_until(10 * sim_ms);
  EXPECT_EQ(kbd_poll(1), 0x1E61);
  EXPECT_EQ(kbd_poll(1), 0x1E61);  // still there
  EXPECT_EQ(kbd_key_waiting(), 1);
  kbd_flush();
  EXPECT_EQ(kbd_key_waiting(), 0);
  sim_key_at(20 * sim_ms, 0x4800);
  EXPECT_EQ(kbd_poll(0), 0x4800);  // waits for it
}

TEST(Kbd, CursorShowRemembersTheShapeItHid) {
  ui_boot("vga");  // start-up hid the cursor: the saved shape is the start shape 0607h
  EXPECT_EQ(display_info.cursor_shape, 0);
  EXPECT_EQ(cursor_show(0), -1);  // already hidden
  EXPECT_EQ(cursor_show(1), 0);
  EXPECT_EQ(cursor_get_shape(), 0x0607);
  cursor_set_shape(0x00, 0x07);  // a block cursor
  EXPECT_EQ(cursor_show(0), 0);
  EXPECT_EQ(cursor_get_shape(), 0x2100);
  EXPECT_EQ(cursor_show(0), -1);
  cursor_show(1);
  EXPECT_EQ(cursor_get_shape(), 0x0007);
  EXPECT_EQ(display_info.cursor_shape, 0x0007);
}

TEST(Kbd, ShowBeforeAnyHideSetsTheStartShape) {
  sim_boot();
  sim_display("vga-mono");
  vid_init();
  cursor_set_shape(0x01, 0x02);
  cursor_show(1);
  EXPECT_EQ(cursor_get_shape(), 0x0B0C);
}

TEST(Kbd, ShapeOnATallScreenBypassesEmulationOnlyMeanwhile) {
  ui_boot("ega");
  display_info.screen_rows = 43;
  cursor_set_shape(0x0B, 0x0D);
  EXPECT_EQ(cursor_get_shape(), 0x0B0D);
  EXPECT_EQ(pc_peekb(pc_bda_seg, 0x87) & 0x01, 0);  // the control byte is put back
}

struct Bell {
  int rings;
  int pit_mode_at_ring;
};
Bell bell;

TEST(Kbd, BeepRingsOnceInSquareWaveModeAndLeavesRateMode) {
  sim_boot();
  bell = {};
  dos_set_bell([] {
    ++bell.rings;
    bell.pit_mode_at_ring = pit_mode();
  });
  beep();
  EXPECT_EQ(bell.rings, 1);
  EXPECT_EQ(bell.pit_mode_at_ring, 3);
  EXPECT_EQ(pit_mode(), 2);
  EXPECT_EQ(pit_reload(), 65536u);
}

}  // namespace
