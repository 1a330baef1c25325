// Keyboard input through the BIOS, the text cursor through INT 10h, and the bell.
#include "ui/kbd.h"

#include "platform/ascii.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/timer_modes.h"
#include "ui/display.h"

namespace {

struct CursorState {
  uint16_t saved_shape;  // read from the BIOS at the last hide; 0 until then
};

CursorState cursor;
PcResetHook reset_hook{[] { cursor = {}; }};

}  // namespace

int32_t kbd_poll(int16_t function) {
  if (function == 1) {
    uint16_t word = 0;
    return bios_key_peek(&word) ? word : -1;  // INT 16h 01h: zero flag = none
  }
  return bios_key_read();  // INT 16h 00h
}

int16_t kbd_key_waiting() { return kbd_poll(1) != -1; }

void kbd_flush() {
  while (kbd_key_waiting()) kbd_poll(0);
}

uint16_t kbd_getkey(uint16_t* scan, uint16_t* character) {
  const uint16_t ax = bios_key_read();
  *scan = ax >> 8;
  *character = ax & 0xFF;
  return ax;
}

uint16_t kbd_keycode(uint16_t scan, uint16_t character) {
  if (character == 0) return static_cast<uint16_t>(scan << 8);
  return ascii_upper(character);
}

uint16_t cursor_get_shape() {
  uint16_t cx = 0, dx = 0;
  bios_video_get_cursor(0, &cx, &dx);  // INT 10h 03h, BH = 0
  return cx;
}

void cursor_set_shape(uint16_t start_line, uint16_t end_line) {
  const uint16_t cx = static_cast<uint16_t>((start_line & 0xFF) << 8 | (end_line & 0xFF));
  if (start_line == 0 && end_line == 0) {
    bios_video_set_cursor_shape(0x2100);  // INT 10h 01h: the cursor-off value
  } else if (display_info.ega_active && display_info.screen_rows != 25) {
    // The BIOS would rescale the shape for the cell height: switch its emulation off meanwhile.
    const uint8_t control = pc_peekb(pc_bda_seg, 0x87);
    pc_pokeb(pc_bda_seg, 0x87, control | 0x01);
    bios_video_set_cursor_shape(cx);
    pc_pokeb(pc_bda_seg, 0x87, control);
  } else {
    bios_video_set_cursor_shape(cx);
  }
  display_info.cursor_shape = cx;
}

void cursor_goto(int16_t column, int16_t row) {
  bios_video_set_cursor_pos(0, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

int16_t cursor_show(int16_t on) {
  if (!on) {
    if (display_info.cursor_shape == 0) return -1;
    cursor.saved_shape = cursor_get_shape();
    cursor_set_shape(0, 0);
    return 0;
  }
  if (cursor.saved_shape != 0)
    cursor_set_shape(cursor.saved_shape >> 8, cursor.saved_shape & 0xFF);
  else
    cursor_set_shape(start_state.start_cursor_top, start_state.start_cursor_bottom);
  return 0;
}

void beep() {
  timer_square_mode();
  dos_put_char(0x07);  // INT 21h 02h, DL = 07h
  timer_rate_mode();
}
