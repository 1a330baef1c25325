// The status texts: how every StatusCode of the program reaches the user.
#include "output/copy_display.h"

namespace {

constexpr StatusCode lowest_status = -10;
constexpr int status_count = 26;  // -10 to 15

// Entry k + 10 is the text of code k: 15 characters, blank-padded ("Cannot open file" has 16).
constexpr char status_text[status_count][20] = {
    "Printer error  ",   // -10
    "Omitted        ",   // -9
    "Not Accepted   ",   // -8
    "Invalid File   ",   // -7
    "Transmit Err #6",   // -6
    "Transmit Err #5",   // -5
    "Cannot open file",  // -4
    "Transmit Err #3",   // -3
    "User abort     ",   // -2
    "Transmit error ",   // -1
    "Done           ",   // 0
    "               ",   // 1
    "Received       ",   // 2
    "File too large ",   // 3
    "Disk is Full   ",   // 4
    "Disk error     ",   // 5
    "Receiving      ",   // 6
    "Sending        ",   // 7
    "Grouping       ",   // 8
    "Ungrouping     ",   // 9
    "Storing        ",   // 10
    "Printing       ",   // 11
    "Syntax error   ",   // 12
    "Dimension error",   // 13
    "Receive error  ",   // 14
    "Skipped        ",   // 15
};

}  // namespace

const char* status_text_of(StatusCode code) {
  const int i = code - lowest_status;
  return i >= 0 && i < status_count ? status_text[i] : "";
}
