// The pen plotter: the description reader and its compiler (byte code of
// numbers, texts and control structures; refused programs), the program
// machine (stack, decimals, division, failures and the stop), the device's
// lines (clipping, direction, dragging and lifting), passes and pen loads
// through a whole plot of a metafile to a file port, and the hatch fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/user_library.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgm/cgm.h"
#include "print/setup/hdwpref.h"
#include "print/plotter/plotter.h"
#include "print/base/port.h"
#include "prrec_support.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "tests/common/need_tool.h"

namespace plotter_test {

// Collects the bytes the programs write while plotCapture stands in for the port. SetUp empties
// it; a test that runs several programs has to clear it between them, or each trace would start
// with the one before.
std::string plotOutput;
void plotCapture(int byte) { plotOutput.push_back(static_cast<char>(byte)); }

// Builds the text a failure should leave in msgLastError, for comparison. The value goes to the
// format even where the message has no place for a number, since snprintf ignores surplus
// arguments; a format with more than one number must not be used here.
std::string msgText(int number, int value = 0) {
  char format[256], text[256];
  msgGetText(number, format, sizeof format);
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Writes byte code as two-digit hex parted by blanks, such as "85 01". A null program gives
// "(none)", so a refused program shows up as a failed comparison and not as a crash.
std::string hex(const PlotProgram* p) {
  std::string out;
  if (!p) return "(none)";
  char b[4];
  for (int i = 0; i < p->length; ++i) {
    std::snprintf(b, sizeof b, "%02X", p->code[i]);
    out += (i ? " " : "") + std::string(b);
  }
  return out;
}

// A description whose programs write short traces: I init, E end, K change
// (first-last), S select, A put away, L lift, M move, D draw.
std::string traceDesc(int pens, int flags, int noprompt, int size = 1000) {
  std::ostringstream d;
  d << "Trace plotter\nheader\n"
    << "2 " << pens << "; 3 " << noprompt << "; 8 1; 11 1016; 12 1; 9 0, 0; 22 " << flags << ";\n"
    << "10 " << size << ", " << size << ";\n"
    << "14 \"I;\"; 15 \"E;\";\n"
    << "4 \"K\" 1 P 0 D \"-\" 2 P 0 D \";\";\n"
    << "6 1 \"S\" 1 P 0 D \";\"; 7 1 \"A\" 1 P 0 D \";\"; 19 \"L;\";\n"
    << "17 \"M\" 1 P 0 D \",\" 2 P 0 D \";\";\n"
    << "18 \"D\" 1 P 0 D \",\" 2 P 0 D \";\";\n";
  return d.str();
}

// Holds the plotter's globals at a known start for each test and puts them back afterwards. The
// helpers share one description, plotDesc, so a program got from compile dies with the next read
// or compile.
class PlotTest : public PrintTest {
 protected:
  // The graphics setting is saved because reading a description can switch GFX_OUTLINE_ONLY on; a
  // test that does so must not change what later tests see.
  void SetUp() override {
    PrintTest::SetUp();
    plotOutput.clear();
    plotPutByte = plotCapture;
    plotMachineReset();
    prefPlotterModel = 0;
    std::memset(prefPenChoices, 0, sizeof prefPenChoices);
    std::memset(prefPenWidths, 0, sizeof prefPenWidths);
    savedGraphics = SysSettings[SET_GRAPHICS];
  }
  // The base class goes last, after the plotter has let go of its description, state, driver and
  // port. hdwDevicesOverride has to be cleared here because tests point it into a string member of
  // the fixture, which is destroyed soon after.
  void TearDown() override {
    plotDescFree();
    memFree(&plotState);
    plotPutByte = prOutByte;
    plotMachineReset();
    cgiPenPlotter = nullptr;
    cgiLoadHandlers();
    gdCurrent = &gdIdle;
    hdwDevicesOverride = nullptr;
    prefPlotterName[0] = '\0';
    if (prOutIsOpen()) prOutClose(0);
    SysSettings[SET_GRAPHICS] = savedGraphics;
    PrintTest::TearDown();
  }
  // Reads a description text; its result.
  int read(const std::string& text) {
    // Gives 1 for a usable description and 0 otherwise. Clearing msgLastError first makes sure
    // that a message found afterwards comes from this text. After a 0, plotDesc may still hold the
    // statements that were accepted.
    plotDescFree();
    msgLastError[0] = '\0';
    return plotDescReadText(text.data(), static_cast<int>(text.size()));
  }
  // The program of item 4 compiled from text, or null when refused.
  const PlotProgram* compile(const std::string& program) {
    // The text has no move or draw program, so the read as a whole gives 0 even for a good
    // program. Its result is ignored: accepted statements stay in plotDesc, and a null pld_change
    // is what tells that the program was refused.
    read("t\nh\n4 " + program + ";\n");
    return plotDesc ? plotDesc->pld_change : nullptr;
  }
  // A program of raw bytes, owned by the test.
  const PlotProgram* raw(std::vector<uint8_t> bytes) {
    // Skips the compiler, so that the machine can be given code the compiler does not make, such
    // as a text that is cut short. Both members are reused, so a second call changes the program
    // returned by the first.
    rawBytes = std::move(bytes);
    rawProgram.length = static_cast<uint16_t>(rawBytes.size());
    rawProgram.code = rawBytes.data();
    return &rawProgram;
  }
  // The device on a trace description: pen 1 draws colour 1 in pass 1.
  void device(int flags = 0, int width = 4) {
    // Sets up by hand what a plot would have prepared, on an area of 1000 by 1000. The assertion
    // leaves only this helper when it fails, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    // A state from an earlier call must be freed first, since the pointer is overwritten here.
    ASSERT_EQ(read(traceDesc(4, flags, 1)), 1) << msgLastError;
    plotState = static_cast<PlotState*>(memAllocZero(sizeof(PlotState)));
    plotState->pl_width = plotState->pl_height = 1000;
    plotState->pl_res1 = plotState->pl_res2 = 1016;
    plotReset();
    plotState->pl_pens.pen_width = static_cast<int16_t>(width);
    // The square of the longest gap the pen is dragged across, compared without a root. Width 4
    // gives 16 + 4 = 20: a gap of 4,2 measures 16 + 4 = 20 and is dragged, one of 4,3 measures 25
    // and lifts the pen. It is set after plotReset so that this value is the one in force.
    plotState->pl_move_limit = width * width + width * width / 4;
    prefPenChoices[1] = 1;
    plotPass = 1;
    plotPenWanted = 1;
    // With no pen held and the position unknown, the first line has to select its pen and move to
    // its start, which is why the traces begin with "S1;M".
    plotPenIsHeld = 0;
    plotPosLost = 1;
  }
  int32_t savedGraphics = 0;
  // Keeps the bytes alive that rawProgram points to.
  std::vector<uint8_t> rawBytes;
  PlotProgram rawProgram{};
};

// ---------------------------------------------------------------------------
// Compiling

using PlotCompile = PlotTest;

// A number from 0 to 15 is one byte, 80 plus the value, with 20 added for a negative one: -5 is
// A5. Larger ones have 90 plus the count of bytes that follow, highest first: 300 is 92 01 2C, and
// -70000 is B3 01 11 70. The byte 01 ends each program.
TEST_F(PlotCompile, NumbersTextsAndControlStructures) {
  const std::string hundred(100, 'q');
  // Jumps carry a distance of two bytes, lowest first, counted from the first of these two. In the
  // P example the distance 7 stands at byte 4, so a false "?" goes to byte 11, the text "B". In
  // the [N example the closing 15 has its distance 6 at byte 8 and goes back to byte 2, the loop's
  // test.
  struct Case {
    std::string program, bytes;
  } cases[] = {
      {"5", "85 01"},
      {"-5", "A5 01"},
      {"15", "8F 01"},
      {"16", "91 10 01"},
      {"300", "92 01 2C 01"},
      {"-70000", "B3 01 11 70 01"},
      {"P 1 == ? \"A\" : \"B\" .", "11 81 1E 0E 07 00 C0 41 0F 04 00 C0 42 01"},
      {"3 [N \"X\" ]", "83 27 2E 07 00 C0 58 15 06 00 01"},
      {"[ 1 ? >] . ]", "81 0E 05 00 0F 05 00 15 08 00 01"},
      {", 1 , p d c", "81 11 12 13 01"},  // commas passed over, operations in any case
      {"\"\"", "01"},                     // an empty text writes nothing
  };
  for (const Case& c : cases) EXPECT_EQ(hex(compile(c.program)), c.bytes) << c.program;
  // A text byte is C0 plus the length less one, and a piece holds at most 63 characters. 100
  // characters therefore become FE with 63 and E4 with 37, the second head standing at index 64.
  const PlotProgram* p = compile("\"" + hundred + "\"");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->length, 1 + 63 + 1 + 37 + 1);
  EXPECT_EQ(p->code[0], 0xFE);
  EXPECT_EQ(p->code[64], 0xE4);
  EXPECT_EQ(p->code[p->length - 1], 0x01);
}

TEST_F(PlotCompile, MisplacedStructuresAndOverflowsAreRefusedWithTheLine) {
  // Programs of many tokens, over many lines (a statement may span lines).
  auto repeated = [](const char* token, int n) {
    std::string text;
    // A new line after every 40 tokens keeps the lines short, since the reader refuses an overlong
    // line and the test would then fail for the wrong reason.
    for (int i = 0; i < n; ++i) text += std::string(token) + (i % 40 == 39 ? "\n" : " ");
    return text;
  };
  // 128 open structures are the limit. Each "1 ?" compiles to four bytes, so even 129 of them take
  // 517 with the end byte, well below the limit of 1024: it is the nesting that is refused here,
  // not the length.
  const std::string open129 = repeated("1 ?", 129), open128 = repeated("1 ?", 128);
  const std::string long1025 = repeated("1", 1024);
  const char* const refused[] = {"[ 1 ]", "[ 1 W]", "[ Q 1 ? ]", ". 1", "1 :", ">]", "3 [N >] . ]", "X", "1.5"};
  for (const char* program : refused) {
    EXPECT_EQ(compile(program), nullptr) << program;
    EXPECT_EQ(msgLastError, msgText(PLOT_MSG_LINE, 3)) << program;
  }
  EXPECT_EQ(compile(open129), nullptr);
  EXPECT_NE(compile(open128), nullptr);  // left open: not diagnosed
  EXPECT_EQ(compile(long1025), nullptr);  // 1024 numbers and the end byte
  const std::string fits = repeated("1", 1023);
  ASSERT_NE(compile(fits), nullptr);
  // Compiled once more because the pointer checked above is not kept; each compile frees the
  // description before it.
  EXPECT_EQ(compile(fits)->length, 1024);
  // A Q inside an inner structure counts for the loop around it.
  EXPECT_EQ(compile("[ 2 [N Q ] ]") != nullptr, true);
  EXPECT_EQ(compile("[ 1 ? Q . ]") != nullptr, true);
}

// ---------------------------------------------------------------------------
// Reading

using PlotReader = PlotTest;

// Statements ahead of the first item 1 hold for every model; those after "1 n" count only when n
// is the chosen model, here 2.
TEST_F(PlotReader, ItemsModelBlocksAndTheirErrors) {
  const std::string head = "Title\nsecond\n";
  const std::string usable = "2 4; 10 200 200; 12 1; 17 \"m\"; 18 \"d\";\n";
  prefPlotterModel = 2;
  ASSERT_EQ(read(head + usable + "11 300;\n1 2; 8 1;\n"), 1) << msgLastError;
  // A single number in item 11 sets both resolutions. Of two numbers the first goes to pld_res2
  // and the second to pld_res1, as the next read shows with 300 and 200.
  EXPECT_EQ(plotDesc->pld_res1, 300);
  EXPECT_EQ(plotDesc->pld_res2, 300);
  ASSERT_EQ(read(head + usable + "11 300, 200;\n1 2; 8 1;\n"), 1);
  EXPECT_EQ(plotDesc->pld_res2, 300);
  EXPECT_EQ(plotDesc->pld_res1, 200);
  // Another model's block is passed over whatever it holds.
  ASSERT_EQ(read(head + usable + "1 0; 99 \"x\" 7; 2 400;\n1 2; 8 1;\n1 3; 13 9;\n"), 1) << msgLastError;
  // In a block that is read, "2 400" and "13 9" would be errors, as 17 pens and 4 turns are
  // refused below. The 4 pens and 0 turns show that neither block was taken.
  EXPECT_EQ(plotDesc->pld_pens, 4);
  EXPECT_EQ(plotDesc->pld_turns, 0);

  struct Case {
    std::string text;
    int message, line;
  } errors[] = {
      {head + "1 -1;\n", PLOT_MSG_LINE, 3},
      {"! note\n" + head + "\n2 4\n3 1;\n", PLOT_MSG_LINE, 6},  // no ";" before the next statement
      {"one\ntwo\n", PLOT_MSG_LINE, 2},
      {head + usable + "1 1; 8 1;\n", PLOT_MSG_MODEL, 0},      // no block for model 2
      {head + "2 4; 10 200 200; 12 1; 17 \"m\"; 8 1;\n", PLOT_MSG_UNUSABLE, 0},  // no draw program
      {head + usable + "8 1; 10 100 200;\n", PLOT_MSG_UNUSABLE, 0},            // area too small
      {head + usable + "8 1;\n23;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n2 17;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n12 0;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n13 4;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n10 32768 200;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n6 17 \"x\";\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n20 11 \"x\";\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n\"2\" 4;\n", PLOT_MSG_LINE, 5},
      {head + usable + "8 1;\n" + std::string(600, ' ') + "2 4;\n", PLOT_MSG_LINE, 5},
  };
  for (const Case& c : errors) {
    EXPECT_EQ(read(c.text), 0) << c.text;
    EXPECT_EQ(msgLastError, msgText(c.message, c.line)) << c.text;
  }
}

// A failed read gives 0 but does not throw the description away, and compile relies on that.
TEST_F(PlotReader, StatementsBeforeAnErrorStayAndTheGraphicsFlagIsSet) {
  SysSettings[SET_GRAPHICS] &= ~GFX_OUTLINE_ONLY;
  EXPECT_EQ(read("t\nh\n21 1; 2 5; 9 -1, 70000;\n2 x;\n"), 0);
  ASSERT_NE(plotDesc, nullptr);
  EXPECT_EQ(plotDesc->pld_pens, 5);
  EXPECT_EQ(plotDesc->pld_xoff, -1);
  // Offsets are kept in 16 bits with no range check: 70000 less 65536 leaves 4464.
  EXPECT_EQ(plotDesc->pld_yoff, static_cast<int16_t>(70000 & 0xFFFF));
  EXPECT_TRUE(SysSettings[SET_GRAPHICS] & GFX_OUTLINE_ONLY);
  // Cleared by hand before the second read, so that the check shows "21 0" does not set the flag.
  SysSettings[SET_GRAPHICS] &= ~GFX_OUTLINE_ONLY;
  read("t\nh\n21 0; 2 5;\n");
  EXPECT_FALSE(SysSettings[SET_GRAPHICS] & GFX_OUTLINE_ONLY);
  // A later program replaces the earlier one.
  read("t\nh\n17 \"a\"; 17 \"b\" ! a comment \"c\"\n;");
  // The quoted "c" after the exclamation mark belongs to the comment and adds no text, and the
  // statement goes on to the semicolon on the next line.
  EXPECT_EQ(hex(plotDesc->pld_move), "C0 62 01");
}

TEST_F(PlotReader, TheInstalledDescriptionAndTheDirectory) {
  // Two members share the name "twin" and differ in the extension alone, and one name is far
  // longer than the others, to test how the directory makes its names.
  LibraryScope lib({{"twin.psc", 11, memberText("Twin one\nh\n")},
                    {"twin.old", 11, memberText("Twin two\nh\n")},
                    {"averyverylongplottername.psc", 11, memberText("Long\nh\n")}});
  std::snprintf(prefPlotterName, sizeof prefPlotterName, "hpgl");
  prefPlotterModel = 0;
  ASSERT_EQ(plotDescRead(), 1) << msgLastError;
  EXPECT_EQ(plotDesc->pld_xsize, 10900);
  EXPECT_EQ(plotDesc->pld_res1, 1016);
  EXPECT_EQ(plotDesc->pld_pens, 6);
  // The same member is read again with a model it has no block for, which gives a different
  // message from the name without a member further down.
  prefPlotterModel = 3;
  EXPECT_EQ(plotDescRead(), 0);
  EXPECT_EQ(msgLastError, msgText(PLOT_MSG_MODEL));
  std::snprintf(prefPlotterName, sizeof prefPlotterName, "nosuch");
  EXPECT_EQ(plotDescRead(), 0);
  EXPECT_EQ(msgLastError, msgText(PLOT_MSG_UNUSABLE));

  PlotDirEntry* dir = nullptr;
  ASSERT_EQ(plotDescDirectory(&dir), 1);
  // Names and titles are copied out because the entries belong to the list, which plotDirFree
  // releases; it also sets the caller's pointer to null.
  std::vector<std::string> names, titles;
  for (PlotDirEntry* e = dir; e; e = e->pde_next) {
    names.push_back(e->pde_name);
    titles.push_back(e->pde_title);
  }
  plotDirFree(&dir);
  EXPECT_EQ(dir, nullptr);
  EXPECT_EQ(std::count(names.begin(), names.end(), "twin"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "averyverylongplottername"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "hpgl"), 1);
  // Either title will do: the two members make one entry, and which of them supplies it is left
  // open.
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Twin two") + std::count(titles.begin(), titles.end(), "Twin one"), 1);
}

// ---------------------------------------------------------------------------
// The machine

using PlotMachine = PlotTest;

// The raw program adds 2 and 3, then pushes 256 and writes it as a byte. Only the low eight bits
// go out, so the output is a single NUL, and the 5 is left on the stack. The stack is not emptied
// when a program ends, so tests reset the machine between runs.
TEST_F(PlotMachine, StackArithmeticAndOutput) {
  ASSERT_EQ(plotRun(raw({0x82, 0x83, 0x02, 0x92, 0x01, 0x00, 0x13, 0x01}), 0, 0, 0), 1);
  ASSERT_EQ(plotStackDepth(), 1);
  EXPECT_EQ(plotStackAt(0), 5);
  EXPECT_EQ(plotOutput, std::string(1, '\0'));

  // Division by zero is no failure: it gives 16777216, and the remainder gives 0. Other quotients
  // are cut towards zero, so -7 by 2 is -3. "n #I" copies the nth value from the top and "n #X"
  // swaps it with the top: 1 2 3 becomes 3 2 1, written from the top as 123. The body of [N finds
  // the count on the stack, hence "21" for a count of 2.
  struct Case {
    std::string program, out;
  } cases[] = {
      {"12345 2 D", "123.45"},  {"5 2 D", "0.05"},      {"-5 2 D", "-0.05"},  {"7 0 D", "7"},
      {"-2147483647 11 D", "-0.02147483647"},           {"7 0 / 0 D", "16777216"},
      {"7 0 % 0 D", "0"},      {"-7 2 / 0 D", "-3"},    {"1 4 << 0 D", "16"}, {"-16 2 >> 0 D", "-4"},
      {"3 [N \"X\" ]", "XXX"}, {"2 [N 0 D ]", "21"},    {"0 [N \"X\" ]", ""},
      {"3 [N ## 2 == ? #- >] . 0 D ]", "3"},  // leaves the counted loop at 2
      {"1 P 0 D 2 P 0 D 3 P 0 D", "900"},    {"4 9 =M 9 M= 0 D -1 M= 0 D", "41"},
      {">B \"ab\" >P =P 1 B= C", "aba"},      {"1 2 3 3 #I 0 D", "1"},
      {"1 2 3 3 #X 0 D 0 D 0 D", "123"},      {"#? 0 D", "0"},
      {"2 [N \"y\" 0 W] #- \"z\"", "yz"},     {"5 9 [N #- ## 0 D 1 - ## W] #-", "54321"},
      {"1 ? \"t\" : \"f\" . 0 ? \"t\" : \"f\" .", "tf"},
      {"-5 @ 0 D 5 =- 0 D 5 ~ 0 D", "5-5-6"},
  };
  for (const Case& c : cases) {
    plotMachineReset();
    plotOutput.clear();
    plotPosLost = 1;
    const PlotProgram* p = compile(c.program);
    ASSERT_NE(p, nullptr) << c.program;
    // Of the arguments 2, 9 and 0, "1 P" yields the 9 while "2 P" and "3 P" yield 0, hence the
    // "900" among the cases.
    EXPECT_EQ(plotRun(p, 2, 9, 0), 1) << c.program;
    EXPECT_EQ(plotOutput, c.out) << c.program;
  }
}

TEST_F(PlotMachine, FailuresStopEveryLaterProgram) {
  std::string pushes;
  // The stack holds 128 values, so the last of these pushes fails while the program runs; the
  // compiler accepts it.
  for (int i = 0; i < 129; ++i) pushes += "1 ";
  struct Case {
    std::string why;
    // An empty list stands for the program of 129 pushes. In the others a byte promises more than
    // the program has: 92 announces two number bytes and one follows, C5 announces six characters
    // and one follows, and the distance 40 leads 64 bytes away in a program of four.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a 129th value", {}},
      {"12 decimals", {0x81, 0x8C, 0x12, 0x01}},
      {"a jump past the end", {0x0F, 0x40, 0x00, 0x01}},
      {"a jump before the start", {0x15, 0x40, 0x00, 0x01}},
      {"a number cut short", {0x92, 0x01}},
      {"a text cut short", {0xC5, 0x41}},
      {"no end byte", {0x81}},
      {"too few values", {0x81, 0x02, 0x01}},
      {"an invalid byte", {0x2F, 0x01}},
      {"a marker", {0x10, 0x01}},
      {"no subroutine", {0x81, 0x25, 0x01}},
      {"a loop leave outside a loop", {0x26, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    plotMachineReset();
    plotOutput.clear();
    msgLastError[0] = '\0';
    const PlotProgram* p = c.bytes.empty() ? compile(pushes) : raw(c.bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(plotRun(p, 0, 0, 0), 0) << c.why;
    EXPECT_EQ(msgLastError, msgText(PLOT_MSG_PROGRAM)) << c.why;
    EXPECT_EQ(plotStopFlag, 1) << c.why;
    // Compiled only after the message has been checked, because compile clears msgLastError. With
    // the stop flag set the run still returns 1, but it writes nothing.
    const PlotProgram* later = compile("\"x\"");
    EXPECT_EQ(plotRun(later, 0, 0, 0), 1) << c.why;
    EXPECT_EQ(plotOutput, "") << c.why;
  }
  // A program that loops for ever fails after its bound of steps.
  plotMachineReset();
  msgLastError[0] = '\0';
  // The compiler accepts the loop because it holds a Q; as the condition is 0 the Q is never
  // reached, and only the machine's count of steps ends the run.
  const PlotProgram* endless = compile("[ 0 ? Q . ]");
  ASSERT_NE(endless, nullptr);
  EXPECT_EQ(plotRun(endless, 0, 0, 0), 0);
  EXPECT_EQ(msgLastError, msgText(PLOT_MSG_PROGRAM));
  EXPECT_EQ(plotStopFlag, 1);
  // MS with a non-zero value shows the captured text and stops.
  plotMachineReset();
  plotOutput.clear();
  // ">B" sends what follows to the buffer and ">P" turns output back to the port, so the text is
  // captured and not plotted. With 0 in place of 1, as in the second run, MS lets the program go
  // on and "go" is written.
  EXPECT_EQ(plotRun(compile(">B \"Load paper\" >P 1 MS \"no\""), 0, 0, 0), 0);
  EXPECT_EQ(std::string(msgLastError), "Load paper");
  EXPECT_EQ(plotStopFlag, 1);
  plotMachineReset();
  EXPECT_EQ(plotRun(compile(">B \"note\" >P 0 MS \"go\""), 0, 0, 0), 1);
  EXPECT_EQ(plotOutput, "go");
}

TEST_F(PlotMachine, SubroutinesAndDepth) {
  // The read gives 0 because there are no move and draw programs, but the subroutines are kept.
  // Item 4 calls subroutine 1, which calls subroutine 0 twice, and each of those writes "<1>".
  ASSERT_EQ(read("t\nh\n20 0 \"<\" 1 0 D \">\";\n20 1 0 FN 0 FN;\n20 2 2 FN;\n4 1 FN;\n"), 0);
  EXPECT_EQ(plotRun(plotDesc->pld_change, 0, 0, 0), 1);
  EXPECT_EQ(plotOutput, "<1><1>");
  plotMachineReset();
  plotOutput.clear();
  EXPECT_EQ(plotRun(plotDesc->pld_fn[2], 0, 0, 0), 0);  // calls itself until 64 calls are open
}

// ---------------------------------------------------------------------------
// The device

using PlotDevice = PlotTest;

TEST_F(PlotDevice, LinesAreClippedDraggedAndLifted) {
  ASSERT_NO_FATAL_FAILURE(device());
  // Both edges belong to the clip area, so 99 is the last place that can be drawn.
  plotDriver.gd_set_clip_rect(0, 0, 99, 99);
  // Cut at x = 99, where the line has climbed 49 * 50 / 100 = 24.5 from 50; this rounds to 75.
  plotLine(50, 50, 150, 100);
  EXPECT_EQ(plotOutput, "S1;M50,50;D99,75;");
  plotOutput.clear();
  // The cut line runs from 50,50 to 75,99 and the pen stands at 99,75. The squared distances are
  // 3026 and 1152, so the line is drawn backwards from 75,99. Pen 1 is still held and is not
  // selected again.
  plotLine(50, 50, 100, 150);  // cut at the right, then at the top; drawn from its end nearer the pen
  plotLine(-20, 10, -5, 40);   // wholly left: nothing
  EXPECT_EQ(plotOutput, "M75,99;D50,50;");

  // In "far end nearer" the pen stands at 100,0 and the line ends at 98,0, a squared gap of 4, so
  // the pen is dragged there without a move. Flag 1 keeps the given direction, and the start 0,5
  // is then too far away to drag to. A point drawn a second time where the pen already stands adds
  // nothing.
  struct Case {
    const char* why;
    int flags;
    std::vector<std::vector<int>> lines;
    std::string out;
  } cases[] = {
      {"touching", 0, {{0, 0, 10, 0}, {10, 0, 20, 5}}, "S1;M0,0;D10,0;D20,5;"},
      {"far end nearer", 0, {{0, 0, 100, 0}, {0, 5, 98, 0}}, "S1;M0,0;D100,0;D98,0;D0,5;"},
      {"given direction", 1, {{0, 0, 100, 0}, {0, 5, 98, 0}}, "S1;M0,0;D100,0;M0,5;D98,0;"},
      {"a gap within the limit", 0, {{0, 0, 10, 0}, {14, 2, 30, 2}}, "S1;M0,0;D10,0;D14,2;D30,2;"},
      {"a gap past it", 0, {{0, 0, 10, 0}, {14, 3, 30, 3}}, "S1;M0,0;D10,0;M14,3;D30,3;"},
      {"a point", 0, {{5, 5, 5, 5}, {5, 5, 5, 5}}, "S1;M5,5;D5,5;"},
      {"vertical", 0, {{7, -50, 7, 2000}}, "S1;M7,0;D7,999;"},
  };
  for (const Case& c : cases) {
    // Freed before device allocates a new state, so that each case starts with no pen held and an
    // unknown position.
    memFree(&plotState);
    plotOutput.clear();
    ASSERT_NO_FATAL_FAILURE(device(c.flags));
    for (const auto& l : c.lines) plotLine(l[0], l[1], l[2], l[3]);
    EXPECT_EQ(plotOutput, c.out) << c.why;
  }
  // Another colour's pen does not draw in this pass; scale and offsets apply.
  memFree(&plotState);
  plotOutput.clear();
  ASSERT_NO_FATAL_FAILURE(device());
  // Scale comes first, then the offset: 1,2 becomes 2 + 100 and 4 - 3, that is 102,1, and 3,4
  // becomes 106,5.
  plotDesc->pld_scale = 2;
  plotDesc->pld_xoff = 100;
  plotDesc->pld_yoff = -3;
  // Colour 2 has no pen chosen, so its line leaves no trace; the output begins with the line of
  // colour 1.
  plotDriver.gd_set_line_colour(2, 0, 0);
  plotLine(0, 0, 5, 5);
  plotDriver.gd_set_line_colour(1, 0, 0);
  plotLine(1, 2, 3, 4);
  EXPECT_EQ(plotOutput, "S1;M102,1;D106,5;");
}

TEST_F(PlotDevice, FillIndexesPenWidthsAndPasses) {
  ASSERT_NO_FATAL_FAILURE(device());
  // Indexes 1 to 6 give types 0 to 5, and -1 to -10 give 6 to 15, that is 5 less the index.
  // Anything else counts as index 1. An odd number of quarter turns swaps each type with its
  // neighbour, 0 with 1 or 14 with 15, except type 5, which stays as it is.
  struct Case {
    int index, type, turnedType;
  } cases[] = {{1, 0, 1}, {2, 1, 0}, {6, 5, 5}, {-1, 6, 7}, {-4, 9, 8}, {-10, 15, 14}, {0, 0, 1}, {7, 0, 1}, {-11, 0, 1}};
  for (const Case& c : cases) {
    plotState->pl_turns = 0;
    plotSetFillIndex(c.index);
    EXPECT_EQ(plotState->pl_pens.hatch_type, c.type) << c.index;
    plotState->pl_turns = 3;
    plotSetFillIndex(c.index);
    EXPECT_EQ(plotState->pl_pens.hatch_type, c.turnedType) << c.index;
  }
  EXPECT_EQ(plotPenDeviceWidth(35), 14);
  const int w = plotPenDeviceWidth(35);
  // The drag limit by the same formula as in device: 196 + 49 for a width of 14.
  EXPECT_EQ(w * w + w * w / 4, 245);
  std::memset(prefPenChoices, 0, sizeof prefPenChoices);
  prefPenChoices[2] = 1;
  prefPenChoices[7] = 3;
  // The highest pen in use sets the number of passes, so pen 2 is counted although no colour has
  // it. A plotter that changes pens itself needs a single pass.
  EXPECT_EQ(plotPassCount(), 3);
  plotDesc->pld_flags = PLOT_FLAG_SELF_CHANGE;
  EXPECT_EQ(plotPassCount(), 1);
}

// ---------------------------------------------------------------------------
// The hatch fill, on a driver that records its lines

std::vector<std::vector<int>> hatchLines;
// Records the ends in the order given, so the checks see the direction of a stroke as well as its
// place.
int hatchRecordLine(int x0, int y0, int x1, int y1) {
  hatchLines.push_back({x0, y0, x1, y1});
  return 1;
}
// Accepts whichever pen is asked for, so that no stroke is held back for another pass.
int hatchPenOk(int) { return 1; }

// Tests the fill without a description or a plotter state: the driver is a copy of the idle one
// with only its line entry replaced. The fixture owns both the driver and the pen record, so
// TearDown has to take the global pointers off them.
class PlotHatch : public testing::Test {
 protected:
  void SetUp() override {
    driver = gdIdle;
    driver.gd_line = hatchRecordLine;
    gdCurrent = &driver;
    pens = CgiPenPlotter{};
    pens.line_pen = 3;
    pens.fill_pen = 5;
    pens.pen_width = 4;
    pens.hatch_step = 10;
    pens.fill_style = 3;
    pens.pen_use = hatchPenOk;
    cgiPenPlotter = &pens;
    hatchLines.clear();
  }
  void TearDown() override {
    cgiPenPlotter = nullptr;
    gdCurrent = &gdIdle;
  }
  // Takes the points by value because it adds the GD_BREAK that ends the polygon, and the count
  // passed on includes that mark. The work array has one number per point.
  void fill(std::vector<GdPoint> pts) {
    pts.push_back({GD_BREAK, 0});
    std::vector<int32_t> work(pts.size());
    hatchLines.clear();
    cgiHatchFill(static_cast<int>(pts.size()), pts.data(), work.data());
  }
  static std::vector<GdPoint> square(int x0, int y0, int x1, int y1) {
    return {{static_cast<int16_t>(x0), static_cast<int16_t>(y0)}, {static_cast<int16_t>(x1), static_cast<int16_t>(y0)},
            {static_cast<int16_t>(x1), static_cast<int16_t>(y1)}, {static_cast<int16_t>(x0), static_cast<int16_t>(y1)}};
  }
  GdDriver driver{};
  CgiPenPlotter pens{};
};

// The strokes stop half a pen width inside the edges: with a pen of 4 they run from 2 to 998.
// Lines lie 100 apart from the lower edge up, and there is none on the upper edge at 1000.
TEST_F(PlotHatch, HatchFamiliesAreSpacedAndPulledIn) {
  pens.hatch_type = 0;
  fill(square(0, 0, 1000, 1000));
  ASSERT_EQ(hatchLines.size(), 10u);
  for (size_t i = 0; i < hatchLines.size(); ++i)
    EXPECT_EQ(hatchLines[i], (std::vector<int>{2, static_cast<int>(i) * 100, 998, static_cast<int>(i) * 100}));
  // The fill has a pen of its own, 5, and must leave the line pen as it found it.
  EXPECT_EQ(pens.line_pen, 3);

  pens.hatch_type = 6;  // pairs
  fill(square(0, 0, 1000, 1000));
  std::vector<int> ys;
  for (const auto& l : hatchLines) ys.push_back(l[1]);
  // Each pair is 50 apart and the next pair starts 100 further on, so the pattern repeats every
  // 150.
  EXPECT_EQ(ys, (std::vector<int>{0, 50, 150, 200, 300, 350, 450, 500, 600, 650, 750, 800, 900, 950}));

  pens.hatch_type = 1;  // 90 degrees: vertical lines
  fill(square(0, 0, 1000, 1000));
  ASSERT_EQ(hatchLines.size(), 10u);
  for (const auto& l : hatchLines) EXPECT_EQ(l[0], l[2]);

  pens.hatch_type = 5;  // 45 and 315 degrees
  fill(square(0, 0, 1000, 1000));
  ASSERT_FALSE(hatchLines.empty());
  int rising = 0, falling = 0;
  for (const auto& l : hatchLines) {
    const int dx = l[2] - l[0], dy = l[3] - l[1];
    // Equal sides mean 45 degrees; the margin of 2 allows for ends rounded to whole units.
    EXPECT_LE(std::abs(std::abs(dx) - std::abs(dy)), 2) << dx << " " << dy;
    ((dx > 0) == (dy > 0) ? rising : falling) += 1;
  }
  EXPECT_GT(rising, 0);
  EXPECT_GT(falling, 0);
}

TEST_F(PlotHatch, CrossingsAreBoundedAndSolidAreasStrokedThenOutlined) {
  // A zigzag of 70 edges across the line y = 0 keeps 64 crossings: 32 strokes.
  std::vector<GdPoint> zig;
  // The 70 points make 69 edges, and the closing edge from the last point back to the first
  // crosses y = 0 as well, which makes 70.
  for (int k = 0; k < 70; ++k) zig.push_back({static_cast<int16_t>(10 * k), static_cast<int16_t>(k % 2 ? 50 : -50)});
  pens.hatch_type = 0;
  pens.pen_width = 1;
  fill(zig);
  int onZero = 0;
  for (const auto& l : hatchLines) onZero += l[1] == 0;
  EXPECT_EQ(onZero, 32);

  // A solid area is stroked at distances of one pen width, so a height of 100 takes ten strokes of
  // a pen of 10, at 0 to 90. The four edges follow, starting at the first corner and closing back
  // to it.
  pens.fill_style = 1;
  pens.pen_width = 10;
  fill(square(0, 0, 1000, 100));
  ASSERT_EQ(hatchLines.size(), 10u + 4u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(hatchLines[i][1], static_cast<int>(i) * 10);
    EXPECT_EQ(hatchLines[i][3], static_cast<int>(i) * 10);
  }
  EXPECT_EQ(hatchLines[10], (std::vector<int>{0, 0, 1000, 0}));
  EXPECT_EQ(hatchLines[13], (std::vector<int>{0, 100, 0, 0}));
  // An area of 10 by 100 is stroked along its longer side, hence 90 degrees, where the wide one
  // above had level strokes.
  EXPECT_EQ(cgiSolidDirection(5, std::vector<GdPoint>{{0, 0}, {10, 0}, {10, 100}, {0, 100}, {GD_BREAK, 0}}.data()), 90);

  pens.fill_style = 0;  // hollow: the outline alone
  fill(square(0, 0, 1000, 100));
  EXPECT_EQ(hatchLines.size(), 4u);
  pens.fill_style = 4;  // empty
  pens.line_pen = 2;
  fill(square(0, 0, 1000, 100));
  EXPECT_TRUE(hatchLines.empty());
  EXPECT_EQ(pens.line_pen, 2);
  pens.fill_style = 3;
  pens.hatch_step = 0;  // no spacing: nothing, and no endless loop
  fill(square(0, 0, 1000, 100));
  EXPECT_TRUE(hatchLines.empty());
}

// ---------------------------------------------------------------------------
// Whole plots to a file port

std::string fileText(const std::string& path) {
  // A file that is not there gives an empty text, which the tests use to show that no plot was
  // made.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a metafile of extent 0..999 squared that draws lines in colours.
int plotWriteLines(const std::string& path, const std::vector<int>& colours) {
  // The metafile driver must be in place before the device is opened. The device is closed even
  // when cgiOpen fails, and the result is that of the close, or 0 when the device never opened.
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, 999, 999, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      CgiRect e{0, 0, 999, 999};
      cgiLive.cgiVdcExtent(&e, 0, 0);
      int y = 100;
      // One level line per colour, 100 apart, so each colour can be told by its height in the
      // plot.
      for (int c : colours) {
        const ColourRec colour{0, 0, 0, 0, static_cast<uint16_t>(c)};
        cgiLive.cgiLineColour(&colour);
        CgiPoint line[2] = {{100, y}, {900, y}};
        cgiLive.cgiPolyline(2, line);
        y += 100;
      }
      cgiLive.cgiClose();
    }
    ok = cgiLive.cgiDeviceClose();
  }
  // Takes the metafile driver's entries out again and goes back to the idle driver, so that the
  // plot that follows does not start on them.
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  return ok;
}

// Sends whole plots through a real port to a file. The device line is kept in a member because
// hdwDevicesOverride holds only a pointer to it; a test that changes the string has to set the
// pointer again.
class PlotPicture : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    // Undoes the capture that PlotTest::SetUp has just installed; the bytes must reach the port
    // here.
    plotPutByte = prOutByte;
    // The process number keeps test programs that run at the same time out of each other's files.
    dir = testing::TempDir() + "plotpic_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    devices = "tplot=plotter," + dir + "/out.plt\n";
    hdwDevicesOverride = devices.c_str();
    std::snprintf(prefPlotterName, sizeof prefPlotterName, "tplot");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    PlotTest::TearDown();
  }
  std::string plot(const std::string& desc, const std::vector<int>& colours) {
    LibraryScope lib({{"tplot.psc", 11, memberText(desc)}});
    const std::string cgm = dir + "/chart.cgm";
    EXPECT_EQ(plotWriteLines(cgm, colours), 1);
    // Removed beforehand, so that whatever is read at the end was written by this plot, and an
    // empty text means that nothing was.
    std::filesystem::remove(dir + "/out.plt");
    msgLastError[0] = '\0';
    plotPicture(cgm.c_str());
    return fileText(dir + "/out.plt");
  }
  std::string dir, devices;
};

// Colours 1 and 3 use pens 1 and 3. The three passes leave out pen 2, and no load is asked for
// because the plotter holds four pens. At the end the pen is lifted and put away before the end
// program runs.
TEST_F(PlotPicture, PassesSkipUnusedPensAndLoadsAreChanged) {
  prefPenChoices[1] = 1;
  prefPenChoices[3] = 3;
  std::string out = plot(traceDesc(4, 0, 1), {1, 3});
  EXPECT_EQ(out.substr(0, 5), "I;S1;") << out;
  EXPECT_EQ(out.find("S2;"), std::string::npos) << out;
  EXPECT_NE(out.find("A1;S3;"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 7), "L;A3;E;") << out;
  EXPECT_EQ(out.find('K'), std::string::npos) << out;
  // The plot has to give back the driver and the handlers it took over.
  EXPECT_EQ(gdCurrent, &gdIdle);
  EXPECT_EQ(cgiLive.cgiFillDevicePolygon, cgiDefaults.cgiFillDevicePolygon);

  // Six pens on a plotter holding four: loads 1-4 and 5-6, places 1 and 2.
  std::memset(prefPenChoices, 0, sizeof prefPenChoices);
  for (int c = 1; c <= 6; ++c) prefPenChoices[c] = static_cast<uint8_t>(c);
  out = plot(traceDesc(4, 0, 1), {1, 2, 3, 4, 5, 6});
  std::string order;
  // Keeps only the change and select statements, each from its letter to the semicolon; no other
  // program in the trace description writes a K or an S.
  for (size_t at = 0; (at = out.find_first_of("KS", at)) != std::string::npos; ++at)
    order += out.substr(at, out.find(';', at) - at + 1);
  EXPECT_EQ(order, "K1-4;S1;S2;S3;S4;K5-6;S1;S2;") << out;

  // A plotter that changes pens itself: one pass, each colour's own pen.
  out = plot(traceDesc(4, PLOT_FLAG_SELF_CHANGE, 1), {1, 2, 3});
  order.clear();
  for (size_t at = 0; (at = out.find_first_of("SA", at)) != std::string::npos; ++at)
    order += out.substr(at, out.find(';', at) - at + 1);
  EXPECT_EQ(order, "S1;A1;S2;A2;S3;A3;") << out;
}

TEST_F(PlotPicture, FailuresStillEndThePlotOrRefuseIt) {
  prefPenChoices[1] = 1;
  // A select program that fails: nothing more is plotted, the end still runs.
  std::string desc = traceDesc(4, 0, 1);
  // Replaces the earlier select program. It asks for 99 decimals where the machine allows 11, so
  // it fails when the first pen is selected.
  desc += "6 1 1 99 D;\n";
  EXPECT_EQ(plot(desc, {1}), "I;E;");
  EXPECT_EQ(msgLastError, msgText(PLOT_MSG_PROGRAM));
  // No port for the plotter: refused before anything.
  devices = "other=plotter," + dir + "/out.plt\n";
  hdwDevicesOverride = devices.c_str();
  // Still empty because the plot helper removed the output of the case before and this plot wrote
  // none.
  EXPECT_EQ(plot(traceDesc(4, 0, 1), {1}), "");
  EXPECT_EQ(msgLastError, msgText(PLOT_MSG_NO_PORT));
  // A picture that cannot be read: its message, the old file kept.
  devices = "tplot=plotter," + dir + "/out.plt\n";
  hdwDevicesOverride = devices.c_str();
  {
    LibraryScope lib({{"tplot.psc", 11, memberText(traceDesc(4, 0, 1))}});
    // The old content survives only if the picture is found unreadable before the port is opened
    // and the file begun anew.
    std::ofstream(dir + "/out.plt") << "old";
    plotPicture((dir + "/none.cgm").c_str());
    EXPECT_EQ(fileText(dir + "/out.plt"), "old");
    char format[256], want[512];
    msgGetText(CGM_MSG_OPEN, format, sizeof format);
    std::snprintf(want, sizeof want, format, (dir + "/none.cgm").c_str());
    // The message buffer cuts a long text, and the path of the temporary directory may be long, so
    // the expected text is cut to the same length.
    EXPECT_EQ(std::string(msgLastError), std::string(want).substr(0, sizeof msgLastError - 1));
  }
  // Through the printing table's entry once the wiring put it there.
  const auto savedEntry = superPrint.plotCgm;
  superPrint.plotCgm = plotPicture;
  LibraryScope lib({{"tplot.psc", 11, memberText(traceDesc(4, 0, 1))}});
  ASSERT_EQ(plotWriteLines(dir + "/c.cgm", {1}), 1);
  superPrint.plotCgm((dir + "/c.cgm").c_str());
  EXPECT_EQ(fileText(dir + "/out.plt").substr(0, 9), "I;S1;M100");
  superPrint.plotCgm = savedEntry;
}

}  // namespace plotter_test

