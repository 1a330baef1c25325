// The Copy Display command (being built; the entry points exist so the shell can call them).
#include "output/copy_display.h"

uint16_t copy_display() { return 0; }
void copy_bar(int16_t) {}
void port_unavailable_box(int16_t) {}
void cable_box() {}
int16_t printer_not_ready_box() { return 0; }
const char* status_text_of(StatusCode) { return ""; }
