// The host face: binds the PC to this machine.
//
// The clock is CLOCK_MONOTONIC from boot. When the PC sleeps, the host waits in poll() on the
// descriptors the bindings watch (terminal, serial lines, printer) until the next timer event;
// a ready descriptor calls its binding, which feeds the PC's devices. Signals only note
// themselves (and wake the wait through a pipe); the PC acts on them at its next delivery
// point. Crash signals run the bindings' restore steps and then die as they would have.
#pragma once

#include <cstdint>

void host_boot();  // face, signals, then the PC's reset

using host_fd_fn = void (*)(void* ctx, int fd, short revents);
void host_watch_fd(int fd, short events, host_fd_fn fn, void* ctx);
void host_unwatch_fd(int fd);

// Called each time the CPU is about to sleep, before the wait: where a binding sends what
// piled up (the terminal writes its changed cells once per idle).
using host_idle_fn = void (*)();
void host_on_idle(host_idle_fn fn);
