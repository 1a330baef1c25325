// The IPP exchanges with a CUPS server or an IPP printer, each bounded in time: they run on
// the printing worker (printer_cups_worker.h), never on the PC.
//
// Principles of operation
// - Every exchange opens its own connection and closes it after: a server that went away and
//   came back is simply asked again. A connection takes at most 2 s to open, every read and
//   write gives up after 2 s without a byte, and a whole exchange after 6 s, so a silent or
//   trickling peer costs seconds.
// - Reasons are the server's own message, or the system's words for what the connection met
//   (errno), or ours when the answer was no IPP reply at all; never a bare "Success".
// - A print goes out as one Print-Job: the job exists once the server has the whole document,
//   and the job id in its answer says it has. Raw, the bytes are the document unchanged;
//   rendered, the print is drawn as its printer would draw it, cut to its ink, and sent as a
//   page image at its true size in the first of PNG and PWG raster the destination lists,
//   upright (orientation-requested portrait, print-scaling none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A destination as an --lpt1 form and its spool file name it.
struct CupsTarget {
  std::string form;     // cups-raw[:QUEUE], cups[:QUEUE], ipp://..., ipps://...
  bool raw = false;     // cups-raw: the bytes unchanged
  bool direct = false;  // ipp:// or ipps://: the printer itself, no queue
  std::string queue;    // a CUPS queue; empty: the server's default destination
  std::string server;   // the CUPS server (host name or socket path) and its port
  int port = 0;
};

// What the destination offers for a rendered page, as its status answer gave it.
struct CupsOffer {
  std::vector<std::string> formats;
  std::string media;
  std::vector<std::string> raster_types;
  std::vector<int> raster_dpi;  // square resolutions only
};

constexpr int cups_busy = 1;  // cups_send's answer: busy with another job, ask again soon

// True when form is word alone or word:QUEUE ("cups-raw", "cups-raw:laser").
bool cups_form_is(const char* form, const char* word);
// Fills target from form: 0, or -1 with why for a printer URI that cannot be read.
int cups_target(const std::string& form, const std::string& server, int port, CupsTarget* target,
                std::string* why);
// Get-Printer-Attributes: 0 when it can take a job now (offer filled), else -1 with why.
int cups_ask(const CupsTarget& target, CupsOffer* offer, std::string* why);
// Whether the destination already has a job named job_name that it took whole: 1 yes, 0 no,
// -1 it cannot tell (why).
int cups_has_job(const CupsTarget& target, const std::string& job_name, std::string* why);
// Print-Job: 0 taken (*job_id set), cups_busy, or -1 with why.
int cups_send(const CupsTarget& target, const CupsOffer& offer, const std::string& job_name,
              const std::vector<uint8_t>& print, int* job_id, std::string* why);
// From another thread: on, the exchange in progress ends now and any later one at once (the
// stop); off again for a new worker.
void cups_cut_off(bool on);
