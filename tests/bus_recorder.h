// A recorder of the PC's bus for tests that check an order: every port write and vector change
// from start() on, as readable lines ("out 3FBh 80h", "vec 0Ch com_isr", " cli" added while the
// interrupt flag is clear), each with its machine time. Handlers are named by the test;
// one it did not name reads "?".
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc.h"

class BusRecorder {
 public:
  struct Step {
    PcBusEvent event;
    uint64_t at_ns;
  };

  static void start() {
    steps().clear();
    pc_watch_bus(record);
  }
  static void stop() { pc_watch_bus(nullptr); }
  static void name(pc_handler fn, const char* as) { names().push_back({fn, as}); }
  static void forget_names() { names().clear(); }

  // The lines of every vector change and of the writes to the given ports, in order.
  static std::vector<std::string> lines(std::initializer_list<uint16_t> ports) {
    std::vector<std::string> out;
    for (const Step& s : kept(ports)) out.push_back(line(s.event));
    return out;
  }
  static std::vector<Step> kept(std::initializer_list<uint16_t> ports) {
    std::vector<Step> out;
    for (const Step& s : steps()) {
      bool keep = s.event.kind == PcBusKind::vector_set;
      for (uint16_t p : ports) keep = keep || s.event.port == p;
      if (keep) out.push_back(s);
    }
    return out;
  }

  static std::string line(const PcBusEvent& e) {
    char text[64];
    if (e.kind == PcBusKind::port_write)
      std::snprintf(text, sizeof text, "out %02Xh %02Xh", e.port, e.value);
    else
      std::snprintf(text, sizeof text, "vec %02Xh %s", e.port, handler_name(e.handler));
    return std::string(text) + (e.interrupts_on ? "" : " cli");
  }

 private:
  static std::vector<Step>& steps() {
    static std::vector<Step> s;
    return s;
  }
  static std::vector<std::pair<pc_handler, const char*>>& names() {
    static std::vector<std::pair<pc_handler, const char*>> n;
    return n;
  }
  static const char* handler_name(pc_handler fn) {
    for (const auto& [f, as] : names())
      if (f == fn) return as;
    return "?";
  }
  static void record(const PcBusEvent& e) { steps().push_back({e, pc_now_ns()}); }
};
