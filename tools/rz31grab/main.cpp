// rz31grab: the calculator's screen as picture files, as text, or live in the terminal.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "grab.h"
#include "platform/host/machine/machine_conf.h"
#include "platform/host/notice.h"
#include "platform/pc.h"
#include "record.h"
#include "serve.h"

namespace {

constexpr const char* default_port = "/dev/ttyS0";

struct Output {
  const GrabOptions* options = nullptr;
  int written = 0;
};

struct Report {
  bool progress = false;
  StatusCode code = 0;
  bool link_down = false;
  std::string status;
};

// A "what: why" of the file and link steps as rz31grab's line on standard error.
void say(const std::string& what_why) {
  std::fprintf(stderr, "rz31grab: %s\n", host_notice_escaped(what_why).c_str());
}

bool to_stdout(const GrabOptions& o) { return !o.output || std::strcmp(o.output, "-") == 0; }

// Each good picture goes to its file, or to standard output.
void on_frame_output(void* ctx, const GrabFrame& frame) {
  auto* out = static_cast<Output*>(ctx);
  const GrabOptions& o = *out->options;
  if (!frame.fresh) return;
  const int number = ++out->written;
  const std::string name = to_stdout(o) ? std::string("-")
                           : o.numbered ? grab_pattern_name(o.output, number)
                                        : std::string(o.output);
  GrabStyle style = o.style;
  const size_t slash = name.rfind('/');
  style.name = name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  GrabBytes bytes;
  if (!o.output && number > 1) bytes.push_back('\n');  // pictures on the terminal, apart
  if (o.format->encode(frame.picture, style, &bytes) != 0) {
    grab_error(name, std::string("the ") + o.format->name + " picture could not be made");
    grab_stop(grab_exit_file);
    return;
  }
  std::string why;
  if (to_stdout(o)) {
    if (const int err = grab_write_all(STDOUT_FILENO, bytes)) {
      // The reader went away (| head): end quietly, with the status a filter killed by
      // SIGPIPE leaves.
      if (err == EPIPE) {
        grab_stop(128 + SIGPIPE);
        return;
      }
      grab_error("standard output", std::strerror(err));
      grab_stop(grab_exit_file);
    }
  } else if (grab_write_file(name.c_str(), bytes, o.no_clobber, &why) != 0) {
    say(why);
    grab_stop(grab_exit_file);
  }
}

void on_frame_report(void* ctx, const GrabFrame& frame) {
  auto* r = static_cast<Report*>(ctx);
  if (r->progress) grab_progress_clear();
  r->code = frame.code;
  r->link_down = frame.link_down;
  r->status = frame.status;
}

}  // namespace

int main(int argc, char** argv) {
  GrabOptions o;
  const int parsed = grab_parse(argc, argv, &o);
  if (parsed == 1) return grab_exit_ok;
  if (parsed != 0) return grab_exit_usage;

  if (o.watch && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
    return grab_usage_error("--watch", "needs a terminal on standard input and output");
  }
  std::string why;
  // The first file is checked before the calculator is asked for anything.
  if (o.record || (o.output && !to_stdout(o))) {
    const std::string first = o.record ? o.record : o.numbered ? grab_pattern_name(o.output, 1) : o.output;
    if (grab_check_file(first.c_str(), o.no_clobber, &why) != 0) {
      say(why);
      return grab_exit_file;
    }
  }
  // The port of the machine file's COM1, as the full-screen program would use it.
  MachineOptions machine{};
  if (!o.port && machine_conf_load(&machine, "rz31grab") != 0) return grab_exit_usage;
  const char* port = o.port ? o.port : machine.com[0] ? machine.com[0] : default_port;
  if (grab_link_boot(port, &why) != 0) {
    say(why);
    return grab_exit_link;
  }

  if (o.serve && serve_grab_start(o.serve, port, o.quiet) != 0) pc_exit(grab_exit_usage);

  Report report;
  report.progress = !o.quiet && !o.watch && !o.serve && !o.record && isatty(STDERR_FILENO);
  if (report.progress) grab_progress_start();
  Output output{&o, 0};
  grab_listen(on_frame_report, &report, grab_wants_none);
  if (!o.watch && !o.serve && !o.record) grab_listen(on_frame_output, &output);
  if (o.record) {
    if (const int refused = record_grab_start(o, port)) pc_exit(refused);
  }
  if (o.watch && grab_watch_start() != 0) {
    grab_error("--watch", "the terminal cannot be taken over");
    pc_exit(grab_exit_usage);
  }

  GrabLoop loop;
  loop.port = port;
  loop.count = o.count;
  loop.interval_s = o.interval_s;
  loop.keep_going = o.watch || o.serve || o.record;  // a recording ends on a line gone, by itself
  int status = grab_run(loop);
  if (o.record) status = record_grab_finish(status);
  if (o.watch) grab_watch_end();
  serve_stop();
  if (status == grab_exit_link) {
    const std::string text = report.link_down ? std::string() : grab_status_text(report.code) + ": ";
    grab_error(port, text + report.status);
  }
  pc_exit(status);
}
