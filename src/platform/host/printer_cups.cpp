// The CUPS and IPP destinations of LPT1: status, Create-Job, Send-Document, through libcups.
#include "platform/host/printer_cups.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "paper/paper.h"
#include "platform/host/notice.h"
#include "platform/host/options.h"
#include "platform/host/page_formats.h"
#include "platform/host/print_jobs.h"

namespace {

// Carries LPT1 prints to a CUPS queue or straight to an IPP printer, as the callbacks that
// host_printer_cups_bind hands to the print job code. The callbacks share one global destination
// record. A print runs through begin, some writes, then finish or abandon. A raw print holds one
// connection open from begin to finish and streams its bytes as they come. A drawn print creates
// its job at begin, drops the connection, gathers bytes in memory, and at finish is rendered and
// sent over a new connection. The status check learns which formats the destination takes, and
// rendering relies on that answer.
constexpr int connect_timeout_ms = 5000;
constexpr const char* job_name = "dorvas";
// With this format CUPS passes the bytes to the printer without filtering them.
constexpr const char* raw_format = "application/vnd.cups-raw";
constexpr const char* png_format = "image/png";
constexpr const char* pwg_format = "image/pwg-raster";

// The answer is limited to these names, so an attribute read in dest_check or not_ready_reason
// must be listed here too; one left out would look like one the printer does not have.
const char* const printer_attributes[] = {
    "printer-state", "printer-state-message", "printer-state-reasons", "printer-is-accepting-jobs",
    "document-format-supported", "media-default", "pwg-raster-document-resolution-supported",
    "pwg-raster-document-type-supported",
};

// What the destination offers for a rendered page, as its last status answer gave it.
struct Offer {
  std::vector<std::string> formats;
  std::string media;
  std::vector<std::string> raster_types;
  // A printer offering 600x600 and 600x300 dpi leaves only 600 here.
  std::vector<int> raster_dpi;  // square resolutions only
};

struct CupsDest {
  std::string form;         // as --lpt1 gave it
  std::string label;        // "LPT1 " + form, in notices
  bool raw = false;         // cups-raw: the bytes unchanged
  bool direct = false;      // ipp:// or ipps://: the printer itself, no queue
  std::string queue;        // a CUPS queue; empty: the default destination
  http_t* http = nullptr;   // the open connection
  std::string printer_uri;  // of the destination, for the requests
  std::string resource;     // the HTTP path the requests go to
  int job_id = 0;           // the open job, 0: none
  std::vector<uint8_t> print;  // rendered: the print gathered so far
  Offer offer;
};

// The callbacks ignore their context pointer and work on this record, so there is one destination,
// and at most one open job, at a time.
CupsDest cups_dest;

// IPP's success codes run from 0 to "conflicting" at 2, so a job accepted with some attributes
// ignored or replaced still counts as taken. The value is that of the last libcups request, so it
// has to be read before another one is made.
bool failed_ipp() { return cupsLastError() > IPP_STATUS_OK_CONFLICTING; }

void disconnect() {
  if (cups_dest.http) httpClose(cups_dest.http);
  cups_dest.http = nullptr;
}

// Opens a connection to the destination and works out its printer URI and resource.
int connect(std::string* why) {
  // Any connection still open is closed first, which would cut off a raw document being streamed
  // over it.
  disconnect();
  if (cups_dest.direct) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // Results above OK are only warnings, such as a URI with no path, and are let through; errors
    // are negative.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, cups_dest.form.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
      *why = "not a printer URI";
      return -1;
    }
    // An ipps URI insists on encryption from the start; plain ipp goes encrypted only if the
    // server asks for it.
    const http_encryption_t encryption =
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    cups_dest.http = httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, connect_timeout_ms, nullptr);
    if (!cups_dest.http) {
      *why = std::string(host) + " does not answer (" + cupsLastErrorString() + ")";
      return -1;
    }
    cups_dest.printer_uri = cups_dest.form;
    cups_dest.resource = resource;
    return 0;
  }
  cups_dest.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                connect_timeout_ms, nullptr);
  if (!cups_dest.http) {
    *why = std::string("the CUPS server at ") + cupsServer() + " does not answer (" + cupsLastErrorString() + ")";
    return -1;
  }
  // An empty queue is looked up again at each connect, so a changed default destination is
  // followed without a new bind.
  std::string name = cups_dest.queue;
  if (name.empty()) {
    const char* fallback = cupsGetDefault2(cups_dest.http);
    if (!fallback) {
      *why = cupsLastErrorString();
      disconnect();
      return -1;
    }
    name = fallback;
  }
  // For cups:lab/draft the queue is "lab/draft" and the name becomes "lab". Without a slash, find
  // gives npos and the whole name stays.
  name = name.substr(0, name.find('/'));  // an instance only carries lpoptions
  char uri[1024];
  // The URI says localhost whichever server cupsServer() named: the request travels over the
  // connection already open, and the URI only picks the queue there.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  cups_dest.printer_uri = uri;
  cups_dest.resource = "/printers/" + name;
  return 0;
}

