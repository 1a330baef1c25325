// The shell's program-wide records, fresh at every machine reset.
#include "shell/shell_state.h"

#include "platform/pc.h"

Settings settings;
ShellState shell;

namespace {
PcResetHook reset_hook{[] {
  settings = {};
  shell = {};
}};
}  // namespace
