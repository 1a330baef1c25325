// Letter case of plain ASCII, as DOS and the program fold it: a-z and A-Z only, whatever the
// host's locale, and any other code unchanged.
#pragma once

template <typename C>
constexpr C ascii_upper(C c) {
  return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}

template <typename C>
constexpr C ascii_lower(C c) {
  return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}
