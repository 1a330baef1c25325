// Memory, port bus, vector table, interrupt flag, far heap and boot of the PC core.
#include "platform/pc.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t mem_bytes = 0x100000;

struct PortSlot {
  pc_in_fn in;
  pc_out_fn out;
  void* ctx;
};

struct Core {
  uint8_t mem[mem_bytes];
  PortSlot ports[0x10000];
  pc_handler vectors[256];
  bool interrupt_flag;
  int heap_fail_at;           // countdown to a failing request; 0 = never
  pc_bus_watch_fn bus_watch;  // sees every port write and vector change; null: nobody
};

Core core;
PcResetHook* reset_hooks = nullptr;

// Every block of the far heap is listed here until the next boot, so a block the program no
// longer points at is still held (and never reported as a leak) while its run lasts; a boot
// gives them all back, as a reset empties the PC's memory.
struct HeapList {
  void** blocks;
  size_t count, capacity;
};
HeapList heap_list{};

uint32_t linear(uint16_t seg, uint16_t off) {
  return ((static_cast<uint32_t>(seg) << 4) + off) & (mem_bytes - 1);
}

}  // namespace

// Defined by the BIOS and device files.
void pc_bios_boot();

uint8_t pc_peekb(uint16_t seg, uint16_t off) { return core.mem[linear(seg, off)]; }

uint16_t pc_peekw(uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(pc_peekb(seg, off) | (pc_peekb(seg, off + 1) << 8));
}

void pc_pokeb(uint16_t seg, uint16_t off, uint8_t value) { core.mem[linear(seg, off)] = value; }

void pc_pokew(uint16_t seg, uint16_t off, uint16_t value) {
  pc_pokeb(seg, off, static_cast<uint8_t>(value));
  pc_pokeb(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t* pc_far(uint16_t seg, uint16_t off) { return &core.mem[linear(seg, off)]; }

void pc_port_map(uint16_t first, uint16_t count, pc_in_fn in, pc_out_fn out, void* ctx) {
  for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 0x10000; ++p)
    core.ports[p] = {in, out, ctx};
}

void pc_port_unmap(uint16_t first, uint16_t count) { pc_port_map(first, count, nullptr, nullptr, nullptr); }

uint8_t pc_inp(uint16_t port) {
  pc_charge_ns(1000);
  const PortSlot& s = core.ports[port];
  return s.in ? s.in(s.ctx, port) : 0xFF;
}

void pc_outp(uint16_t port, uint8_t value) {
  pc_charge_ns(1000);
  if (core.bus_watch)
    core.bus_watch(
        {.kind = PcBusKind::port_write, .port = port, .value = value, .interrupts_on = core.interrupt_flag});
  const PortSlot& s = core.ports[port];
  if (s.out) s.out(s.ctx, port, value);
}

pc_handler pc_getvect(uint8_t n) { return core.vectors[n]; }
void pc_setvect(uint8_t n, pc_handler fn) {
  if (core.bus_watch)
    core.bus_watch(
        {.kind = PcBusKind::vector_set, .port = n, .handler = fn, .interrupts_on = core.interrupt_flag});
  core.vectors[n] = fn;
}

void pc_watch_bus(pc_bus_watch_fn fn) { core.bus_watch = fn; }
void pc_disable() { core.interrupt_flag = false; }
void pc_enable() { core.interrupt_flag = true; }
bool pc_if_set() { return core.interrupt_flag; }

void pc_call_handler(pc_handler fn) {
  const bool saved = core.interrupt_flag;
  core.interrupt_flag = false;
  if (fn) fn();  // a null vector is an IRET
  core.interrupt_flag = saved;
}

void pc_int(uint8_t n) { pc_call_handler(core.vectors[n]); }

void* pc_alloc(size_t bytes) {
  if (core.heap_fail_at > 0 && --core.heap_fail_at == 0) return nullptr;
  // The far heap lives until the next boot, as every record of the program does.
  if (heap_list.count == heap_list.capacity) {
    const size_t grown = heap_list.capacity ? 2 * heap_list.capacity : 64;
    void** list = static_cast<void**>(std::realloc(heap_list.blocks, grown * sizeof(void*)));
    if (!list) return nullptr;
    heap_list.blocks = list;
    heap_list.capacity = grown;
  }
  void* block = std::calloc(1, bytes ? bytes : 1);
  if (block) heap_list.blocks[heap_list.count++] = block;
  return block;
}

void pc_free(void* block) {
  if (!block) return;
  for (size_t i = 0; i < heap_list.count; ++i)
    if (heap_list.blocks[i] == block) {
      heap_list.blocks[i] = heap_list.blocks[--heap_list.count];
      break;
    }
  std::free(block);
}

void pc_heap_fail_at(int nth) { core.heap_fail_at = nth; }

size_t pc_heap_blocks() { return heap_list.count; }

PcResetHook::PcResetHook(pc_reset_fn f) : fn(f), next(reset_hooks) { reset_hooks = this; }

void pc_reset() {
  std::memset(core.mem, 0, sizeof core.mem);
  std::memset(core.ports, 0, sizeof core.ports);
  std::memset(core.vectors, 0, sizeof core.vectors);
  core.interrupt_flag = true;
  core.heap_fail_at = 0;
  core.bus_watch = nullptr;
  // The previous boot's records are gone with its program state: their blocks go back.
  for (size_t i = 0; i < heap_list.count; ++i) std::free(heap_list.blocks[i]);
  heap_list.count = 0;
  for (PcResetHook* h = reset_hooks; h; h = h->next) h->fn();
  pc_bios_boot();
}

void pc_capacity_error(const char* table, const char* what) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%s: %s: %s (a programming error)\n",
                              program_invocation_short_name, table, what);
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
  std::abort();
}

void pc_table_full(const char* table, int slots) {
  char what[32];
  std::snprintf(what, sizeof what, "all %d in use", slots);
  pc_capacity_error(table, what);
}
