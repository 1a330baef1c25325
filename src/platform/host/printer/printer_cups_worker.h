// The printing worker: one thread beside the PC that does every exchange with CUPS and IPP
// servers, so that a server that is slow, silent or gone never holds the machine.
//
// Principles of operation
// - The PC's side only writes spool files (printer_cups_spool.h) and reads what the worker
//   last learnt; it never waits on a server. The worker sends each spool file to its own
//   destination and removes it once the server has taken the job; a file that another running
//   copy holds locked is that copy's to send.
// - It asks a destination's state only while a print for it waits or it was last not ready,
//   at most once a second; with a good printer and nothing to send it sleeps until woken.
// - A print that cannot go is tried again, each time the destination answers ready, then
//   after 1, 2, 4 ... up to 60 seconds while the server keeps refusing it. Before a print that
//   may have reached the server already is sent again (a try that broke off, a file of an
//   earlier run), the server is asked for a job of its name, so nothing prints twice.
// - What the user should know (a print that did not go and why, a destination that cannot
//   print, a print that reached its server at last) is posted for the PC's thread, which
//   shows it as a host notice; a destination's notice is withdrawn once it prints again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/printer/printer_cups_ipp.h"

struct CupsPost {
  std::string text;
  bool withdraw = false;  // the notice text said earlier is out of date
};

// The destination LPT1 prints to from now on (null: none of the worker's). Starts the worker.
void cups_worker_bind(const CupsTarget* target);
// The spool changed, or is to be looked at anyway (at start). path, when given, names a spool
// file this process is about to write (so that it is known as never tried, however soon the
// worker meets it). Starts the worker.
void cups_worker_wake(const std::string& path);
// The bound destination's last known state: true when it can print, or before its first answer.
bool cups_worker_ready();
// Readable while posts wait (-1 before the worker first ran); take them with cups_worker_posts.
int cups_worker_signal_fd();
std::vector<CupsPost> cups_worker_posts();
// The machine stops: sends what can go within wait_ms, then ends the worker.
void cups_worker_finish(uint64_t wait_ms);
// Waits (real time, at most timeout_ms) until the worker has looked at everything once since
// the call, as far as its once-a-second pace allows. For tests.
bool cups_worker_settle(uint64_t timeout_ms);
