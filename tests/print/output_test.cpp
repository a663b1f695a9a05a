// Print operation control and the byte output, through a capture port: the
// port control's flags and busy messages, the byte, string, counted, line,
// pair and text senders with a port that fails part way, and the PostScript
// prologue and trailer copied from library members (the date line after the
// prologue's second line on the test clock; a missing member; no descriptor
// left open; a member copied whole kept for the next job until its printer
// or the libraries change).
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdio>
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

// Replaces every "from" in the user library's file, in place and of the same
// length, behind the back of the open libraries.
bool outputPatchUserLibrary(const std::string& from, const std::string& to) {
  const std::string path = std::string(fileFolderTable[4]) + "resource.lrl";
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::string bytes;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  bool found = false;
  for (size_t at; (at = bytes.find(from)) != std::string::npos; found = true) bytes.replace(at, from.size(), to);
  std::rewind(f);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written && found;
}

// A member copied whole goes to the next job from memory, whatever its bytes
// in the library have become meanwhile; a description freed or made anew, or
// the libraries opened again, make the next job read it afresh. A copy that
// failed is not kept.
TEST_F(Output, KeptPrologueDropsWithItsPrinter) {
  TestClock clock(2026, 3, 14, 10, 5, 0);
  const std::string dateLine = "%%Creation Date: 14/03/2026 10:05:00\n";
  struct Case {
    const char* what;
    void (*change)();
  } cases[] = {
      {"another description", [] { prGenericDesc(); }},
      {"the description freed", [] { prDescFree(0); }},
      {"the libraries opened again", [] { resLibOpen(); }},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Texts of their own in each case: the built library is shared by
    // cases with the same members.
    const std::string was = "kept" + std::to_string(k) + "-old", now = "kept" + std::to_string(k++) + "-new";
    LibraryScope lib({{"prologue.ps", 15, memberText("%!PS\n%%Title: " + was + "\nend\n")}});
    ASSERT_TRUE(lib.ok());
    prGenericDesc();
    const std::string before = "%!PS\n%%Title: " + was + "\n" + dateLine + "end\n";
    const std::string after = "%!PS\n%%Title: " + now + "\n" + dateLine + "end\n";
    PrCapturePort port;
    EXPECT_EQ(prSendPrologue(), 0);
    EXPECT_EQ(port.bytes, before);
    ASSERT_TRUE(outputPatchUserLibrary(was, now));
    for (const std::string* want : {&before, &after}) {
      if (want == &after) c.change();
      port.bytes.clear();
      EXPECT_EQ(prSendPrologue(), 0);
      EXPECT_EQ(port.bytes, *want);
    }
  }
  // A member whose copy stopped short is read again by the next job.
  LibraryScope lib({{"trailer.ps", 15, memberText("x\n" + std::string(125, 't') + "\n")}});
  ASSERT_TRUE(lib.ok());
  for (int job = 0; job < 2; ++job) {
    PrCapturePort port;
    msgErrorCount = 0;
    EXPECT_EQ(prSendTrailer(), PR_MEMBER_FAILED);
    EXPECT_EQ(port.bytes, "x\n");
    EXPECT_EQ(msgErrorCount, 1);
  }
}

}  // namespace
