// A real terminal for the built programs: a private tmux server with one 80x25 pane (no status
// line), the program started in it through sh, its standard error and exit code kept in files.
// The pane stays after the program ends (its shell sleeps on until the server is killed; a pane
// left to die can lose its last output), so what the program wrote at exit can be read.
// Every wait polls the pane against a deadline; nothing waits a fixed time for a result.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"

class TmuxSession {
 public:
  // dir: a private directory for the socket, the configuration and the result files.
  // Each session has a socket of its own: a server killed a moment ago may still be listening on
  // the last one, and a client that reaches it sees "server exited unexpectedly".
  explicit TmuxSession(std::string dir)
      : dir_(std::move(dir)), socket_(dir_ + "/tmux-" + std::to_string(next_id()) + ".sock") {
    std::ofstream(dir_ + "/tmux.conf") << "set -g status off\nset -g default-terminal screen\n";
  }
  ~TmuxSession() { tmux({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Quotes a word for sh.
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Starts the shell command line (already quoted) in cwd; false when tmux would not start.
  // The pane is 80 x 25 unless told otherwise.
  bool start(const std::string& command_line, const std::string& cwd, int cols = 80, int rows = 25) {
    std::remove(code_file().c_str());
    const std::string wrapped = "cd " + quote(cwd) + " && " + command_line + " 2>" + quote(err_file()) +
                                "; echo $? >" + quote(code_file() + ".tmp") + " && mv " +
                                quote(code_file() + ".tmp") + " " + quote(code_file()) + "; exec sleep 86400";
    return tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "sh", "-c",
                 wrapped}) == 0;
  }

  // The pane's text, one line per row.
  std::string screen() {
    std::string out;
    tmux({"capture-pane", "-p", "-t", "0"}, &out);
    return out;
  }

  // Polls the pane until text appears; false at the deadline.
  bool wait_for(const std::string& text, int timeout_ms = 10000) {
    return poll(timeout_ms, [&] { return screen().find(text) != std::string::npos; });
  }
  bool wait_gone(const std::string& text, int timeout_ms = 10000) {
    return poll(timeout_ms, [&] { return screen().find(text) == std::string::npos; });
  }

  // Keys as tmux names them ("Escape", "F3", "Left", "C-c") or, with literal, as text.
  void keys(const std::string& k, bool literal = false) {
    if (literal)
      tmux({"send-keys", "-t", "0", "-l", k});
    else
      tmux({"send-keys", "-t", "0", k});
  }

  // Text pasted as a terminal pastes it: bracketed, when the program asked for that.
  void paste(const std::string& text) {
    tmux({"set-buffer", "--", text});
    tmux({"paste-buffer", "-p", "-t", "0"});
  }

  // One of tmux's formats for the pane ("#{alternate_on}", "#{cursor_flag}": tmux's own view of
  // the modes the program set), its first line.
  std::string pane_format(const std::string& format) {
    std::string out;
    tmux({"display-message", "-p", "-t", "0", format}, &out);
    return out.substr(0, out.find('\n'));
  }

  // The pane's title, as the program set it (OSC 2).
  std::string title() { return pane_format("#{pane_title}"); }

  // The pane's process id (the sh wrapper's child is the program).
  int pane_pid() { return std::atoi(pane_format("#{pane_pid}").c_str()); }

  // The pid of the program the pane's shell started (its first child), 0 when there is none.
  int program_pid() {
    const int pid = pane_pid();
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    in >> child;
    return child;
  }

  // The pane's terminal device (/dev/pts/N).
  std::string pane_tty() { return pane_format("#{pane_tty}"); }

  // Bytes as the terminal would send them, from hex ("1b 78"): one write, so one read for the
  // program when it is waiting.
  void hex(const std::vector<std::string>& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "0", "-H"};
    args.insert(args.end(), bytes.begin(), bytes.end());
    tmux(args);
  }

  // The program's exit code once it has ended, -1 at the deadline.
  int wait_exit(int timeout_ms = 10000) {
    int code = -1;
    poll(timeout_ms, [&] {
      std::ifstream in(code_file());
      return static_cast<bool>(in >> code);
    });
    return code;
  }

  std::string err() { return get_file(err_file()); }

  // Runs tmux on this session's server; its exit status, its output into out.
  int tmux(const std::vector<std::string>& args, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      // The program draws its frames in UTF-8 only where the locale says so: give the server
      // (and so the pane) a UTF-8 locale whatever the caller's environment has.
      setenv("LANG", "C.UTF-8", 1);
      // The programs read the session's own (empty) machine.conf, never the caller's.
      setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      std::vector<std::string> all = {"tmux", "-u", "-S", socket_, "-f", dir_ + "/tmux.conf"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("tmux", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Calls done every 20 ms until it is true; false at the deadline.
  template <typename F>
  static bool poll(int timeout_ms, F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  std::string err_file() const { return dir_ + "/stderr"; }
  std::string code_file() const { return dir_ + "/exit-code"; }

  static int next_id() {
    static int id = 0;
    return ++id;
  }

  std::string dir_;
  std::string socket_;
};
