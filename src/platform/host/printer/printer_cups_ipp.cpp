// Get-Printer-Attributes, Get-Jobs and Print-Job through libcups, each with bounded waits.
#include "platform/host/printer/printer_cups_ipp.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "paper/paper.h"
#include "platform/host/printer/page_formats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int connect_timeout_ms = 2000;
// libcups waits this long for a byte, then asks on_wait whether to wait once more.
constexpr double wait_step_s = 1.0;
constexpr auto silence_limit = std::chrono::milliseconds(1900);  // two steps, no byte between
constexpr auto exchange_limit = std::chrono::seconds(6);         // however the bytes trickle
constexpr const char* raw_format = "application/vnd.cups-raw";
constexpr const char* png_format = "image/png";
constexpr const char* pwg_format = "image/pwg-raster";

const char* const printer_attributes[] = {
    "printer-state",
    "printer-state-message",
    "printer-state-reasons",
    "printer-is-accepting-jobs",
    "document-format-supported",
    "media-default",
    "pwg-raster-document-resolution-supported",
    "pwg-raster-document-type-supported",
};
const char* const job_attributes[] = {"job-id", "job-name", "job-state"};

// The connection in use, so that the stop can cut it off from the PC's thread.
struct Line {
  std::mutex lock;
  int fd = -1;
  int cancel = 0;  // httpConnect2's flag: set, a connection being made gives up
};
Line line;

// One exchange's connection, closed when it goes out of scope.
struct Connection {
  http_t* http = nullptr;
  std::string resource;  // the HTTP path the requests go to
  std::string printer_uri;
  Clock::time_point opened{};
  Clock::time_point last_wait{};  // the last step that ended without a byte
  ~Connection() {
    if (!http) return;
    {
      const std::lock_guard<std::mutex> hold(line.lock);
      line.fd = -1;
    }
    httpClose(http);
  }
};

// Called each time a step went by without a byte: 0 gives up (the exchange fails with
// ETIMEDOUT). Two steps in a row mean the peer is silent; a peer that trickles a byte now and
// then ends at the exchange's limit; the stop ends it at once.
int on_wait(http_t*, void* ctx) {
  auto* c = static_cast<Connection*>(ctx);
  const Clock::time_point now = Clock::now();
  const bool silent = now - c->last_wait < silence_limit;
  c->last_wait = now;
  const std::lock_guard<std::mutex> hold(line.lock);
  return !silent && now < c->opened + exchange_limit && !line.cancel;
}

// Why the exchange on http failed, in the words of whoever can say: the server's IPP status
// message, the system's errno, or the answer's HTTP status. libcups' own "internal error" comes
// with whatever errno was left over ("Success", or a stale one): its words are not used.
std::string failure(http_t* http) {
  const char* message = cupsLastErrorString();
  const ipp_status_t status = cupsLastError();
  if (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_INTERNAL)
    return message && message[0] && std::strcmp(message, "Success") != 0 ? message : ippErrorString(status);
  // EINVAL is what libcups leaves for an answer it could not read as IPP.
  if (http && httpError(http) != 0 && httpError(http) != EINVAL) return std::strerror(httpError(http));
  if (http && httpGetStatus(http) >= HTTP_STATUS_BAD_REQUEST)
    return std::string("HTTP ") + std::to_string(httpGetStatus(http)) + " " + httpStatus(httpGetStatus(http));
  return "the answer was no IPP reply";
}

int open_connection(const CupsTarget& target, Connection* c, std::string* why) {
  std::string host = target.server;
  int port = target.port;
  http_encryption_t encryption = cupsEncryption();
  if (target.direct) {
    char scheme[32], user[256], name[256], resource[1024];
    httpSeparateURI(HTTP_URI_CODING_ALL, target.form.c_str(), scheme, sizeof scheme, user, sizeof user, name,
                    sizeof name, &port, resource, sizeof resource);
    host = name;
    encryption = std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    c->resource = resource;
    c->printer_uri = target.form;
  }
  {
    const std::lock_guard<std::mutex> hold(line.lock);
    if (line.cancel) {
      *why = "the machine stops";
      return -1;
    }
  }
  errno = 0;
  c->http =
      httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1, connect_timeout_ms, &line.cancel);
  if (!c->http) {
    const int error = errno;
    const std::string what = target.direct ? host : "the CUPS server at " + host;
    const char* message = cupsLastErrorString();
    *why = what + " does not answer (" +
           (message && message[0] && std::strcmp(message, "Success") != 0 ? message
            : error                                                       ? std::strerror(error)
                                                                          : "no connection") +
           ")";
    return -1;
  }
  c->opened = Clock::now();
  c->last_wait = c->opened - silence_limit;  // no step has gone by yet
  httpSetTimeout(c->http, wait_step_s, on_wait, c);
  {
    const std::lock_guard<std::mutex> hold(line.lock);
    line.fd = httpGetFd(c->http);
    if (line.cancel) shutdown(line.fd, SHUT_RDWR);
  }
  if (target.direct) return 0;
  std::string name = target.queue;
  if (name.empty()) {
    const char* fallback = cupsGetDefault2(c->http);
    if (!fallback) {
      *why = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? "the server has no default destination"
                                                           : failure(c->http);
      return -1;
    }
    name = fallback;
  }
  name = name.substr(0, name.find('/'));  // an instance only carries lpoptions
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", name.c_str());
  c->printer_uri = uri;
  c->resource = "/printers/" + name;
  return 0;
}

