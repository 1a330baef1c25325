// Host notices: escaping, the live display, and the one report after exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/notice.h"

namespace {

// Checks how a notice is made printable, how it is shortened to a row, and where it goes. Small
// helpers wrap the escape and fit calls and return their output as strings. The last test
// registers show() as the display and flips taken to play a screen that is absent and then
// present, collecting lines in shown. Notices and the display callback are state of the process,
// so the steps of that test depend on their order and it removes the callback at the end.
std::string escaped(const std::string& text, size_t size = 512) {
  std::vector<char> out(size);
  host_notice_escape(text.c_str(), out.data(), out.size());
  return out.data();
}

// A byte written out becomes four characters, a backslash, x and two capital hex digits.
// Well-formed UTF-8 passes through, except that U+009B, the bytes C2 9B, is a control character
// and is escaped byte by byte.
TEST(HostNotice, ControlBytesAreWrittenOut) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text", "--com1 /dev/ttyUSB0: Permission denied", "--com1 /dev/ttyUSB0: Permission denied"},
      {"a title-ending BEL and ESC", "a\a\x1b]2;x\x1b\\b", "a\\x07\\x1B]2;x\\x1B\\b"},
      {"newline, tab, DEL", "a\nb\tc\x7f", "a\\x0Ab\\x09c\\x7F"},
      {"UTF-8 text stays", "caf\xc3\xa9 \xe2\x95\x94", "caf\xc3\xa9 \xe2\x95\x94"},
      {"a C1 CSI, raw and as UTF-8",
       "\x9b"
       "1m \xc2\x9b"
       "1m",
       "\\x9B1m \\xC2\\x9B1m"},
      {"a cut or overlong character", "\xe2\x95 \xc0\xaf", "\\xE2\\x95 \\xC0\\xAF"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.name;
  // Cut to the buffer, never inside an escape or a character.
  EXPECT_EQ(escaped("ab\x1b", 6), "ab");
  // The ending NUL counts towards the size. Here 1 + 2 + 1 = 4 bytes exceed 3, so the whole
  // character goes; above, 2 + 4 + 1 = 7 exceed 6, so the whole escape goes.
  EXPECT_EQ(escaped("a\xc3\xa9", 3), "a");
}

std::wstring fit(const std::wstring& line, int cols, bool unicode) {
  wchar_t out[512];
  const int n = host_notice_fit(
      line.data(), static_cast<int>(line.size()), cols, unicode,
      [](wchar_t c) { return c >= 0x4E00 && c <= 0x9FFF ? 2 : 1; }, out, 512);
  // The result is built from the returned length, so it does not rely on a terminator in out.
  return {out, out + n};
}

// A line wider than the row keeps its reason: the longest name loses its middle.
TEST(HostNotice, ALongLineKeepsItsReason) {
  const std::wstring by_id =
      L"COM1: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: cannot be opened: "
      L"Permission denied";
  const struct {
    const char* name;
    std::wstring in;
    int cols;
    // Without Unicode the cut is marked by three dots instead of one ellipsis, which costs two
    // more characters of the name: the '/' after by-id and the '5' are lost.
    bool unicode;
    std::wstring out;
  } cases[] = {
      {"fits: unchanged", L"LPT1: /dev/usb/lp0: No such device", 80, true,
       L"LPT1: /dev/usb/lp0: No such device"},
      {"exactly the row", std::wstring(80, L'x'), 80, true, std::wstring(80, L'x')},
      {"a by-id path, UTF-8", by_id, 80, true,
       L"COM1: /dev/serial/by-id/\u202650285BI-if00-port0: cannot be opened: Permission denied"},
      {"a by-id path, no UTF-8", by_id, 80, false,
       L"COM1: /dev/serial/by-id...0285BI-if00-port0: cannot be opened: Permission denied"},
      {"two names: the longer first, then the other",
       L"cups:" + std::wstring(40, L'q') + L" " + std::wstring(30, L'r') + L" stopped", 40, true,
       L"cups\u2026qqqq rrrrrrrrrr\u2026rrrrrrrrrrr stopped"},
      {"no name long enough: cut at the end", L"a b c d e f g h i j k l m n o p", 10, true, L"a b c d e "},
      {"wide characters count two", L"\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D\u4E2D ok", 15,
       true, L"\u4E2D\u4E2D\u2026\u4E2D\u4E2D\u4E2D ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring got = fit(c.in, c.cols, c.unicode);
    EXPECT_EQ(got, c.out);
    int cols = 0;
    for (wchar_t ch : got) cols += ch >= 0x4E00 && ch <= 0x9FFF ? 2 : 1;
    // At most, not exactly: the wide case comes to 4 + 1 + 6 + 3 = 14 of 15 columns, and one more
    // wide character would make 16.
    EXPECT_LE(cols, c.cols);
  }
}

std::vector<std::string> shown;
bool taken = false;
bool show(const char* line) {
  if (taken) shown.push_back(line);
  // False tells host_notice that nobody displayed the line, which sends it to standard error
  // instead.
  return taken;
}

std::string report() {
  std::FILE* f = std::tmpfile();
  host_notice_report(f);
  // The stream has just been written, and it must be repositioned before it can be read.
  std::rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of FFh.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

TEST(HostNotice, ShownLinesAreKeptOnceForTheReportAfterExit) {
  host_notice_show_with(show);
  taken = false;
  testing::internal::CaptureStderr();
  host_notice("before the screen\x1b");  // nobody shows it: stderr now, not kept
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "dorvas: before the screen\\x1B\n");
  // The screen shows it once it is taken, since it hides what came before.
  EXPECT_STREQ(host_notice_early(), "before the screen\\x1B");
  // The early notice is handed out once; the second call finds none.
  EXPECT_EQ(host_notice_early(), nullptr);

  taken = true;
  host_notice("--com1 /dev/ttyUSB0: Permission denied");
  host_notice("--com1 /dev/ttyUSB0: Permission denied");
  host_notice("LPT1: Input/output error");
  // The repeated line is shown both times but enters the report once, so these three calls leave
  // two entries.
  EXPECT_EQ(shown.size(), 3u);  // each is shown when it happens
  for (int i = 0; i < 20; ++i) host_notice(("line " + std::to_string(i)).c_str());
  const std::string kept = report();
  EXPECT_EQ(kept.find("dorvas: --com1 /dev/ttyUSB0: Permission denied\ndorvas: LPT1: Input/output error\n"
                      "dorvas: line 0\n"),
            0u);
  // 2 + 20 different notices make 22; the report lists 16 and counts the other 6.
  EXPECT_NE(kept.find("dorvas: and 6 more notices\n"), std::string::npos);
  EXPECT_EQ(report(), "");  // reported once
  host_notice_show_with(nullptr);
}

}  // namespace
