// LPT1 on a CUPS queue or an IPP printer, through libcups: the destinations of the --lpt1
// forms cups-raw[:QUEUE], cups[:QUEUE], ipp://HOST[:PORT]/PATH and ipps://.
//
// Principles of operation
// - Each print is one job (print_jobs.h gives the boundaries). At its end it is written to a
//   spool file of its own (printer_cups_spool.h) and the printing worker
//   (printer_cups_worker.h) sends it to the destination it was made for, on its own thread;
//   the file goes once the server has taken the whole job. A print the server did not take
//   waits there, is named in a notice, and goes when the server answers, at the latest at the
//   next start, which sends whatever the spool holds.
// - Raw: the print's bytes go to the queue unchanged, for a printer that speaks the program's
//   printer language. Rendered: the print is drawn as the printer it was meant for would draw
//   it and sent as one upright page image at its true size (printer_cups_ipp.h).
// - The status the BIOS reads is the destination's state as the worker last learnt it: a
//   queue or printer that is missing, stopped or not accepting jobs, or a server out of reach,
//   cannot print, and the reason given is the server's own message.
// - At the machine's stop, what can go within a second goes; each print still waiting is named
//   with its spool file after the program ends.
// - A queue is found on the CUPS server libcups is set up for (CUPS_SERVER, client.conf, the
//   local socket); with no name, on its default destination.
#pragma once

#include <cstdint>

// True when form names one of these destinations (whatever follows is checked at bind).
bool host_printer_cups_form(const char* form);
// What the form prints to, in a few words ("a CUPS queue, raw").
const char* host_printer_cups_note(const char* form);
// LPT1 prints to form from now on. 0, or -1 after one line (machine_warn) for a form that
// cannot be read (no dorvas job is attempted then).
int host_printer_cups_bind(const char* form);
// LPT1 is something else from now on; prints waiting in the spool are still sent.
void host_printer_cups_unbind();
// Waits (real time, at most timeout_ms) until the worker has looked at the destination and
// the spool since the call, then shows its notices; false at the deadline. For tests, whose
// machine time runs apart from the worker's.
bool host_printer_cups_settle(uint64_t timeout_ms = 15000);
