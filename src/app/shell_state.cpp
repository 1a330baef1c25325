#include "app/shell_state.h"

#include "platform/pc.h"

Settings settings;
ShellState shell;

namespace {
PcResetHook reset_hook{[] {
  settings = {};
  shell = {};
}};
}  // namespace