// Needs a connect beforehand, since that fills in printer_uri. The order matters: ippNewRequest
// puts the charset and language first, and IPP wants the target printer right after them. With a
// job open, printer-uri and job-id together name the job that Send-Document and Cancel-Job act on.
ipp_t* request(ipp_op_t op) {
  ipp_t* r = ippNewRequest(op);
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, cups_dest.printer_uri.c_str());
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (cups_dest.job_id > 0 && op != IPP_OP_CREATE_JOB)
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", cups_dest.job_id);
  return r;
}

// Copies the values, so they outlive the response. The zero tag matches an attribute of any type,
// which lets one function read keywords, MIME types and text; a missing attribute gives an empty
// list.
std::vector<std::string> strings_of(ipp_t* response, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
  for (int i = 0; a && i < ippGetCount(a); ++i)
    if (const char* s = ippGetString(a, i, nullptr)) values.emplace_back(s);
  return values;
}

// Why the destination cannot take a job now, from its Get-Printer-Attributes answer; empty
// when it can.
std::string not_ready_reason(ipp_t* response) {
  // An attribute the printer did not send counts as no obstacle, and a printer busy with a job is
  // not stopped, so both pass as ready.
  ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  const bool stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  const bool refusing = accepting && !ippGetBoolean(accepting, 0);
  if (!stopped && !refusing) return "";
  const std::vector<std::string> message = strings_of(response, "printer-state-message");
  std::string why = message.empty() ? "" : message[0];
  // The keywords stand in only when there is no message. Reasons "media-empty" and "door-open" on
  // a stopped printer give "stopped: media-empty, door-open".
  if (why.empty()) {
    for (const std::string& reason : strings_of(response, "printer-state-reasons"))
      if (reason != "none") why += (why.empty() ? "" : ", ") + reason;
  }
  const char* what = refusing ? "not accepting jobs" : "stopped";
  return why.empty() ? what : std::string(what) + ": " + why;
}

// Uses a connection of its own and closes it again, so it must not run while a raw print is being
// streamed. The stored offer is replaced only when the printer is ready; after a failure the
// earlier one stays.
int dest_check(void*, std::string* why) {
  if (connect(why) != 0) return -1;
  ipp_t* req = request(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(printer_attributes)), nullptr, printer_attributes);
  // cupsDoRequest frees the request itself, so only the response is left to delete, and ippDelete
  // accepts a null one.
  ipp_t* response = cupsDoRequest(cups_dest.http, req, cups_dest.resource.c_str());
  int result = 0;
  if (!response || failed_ipp()) {
    *why = cupsLastErrorString();
    result = -1;
  } else if (const std::string reason = not_ready_reason(response); !reason.empty()) {
    *why = reason;
    result = -1;
  } else {
    Offer offer;
    offer.formats = strings_of(response, "document-format-supported");
    const std::vector<std::string> media = strings_of(response, "media-default");
    offer.media = media.empty() ? "" : media[0];
    offer.raster_types = strings_of(response, "pwg-raster-document-type-supported");
    ipp_attribute_t* res = ippFindAttribute(response, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION);
    for (int i = 0; res && i < ippGetCount(res); ++i) {
      int y = 0;
      ipp_res_t units{};
      const int x = ippGetResolution(res, i, &y, &units);
      if (x == y && units == IPP_RES_PER_INCH) offer.raster_dpi.push_back(x);
    }
    cups_dest.offer = offer;
  }
  ippDelete(response);
  disconnect();
  return result;
}

// Makes its own connection, so it works after a broken exchange. It is one attempt: the outcome is
// ignored and the id cleared either way. The local why keeps the caller's reason for the failure
// from being overwritten.
void cancel_job() {
  if (cups_dest.job_id <= 0) return;
  std::string why;
  if (connect(&why) == 0) ippDelete(cupsDoRequest(cups_dest.http, request(IPP_OP_CANCEL_JOB), cups_dest.resource.c_str()));
  disconnect();
  cups_dest.job_id = 0;
}

