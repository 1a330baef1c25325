// The main menu loop: keys at the bar, the ring of the three pull-downs, the hidden sequence
// that arms the About box's credit line, and the Utilities and Exit pull-downs.
#include "app/app.h"
#include "link/serial.h"
#include "output/copy_display.h"
#include "platform/pc.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/kbd.h"
#include "ui/menu.h"

HiddenSequence hidden;

namespace {

PcResetHook reset_hook{[] { hidden = {}; }};

constexpr char sequence[] = "VELMOTA";
constexpr uint16_t sequence_length = sizeof sequence - 1;

// Every KeyCode that is not a command: the next letter advances, anything else starts over.
void sequence_check(uint16_t keycode) {
  if (keycode == static_cast<uint8_t>(sequence[hidden.sequence_pos])) {
    if (hidden.sequence_pos == 0) hidden.credit_flag = 0;
    ++hidden.sequence_pos;
  } else {
    hidden.sequence_pos = 0;
  }
  if (hidden.sequence_pos == sequence_length) {
    hidden.credit_flag = 1;
    hidden.sequence_pos = 0;
  } else {
    hidden.credit_flag = 0;
  }
}

bool left_by_arrow() { return menu_last_key == key_right || menu_last_key == key_left; }

enum class Command { copy, utilities, exit, none };

Command command_of(uint16_t keycode) {
  switch (keycode) {
    case 'C':
    case key_f3: return Command::copy;
    case 'U':
    case key_f5: return Command::utilities;
    case 'X':
    case key_f10: return Command::exit;
    default: return Command::none;
  }
}

// Runs the command and the neighbours its arrow keys lead to, until one returns 0.
void dispatch(Command c) {
  for (;;) {
    uint16_t result = 0;
    Command right = c, left = c;
    switch (c) {
      case Command::copy:
        rx_reset();
        result = copy_display();
        right = Command::utilities;
        left = Command::exit;
        break;
      case Command::utilities:
        result = utilities_menu();
        right = Command::exit;
        left = Command::copy;
        break;
      case Command::exit:
        result = exit_menu();
        right = Command::copy;
        left = Command::utilities;
        break;
      case Command::none: return;
    }
    if (result == 0) return;
    c = result == key_right ? right : left;  // any other non-zero value counts as Left
  }
}

}  // namespace

uint16_t utilities_menu() {
  const int16_t choice = pulldown_run(shell_windows.utilities_menu, 44);
  if (left_by_arrow()) return menu_last_key;
  if (choice == 0) system_setup();
  if (choice == 1) about_box();
  return 0;
}

uint16_t exit_menu() {
  const int16_t choice = pulldown_run(shell_windows.exit_menu, 67);
  if (left_by_arrow()) return menu_last_key;
  if (choice == 0) shell.quit = 1;
  return 0;
}

void main_loop() {
  while (!shell.quit) {
    kbd_flush();
    uint16_t scan = 0, character = 0;
    kbd_getkey(&scan, &character);
    const uint16_t keycode = kbd_keycode(scan, character);
    const Command c = command_of(keycode);
    if (c == Command::none)
      sequence_check(keycode);
    else
      dispatch(c);
  }
}
