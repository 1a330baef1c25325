// The host's LPT1: the --lpt1 binding.
//
// "none" (or no option) leaves nothing attached: LPT1 is a printer that is not selected.
// A character device such as /dev/usb/lp0, or a FIFO, is written without blocking: when the
// device cannot take the byte it stays in the port's latch, the printer shows busy, and the
// machine wakes when the device is writable again and hands the byte on. Anything else is a
// file, opened for appending, so several prints follow each other in it. A failed write is an
// I/O error for that byte. cups-raw[:QUEUE], cups[:QUEUE], ipp:// and ipps:// go to a CUPS
// queue or an IPP printer, one job per print (printer_cups.h).
#pragma once

#include "platform/host/machine/options.h"

// What kind of printer an --lpt1 value names, for --show-machine ("a CUPS queue, raw"); null
// for a file, a device or none, which speak for themselves.
const char* host_printer_note(const char* lpt1);

// Opens opts.lpt1 at boot (after host_boot). 0, or -1 after one line (machine_warn) when
// the device or file cannot be used; LPT1 is then left with nothing attached.
int host_printer_boot(const MachineOptions& opts);
