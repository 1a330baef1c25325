// Printer output: the framed picture on an Epson 8-pin or a LaserJet printer on LPT1.
//
// prn_picture frames the LCD picture, switches the ESC watch on, resets the printer when the
// shell's prn_init_pending flag asks for it, sends a CR LF and the image, and always ends with
// a form feed (LaserJet; its result ignored) and the watch off. Any failure or abort leaves the
// reset pending for the next print. The small bytes of reset, CR LF and form feed go through
// prn_byte, which sends a byte again and again while the printer times out, until ESC; the
// image bytes are sent once each, and the image stops at the first status with a time-out, I/O
// error or paper-out bit, or after the band (Epson) or row (LaserJet) in which ESC was pressed.
#pragma once

#include <cstdint>

#include "link/capture.h"

// INT 17h status bits the printer output tests.
constexpr uint8_t prn_ready_mask = 0x39;    // time-out, I/O error, selected, paper out
constexpr uint8_t prn_ready_status = 0x10;  // selected, and nothing wrong
constexpr uint8_t prn_fail_mask = 0x29;     // time-out, I/O error, paper out
constexpr uint8_t prn_time_out_bit = 0x01;
constexpr int16_t prn_image_aborted = 0xFF;

int16_t prn_ready();  // the status masked with 39h; ready when exactly 10h
StatusCode prn_picture(int16_t kind, int16_t printer_type);  // 0, -2 user abort, -10 printer error
int16_t prn_image(int16_t kind, int16_t printer_type);       // 0, FFh on ESC, else status & 29h
int16_t prn_init();                                          // 0 or -1; for the printer type of the settings
int16_t prn_newline();                                       // 0 or -1
int16_t prn_formfeed();                                      // 0 or -1; LaserJet only
int16_t prn_byte(uint8_t byte);                              // 0 or -1
