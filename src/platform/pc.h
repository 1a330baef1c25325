// The PC core: the small IBM-compatible machine the program runs on.
//
// Principles of operation
// - Memory: one real megabyte. The BIOS data area (0040h), the video pages (A000h, B000h,
//   B800h) and everything else are bytes of it; pc_far gives a pointer into it.
// - Ports: devices claim I/O port ranges with pc_port_map. Every access costs 1 us of machine
//   time, as on an ISA bus. An unclaimed port reads FFh and ignores writes.
// - Vectors: 256 plain handlers. Delivering an interrupt (hardware IRQ through the PIC, or a
//   software call with pc_int) saves the interrupt flag, clears it while the handler runs and
//   restores it afterwards, as the CPU's interrupt entry and IRET do.
// - Time: machine time in nanoseconds from boot. A face (host or sim) supplies the clock and
//   the sleep; devices schedule their work on a small timer queue (pc_timer_*).
// - Delivery: interrupts reach handlers at exactly three points: pc_idle (deliver what is due;
//   if nothing is, sleep until the next event and deliver it), pc_idle_for_input (the same for
//   a CPU that waits for a key or a line: it sleeps through the timer ticks, which are made up
//   on waking, each tick's interrupt handled before the next, so every count a tick advances
//   reads as if each had come on time; pc_idle_ticks wakes by a given tick at the latest, for a
//   wait that times out by ticks) and pc_pump (deliver what is due, never sleep). Nothing is
//   delivered while the interrupt flag is clear. No threads.
// - Power: pc_exit ends the process after the bindings' stop and give-back steps (below). A
//   power signal (SIGTERM, SIGHUP, and the others the host face takes the same way), seen at a
//   delivery point, runs the stop the program registered with pc_on_power_off first and ends
//   with 128 + the first such signal.
// - Capacities: the PC's tables are fixed (timer slots, stop and give-back steps; the host
//   face's watched descriptors, idle hooks and cut-off steps). Filling one, or using a timer slot never
//   handed out, is a programming error: pc_capacity_error names the table on standard error and aborts.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- memory -------------------------------------------------------------------------------
uint8_t pc_peekb(uint16_t seg, uint16_t off);
uint16_t pc_peekw(uint16_t seg, uint16_t off);
void pc_pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pc_pokew(uint16_t seg, uint16_t off, uint16_t value);
uint8_t* pc_far(uint16_t seg, uint16_t off);  // a far address, as the program sees it

constexpr uint16_t pc_bda_seg = 0x0040;

// ---- ports --------------------------------------------------------------------------------
using pc_in_fn = uint8_t (*)(void* ctx, uint16_t port);
using pc_out_fn = void (*)(void* ctx, uint16_t port, uint8_t value);
// Claims ports first .. first+count-1 for one device; a later map of the same port replaces it.
void pc_port_map(uint16_t first, uint16_t count, pc_in_fn in, pc_out_fn out, void* ctx);
void pc_port_unmap(uint16_t first, uint16_t count);
uint8_t pc_inp(uint16_t port);
void pc_outp(uint16_t port, uint8_t value);

// ---- vectors and the interrupt flag -------------------------------------------------------
using pc_handler = void (*)();
pc_handler pc_getvect(uint8_t n);
void pc_setvect(uint8_t n, pc_handler fn);
void pc_disable();                    // CLI
void pc_enable();                     // STI
bool pc_if_set();                     // the interrupt flag
void pc_call_handler(pc_handler fn);  // call as an interrupt handler (flag saved, cleared, restored)
void pc_int(uint8_t n);               // software interrupt through the vector table

// ---- watching the bus (a logic analyser for tests) ----------------------------------------
enum class PcBusKind : uint8_t { port_write, vector_set };
struct PcBusEvent {
  PcBusKind kind = PcBusKind::port_write;
  uint16_t port = 0;             // the port written, or the vector number set
  uint8_t value = 0;             // the byte written
  pc_handler handler = nullptr;  // the handler a vector was set to
  bool interrupts_on = false;    // the interrupt flag at that moment
};
using pc_bus_watch_fn = void (*)(const PcBusEvent& event);
void pc_watch_bus(pc_bus_watch_fn fn);  // one watcher at a time; null: none; pc_reset clears it

// ---- time and events ----------------------------------------------------------------------
uint64_t pc_now_ns();
void pc_charge_ns(uint64_t ns);  // machine time spent by the CPU (port accesses, device waits)

