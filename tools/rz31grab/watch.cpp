// --watch: the calculator's screen live in the terminal (ncursesw), with a status line and
// the keys q / Esc (quit), s (save a PNG), space (pause: the link rests while nothing else
// wants pictures). A frame that changes only the status line's counters sends just those
// characters and their reverse video (some 20 bytes).
//
// The terminal settings found at the start are kept and put back on every way out: the end of
// the loop, q, a signal (SIGINT and every power signal end rz31grab through the PC's stop
// steps: endwin, this restore among them) and a crash (the host's handler runs the give-back
// steps alone: the settings and the leave bytes term_restore keeps, made ready before the
// screen is drawn).
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "grab.h"
#include "platform/host/host.h"
#include "platform/host/terminal/term_restore.h"
#include "platform/pc.h"

namespace {

constexpr int key_escape = 27, key_ctrl_c = 3;
constexpr uint64_t note_ns = 3000000000ull;  // how long a "saved" note stays
constexpr const char* save_pattern = "rz31grab-%03d.png";
constexpr int save_numbers = 999;

struct Watch {
  bool active = false;
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  termios original{};
  int winch_pipe[2] = {-1, -1};
  bool colour = false;
  // The half blocks where the locale can write them; else a cell is empty, dark in its upper or
  // lower half, or dark: a reversed blank (the ground's colour swapped in) or, on a terminal
  // without reverse video, ASCII.
  bool half_blocks = true;
  chtype narrow_cells[4] = {' ', '_', '"', '#'};
  bool paused = false;
  LcdImage shown{};
  bool have_picture = false;
  char status[160] = {};
  char note[160] = {};
  uint64_t note_until_ns = 0;
};

Watch watch;

// The stop step: ncurses leaves its screen itself.
void restore() {
  if (!watch.active) return;
  watch.active = false;
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &watch.original);
  std::fflush(watch.out);
  term_restore_screen(-1, nullptr);  // the user's screen again: a crash puts the settings back only
}

// What a crash sends to leave the screen as endwin would (the cursor's row follows the size).
void prepare_leave() {
  char leave[256];
  term_restore_leave_bytes(leave, sizeof leave, true, nullptr);
  term_restore_screen(fileno(watch.out), leave);
}

void on_winch(int) {
  const int saved = errno;
  if (watch.winch_pipe[1] >= 0) {
    const char b = 1;
    (void)!write(watch.winch_pipe[1], &b, 1);
  }
  errno = saved;
}

void draw() {
  erase();
  const int cols = COLS, rows = LINES;
  // Half blocks: a character is one pixel wide and two tall, so k columns and k/2 rows a pixel.
  int k = cols / grab_lcd_width;
  if ((rows - 1) * 2 / grab_lcd_height < k) k = (rows - 1) * 2 / grab_lcd_height;
  if (k < 1) {
    mvaddstr(0, 0, "rz31grab needs a terminal of at least 64 x 25 characters");
  } else if (watch.have_picture) {
    const GrabPicture p = grab_picture(watch.shown, false);
    const int width = grab_lcd_width * k, height = grab_lcd_height * k / 2;
    const int left = (cols - width) / 2, top = (rows - 1 - height) / 2;
    static constexpr const wchar_t* half_blocks[4] = {L" ", L"\u2584", L"\u2580", L"\u2588"};
    if (watch.colour) attron(COLOR_PAIR(1));
    for (int r = 0; r < height; ++r) {
      move(top + r, left);
      for (int c = 0; c < width; ++c) {
        const int cell = grab_dark(p, c / k, 2 * r / k) * 2 + grab_dark(p, c / k, (2 * r + 1) / k);
        if (watch.half_blocks)
          addwstr(half_blocks[cell]);
        else
          addch(watch.narrow_cells[cell]);
      }
    }
    if (watch.colour) attroff(COLOR_PAIR(1));
  }
  const bool noted = watch.note[0] && pc_now_ns() < watch.note_until_ns;
  attron(A_REVERSE);
  mvhline(rows - 1, 0, ' ', cols);
  mvaddnstr(rows - 1, 0,
            watch.paused ? "paused: space goes on, q quits"
            : noted      ? watch.note
                         : watch.status,
            cols);
  attroff(A_REVERSE);
  refresh();
}

