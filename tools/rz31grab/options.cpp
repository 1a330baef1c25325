// The command line: getopt_long, every value checked before anything is captured.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "grab.h"
#include "record.h"

namespace {

// Turns argv into a GrabOptions in two passes. grab_parse reads one option at a time and refuses a
// value that is bad by itself; check_together then judges the options against each other, whatever
// their order, and hands a recording to check_record. The second pass also fills in what was left
// open: the format, and a count of 0 for recordings and live views. A refusal's status is passed
// straight up, and 0 means the options can be used.
constexpr const char* usage_text =
    "usage: rz31grab [options]\n"
    "Copies the screen of an RZ-31 calculator on a serial line: as picture files, as text on\n"
    "the terminal, or live in the terminal (--watch).\n"
    "\n"
    "  -p, --port DEVICE|calc|calc:PICTURE  the line (default: COM1 of the machine file,\n"
    "                                       else /dev/ttyS0), or rfc2217://HOST:PORT or\n"
    "                                       tcp://HOST:PORT for a line served over the\n"
    "                                       network; cable jumpers may follow, as\n"
    "                                       dorvas --com1 takes them (,dsr=on)\n"
    "  -o, --output FILE|-      write the picture to FILE, or to standard output (-);\n"
    "                           without it the picture is drawn on the terminal as text\n"
    "  -f, --format FORMAT      png, pbm, svg, tif, eps or txt; gif or webp with --record\n"
    "                           (default: FILE's extension)\n"
    "  -s, --scale N            png: pixels a calculator pixel, 1 to 100 (default 4)\n"
    "      --frame              png, pbm, svg, txt: the white border and black frame of a print\n"
    "  -n, --count N            take N pictures, 0 until stopped (default 1); a %d field in\n"
    "                           FILE (shot-%03d.png) numbers them from 1\n"
    "  -i, --interval SECONDS   wait between pictures (default 0: back to back)\n"
    "  -w, --watch              show the screen live in the terminal (q quits, s saves a PNG,\n"
    "                           space pauses)\n"
    "      --serve [ADDRESS:]PORT  show the screen live on a web page at http://ADDRESS:PORT/\n"
    "                           (ADDRESS 127.0.0.1 unless given); with --watch, both\n"
    "      --record FILE        record the screen as an animation (GIF or WebP), each change\n"
    "                           a frame, until --count, --duration, q, Ctrl-C or SIGTERM;\n"
    "                           with --watch or --serve, the same pictures\n"
    "      --duration SECONDS   --record: end after that long\n"
    "      --speed F            --record: play F times faster (0.01 to 100, default 1)\n"
    "      --once               --record: play once (default: loop)\n"
    "  -q, --quiet              no progress bar\n"
    "      --no-clobber         never replace an existing file\n"
    "  -h, --help               this text\n"
    "  -V, --version            the version\n"
    "\n"
    "Exit status: 0 every capture good, 1 link failure, 2 usage error, 3 file error.\n";

// Letters missing from the short option string in grab_parse, such as F or S, serve only as case
// labels: --frame works, -F is an unknown option. The null row ends the table for getopt_long.
constexpr option long_options[] = {
    {"port", required_argument, nullptr, 'p'},     {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},   {"scale", required_argument, nullptr, 's'},
    {"frame", no_argument, nullptr, 'F'},          {"count", required_argument, nullptr, 'n'},
    {"interval", required_argument, nullptr, 'i'}, {"watch", no_argument, nullptr, 'w'},
    {"quiet", no_argument, nullptr, 'q'},          {"no-clobber", no_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
    {"serve", required_argument, nullptr, 'S'},    {"record", required_argument, nullptr, 'R'},
    {"duration", required_argument, nullptr, 'D'}, {"speed", required_argument, nullptr, 'X'},
    {"once", no_argument, nullptr, 'O'},           {nullptr, 0, nullptr, 0},
};

// Built from the table, so the messages keep up when a format is added to grab_formats.
std::string format_names() {
  std::string names;
  for (const GrabFormat& f : grab_formats) names += std::string(names.empty() ? "" : ", ") + f.name;
  return names;
}

// What was given on the command line, for the checks between options.
struct Given {
  // The stored values cannot tell a default from the same value typed out: --watch --count 1 must
  // stop after one picture, while --watch alone runs on.
  bool scale = false, count = false, duration = false, speed = false;
};

// Runs before any still format is filled in, so a format set here can only have come from -f.
int check_record(GrabOptions* o, const Given& given) {
  if (o->output) return grab_usage_error("--record", "writes its own file; -o cannot go with it");
  if (o->record[0] == '\0') return grab_usage_error("--record", "the file name is empty");
  if (o->format)
    return grab_usage_error("--format", std::string(o->format->name) +
                                            " is a still picture; --record takes " + record_format_names());
  // An explicit -f gif or -f webp wins over the extension; only without one does the file name
  // decide.
  if (!o->record_format) o->record_format = record_format_of_file(o->record);
  if (!o->record_format)
    return grab_usage_error(o->record, std::string("no animation format in its extension: give --format (") +
                                           record_format_names() + ")");
  // The -s case admits the larger range of the stills, so the tighter limit waits until --record
  // is known: 20 is refused here, 16 passes.
  if (o->style.scale > record_scale_max)
    return grab_usage_error("--scale", std::to_string(o->style.scale) + ": a recording takes 1 to " +
                                           std::to_string(record_scale_max));
  if (!given.count) o->count = 0;
  return 0;
}

// The checks between options, once all are read.
int check_together(GrabOptions* o, const Given& given) {
  // A recording leaves here, so the rules below hold for stills and live views only.
  if (o->record) return check_record(o, given);
  if (o->record_format)
    return grab_usage_error("--format",
                            std::string(o->record_format->name) + " is an animation: give --record FILE");
  if (given.duration || given.speed || o->once)
    return grab_usage_error(given.duration ? "--duration"
                            : given.speed  ? "--speed"
                                           : "--once",
                            "goes with --record");
  const bool to_stdout = o->output && std::strcmp(o->output, "-") == 0;
  // A live view shows the pictures, until stopped unless --count says otherwise.
  const char* live = o->watch ? "--watch" : o->serve ? "--serve" : nullptr;
  // With both --watch and --serve the message names --watch. Past this line a live view has no
  // output, which the format choice below relies on.
  if (live && o->output) return grab_usage_error(live, "shows the pictures; -o cannot go with it");
  if (live && !given.count) o->count = 0;
  // Reached by a plain text capture and by --serve alone. Both end up with txt, and any other
  // format named with -f is refused for want of a file.
  if (!o->output && !o->watch) {
    if (o->format && std::strcmp(o->format->name, "txt") != 0)
      return grab_usage_error("--format",
                              std::string(o->format->name) + " needs a file: give -o FILE or -o -");
    o->format = grab_format_named("txt");
  }
  if (o->output && !to_stdout) {
    if (o->output[0] == '\0') return grab_usage_error("-o", "the file name is empty");
    // Also sets numbered, which records whether the name has a number field.
    if (grab_pattern_check(o->output, &o->numbered) != 0)
      return grab_usage_error(
          o->output, "a file name takes one number field (%d, %03d) at most, and %% for a percent sign");
    if (!o->format) o->format = grab_format_of_file(o->output);
    // Tried only after the still formats have failed, so that shot.gif gets a pointer to --record
    // instead of the general list.
    if (!o->format && record_format_of_file(o->output))
      return grab_usage_error(o->output, "an animation: give --record " + std::string(o->output));
    if (!o->format)
      return grab_usage_error(o->output,
                              "no picture format in its extension: give --format (" + format_names() + ")");
  }
  // Standard output has no extension to go by, so the format must be named; binary pictures are
  // kept off a terminal but may go to a pipe or a file.
  if (to_stdout) {
    if (!o->format)
      return grab_usage_error("-o -", "standard output needs --format (" + format_names() + ")");
    if (!o->format->text && isatty(STDOUT_FILENO))
      return grab_usage_error("-o -", std::string("a ") + o->format->name +
                                          " picture is not text; standard output is a terminal");
  }
  // Closes the last way to a null format: text to the terminal, files and standard output have set
  // theirs or returned by now. The two checks below dereference it without a test.
  if (o->watch && !o->format) o->format = grab_format_named("txt");
  // Asks whether --scale was typed, not what it holds, so the default never causes a refusal with
  // an unscalable format.
  if (given.scale && !o->format->scalable)
    return grab_usage_error("--scale", "sets the size of png pictures only");
  if (o->style.frame && !o->format->framable)
    return grab_usage_error("--frame", std::string("does not apply to ") + o->format->name + " pictures");
  return 0;
}

}  // namespace

// The status comes from cli_usage_error but is documented as this program's own; the build stops
// if the two constants drift apart.
static_assert(grab_exit_usage == cli_exit_usage);

int grab_usage_error(const std::string& what, const std::string& why) {
  return cli_usage_error("rz31grab", what, why);
}

void grab_error(const std::string& what, const std::string& why) { cli_error("rz31grab", what, why); }

// Gives 0 when the options can be used, 1 after -h or -V has printed its text, else the status of
// the refusal. The output, record and serve fields point into argv, so argv must outlive *out.
int grab_parse(int argc, char** argv, GrabOptions* out) {
  *out = {};
  Given given;
  // Silences getopt's own messages, since cli_option_error reports them; setting optind to 1
  // starts the scan at the first argument again if this is called more than once.
  opterr = 0;
  optind = 1;
  int c;
  // The leading colon makes a missing argument come back as ':' instead of '?'; both reach the
  // default case.
  while ((c = getopt_long(argc, argv, ":p:o:f:s:n:i:wqhV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'p':
        if (optarg[0] == '\0') return grab_usage_error("--port", "the port is empty");
        out->port = optarg;
        break;
      case 'o': out->output = optarg; break;
      case 'f':
        // Leaves exactly one of the two pointers set. Since both are assigned each time, the last
        // -f wins outright: after -f gif -f png no animation format remains.
        out->format = grab_format_named(optarg);
        out->record_format = out->format ? nullptr : record_format_named(optarg);
        if (!out->format && !out->record_format)
          return grab_usage_error("--format", std::string(optarg) + ": not one of " + format_names() +
                                                  "; with --record, " + record_format_names());
        break;
      case 's':
        if (!cli_whole_number(optarg, 1, grab_scale_max, &out->style.scale))
          return grab_usage_error("--scale", std::string(optarg) + ": wants a whole number from 1 to 100");
        given.scale = true;
        break;
      case 'F': out->style.frame = true; break;
      case 'n':
        if (!cli_whole_number(optarg, 0, 1000000000, &out->count))
          return grab_usage_error("--count", std::string(optarg) + ": wants a whole number, 0 or more");
        given.count = true;
        break;
      case 'i':
        if (!cli_number(optarg, 0, 86400, &out->interval_s))
          return grab_usage_error("--interval", std::string(optarg) + ": wants seconds from 0 to 86400");
        break;
      case 'R': out->record = optarg; break;
      case 'D':
        // The lower bound keeps a typed duration above 0, because record_grab_start arms its timer
        // only then. The upper one is 31 * 86400 = 2678400 seconds.
        if (!cli_number(optarg, 0.001, 31 * 86400, &out->duration_s))
          return grab_usage_error("--duration",
                                  std::string(optarg) + ": wants seconds, more than 0, at most 31 days");
        given.duration = true;
        break;
      case 'X':
        // record_played_ms divides by this, so 0 must not get through. At 0.01, one real second
        // plays for 100.
        if (!cli_number(optarg, 0.01, 100, &out->speed))
          return grab_usage_error("--speed", std::string(optarg) + ": wants a factor from 0.01 to 100");
        given.speed = true;
        break;
      case 'O': out->once = true; break;
      case 'w': out->watch = true; break;
      case 'S': out->serve = optarg; break;
      case 'q': out->quiet = true; break;
      case 'C': out->no_clobber = true; break;
      // Returns at once: options before -h have already been checked one by one, those after it
      // are not read, and check_together does not run.
      case 'h': std::fputs(usage_text, stdout); return 1;
      case 'V': cli_version("rz31grab"); return 1;
      default: return cli_option_error("rz31grab", c, argv);
    }
  }
  // getopt_long stops with optind at the first argument that is no option, such as a device typed
  // without --port.
  if (optind < argc) return grab_usage_error(argv[optind], "unexpected argument (the port goes with --port)");
  return check_together(out, given);
}
