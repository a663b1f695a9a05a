// Print operation control and the byte output, through a capture port: the
// port control's flags and busy messages, the byte, string, counted, line,
// pair and text senders with a port that fails part way, and the PostScript
// prologue and trailer copied from library members (the date line after the
// prologue's second line on the test clock; a missing member; no descriptor
// left open).
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/test_clock.h"
#include "../common/user_library.h"
#include "core/mem.h"
#include "core/msg.h"
#include "print/base/output.h"
#include "prrec_support.h"
#include "supervisor/keys/msgshow.h"

namespace {

using Output = PrintTest;

TEST_F(Output, PortControlBracketsAJob) {
  struct Case {
    int op;
    int16_t abortAfter, stopAfter;
    uint32_t busy;
    int errors;
  } cases[] = {{0, 0, 0, PR_MSG_BUSY, 0}, {1, 1, 1, PR_MSG_BUSY_PLOT, 0}, {2, 0, 0, PR_MSG_BUSY_PLOT, 0},
               {3, 1, 1, PR_MSG_BUSY, 0}, {7, 1, 1, PR_MSG_BUSY_PLOT, 1},   {-1, 1, 1, PR_MSG_BUSY_PLOT, 1}};
  for (const Case& c : cases) {
    prAbortFlag = prStopFlag = 1;
    prBusyMessage = PR_MSG_BUSY_PLOT;
    msgErrorCount = 0;
    prPortControl(c.op);
    EXPECT_EQ(prAbortFlag, c.abortAfter) << c.op;
    EXPECT_EQ(prStopFlag, c.stopAfter) << c.op;
    EXPECT_EQ(prBusyMessage, c.busy) << c.op;
    EXPECT_EQ(msgErrorCount, c.errors) << c.op;
  }
  // Operation 7 from a job that runs: both flags, and 34938's text.
  prPortControl(0);
  prPortControl(7);
  EXPECT_EQ(prAbortFlag, 1);
  EXPECT_EQ(prStopFlag, 1);
  EXPECT_STREQ(msgLastText, msgGetText(PR_MSG_BAD_PORT_OP, nullptr));
}

TEST_F(Output, ByteSendersAndAPortThatFails) {
  {
    PrCapturePort port;
    EXPECT_EQ(prSendBytes("abc", 0), 1);
    EXPECT_EQ(prSendBytes(nullptr, 5), 1);
    EXPECT_EQ(port.bytes, "");
    EXPECT_EQ(prSendString("esc"), 1);
    EXPECT_EQ(prSendString(nullptr), 0);
    const uint8_t counted[] = {3, 'a', 0, 'b', 0};  // a NUL among the bytes is sent
    EXPECT_EQ(prSendCounted(counted), 1);
    EXPECT_EQ(prSendCounted(nullptr), 0);
    EXPECT_EQ(port.bytes, std::string("esca\0b", 6));
    PrStrPair p{cstrFromText("ON"), nullptr};
    port.bytes.clear();
    EXPECT_EQ(prSendPair(1, &p), 1);
    EXPECT_EQ(prSendPair(0, &p), 1);  // a null side sends nothing
    EXPECT_EQ(prSendPair(1, nullptr), 1);
    EXPECT_EQ(port.bytes, "ON");
    memFree(&p.ps_on);
  }
  {
    // The port fails at the third of ten bytes: three are taken.
    PrCapturePort port(3);
    EXPECT_EQ(prSendBytes("0123456789", 10), 0);
    EXPECT_EQ(port.bytes, "012");
    EXPECT_EQ(prAbortFlag, 1);
    EXPECT_EQ(prSendString("more"), 0);
    EXPECT_EQ(prSendBytes("x", 0), 0);
    EXPECT_EQ(port.bytes, "012");
    // Lines go out whatever the flags.
    EXPECT_EQ(prSendLine("%!PS"), 1);
    EXPECT_EQ(prSendLine(nullptr), 1);
    EXPECT_EQ(port.bytes, "012%!PS\n\n");
  }
  // Without a port the job is cancelled at the first byte.
  prAbortFlag = 0;
  EXPECT_EQ(prSendString("lost"), 0);
  EXPECT_EQ(prAbortFlag, 1);
}

// prSendText sets prCharWidth per byte from a width table, or once.
std::vector<std::string> charsSent;
void noteChar(int ch) { charsSent.push_back(std::string(1, static_cast<char>(ch)) + std::to_string(prCharWidth)); }

TEST_F(Output, TextRunsInTheCurrentFont) {
  PrFont font{};
  font.pf_advance = 25;
  prCurFont = &font;
  prPutChar = noteChar;
  charsSent.clear();
  prSendText(reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(charsSent, (std::vector<std::string>{"a25", "b25"}));
  int16_t widths[256] = {};
  widths[int{'a'}] = 11;
  widths[int{'b'}] = 13;
  font.pf_widths = widths;
  charsSent.clear();
  prSendText(reinterpret_cast<const uint8_t*>("bab"), 3);
  EXPECT_EQ(charsSent, (std::vector<std::string>{"b13", "a11", "b13"}));
  // The plain character hook sends the byte and moves the head on.
  PrCapturePort port;
  prOutputReset();
  prPutByte = [](int b) { PrCapturePort::current->bytes.push_back(static_cast<char>(b)); };
  prHeadCol = 100;
  prSendText(reinterpret_cast<const uint8_t*>("ab"), 2);
  EXPECT_EQ(port.bytes, "ab");
  EXPECT_EQ(prHeadCol, 124);
  prCurFont = nullptr;
}

// Descriptors open in this process.
int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(Output, PrologueAndTrailerFromTheLibrary) {
  TestClock clock(2026, 3, 14, 10, 5, 0);
  const std::string dateLine = "%%Creation Date: 14/03/2026 10:05:00\n";  // the default date and time forms
  struct Case {
    const char* what;
    std::vector<Member> members;
    int (*send)();
    int result;
    std::string bytes;
    int message;             // 0: none
    bool installed = true;   // false: the installed library is out of reach too
  } cases[] = {
      {"one line", {{"prologue.ps", 15, memberText("%!PS-Adobe-3.0\n")}}, prSendPrologue, 0, "%!PS-Adobe-3.0\n", 0},
      {"three lines", {{"prologue.ps", 15, memberText("%!PS\r\n%%Title: x\r\n/n {newpath} def")}}, prSendPrologue,
       0, "%!PS\n%%Title: x\n" + dateLine + "/n {newpath} def\n", 0},
      {"the trailer has no date", {{"trailer.ps", 15, memberText("%%Trailer\nend\nshowpage\n")}}, prSendTrailer, 0,
       "%%Trailer\nend\nshowpage\n", 0},
      {"no prologue", {{"trailer.ps", 15, memberText("x\n")}}, prSendPrologue, PR_MEMBER_FAILED, "",
       PR_MSG_NO_MEMBER, false},
      {"no trailer", {{"prologue.ps", 15, memberText("x\n")}}, prSendTrailer, PR_MEMBER_FAILED, "", PR_MSG_NO_MEMBER,
       false},
      // A line longer than 124 characters is not cut: the copy stops there.
      {"an overlong line", {{"prologue.ps", 15, memberText("%!PS\n" + std::string(125, 'p') + "\nend\n")}},
       prSendPrologue, PR_MEMBER_FAILED, "%!PS\n", PR_MSG_MEMBER_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryScope lib(c.members);
    ASSERT_TRUE(lib.ok());
    const char* installPath = sysInstallPath;
    if (!c.installed) {
      // The program's own library holds both members: only the user's is left.
      sysInstallPath = "/nonexistent";
      ASSERT_EQ(resLibOpen(), 1);
    }
    PrCapturePort port;
    msgErrorCount = 0;
    msgLastText[0] = 0;
    const int before = openDescriptors();
    EXPECT_EQ(c.send(), c.result);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(port.bytes, c.bytes);
    EXPECT_EQ(msgErrorCount, c.message ? 1 : 0);
    if (c.message) {
      char want[256];
      std::snprintf(want, sizeof want, msgGetText(c.message, nullptr), c.send == prSendPrologue ? "prologue.ps"
                                                                                                : "trailer.ps");
      EXPECT_STREQ(msgLastText, want);
    }
    sysInstallPath = installPath;
  }
  EXPECT_EQ(intMin(-3, 2), -3);
  EXPECT_EQ(intMax(-3, 2), 2);
}

}  // namespace
