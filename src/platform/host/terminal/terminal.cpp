// The host terminal binding: take-over and give-back, drawing the text page, keys, bell.
#include "platform/host/terminal/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/terminal/term_cursor.h"
#include "platform/host/terminal/term_glyphs.h"
#include "platform/host/terminal/term_keys.h"
#include "platform/host/terminal/term_paste.h"
#include "platform/host/terminal/term_restore.h"
#include "platform/keyboard.h"
#include "platform/pc.h"

namespace {

constexpr int text_cols = 80;
constexpr int text_rows = 25;
constexpr uint64_t paste_gap_ms = 10;  // between pasted keys while the program polls

// Modes the terminal is put in while it is taken, and out of again at give-back.
constexpr const char* paste_on = "\x1b[?2004h";  // bracketed paste
constexpr const char* paste_off = "\x1b[?2004l";
constexpr const char* title_save = "\x1b[22;2t";  // the window title onto the terminal's stack
constexpr const char* title_restore = "\x1b[23;2t";

enum class Colours { none, eight, sixteen };

struct Terminal {
  bool bound = false;
  int in_fd = 0, out_fd = 1;
  termios original{};  // as found at boot, put back at every way out
  bool have_original = false;
  FILE* out = nullptr;
  FILE* in = nullptr;
  SCREEN* screen = nullptr;
  bool taken = false;
  bool utf8 = false;  // the terminal's encoding can carry the Unicode glyphs
  Colours colours = Colours::none;
  uint16_t shown[text_rows][text_cols] = {};  // cells as last sent
  bool shown_valid = false;
  bool shown_mono = false;
  int cursor_state = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_col = -1, cursor_row = -1;
  bool too_small = false;
  int winch_pipe[2] = {-1, -1};
  KeyDecoder keys{};
  int esc_timer = -1;
  char notice[512] = {};         // the last host notice, escaped; drawn below the PC's rows
  bool title_pushed = false;     // the terminal's own title is saved on its title stack
  bool notice_in_title = false;  // the kept notice is in the title now
  bool linux_console = false;    // TERM=linux: its own cursor-style sequence
  CursorStyle cursor_style = CursorStyle::terminal_default;  // as last sent
  int cursor_colour = -1;            // the foreground colour the cursor was given, -1: the user's
  char cursor_colour_back[48] = {};  // OSC 12 with the user's colour, as the terminal told it
  bool cursor_colour_asked = false;  // the query is out, its answer not yet in
  PasteQueue paste{};
  int paste_timer = -1;
};

Terminal terminal;

// PC colour order (blue = 1, red = 4) to the terminal's (red = 1, blue = 4).
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void on_winch(int) {
  const int saved = errno;
  if (terminal.winch_pipe[1] >= 0) {
    const char b = 1;
    (void)!write(terminal.winch_pipe[1], &b, 1);
  }
  errno = saved;
}

void init_colours() {
  terminal.colours = Colours::none;
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0: light grey on black
  if (COLORS >= 16 && COLOR_PAIRS >= 256) {
    terminal.colours = Colours::sixteen;
    for (int fg = 0; fg < 16; ++fg)
      for (int bg = 0; bg < 16; ++bg) {
        const int pair = (fg ^ 7) + 16 * bg;
        if (pair == 0) continue;
        init_pair(static_cast<short>(pair), static_cast<short>(pc_to_curses[fg & 7] + (fg & 8)),
                  static_cast<short>(pc_to_curses[bg & 7] + (bg & 8)));
      }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    terminal.colours = Colours::eight;
    for (int fg = 0; fg < 8; ++fg)
      for (int bg = 0; bg < 8; ++bg) {
        const int pair = (fg ^ 7) + 8 * bg;
        if (pair) init_pair(static_cast<short>(pair), pc_to_curses[fg], pc_to_curses[bg]);
      }
  }
}

chtype line_drawing(uint8_t code) {
  switch (code) {
    case 0xD8: return ACS_ULCORNER;
    case 0xD9: return ACS_URCORNER;
    case 0xDA: return ACS_HLINE;
    case 0xDB: return ACS_VLINE;
    case 0xDC: return ACS_LLCORNER;
    case 0xDD: return ACS_LRCORNER;
    case 0xFF: return ACS_BLOCK;
    default: return '?';
  }
}

void draw_cell(int row, int col, uint16_t cell, bool mono) {
  const uint8_t code = static_cast<uint8_t>(cell);
  const uint8_t attr = static_cast<uint8_t>(cell >> 8);
  wchar_t text[2] = {static_cast<wchar_t>(term_glyph(code)), 0};
  attr_t look = A_NORMAL;
  int pair = 0;
  if (mono || terminal.colours == Colours::none) {
    const MonoLook m = bios_video_mono_look(attr);
    if (m.blank) text[0] = L' ';
    if (m.reverse) look |= A_REVERSE;
    if (m.bright) look |= A_BOLD;
    if (m.underline) look |= A_UNDERLINE;
  } else if (terminal.colours == Colours::sixteen) {
    pair = ((attr & 0x0F) ^ 7) + 16 * (attr >> 4);
  } else {
    pair = ((attr & 0x07) ^ 7) + 8 * ((attr >> 4) & 7);
    if (attr & 0x08) look |= A_BOLD;
  }
  if (!terminal.utf8 && text[0] > 0x7E) {
    // A terminal without UTF-8: the line-drawing set for frames and block, '?' for the rest.
    mvaddch(row, col, line_drawing(code) | look | COLOR_PAIR(pair));
    return;
  }
  cchar_t cc;
  setcchar(&cc, text, look, static_cast<short>(pair), nullptr);
  mvadd_wch(row, col, &cc);
}

bool too_small_now() { return LINES < text_rows || COLS < text_cols; }

// The too-small notice: the size the terminal has and the one it needs, word-wrapped to it.
void show_too_small() {
  erase();
  char text[200];
  std::snprintf(text, sizeof text,
                "DORVAS needs a terminal of at least %d x %d characters; this one is %d x %d. "
                "Make it larger, or press q to quit.",
                text_cols, text_rows, COLS, LINES);
  int row = 0;
  const char* p = text;
  while (*p && row < LINES) {
    int take = static_cast<int>(std::strlen(p));
    if (take > COLS) {
      take = COLS;
      while (take > 0 && p[take] != ' ') --take;
      if (take == 0) take = COLS;
    }
    mvaddnstr(row++, 0, p, take);
    p += take;
    while (*p == ' ') ++p;
  }
  curs_set(0);
  terminal.cursor_state = 0;
  refresh();
}

// Raw bytes for the terminal beside what ncurses draws (title, cursor style): after ncurses
// has sent its own, on the same descriptor, so the order holds and a power signal's cut-off
// (term_restore.h) sends them nowhere too.
void send(const char* bytes) {
  const int fd = fileno(terminal.out);
  size_t left = std::strlen(bytes);
  while (left > 0) {
    const ssize_t n = write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

bool has_notice_row() { return LINES > text_rows && COLS >= text_cols; }

int notice_width(wchar_t c) {
  const int w = wcwidth(c);
  return w < 0 ? 1 : w;
}

// The notice row: the kept line fitted to the terminal's width (a long name loses its middle,
// never the reason at the end), in characters it can show.
void draw_notice_row() {
  move(text_rows, 0);
  clrtoeol();
  wchar_t wide[512], fitted[512];
  size_t n = terminal.utf8 ? std::mbstowcs(wide, terminal.notice, 511) : static_cast<size_t>(-1);
  if (n == static_cast<size_t>(-1)) {  // one byte a character, ASCII only
    for (n = 0; terminal.notice[n] && n < 511; ++n) {
      const auto b = static_cast<unsigned char>(terminal.notice[n]);
      wide[n] = b < 0x80 ? static_cast<wchar_t>(b) : L'?';
    }
  }
  const int shown =
      host_notice_fit(wide, static_cast<int>(n), COLS, terminal.utf8, notice_width, fitted, 512);
  mvaddnwstr(text_rows, 0, fitted, shown);
}

// The bytes that give back the modes set beside ncurses' own (bracketed paste, the cursor
// style, the title), in their order: sent after endwin at give-back, and the end of the
// prepared leave bytes.
void modes_back(char* out, size_t size) {
  const bool styled = terminal.cursor_style != CursorStyle::terminal_default;
  const char* colour = terminal.cursor_colour < 0       ? ""
                       : terminal.cursor_colour_back[0] ? terminal.cursor_colour_back
                                                        : term_cursor_colour_default;
  std::snprintf(out, size, "%s%s%s%s", paste_off,
                styled ? term_cursor_sequence(CursorStyle::terminal_default, terminal.linux_console) : "",
                colour, terminal.title_pushed ? title_restore : "");
}

// The cursor coloured as the cell it stands on, where the terminal takes OSC 12 (the Linux
// console reads ESC ] as its palette's and would show the rest).
bool colours_cursor(bool mono) {
  return !mono && terminal.colours != Colours::none && !terminal.linux_console;
}

// The bytes that leave the screen when ncurses cannot send them (its output cut off by a
// power signal, a crash): what endwin sends, in its order, then what give_back sends after it.
// Made again whenever one of them changes.
void prepare_leave() {
  char modes[128];
  modes_back(modes, sizeof modes);
  char leave[256];
  term_restore_leave_bytes(leave, sizeof leave, false, modes);
  term_restore_screen(fileno(terminal.out), leave);
}

void set_title(const char* line) {
  refresh();
  if (!terminal.title_pushed) {
    send(title_save);  // back at give-back
    terminal.title_pushed = true;
    prepare_leave();
  }
  send("\x1b]2;dorvas: ");
  send(line);
  send("\a");
  terminal.notice_in_title = true;
}

// Where the kept notice can be seen without covering the PC's rows.
void show_notice_line() {
  if (has_notice_row() && !terminal.too_small) {
    draw_notice_row();
    if (terminal.cursor_state == 1) move(terminal.cursor_row, terminal.cursor_col);
    refresh();
  } else if (terminal.notice[0]) {
    set_title(terminal.notice);
  }
}

bool show_host_notice(const char* line) {
  if (!terminal.taken) return false;
  std::snprintf(terminal.notice, sizeof terminal.notice, "%s", line);
  terminal.notice_in_title = false;
  show_notice_line();
  return true;
}

// Sends what changed on the text page since the last call: once per idle.
void flush() {
  if (!terminal.taken) return;
  if (too_small_now()) {
    if (!terminal.too_small) show_too_small();
    terminal.too_small = true;
    return;
  }
  if (terminal.too_small) {
    terminal.too_small = false;
    terminal.shown_valid = false;
    clear();
  }
  VideoView v{};
  bios_video_view(&v);
  if (v.mono != terminal.shown_mono) terminal.shown_valid = false;
  terminal.shown_mono = v.mono;
  const bool whole = !terminal.shown_valid;
  bool changed = false;
  const int rows = v.rows < text_rows ? v.rows : text_rows;
  const int cols = v.cols < text_cols ? v.cols : text_cols;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const uint16_t cell =
          v.text ? pc_peekw(v.seg, static_cast<uint16_t>(v.offset + 2 * (r * v.cols + c))) : 0x0720;
      if (terminal.shown_valid && terminal.shown[r][c] == cell) continue;
      terminal.shown[r][c] = cell;
      draw_cell(r, c, cell, v.mono);
      changed = true;
    }
  terminal.shown_valid = true;
  if (whole && terminal.notice[0]) {
    // After a resize: the row below the PC's, or the title when the row went.
    if (has_notice_row()) {
      draw_notice_row();
      changed = true;
    } else if (!terminal.notice_in_title) {
      set_title(terminal.notice);
    }
  }
  const bool visible = v.cursor_visible && v.cursor_col < cols && v.cursor_row < rows;
  if (terminal.cursor_state != (visible ? 1 : 0)) {
    curs_set(visible ? 1 : 0);
    terminal.cursor_state = visible ? 1 : 0;
    changed = true;
  }
  if (visible && (v.cursor_col != terminal.cursor_col || v.cursor_row != terminal.cursor_row)) changed = true;
  terminal.cursor_col = v.cursor_col;
  terminal.cursor_row = v.cursor_row;
  uint16_t shape = 0, place = 0;
  bios_video_get_cursor(0, &shape, &place);
  const uint8_t start = static_cast<uint8_t>(shape >> 8), end = static_cast<uint8_t>(shape);
  // With the BIOS's cursor emulation on (bit 0 of 0087h clear), lines 0-7 are a CGA cell's,
  // scaled by the adapter to its own cell: 06h/07h is the underline on every card.
  const bool emulated = !(pc_peekb(pc_bda_seg, 0x87) & 1) && (start & 0x1F) < 8 && end < 8;
  const CursorStyle style = term_cursor_style(start, end, emulated ? 8 : pc_peekb(pc_bda_seg, 0x85));
  const int fg =
      visible && colours_cursor(v.mono) ? terminal.shown[v.cursor_row][v.cursor_col] >> 8 & 0x0F : -1;
  const bool recolour = fg >= 0 && fg != terminal.cursor_colour;
  if (!changed && !recolour && (!visible || style == terminal.cursor_style)) return;
  if (visible) move(v.cursor_row, v.cursor_col);
  refresh();
  if (visible && style != terminal.cursor_style) {
    send(term_cursor_sequence(style, terminal.linux_console));
    terminal.cursor_style = style;
    prepare_leave();
  }
  if (recolour) {
    char colour[32];
    term_cursor_colour_sequence(static_cast<uint8_t>(fg), colour, sizeof colour);
    send(colour);
    terminal.cursor_colour = fg;
    prepare_leave();
  }
}

// The BIOS ring and the keyboard's queue are empty: the program has taken every key.
bool keyboard_idle() {
  return kbd_dev_queued() == 0 && pc_peekw(pc_bda_seg, 0x1A) == pc_peekw(pc_bda_seg, 0x1C);
}

// The next pasted key, once the program has taken the last one.
void feed_paste() {
  uint16_t word = 0;
  if (keyboard_idle() && paste_take(&terminal.paste, &word)) kbd_dev_push({KeyEventKind::press, word});
  if (terminal.paste.count > 0) pc_timer_arm(terminal.paste_timer, pc_now_ns() + paste_gap_ms * 1000000u);
}

void on_paste_gap(void*) { feed_paste(); }

// The program waits in INT 16h with nothing to read: where a typist's next key lands.
void on_keyboard_starved() {
  if (terminal.paste.count > 0) feed_paste();
}

// Each decoded key: to the keyboard, into the paste queue, or, while the terminal is too
// small to show the screen, held back (nobody types blind), except q, which stops the
// machine as its power switch does: the program's orderly stop, settings kept.
void route_keys(const uint16_t* words, int n) {
  PasteQueue& paste = terminal.paste;
  bool delivered = false;
  for (int i = 0; i < n; ++i) {
    const uint16_t word = words[i];
    if (word == keys_paste_begin || word == keys_paste_end) {
      paste.open = word == keys_paste_begin;
      if (!paste.open && paste.dropped) {
        char line[96];
        std::snprintf(line, sizeof line, "the paste was cut: %d keys past the first %d were dropped",
                      paste.dropped, paste_capacity);
        paste.dropped = 0;
        host_notice(line);
      }
      continue;
    }
    if (terminal.taken && too_small_now()) {
      const uint8_t ch = static_cast<uint8_t>(word);
      if (!paste.open && (ch == 'q' || ch == 'Q')) pc_raise_signal(SIGTERM);
      continue;
    }
    // Only the first key of a read goes straight in: the rest came at once (Escape then X, a
    // paste without its marks) and follow as a typist's would, each once the program has
    // taken the last, so a prompt that throws away typed-ahead keys still gets them.
    if (paste.open || paste.count > 0 || delivered)
      paste_add(&paste, word);
    else
      kbd_dev_push({KeyEventKind::press, word});
    delivered = true;
  }
  if (paste.count > 0) feed_paste();
}

void on_esc_wait(void*) {
  uint16_t words[32];
  route_keys(words, keys_timeout(&terminal.keys, words, 32));
}

void on_input(void*, int fd, short revents) {
  uint8_t bytes[256];
  const ssize_t n = read(fd, bytes, sizeof bytes);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return;
    if (revents & (POLLHUP | POLLERR | POLLNVAL) || n == 0) {
      host_unwatch_fd(fd);  // the terminal is gone: the power switch
      pc_raise_signal(SIGHUP);
    }
    return;
  }
  uint16_t words[256];
  route_keys(words, keys_feed(&terminal.keys, bytes, static_cast<int>(n), words, 256));
  // The answer to the cursor colour query: what to give back at the way out. The terminal
  // answers in the order of what it was sent, so the first answer after the query is the
  // colour from before any of ours.
  char report[32];
  if (keys_take_report(&terminal.keys, report, sizeof report) && std::strncmp(report, "12;", 3) == 0 &&
      report[3] != '?' && terminal.cursor_colour_asked) {
    terminal.cursor_colour_asked = false;
    std::snprintf(terminal.cursor_colour_back, sizeof terminal.cursor_colour_back, "\x1b]12;%s\x07",
                  report + 3);
    prepare_leave();
  }
  if (keys_waiting(&terminal.keys))
    pc_timer_arm(terminal.esc_timer, pc_now_ns() + keys_esc_wait_ms * 1000000u);
  else
    pc_timer_disarm(terminal.esc_timer);
}

void on_winch_ready(void*, int fd, short) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
  if (!terminal.taken) return;
  winsize ws{};
  if (ioctl(terminal.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col)
    resizeterm(ws.ws_row, ws.ws_col);
  prepare_leave();  // its last line moved
  terminal.shown_valid = false;
  terminal.too_small = false;  // the notice, if still needed, is drawn afresh
  clear();
  flush();
}

void take_over() {
  if (terminal.taken) return;
  if (!terminal.screen) {
    terminal.out = fdopen(dup(terminal.out_fd), "w");
    terminal.in = fdopen(dup(terminal.in_fd), "r");
    if (!terminal.out || !terminal.in) return;
    setlocale(LC_CTYPE, "");  // the glyphs go out in the terminal's encoding (UTF-8)
    terminal.utf8 = MB_CUR_MAX > 1;
    terminal.screen = newterm(nullptr, terminal.out, terminal.in);
    if (!terminal.screen) return;
    set_term(terminal.screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the key decoder reads the bytes itself, the entry's keys among them
    keys_from_terminfo(&terminal.keys,
                       [](const char* capability) -> const char* { return tigetstr(capability); });
    typeahead(-1);  // never hold back output for pending input
    init_colours();
    const char* term = std::getenv("TERM");
    terminal.linux_console = term && std::strncmp(term, "linux", 5) == 0;
  } else {
    reset_prog_mode();
  }
  send(paste_on);
  terminal.cursor_colour = -1;
  terminal.cursor_colour_back[0] = '\0';
  terminal.cursor_colour_asked = colours_cursor(false);
  if (terminal.cursor_colour_asked) send(term_cursor_colour_query);  // the user's colour, to give back
  if (too_small_now()) {
    // The xterm window-size request, for at least 80 x 25 (never smaller than it is);
    // terminals that do not take it ignore it.
    char resize[32];
    std::snprintf(resize, sizeof resize, "\x1b[8;%d;%dt", LINES > text_rows ? LINES : text_rows,
                  COLS > text_cols ? COLS : text_cols);
    send(resize);
  }
  terminal.taken = true;
  terminal.shown_valid = false;
  terminal.cursor_state = -1;
  terminal.too_small = false;
  terminal.cursor_style = CursorStyle::terminal_default;
  keys_reset(&terminal.keys);
  paste_clear(&terminal.paste);
  // What the machine said on standard error before the screen hid it: on the notice row.
  if (const char* early = host_notice_early()) {
    std::snprintf(terminal.notice, sizeof terminal.notice, "%s", early);
    terminal.notice_in_title = false;
  }
  clear();
  prepare_leave();
  host_watch_fd(terminal.in_fd, POLLIN, on_input, nullptr);
}

void give_back() {
  if (!terminal.taken) return;
  terminal.taken = false;
  host_unwatch_fd(terminal.in_fd);
  pc_timer_disarm(terminal.esc_timer);
  pc_timer_disarm(terminal.paste_timer);
  paste_clear(&terminal.paste);
  if (term_restore_is_cut_off()) {
    // A power signal cut ncurses' output off: the prepared bytes, without waiting on a
    // terminal that may take no more.
    term_restore_now();
    return;
  }
  curs_set(1);
  endwin();
  char modes[128];
  modes_back(modes, sizeof modes);
  send(modes);
  terminal.cursor_style = CursorStyle::terminal_default;
  terminal.cursor_colour = -1;
  terminal.title_pushed = false;
  terminal.notice[0] = '\0';
  terminal.notice_in_title = false;
  if (terminal.have_original) tcsetattr(terminal.in_fd, TCSADRAIN, &terminal.original);
  term_restore_screen(-1, nullptr);
}

void on_mode_set(uint8_t, bool font_dropped) {
  if (font_dropped)
    give_back();
  else
    take_over();
}

// Every way out: the terminal as found at boot.
void restore() {
  give_back();
  if (term_restore_is_cut_off())
    term_restore_now();
  else if (terminal.have_original)
    tcsetattr(terminal.in_fd, TCSADRAIN, &terminal.original);
}

void ring() {
  if (terminal.taken) {
    flush();
    beep();  // ncurses: BEL
  } else {
    (void)!write(terminal.out_fd, "\a", 1);
  }
}

}  // namespace

void host_terminal_attach(const char* display, int in_fd, int out_fd) {
  if (!display) {
    display = host_display_default(in_fd, out_fd);
    // The program's own refusal names adapters, not terminals: say what is missing, once.
    if (!isatty(out_fd))
      machine_warn("no display: standard output is not a terminal (the program's screen is drawn on it)");
    else if (!isatty(in_fd))
      machine_warn("no display: standard input is not a terminal (the program's keys are read from it)");
  }
  if (std::strcmp(display, "none") != 0) {
    // An adapter with no screen to show and no keys to read would leave the program waiting
    // for a key forever: the binding cannot be used, so the PC has no display.
    char line[160];
    line[0] = 0;
    const char* term = std::getenv("TERM");
    if (!isatty(in_fd) || !isatty(out_fd))
      std::snprintf(line, sizeof line, "--display %s: input and output are not a terminal", display);
    else if (!host_terminal_known(out_fd))
      std::snprintf(line, sizeof line, "TERM%s%s: no description of this terminal to draw the screen with",
                    term ? "=" : " is not set", term ? term : "");
    if (line[0]) {
      machine_warn(line);
      display = "none";
    }
  }
  const VideoCard* card = video_card_named(display);
  bios_video_boot(card);
  terminal.in_fd = in_fd;
  terminal.out_fd = out_fd;
  terminal.bound = card && std::strcmp(display, "none") != 0 && isatty(out_fd);
  if (!terminal.bound) return;
  terminal.have_original = tcgetattr(in_fd, &terminal.original) == 0;
  term_restore_attach(in_fd, out_fd, terminal.have_original ? &terminal.original : nullptr);
  host_on_power_signal(term_restore_cut_off);
  pc_at_give_back(term_restore_now);  // a crash: the settings and the prepared leave bytes
  terminal.esc_timer = pc_timer_new(on_esc_wait, nullptr);
  terminal.paste_timer = pc_timer_new(on_paste_gap, nullptr);
  kbd_dev_on_starved(on_keyboard_starved);
  if (terminal.winch_pipe[0] < 0 && pipe2(terminal.winch_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    struct sigaction sa = {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
  }
  if (terminal.winch_pipe[0] >= 0) host_watch_fd(terminal.winch_pipe[0], POLLIN, on_winch_ready, nullptr);
  pc_at_stop(restore);  // endwin and the rest, at an orderly end
  host_notice_show_with(show_host_notice);
  bios_video_on_mode_set(on_mode_set);
  host_on_idle(flush);
  dos_set_bell(ring);
}

void host_terminal_boot(const MachineOptions& opts) { host_terminal_attach(opts.display, 0, 1); }