ipp_t* request(ipp_op_t op, const Connection& c) {
  ipp_t* r = ippNewRequest(op);
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, c.printer_uri.c_str());
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return r;
}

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
  ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  const bool stopped = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
  const bool refusing = accepting && !ippGetBoolean(accepting, 0);
  if (!stopped && !refusing) return "";
  const std::vector<std::string> message = strings_of(response, "printer-state-message");
  std::string why = message.empty() ? "" : message[0];
  if (why.empty()) {
    for (const std::string& reason : strings_of(response, "printer-state-reasons"))
      if (reason != "none") why += (why.empty() ? "" : ", ") + reason;
  }
  const char* what = refusing ? "not accepting jobs" : "stopped";
  return why.empty() ? what : std::string(what) + ": " + why;
}

bool listed(const std::vector<std::string>& values, const char* value) {
  for (const std::string& v : values)
    if (v == value) return true;
  return false;
}

// The print as the document the destination takes best: 1 made, 0 nothing inked (nothing to
// send), -1 with why when none fits.
int render(const std::vector<uint8_t>& print, const CupsOffer& offer, std::vector<uint8_t>* document,
           const char** format, std::string* why) {
  Sheet sheet;
  std::string error;
  if (paper_read(print.data(), print.size(), &sheet, &error) != 0) {
    *why = "the print cannot be drawn: " + error;
    return -1;
  }
  PageImage page;
  if (listed(offer.formats, png_format)) {
    const int dpi = paper_square_dpi(sheet);
    if (!paper_page(sheet, dpi, dpi, &page)) return 0;
    *format = png_format;
    if (page_png(page, document) == 0) return 1;
  } else if (listed(offer.formats, pwg_format)) {
    int dpi = offer.raster_dpi.empty() ? 300 : offer.raster_dpi[0];
    for (int d : offer.raster_dpi)  // the finest up to 600 dpi
      if (d <= 600 && (d > dpi || dpi > 600)) dpi = d;
    PwgSheet pwg;
    if (!offer.media.empty()) pwg.media = offer.media.c_str();
    for (const char* type : {"black_1", "sgray_8", "srgb_8"})  // the fewest bytes first
      if (listed(offer.raster_types, type)) {
        pwg.type = type;
        break;
      }
    if (!paper_page(sheet, dpi, dpi, &page)) return 0;
    *format = pwg_format;
    if (page_pwg_raster(page, pwg, document) == 0) return 1;
  } else {
    *why = "takes neither PNG nor PWG raster";
    return -1;
  }
  *why = std::string("the page could not be made as ") + *format;
  return -1;
}

}  // namespace

bool cups_form_is(const char* form, const char* word) {
  const size_t n = std::strlen(word);
  return std::strncmp(form, word, n) == 0 && (form[n] == '\0' || form[n] == ':');
}

int cups_target(const std::string& form, const std::string& server, int port, CupsTarget* target,
                std::string* why) {
  *target = {};
  target->form = form;
  target->server = server;
  target->port = port;
  target->direct = form.compare(0, 6, "ipp://") == 0 || form.compare(0, 7, "ipps://") == 0;
  if (!target->direct) {
    target->raw = cups_form_is(form.c_str(), "cups-raw");
    const size_t colon = form.find(':');
    target->queue = colon == std::string::npos ? "" : form.substr(colon + 1);
    return 0;
  }
  char scheme[32], user[256], host[256], resource[1024];
  int uri_port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, form.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &uri_port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      host[0] == '\0') {
    *why = "not a printer URI (ipp://HOST[:PORT]/PATH)";
    return -1;
  }
  return 0;
}

