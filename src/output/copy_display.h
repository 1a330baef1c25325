// The Copy Display command: the one working command of the program.
//
// copy_display shows the CopyDisplay pull-down; after a choice it checks that the serial port
// is open and the cable's data-set-ready line is on, draws its bar and status list, and copies
// the calculator's screen once for every F1 or C until ESC: capture, then print or store, and
// the result as a status text on the capture's list line. The message boxes share the error
// box window; System Setup shows the port box too.
#pragma once

#include <cstdint>

#include "link/capture.h"
#include "output/output_kinds.h"

// 0 when the command ended or did not start; 4B00h (Left) or 4D00h (Right) when the user left
// the pull-down with that arrow, so the main menu opens the neighbouring one.
uint16_t copy_display();
void copy_bar(int16_t kind);
void port_unavailable_box(int16_t port);  // "COM PORT #n is unavailable.", waits for a key
void cable_box();                         // waits for a key
int16_t printer_not_ready_box();          // -1 on ESC, else 0

// The fixed text of a status code, 15 characters blank-padded ("Cannot open file" has 16);
// a code outside -10 to 15 gives an empty text.
const char* status_text_of(StatusCode code);