using pc_timer_fn = void (*)(void* ctx);
int pc_timer_new(pc_timer_fn fn, void* ctx);  // a timer slot; none free: a capacity error
void pc_timer_arm(int id, uint64_t when_ns);  // fires once at machine time when_ns; id a slot in use
void pc_timer_disarm(int id);
// Marks a slot as one a wait for input may sleep through (the timer chip's tick, one every
// period_ns, rounded up to the nanosecond): its firings are made up when the wait ends, each
// one's interrupt handled before the next.
void pc_timer_made_up(int id, uint64_t period_ns);

// ---- the interrupt controller (8259, ports 20h and 21h) -----------------------------------
// Edge-triggered, as on the PC: a rising line latches the request.
void pc_irq_line(int irq, bool level);
void pc_irq_pulse(int irq);

// ---- delivery points ----------------------------------------------------------------------
void pc_idle();                  // the CPU waits: deliver what is due, else sleep until the next event
void pc_idle_for_input();        // the same, sleeping through the ticks (made up on waking)
void pc_idle_ticks(uint32_t n);  // the same, waking by the nth tick from now at the latest
void pc_pump();                  // deliver what is due, never sleep

// ---- the face: what binds the PC to a real or a virtual world -----------------------------
struct PcFace {
  uint64_t (*now_ns)() = nullptr;                  // the face's clock, before CPU charges
  void (*wait_until)(uint64_t face_ns) = nullptr;  // sleep until then, or until an outside input arrived
  void (*look)() = nullptr;                        // take outside inputs now, never sleep; may be null
};
void pc_set_face(const PcFace& face);

// ---- power and process end ----------------------------------------------------------------
// What the bindings hold (a terminal, lines, a print, a file half written) goes back through two
// lists of steps, each registered once (again: the step runs again at the next way out):
// - Stop steps, the orderly stop's: they may do anything (ncurses, stdio, allocation, a thread
//   joined, a file written). They run, the last registered first, at every orderly way out
//   (pc_exit, so the program's exit and a power signal's stop; the sim run's end), and never in
//   a signal handler.
// - Give-back steps, what a fatal signal gives back before the process dies: the host face's
//   crash handler runs these alone, in the handler. Async-signal-safe only, on state prepared in
//   advance: write(2), tcsetattr(3), unlink(2), ioctl(2) on kept descriptors, sig_atomic_t
//   flags; no allocation, no stdio, no ncurses, no locks. They run at every orderly way out too,
//   after all the stop steps (the last registered first): one whose binding has a stop step
//   finds its work done there (the terminal, the lines), one that is the binding's only step
//   does it (a printer file's last bytes, a temporary file unlinked).
using pc_stop_fn = void (*)();
void pc_on_power_off(pc_stop_fn fn);  // the program's orderly stop (a power signal)
void pc_at_stop(pc_stop_fn fn);       // a stop step (may do anything)
void pc_at_give_back(pc_stop_fn fn);  // a give-back step (async-signal-safe only)
void pc_raise_signal(int sig);        // async-signal-safe: noted, acted on at a delivery point
                                      // (SIGINT: Ctrl-Break; any other: the power switch)
[[noreturn]] void pc_exit(int code);  // runs the stop steps, then the give-back steps, then ends
void pc_run_stop_steps();             // the stop steps, then the give-back steps; each once
void pc_run_give_back_steps();        // the give-back steps alone (a fatal signal); each once

// How the process end is carried out: host calls exit(); sim longjmps back to the test.
using pc_exit_fn = void (*)(int code);
void pc_set_exit(pc_exit_fn fn);

// ---- the far heap -------------------------------------------------------------------------
void* pc_alloc(size_t bytes);   // zeroed; nullptr when out of memory
void pc_free(void* block);      // a block of pc_alloc back to the heap (null: nothing)
void pc_heap_fail_at(int nth);  // make the nth request from now fail (0: never)
size_t pc_heap_blocks();        // blocks held now; a boot gives back every one

// ---- boot ---------------------------------------------------------------------------------
// Resets memory, ports, vectors, timers and devices to the state the BIOS leaves at boot, and
// runs every registered program-state reset, so no state leaks from one sim run to the next.
void pc_reset();
using pc_reset_fn = void (*)();
struct PcResetHook {
  explicit PcResetHook(pc_reset_fn fn);
  pc_reset_fn fn;
  PcResetHook* next;
};
// In a module's .cpp: static PcResetHook reset_hook{[] { state = {}; }};

// ---- capacities ---------------------------------------------------------------------------
// "<program>: <table>: <what>" on standard error, then abort (the host's crash path puts the
// terminal and the lines back). For a fixed table that is full, or a slot that is not one.
[[noreturn]] void pc_capacity_error(const char* table, const char* what);
[[noreturn]] void pc_table_full(const char* table, int slots);  // "all <slots> in use"
