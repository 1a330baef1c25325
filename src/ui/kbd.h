// Keyboard input, the text cursor and the bell.
//
// Keys come from the BIOS keyboard service (INT 16h 00h/01h) as raw key words: scan code x 256
// + character code. Commands compare a KeyCode instead (kbd_keycode): scan code x 256 for keys
// without a character, else the character with a-z folded to A-Z. The cursor is shaped and
// placed through INT 10h; display_info.cursor_shape is the shape last set (0 = hidden), and
// cursor_show remembers the shape it hid so that showing brings it back. beep sounds the DOS
// bell with the timer in its standard square-wave mode.
#pragma once

#include <cstdint>

// Raw key words and KeyCodes the program compares against.
constexpr uint16_t key_enter = 0x1C0D;
constexpr uint16_t key_escape = 0x011B;
constexpr uint16_t key_backspace = 0x0E08;
constexpr uint16_t key_delete = 0x5300;
constexpr uint16_t key_f1 = 0x3B00;
constexpr uint16_t key_f3 = 0x3D00;
constexpr uint16_t key_f5 = 0x3F00;
constexpr uint16_t key_f10 = 0x4400;
constexpr uint16_t key_up = 0x4800;
constexpr uint16_t key_down = 0x5000;
constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint16_t key_home = 0x4700;
constexpr uint16_t key_end = 0x4F00;
constexpr uint16_t key_page_up = 0x4900;
constexpr uint16_t key_page_down = 0x5100;
constexpr uint16_t keycode_enter = 0x000D;
constexpr uint16_t keycode_escape = 0x001B;
constexpr uint16_t keycode_backspace = 0x0008;

int32_t kbd_poll(int16_t function);  // 0: wait and remove; 1: look (-1 when none waits)
int16_t kbd_key_waiting();
void kbd_flush();
uint16_t kbd_getkey(uint16_t* scan, uint16_t* character);
// The KeyCode of a key as kbd_getkey delivered it.
uint16_t kbd_keycode(uint16_t scan, uint16_t character);

void cursor_set_shape(uint16_t start_line, uint16_t end_line);  // 0, 0 hides
uint16_t cursor_get_shape();
void cursor_goto(int16_t column, int16_t row);
int16_t cursor_show(int16_t on);  // -1: asked to hide a hidden cursor
void beep();
