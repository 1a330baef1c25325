// Fuzz target: any program file tail through cfg_load and cfg_save. The program part in front
// of the block must come out byte for byte, the file never shorter, and nothing may overrun.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/settings_block.h"
#include "host_files.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"

// Every run boots afresh and frees what the last one held, so AddressSanitizer's quarantine of
// freed blocks is all that grows; at its default 256 MB an hours-long run would sit at a few
// hundred MB for nothing. 16 MB still holds the blocks freed by the last couple of hundred runs.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim_boot();
  mkdir((std::string(sim_drive_dir('C')) + "/SUB").c_str(), 0777);
  const std::string exe = std::string(sim_drive_dir('C')) + "/DORVAS.EXE";
  // The first input byte, when odd, puts the signature in front of the rest, so that most
  // runs reach the block's fields.
  std::string body(64, '\x90');
  const bool signed_block = size > 0 && (data[0] & 1);
  if (size > 0) {
    ++data;
    --size;
  }
  if (signed_block) body.append(cfg_signature, sizeof cfg_signature);
  put_file(exe, body + std::string(reinterpret_cast<const char*>(data), size));
  if (signed_block) body.resize(64);
  // The whole program runs: leave it through the Exit pull-down (F10, then Enter on Yes).
  sim_key_at(3 * sim_s, 0x4400);
  sim_key_at(6 * sim_s, 0x1C0D);
  const char* argv[] = {"DORVAS", "c2", nullptr};
  if (sim_run(dorvas_main, 2, argv) != 0) std::abort();
  const std::string after = get_file(exe);
  if (after.size() < body.size() + size || after.compare(0, body.size(), body) != 0) std::abort();
  return 0;
}
