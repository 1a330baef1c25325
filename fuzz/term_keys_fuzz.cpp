// The terminal key decoder on any input: it never writes past its output, never loses its
// place, and decodes the same keys however the bytes are split into reads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/host/terminal/term_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t split_every = 1 + data[0] % 7;
  ++data;
  --size;
  const int room = static_cast<int>(size) + 8;  // every byte makes at most one key
  std::vector<uint16_t> whole(room), pieces(room);
  KeyDecoder a{}, b{};
  int n = keys_feed(&a, data, static_cast<int>(size), whole.data(), room);
  n += keys_timeout(&a, whole.data() + n, room - n);
  int m = 0;
  for (size_t i = 0; i < size; i += split_every) {
    const size_t len = i + split_every <= size ? split_every : size - i;
    m += keys_feed(&b, data + i, static_cast<int>(len), pieces.data() + m, room - m);
  }
  m += keys_timeout(&b, pieces.data() + m, room - m);
  if (n != m || keys_waiting(&a) || keys_waiting(&b)) std::abort();
  for (int i = 0; i < n; ++i)
    if (whole[i] != pieces[i] || whole[i] == 0) std::abort();
  return 0;
}
