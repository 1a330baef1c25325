// The CUPS and IPP destinations of LPT1 on the PC's side: each print spooled and handed to the
// printing worker, the status as the worker last learnt it, its notices, the report at the end.
#include "platform/host/printer/printer_cups.h"

#include <cups/cups.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/machine/options.h"
#include "platform/host/notice.h"
#include "platform/host/printer/print_jobs.h"
#include "platform/host/printer/printer_cups_ipp.h"
#include "platform/host/printer/printer_cups_spool.h"
#include "platform/host/printer/printer_cups_worker.h"
#include "platform/pc.h"

namespace {

constexpr uint64_t stop_wait_ms = 800;  // at the stop, what can still go in this time goes

struct CupsBinding {
  CupsTarget target;
  std::string label;  // "LPT1 " + form, in notices
  int watched_fd = -1;
};

CupsBinding cups_binding;

void show_posts() {
  for (const CupsPost& p : cups_worker_posts()) {
    if (p.withdraw)
      host_notice_withdraw(p.text.c_str());
    else
      host_notice(p.text.c_str());
  }
}

void on_posts_ready(void*, int, short) { show_posts(); }

void watch_posts() {
  const int fd = cups_worker_signal_fd();
  if (fd < 0 || fd == cups_binding.watched_fd) return;
  cups_binding.watched_fd = fd;
  host_watch_fd(fd, POLLIN, on_posts_ready, nullptr);
}

bool dest_ready(void*) {
  show_posts();
  return cups_worker_ready();
}

void dest_take(void*, std::vector<uint8_t>&& bytes) {
  SpooledPrint print{.path = "",
                     .destination = cups_binding.target.form,
                     .server = cups_binding.target.server,
                     .port = cups_binding.target.port,
                     .job_name = spool_job_name(),
                     .bytes = std::move(bytes)};
  std::string why;
  cups_worker_wake(spool_path(print.job_name));
  if (spool_write(&print, &why) != 0) {
    host_notice((cups_binding.label + ": print " + print.job_name +
                 " is lost: it cannot be kept for its server (" + why + ")")
                    .c_str());
    return;
  }
  cups_worker_wake("");
  watch_posts();
  show_posts();
}

// The machine stops: the open print is spooled, what can go goes, and each print still in
// the spool is named with its file.
void stop_step() {
  print_jobs_end();
  cups_worker_finish(stop_wait_ms);
  show_posts();
  for (const std::string& path : spool_list()) {
    const int fd = spool_lock(path);
    if (fd < 0) continue;  // another running copy sends it
    SpooledPrint print;
    const bool whole = spool_load(fd, path, &print);
    close(fd);
    if (whole)
      host_notice(("LPT1 " + print.destination + ": print " + print.job_name +
                   " is not sent yet; it waits in " + path +
                   " for the next start (delete the file to drop it)")
                      .c_str());
  }
}

}  // namespace

bool host_printer_cups_form(const char* form) {
  return cups_form_is(form, "cups-raw") || cups_form_is(form, "cups") ||
         std::strncmp(form, "ipp://", 6) == 0 || std::strncmp(form, "ipps://", 7) == 0;
}

const char* host_printer_cups_note(const char* form) {
  if (std::strcmp(form, "cups-raw") == 0) return "the default CUPS destination, each print raw";
  if (std::strcmp(form, "cups") == 0) return "the default CUPS destination, each print drawn as a page";
  if (cups_form_is(form, "cups-raw")) return "a CUPS queue, each print raw";
  if (cups_form_is(form, "cups")) return "a CUPS queue, each print drawn as a page";
  return "an IPP printer, each print drawn as a page";
}

int host_printer_cups_bind(const char* form) {
  const bool direct = std::strncmp(form, "ipp", 3) == 0;
  CupsTarget target;
  std::string why;
  // The server a queue is on is settled now, from libcups' settings (CUPS_SERVER,
  // client.conf), so that a print kept for later goes to the same one.
  if (cups_target(form, direct ? "" : cupsServer(), direct ? 0 : ippPort(), &target, &why) != 0) {
    machine_warn((std::string("--lpt1 ") + form + ": " + why).c_str());
    return -1;
  }
  cups_binding.target = target;
  cups_binding.label = std::string("LPT1 ") + form;
  pc_at_stop(stop_step);  // before print_jobs_bind's step, so that it runs after it
  cups_worker_bind(&cups_binding.target);
  watch_posts();
  print_jobs_bind({.ready = dest_ready, .take = dest_take});
  return 0;
}

void host_printer_cups_unbind() {
  cups_worker_bind(nullptr);
  if (spool_list().empty()) return;
  pc_at_stop(stop_step);
  cups_worker_wake("");
  watch_posts();
}

bool host_printer_cups_settle(uint64_t timeout_ms) {
  const bool settled = cups_worker_settle(timeout_ms);
  show_posts();
  return settled;
}