// ---------------------------------------------------------------------------
// The outside reader: hp2xx draws the HP-GL file that "hpgl.psc" makes of a
// chart, and the program's own renderer draws the chart; after a one-pixel
// dilation both ink the same places.

namespace plotter_test {

// The frame follows the full extent of the metafile, which gives both renderers the same outer
// corners to fit to their pictures.
void plotDrawOutsideChart() {
  const CgiOpTable& t = cgiLive;
  const ColourRec black{0, 0, 0, 0, 1};
  t.cgiLineColour(&black);
  CgiPoint frame[5] = {{0, 0}, {6399, 0}, {6399, 3999}, {0, 3999}, {0, 0}};
  t.cgiPolyline(5, frame);
  CgiPoint zig[5] = {{300, 3600}, {1800, 2400}, {3300, 3300}, {4800, 1500}, {6100, 2200}};
  t.cgiPolyline(5, zig);
  t.cgiFillColour(&black);
  t.cgiEdgeVisibility(1);
  t.cgiEdgeColour(&black);
  const int hatches[3] = {1, 2, 4};  // across, upright, crossed
  for (int i = 0; i < 3; ++i) {
    t.cgiInteriorStyle(3);
    t.cgiHatchIndex(hatches[i]);
    // The bars are 1500 wide, 400 apart and rise by 500 each: the first spans 400 to 1900 and ends
    // at 1200, the last spans 4200 to 5700 and ends at 2200.
    CgiRect bar{400 + i * 1900, 300, 1900 + i * 1900, 1200 + i * 500};
    t.cgiRectangle(&bar);
  }
  t.cgiTextColour(&black);
  t.cgiCharHeight(400);
  // The text is counted: its first byte, 5, is the length of "Chart" and must change with the
  // word.
  const std::string s = std::string(1, '\x05') + "Chart";
  CgiPoint p{500, 3000}, e{0, 0};
  t.cgiText(&p, &e, 0, reinterpret_cast<const uint8_t*>(s.data()));
}

int plotWriteOutsideChart(const std::string& path) {
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, 6399, 3999, 255, 255, 255, 1, 0, path.c_str()};
  int ok = 0;
  if (cgiLive.cgiDeviceOpen(&rec)) {
    if (cgiLive.cgiOpen()) {
      cgiLive.cgiBeginBody(0);
      CgiRect e{0, 0, 6399, 3999};
      cgiLive.cgiVdcExtent(&e, 0, 0);
      plotDrawOutsideChart();
      cgiLive.cgiClose();
    }
    ok = cgiLive.cgiDeviceClose();
  }
  cgiLive.cgiDeviceClose = nullptr;
  cgiLive.cgiDeviceOpen = nullptr;
  cgiLoadHandlers();
  gdCurrent = &gdIdle;
  return ok;
}