void on_frame(void*, const GrabFrame& f) {
  if (!watch.paused && f.fresh) {
    watch.shown = f.picture;
    watch.have_picture = true;
  }
  // The news first: a long port name is what a narrow terminal cuts.
  std::snprintf(watch.status, sizeof watch.status, " %s   frames %u   %.1f/s   %s", f.status, f.frames, f.fps,
                f.port);
  draw();
}

// The picture shown as the first free rz31grab-NNN.png here.
void save() {
  if (!watch.have_picture) {
    std::snprintf(watch.note, sizeof watch.note, " no picture yet to save");
  } else {
    GrabBytes bytes;
    grab_encode_png(watch.shown, GrabStyle{}, &bytes);
    std::string why = "no free name";
    bool saved = false;
    for (int n = 1; n <= save_numbers && !saved; ++n) {
      const std::string name = grab_pattern_name(save_pattern, n);
      if (access(name.c_str(), F_OK) == 0) continue;  // a file or anything else: taken
      const int err = grab_write_file(name.c_str(), bytes, true, &why);
      if (err == 0) {
        std::snprintf(watch.note, sizeof watch.note, " saved %s", name.c_str());
        saved = true;
      } else if (err != EEXIST) {
        break;
      }
    }
    if (!saved) std::snprintf(watch.note, sizeof watch.note, " not saved: %s", why.c_str());
  }
  watch.note_until_ns = pc_now_ns() + note_ns;
  draw();
}

void on_keys(void*, int, short) {
  for (int key; (key = getch()) != ERR;) {
    if (key == 'q' || key == 'Q' || key == key_escape || key == key_ctrl_c) {
      grab_stop(grab_exit_ok);
      return;
    }
    if (key == 's' || key == 'S') save();
    if (key == ' ') {
      watch.paused = !watch.paused;
      draw();
    }
    if (key == KEY_RESIZE) draw();
  }
}

void on_winch_ready(void*, int fd, short) {
  char drain[64];
  while (read(fd, drain, sizeof drain) > 0) {
  }
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  prepare_leave();
  draw();
}

}  // namespace

int grab_watch_start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -1;
  if (tcgetattr(STDIN_FILENO, &watch.original) != 0) return -1;
  term_restore_attach(STDIN_FILENO, STDOUT_FILENO, &watch.original);
  pc_at_give_back(term_restore_now);
  setlocale(LC_CTYPE, "");  // the half blocks go out in the terminal's encoding
  watch.out = fdopen(dup(STDOUT_FILENO), "w");
  watch.in = fdopen(dup(STDIN_FILENO), "r");
  set_escdelay(25);
  watch.screen = watch.out && watch.in ? newterm(nullptr, watch.out, watch.in) : nullptr;
  if (!watch.screen) return -1;
  set_term(watch.screen);
  prepare_leave();  // before the first byte goes to the terminal (ncurses sends at the first refresh)
  watch.active = true;
  pc_at_stop(restore);
  raw();
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
  char encoded[MB_LEN_MAX];
  mbstate_t state{};
  watch.half_blocks = wcrtomb(encoded, L'\u2584', &state) != static_cast<size_t>(-1);
  if (termattrs() & A_REVERSE) watch.narrow_cells[3] = ' ' | A_REVERSE;
  // The cursor is hidden: left where the last change put it, not moved back each frame.
  leaveok(stdscr, TRUE);
  if (has_colors() && start_color() == OK) {
    // The terminal's own colours outside the picture, so a change in the status line goes out
    // as the text and its reverse video, without colours set and set again around it.
    use_default_colors();
    init_pair(1, COLOR_BLACK, COLOR_WHITE);  // the LCD: dark pixels on a light ground
    watch.colour = true;
  }
  if (pipe2(watch.winch_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
    struct sigaction sa = {};
    sa.sa_handler = on_winch;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);
    host_watch_fd(watch.winch_pipe[0], POLLIN, on_winch_ready, nullptr);
  }
  host_watch_fd(STDIN_FILENO, POLLIN, on_keys, nullptr);
  std::snprintf(watch.status, sizeof watch.status, " waiting for the first picture");
  draw();
  grab_listen(on_frame, nullptr, [](void*) { return !watch.paused; });
  return 0;
}

void grab_watch_end() { restore(); }
