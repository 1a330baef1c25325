// The host face: binds the PC to this machine.
//
// The clock is CLOCK_MONOTONIC from boot. When the PC sleeps, the host waits in poll() on the
// descriptors the bindings watch (terminal, serial lines, printer) until the next timer event;
// a ready descriptor calls its binding, which feeds the PC's devices.
//
// Signals: SIGINT, and the power signals (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU), are noted, wake the wait through a pipe and are acted on at
// the PC's next delivery point: a power signal runs the orderly stop (the PC's stop steps, then
// its give-back steps: pc.h) and ends with 128 + the signal. A power signal does not resume the
// call it interrupts, and first runs the bindings' cut-off steps, so that nothing the outside
// world holds (a terminal that takes no output) keeps the program from that delivery point.
// Should the stop still not be over after host_stop_deadline_s, the give-back steps alone run
// in the handler and the process ends with that status at once. Crash signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) run the give-back steps alone, then die as they would have:
// no stop step ever runs in a handler.
#pragma once

#include <cstdint>

constexpr unsigned host_stop_deadline_s = 2;

void host_boot();  // face, signals, then the PC's reset

using host_fd_fn = void (*)(void* ctx, int fd, short revents);
void host_watch_fd(int fd, short events, host_fd_fn fn, void* ctx);
void host_unwatch_fd(int fd);

// Called each time the CPU is about to sleep, before the wait: where a binding sends what
// piled up (the terminal writes its changed cells once per idle).
using host_idle_fn = void (*)();
void host_on_idle(host_idle_fn fn);

// A binding's cut-off step, run in the handler when a power signal arrives: output that could
// wait forever goes nowhere from then on. Async-signal-safe, as a give-back step (pc.h) is.
using host_signal_fn = void (*)();
void host_on_power_signal(host_signal_fn cut_off);

// Ends the PC's sleep from another thread or a signal handler (async-signal-safe): the CPU
// looks at what changed, as for an outside input.
void host_wake();
