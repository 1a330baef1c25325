// LPT1 on a CUPS queue or an IPP printer, through libcups: the destinations of the --lpt1
// forms cups-raw[:QUEUE], cups[:QUEUE], ipp://HOST[:PORT]/PATH and ipps://.
//
// Principles of operation
// - Each print is one job (print_jobs.h gives the boundaries): Create-Job at its first byte,
//   so a refusal comes while the program still prints, then one Send-Document.
// - Raw: the print's bytes stream to the queue unchanged as they come, for a printer that
//   speaks the program's printer language.
// - Rendered: the print is gathered, drawn as the printer it was meant for would draw it
//   (the paper reader), cut to its ink and sent as one page image at its true size, in the
//   first of PNG and PWG raster that the destination lists as supported.
// - The destination's status is asked with Get-Printer-Attributes: a queue or printer that is
//   missing, stopped or not accepting jobs, or a server out of reach, cannot print, and the
//   reason given is the server's own message.
// - A queue is found on the CUPS server libcups is set up for (CUPS_SERVER, client.conf, the
//   local socket); with no name, on its default destination.
#pragma once

// True when form names one of these destinations (whatever follows is checked at bind).
bool host_printer_cups_form(const char* form);
// What the form prints to, in a few words ("a CUPS queue, raw").
const char* host_printer_cups_note(const char* form);
// LPT1 prints to form from now on. 0, or -1 after one line (machine_warn) for a form that
// cannot be read (no dorvas job is attempted then).
int host_printer_cups_bind(const char* form);
