// The settings block: the last 77 bytes of the program file. A leaf, also used by the build
// step that gives the built program its delivered block.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int cfg_block_size = 77;
constexpr char cfg_signature[8] = {'M', 'O', 'L', 'T', 'A', 'R', 'I', '\0'};
constexpr int cfg_port_offset = 8;
constexpr int cfg_printer_offset = 9;
constexpr int cfg_path_offset = 10;
constexpr int cfg_path_size = 67;

// The block as delivered with the program.
constexpr int16_t cfg_delivered_port = 1;
constexpr int16_t cfg_delivered_printer = 0;
constexpr const char* cfg_delivered_path = "C:\\MERIDA\\DORVAS";

// Signature, port, printer type, the path with its NUL and zeros after it.
inline void cfg_block_compose(uint8_t out[cfg_block_size], int16_t port, int16_t printer, const char* path) {
  std::memset(out, 0, cfg_block_size);
  std::memcpy(out, cfg_signature, sizeof cfg_signature);
  out[cfg_port_offset] = static_cast<uint8_t>(port);
  out[cfg_printer_offset] = static_cast<uint8_t>(printer);
  for (int i = 0; i < cfg_path_size - 1 && path[i]; ++i)
    out[cfg_path_offset + i] = static_cast<uint8_t>(path[i]);
}

inline bool cfg_block_signed(const uint8_t* block) {
  return std::memcmp(block, cfg_signature, sizeof cfg_signature) == 0;
}
