// The keyboard: a device that delivers one key event per IRQ 1, the BIOS keyboard interrupt
// (INT 09h) that turns events into key words in the BDA ring (0040:001E-003D, head at 001Ah,
// tail at 001Ch, flags at 0017h/0018h), and the BIOS keyboard service (INT 16h 00h and 01h).
// Faces push events: the host from the terminal, the sim from a script. A key word is
// scan code x 256 + character, as a PC keyboard gives it.
#pragma once

#include <cstdint>

enum class KeyEventKind : uint8_t { press, release, pause, ctrl_break };

struct KeyEvent {
  KeyEventKind kind;
  uint16_t word;  // for press: the BIOS key word
};

void kbd_dev_boot();
void kbd_dev_push(KeyEvent ev);  // queued; raises IRQ 1 when it reaches the front
int kbd_dev_queued();            // events not yet taken by INT 09h

// Called by INT 16h while it waits with an empty buffer: lets the sim notice that its key
// script is used up. May be null.
using kbd_starved_fn = void (*)();
void kbd_dev_on_starved(kbd_starved_fn fn);

// INT 16h
uint16_t bios_key_read();            // 00h: waits (idling) for a key and removes it
bool bios_key_peek(uint16_t* word);  // 01h: pumps first; false (zero flag) when none