// A shell command's first output line.
std::string plotShellLine(const std::string& command) {
  // Gives an empty text when the command cannot be started or prints nothing. Only the first 255
  // characters of the line are read.
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

using PlotOutside = PlotPicture;

TEST_F(PlotOutside, Hp2xxDrawsWhatTheProgramDraws) {
  // The outside programs are looked for first, so that a machine without them does not report a
  // drawing error.
  if (std::system("command -v hp2xx >/dev/null 2>&1 && command -v compare >/dev/null 2>&1") != 0)
    KORVE_MISSING("hp2xx or ImageMagick is not installed (scripts/deps.sh --test)");
  LibraryScope lib;
  const std::string cgm = dir + "/outside.cgm", hpgl = dir + "/outside.hpgl";
  ASSERT_EQ(plotWriteOutsideChart(cgm), 1);
  // Colour 1 gets pen 1 with width 35, and the plot goes through the installed "hpgl" description
  // to a file of its own.
  devices = "hpgl=plotter," + hpgl + "\n";
  hdwDevicesOverride = devices.c_str();
  std::snprintf(prefPlotterName, sizeof prefPlotterName, "hpgl");
  prefPlotterModel = 0;
  prefPenChoices[1] = 1;
  prefPenWidths[0] = 35;
  plotPicture(cgm.c_str());
  const std::string plotted = fileText(hpgl);
  ASSERT_EQ(plotted.substr(0, 3), "IN;") << msgLastError;
  EXPECT_NE(plotted.find("SP1;"), std::string::npos);
  EXPECT_EQ(plotted.substr(plotted.size() - 7), "PU;SP0;");

  // Both at 160 pixels across (a hatch spacing is about two pixels, so a
  // dilated hatch is a filled area in both); hp2xx fits the drawing (the frame) to its
  // picture size, so the frame's corners meet in both.
  const int width = 160, height = 100;
  GioDib* dib = cgmToDib(cgm.c_str(), width, height);
  ASSERT_NE(dib, nullptr);
  ASSERT_EQ(dibSave(dib, (dir + "/own.bmp").c_str()), 0);
  dibFree(dib);
  // At the 100 dots per inch given to hp2xx a pixel is 0.254 mm, so 160 by 100 pixels are 40.64 by
  // 25.4 mm.
  const std::string mm = " -w " + std::to_string(width * 254 / 1000.0) + " -h " + std::to_string(height * 254 / 1000.0);
  ASSERT_EQ(std::system(("cd " + dir + " && hp2xx -q -m png -d 100 -p 1 -c 1" + mm + " -f plot.png outside.hpgl >/dev/null 2>&1").c_str()), 0);
  // Ink black on white, dilated by one pixel, at the same size.
  const std::string prep = " -resize " + std::to_string(width) + "x" + std::to_string(height) +
                           "! -colorspace Gray -threshold 90% -negate -morphology Dilate Square:1 ";
  ASSERT_EQ(std::system(("cd " + dir + " && convert own.bmp" + prep + "own.png && convert plot.png" + prep +
                         "hp.png").c_str()), 0);
  // Ink is white after the negation, so the mean brightness times the area is the number of inked
  // pixels.
  const std::string inked = plotShellLine("cd " + dir + " && convert own.png -format '%[fx:mean*w*h]' info:");
  // compare prints its count on the error stream, which is why that stream is joined to the output
  // being read.
  const std::string differ = plotShellLine("cd " + dir + " && compare -metric AE own.png hp.png null: 2>&1");
  // An empty answer turns into 0, which as ink fails the lower bound of 160 * 100 / 20 = 800
  // pixels, so a blank picture does not pass.
  const double ink = std::atof(inked.c_str()), diff = std::atof(differ.c_str());
  // The frame, the line, the text and the bars ink the same places; the
  // program's bitmap keeps its hatch lines pixels apart where the plotter's
  // strokes, two pixels apart, fill the bar once dilated, and hp2xx draws
  // its strokes a little thicker: the pictures differ in at most a third of
  // the inked pixels (about a quarter on this chart).
  EXPECT_GT(ink, width * height / 20.0) << inked;
  EXPECT_LT(diff, ink / 3) << "differing " << differ << " of " << inked << " inked; files in " << dir;
}

}  // namespace plotter_test
