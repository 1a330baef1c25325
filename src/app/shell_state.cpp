/*
 * Defines the shared settings, shell state and window pointers, zeroed together by one reset hook.
 */
#include "app/shell_state.h"
#include "app/shell_windows.h"

#include "platform/pc.h"

Settings settings;
ShellState shell;
ShellWindows shell_windows;

namespace {
PcResetHook reset_hook{[] {
  settings = {};
  shell = {};
  shell_windows = {};
}};
}  // namespace
