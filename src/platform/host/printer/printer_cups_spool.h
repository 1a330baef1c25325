// Prints kept for a CUPS or IPP destination until its server has taken them: one file each in
// $XDG_STATE_HOME/dorvas/spool/ (else ~/.local/state/dorvas/spool/).
//
// Principles of operation
// - A spool file is a few header lines, "name value", an empty line, then the print's bytes
//   exactly as the program sent them to LPT1:
//       dorvas-print 1
//       destination cups:lab          the --lpt1 form it was made for
//       server /run/cups/cups.sock    the CUPS server of a cups form, and its port
//       port 631
//       job-name dorvas-20261221-080102-4711-1
// - Its name is its job's name with ".job" after it. It is written under a dot name, flushed
//   to the disk, then renamed into place, so the spool only ever holds whole files.
// - Whoever sends a file holds an flock on it for the whole exchange and removes it, still
//   holding the lock, once the server has taken the job. Another process leaves a locked file
//   alone; one that gets the lock after the removal finds no link left and leaves it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpooledPrint {
  std::string path;         // the spool file
  std::string destination;  // the --lpt1 form
  std::string server;       // cups forms: the server, and its port
  int port = 0;
  std::string job_name;  // unique to the print
  std::vector<uint8_t> bytes;
};

// The spool folder ("" when neither XDG_STATE_HOME nor HOME says where).
std::string spool_dir();
// A job name that no other print of any process has: the time, the process, a count.
std::string spool_job_name();
// The spool file a print of that job name is written to.
std::string spool_path(const std::string& job_name);
// Writes print (all but path) into the spool and sets its path. 0, or -1 with why.
int spool_write(SpooledPrint* print, std::string* why);
// The spool files there now, oldest first.
std::vector<std::string> spool_list();
// Opens path and takes its lock: the descriptor, or -1 when another process holds it or the
// file is gone.
int spool_lock(const std::string& path);
// Reads the locked file fd into print (its path given); false for a file that is no print.
bool spool_load(int fd, const std::string& path, SpooledPrint* print);
// The server took the print: its file goes, then its lock.
void spool_remove(int fd, const std::string& path);