// Opens the one Send-Document of the job; its data follows with cupsWriteRequestData.
int start_document(const char* format, std::string* why) {
  ipp_t* req = request(IPP_OP_SEND_DOCUMENT);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  // The job gets exactly one document, and this flag tells the server to close the job after it.
  ippAddBoolean(req, IPP_TAG_OPERATION, "last-document", 1);
  // The variable length sends the data in chunks, as a raw print's size is not known yet. Unlike
  // cupsDoRequest, this call leaves the request to its caller, hence the delete below.
  const http_status_t status = cupsSendRequest(cups_dest.http, req, cups_dest.resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(req);
  if (status != HTTP_STATUS_CONTINUE) {
    *why = cupsLastErrorString();
    return -1;
  }
  return 0;
}

// Closes the Send-Document and reads the server's answer.
int end_document(std::string* why) {
  ipp_t* response = cupsGetResponse(cups_dest.http, cups_dest.resource.c_str());
  const bool failed = !response || failed_ipp();
  if (failed) *why = cupsLastErrorString();
  ippDelete(response);
  return failed ? -1 : 0;
}

int dest_begin(void*, std::string* why) {
  cups_dest.print.clear();
  // Cleared before anything can fail, so a begin that gets no job leaves nothing for cancel_job to
  // act on.
  cups_dest.job_id = 0;
  if (connect(why) != 0) return -1;
  ipp_t* req = request(IPP_OP_CREATE_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name);
  if (!cups_dest.raw)  // the page image is the print's own size: no fitting to the page
    ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
  ipp_t* response = cupsDoRequest(cups_dest.http, req, cups_dest.resource.c_str());
  ipp_attribute_t* id = response ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr;
  if (!response || failed_ipp() || !id) {
    // The status and its text are taken before the clean-up. Busy has its own return value, so the
    // caller can tell a printer that is occupied from one that failed.
    const bool busy = cupsLastError() == IPP_STATUS_ERROR_BUSY;  // printing another job
    *why = cupsLastErrorString();
    ippDelete(response);
    disconnect();
    return busy ? print_busy : -1;
  }
  cups_dest.job_id = ippGetInteger(id, 0);
  ippDelete(response);
  if (!cups_dest.raw) {
    // From here until dest_finish the job exists on the server without a document, held only by
    // its id.
    disconnect();  // the page goes out when the print is complete
    return 0;
  }
  if (start_document(raw_format, why) != 0) {
    disconnect();
    cancel_job();
    return -1;
  }
  return 0;
}

int dest_write(void*, const uint8_t* data, size_t size, std::string* why) {
  if (!cups_dest.raw) {
    // Nothing is sent yet, so a drawn print cannot fail here; server and rendering errors show up
    // in dest_finish.
    cups_dest.print.insert(cups_dest.print.end(), data, data + size);
    return 0;
  }
  if (cupsWriteRequestData(cups_dest.http, reinterpret_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE)
    return 0;
  // The server may answer before the whole document is sent, and that answer holds the real
  // reason. If it gives none, the last libcups error is used.
  end_document(why);  // the server's answer says why it stopped taking the document
  if (why->empty()) *why = cupsLastErrorString();
  return -1;
}

bool listed(const std::vector<std::string>& values, const char* value) {
  for (const std::string& v : values)
    if (v == value) return true;
  return false;
}

bool offered(const char* format) { return listed(cups_dest.offer.formats, format); }

// The print as the document the destination takes best; false with why when none fits.
bool render(std::vector<uint8_t>* document, const char** format, std::string* why) {
  Sheet sheet;
  std::string error;
  if (paper_read(cups_dest.print.data(), cups_dest.print.size(), &sheet, &error) != 0) {
    *why = "the print cannot be drawn: " + error;
    return false;
  }
  PageImage page;
  // The formats come from the last successful dest_check. Until one has succeeded since the bind,
  // the list is empty and every drawn print ends in the last branch.
  if (offered(png_format)) {
    const int dpi = paper_square_dpi(sheet);
    // Leaves the document empty and format null, which dest_finish reads as a blank print.
    if (!paper_page(sheet, dpi, dpi, &page)) return true;  // nothing inked: nothing to send
    *format = png_format;
    if (page_png(page, document) == 0) return true;
  } else if (offered(pwg_format)) {
    const Offer& offer = cups_dest.offer;
    // With 1200, 300 and 600 offered, this starts at 1200, drops to 300 because 1200 is over the
    // limit, then rises to 600. If 1200 is the only one, it stays; with none listed, 300 is used.
    int dpi = offer.raster_dpi.empty() ? 300 : offer.raster_dpi[0];
    for (int d : offer.raster_dpi)  // the finest up to 600 dpi
      if (d <= 600 && (d > dpi || dpi > 600)) dpi = d;
    PwgSheet pwg;
    if (!offer.media.empty()) pwg.media = offer.media.c_str();
    // One, 8 and 24 bits a pixel, in that order. If none is listed, pwg keeps the type it was
    // constructed with.
    for (const char* type : {"black_1", "sgray_8", "srgb_8"})  // the fewest bytes first
      if (listed(offer.raster_types, type)) {
        pwg.type = type;
        break;
      }
    if (!paper_page(sheet, dpi, dpi, &page)) return true;
    *format = pwg_format;
    if (page_pwg_raster(page, pwg, document) == 0) return true;
  } else {
    *why = "takes neither PNG nor PWG raster";
    return false;
  }
  *why = std::string("the page could not be made as ") + *format;
  return false;
}

int dest_finish(void*, std::string* why) {
  if (cups_dest.raw) {
    const int r = end_document(why);
    disconnect();
    // The document is handed over, so a later dest_abandon must find no id and send no Cancel-Job.
    cups_dest.job_id = 0;
    return r;
  }
  std::vector<uint8_t> document;
  const char* format = nullptr;
  if (!render(&document, &format, why)) {
    cancel_job();
    return -1;
  }
  // A blank print is a success, but its job was created at begin and would stay on the server
  // waiting for a document, so it is cancelled.
  if (document.empty()) {
    cancel_job();
    return 0;
  }
  int r = connect(why);
  if (r == 0) r = start_document(format, why);
  if (r == 0 && cupsWriteRequestData(cups_dest.http, reinterpret_cast<const char*>(document.data()),
                                     document.size()) != HTTP_STATUS_CONTINUE) {
    // Called only to fetch the server's reason; the print has failed whatever it returns.
    end_document(why);
    r = -1;
  }
  if (r == 0) r = end_document(why);
  disconnect();
  cups_dest.job_id = 0;
  cups_dest.print.clear();
  return r;
}

void dest_abandon(void*) {
  // Closing the connection in mid-document ends the stream; the cancel then goes over a fresh one.
  disconnect();  // a Send-Document cut short
  cancel_job();
  cups_dest.print.clear();
}

bool form_is(const char* form, const char* word) {
  const size_t n = std::strlen(word);
  // The word must end at the colon or at the end of the form, so "cups" matches "cups:lab" but not
  // "cups-raw".
  return std::strncmp(form, word, n) == 0 && (form[n] == '\0' || form[n] == ':');
}

}  // namespace

bool host_printer_cups_form(const char* form) {
  return form_is(form, "cups-raw") || form_is(form, "cups") || std::strncmp(form, "ipp://", 6) == 0 ||
         std::strncmp(form, "ipps://", 7) == 0;
}

const char* host_printer_cups_note(const char* form) {
  // The bare words are compared first, because form_is accepts them as well and would call them a
  // named queue.
  if (std::strcmp(form, "cups-raw") == 0) return "the default CUPS destination, each print raw";
  if (std::strcmp(form, "cups") == 0) return "the default CUPS destination, each print drawn as a page";
  if (form_is(form, "cups-raw")) return "a CUPS queue, each print raw";
  if (form_is(form, "cups")) return "a CUPS queue, each print drawn as a page";
  return "an IPP printer, each print drawn as a page";
}

// Expects a form that host_printer_cups_form accepted. On -1 no callbacks are bound, though the
// record already holds the new form.
int host_printer_cups_bind(const char* form) {
  // Has to come before the reset, which would lose the old connection and the id of a job still
  // open.
  dest_abandon(nullptr);
  cups_dest = {};
  cups_dest.form = form;
  cups_dest.label = std::string("LPT1 ") + form;
  // Among the accepted forms only the two URI kinds begin with these letters.
  cups_dest.direct = std::strncmp(form, "ipp", 3) == 0;
  if (!cups_dest.direct) {
    cups_dest.raw = form_is(form, "cups-raw");
    const char* colon = std::strchr(form, ':');
    cups_dest.queue = colon ? colon + 1 : "";
  } else {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // The parts are thrown away: this only turns down a bad URI at bind time, and connect splits
    // the form again.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, form, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        host[0] == '\0') {
      const std::string line = std::string("--lpt1 ") + form + ": not a printer URI (ipp://HOST[:PORT]/PATH)";
      machine_warn(line.c_str());
      return -1;
    }
  }
  const PrintDest dest{.check = dest_check,
                       .begin = dest_begin,
                       .write = dest_write,
                       .finish = dest_finish,
                       .abandon = dest_abandon};
  print_jobs_bind(dest, cups_dest.label.c_str(), host_notice);
  return 0;
}
