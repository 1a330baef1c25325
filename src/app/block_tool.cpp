// Build step: gives the built program the settings block it is delivered with, at its end,
// so that a copy named DORVAS.EXE is a program file. Does nothing when a block is there.
#include <cstdio>

#include "app/settings_block.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
    return 2;
  }
  FILE* f = std::fopen(argv[1], "r+b");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  uint8_t tail[cfg_block_size] = {};
  if (std::fseek(f, -cfg_block_size, SEEK_END) == 0 &&
      std::fread(tail, 1, cfg_block_size, f) == cfg_block_size && cfg_block_signed(tail)) {
    std::fclose(f);
    return 0;
  }
  uint8_t block[cfg_block_size];
  cfg_block_compose(block, cfg_delivered_port, cfg_delivered_printer, cfg_delivered_path);
  const bool ok =
      std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(block, 1, cfg_block_size, f) == cfg_block_size;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "%s: cannot append the settings block\n", argv[1]);
    return 1;
  }
  return 0;
}