int cups_ask(const CupsTarget& target, CupsOffer* offer, std::string* why) {
  Connection c;
  if (open_connection(target, &c, why) != 0) return -1;
  ipp_t* req = request(IPP_OP_GET_PRINTER_ATTRIBUTES, c);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(printer_attributes)), nullptr, printer_attributes);
  ipp_t* response = cupsDoRequest(c.http, req, c.resource.c_str());
  int result = 0;
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    *why = failure(c.http);
    result = -1;
  } else if (const std::string reason = not_ready_reason(response); !reason.empty()) {
    *why = reason;
    result = -1;
  } else {
    *offer = {};
    offer->formats = strings_of(response, "document-format-supported");
    const std::vector<std::string> media = strings_of(response, "media-default");
    offer->media = media.empty() ? "" : media[0];
    offer->raster_types = strings_of(response, "pwg-raster-document-type-supported");
    ipp_attribute_t* res =
        ippFindAttribute(response, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION);
    for (int i = 0; res && i < ippGetCount(res); ++i) {
      int y = 0;
      ipp_res_t units{};
      const int x = ippGetResolution(res, i, &y, &units);
      if (x == y && units == IPP_RES_PER_INCH) offer->raster_dpi.push_back(x);
    }
  }
  ippDelete(response);
  return result;
}

int cups_has_job(const CupsTarget& target, const std::string& job_name, std::string* why) {
  Connection c;
  if (open_connection(target, &c, why) != 0) return -1;
  ipp_t* req = request(IPP_OP_GET_JOBS, c);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddBoolean(req, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(job_attributes)), nullptr, job_attributes);
  ipp_t* response = cupsDoRequest(c.http, req, c.resource.c_str());
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    *why = failure(c.http);
    ippDelete(response);
    return -1;
  }
  // A job of that name that broke off while its document came (aborted) was never taken.
  int found = 0;
  const char* name = nullptr;
  int state = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    if (ippGetGroupTag(a) != IPP_TAG_JOB) {
      name = nullptr;
      state = 0;
      continue;
    }
    const char* attr = ippGetName(a);
    if (attr && std::strcmp(attr, "job-name") == 0) name = ippGetString(a, 0, nullptr);
    if (attr && std::strcmp(attr, "job-state") == 0) state = ippGetInteger(a, 0);
    if (name && state && job_name == name && state != IPP_JSTATE_ABORTED) found = 1;
  }
  ippDelete(response);
  return found;
}

int cups_send(const CupsTarget& target, const CupsOffer& offer, const std::string& job_name,
              const std::vector<uint8_t>& print, int* job_id, std::string* why) {
  std::vector<uint8_t> rendered;
  const char* format = raw_format;
  if (!target.raw) {
    const int r = render(print, offer, &rendered, &format, why);
    if (r < 0) return -1;
    if (r == 0) {  // nothing inked: nothing to send
      *job_id = 0;
      return 0;
    }
  }
  const std::vector<uint8_t>& document = target.raw ? print : rendered;
  Connection c;
  if (open_connection(target, &c, why) != 0) return -1;
  ipp_t* req = request(IPP_OP_PRINT_JOB, c);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  if (!target.raw) {
    // The page image is the print's own size and drawn the way up it prints: a driver's
    // filters neither fit it to the page nor turn a wide image onto its side.
    ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-scaling", nullptr, "none");
    ippAddInteger(req, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested", IPP_ORIENT_PORTRAIT);
  }
  http_status_t status = cupsSendRequest(c.http, req, c.resource.c_str(), CUPS_LENGTH_VARIABLE);
  ippDelete(req);
  if (status == HTTP_STATUS_CONTINUE)
    status = cupsWriteRequestData(c.http, reinterpret_cast<const char*>(document.data()), document.size());
  ipp_t* response = cupsGetResponse(c.http, c.resource.c_str());
  ipp_attribute_t* id = response ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr;
  int result = 0;
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING || !id) {
    result = cupsLastError() == IPP_STATUS_ERROR_BUSY ? cups_busy : -1;  // printing another job
    *why = failure(c.http);
  } else {
    *job_id = ippGetInteger(id, 0);
  }
  ippDelete(response);
  return result;
}

void cups_cut_off(bool on) {
  const std::lock_guard<std::mutex> hold(line.lock);
  line.cancel = on;
  if (on && line.fd >= 0) shutdown(line.fd, SHUT_RDWR);
}
