// Test support for the word-processor folders: a readable notation for
// documents, a builder that makes documents from it and a dumper that writes
// them back, and small fakes of services that are not built yet (a message
// table, the paper handler, an allocator that counts and fails). Later
// word-processor tests extend these.
//
// The notation, one node a line; blank lines and lines starting with '#' are
// skipped:
//   format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2
//   ruler 1: 1@1440 2@2880          (kind@position for each stop)
//   head : <page 1 1 4 1 1>
//   pf pe fmt=1 left=1440 right=10080 : Hello<blank>world<eol>|<eod>
// A node line is its bits and fields, " : ", then its codes (nothing after the
// colon: a line without text). Bits by name, kinds first: head hard soft table
// new spacing marker block toc index hidden paranum; then flags: pf pe markrec
// gleft gright graph itabs note shy indented reformat hidref field codeline;
// bits without a name as kind=0x.. or flags=0x... Fields: fmt= left= right=
// font=. Table entries (format, ruler) come in index order from 1; a "head"
// line, when there is one, is the first node line and replaces the header chunk.
// Codes: printable ASCII characters stand for themselves except '<' and '|';
// '|' separates chunks; <N> is the byte N; tokens by name: <hyphen> <tab>
// <itab> <blank> <jblank> <shy> <fopen> <fclose> <eol> <eod> <shyin> <fill>
// <softend> <hyphpos> <hide> <unhide> <idxend>; 241 codes: <font V> <marker V>
// <anchor V> <lit V> <tocon V> <tocoff V> <keepon V> <keepoff V> <code T V>;
// 243 marks: <table T R C KIND BAND>, <page SECT NUM FLAGS PAGE NOTE> (the
// 40-byte page data with zero counters), <pos> (this document's position mark;
// the line becomes dc_posLine), <named NAME> (a named mark whose record the
// builder makes), <mark SUB b b ...> (any payload, bytes in decimal).
// The builder refuses a 241 or 243 code that would cross a chunk, an empty
// chunk, and anything it cannot read. The dumper writes the canonical form:
// every builder fixture dumps back to itself.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "supervisor/tables/paper.h"
#include "tools/resbuild/tree.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"

// Builds a document (not linked into wpDocList); null with *error set when the
// notation is refused. The document's tables start as wpDocNew leaves them.
WpDocRec* wpTestBuild(const std::string& notation, std::string* error = nullptr);
// The whole document in the notation: formats, rulers, then every node from the head.
std::string wpTestDump(const WpDocRec* doc);
// One node's line of the notation; the codes alone.
std::string wpTestDumpLine(const WpDocRec* doc, const WpLineNode* line);
std::string wpTestDumpCodes(const WpDocRec* doc, const WpLineNode* line);
// Node n of the document (0 the head, 1 the first line ...); null past the end.
WpLineNode* wpTestLine(const WpDocRec* doc, int n);
int wpTestLineCount(const WpDocRec* doc);  // nodes after the head
int wpTestLineIndex(const WpDocRec* doc, const WpLineNode* line);  // n of wpTestLine; -1 none
// The cursor on node n of the current document at its k-th shown code (k < 0:
// its line end).
void wpTestCursorTo(const WpDocRec* doc, int n, int k);
// The node's codes as one byte string (chunks joined).
std::string wpTestBytes(const WpLineNode* line);
// Chunk lengths of a node, in order.
std::vector<int> wpTestChunkLens(const WpLineNode* line);
// Reads a text file of the tests' data folder.
std::string wpTestData(const std::string& name);

// ---- fakes ----------------------------------------------------------------------
// The word processor's texts that the tests read, in a module message table:
// the untitled name (69) and the messages the model shows.
extern const char* const wpTestUntitled;  // text of message 69
void wpTestMessagesInstall();
void wpTestMessagesRemove();

// Texts of the messages the word processor's operations show, each "m<number>"
// and, where the message takes a value, its format ("m1153 %d"): a test reads
// which message was shown from msgLastText. Shared numbers (bit 15) too.
void wpTestMessageSet(int number, const char* text);

// A recording display: every call of the display upcalls (wpCoreUp) as a text,
// "redisplay 1 0", "area 18 20 1 78 0", "ruler 0", "hsync", "vsync",
// "reformat 0", "font", "modes", "curline", "line 5" (a line drawn at row
// 5); the paragraph-number text is "1.2" style
// from the payload's bytes. Installed by WpTest.
extern std::vector<std::string> wpTestCalls;
void wpTestDisplayInstall();

// A printer for the font slots (wpPrintUp): its resolution and, by face name,
// a font with a fixed advance or a width table in dots. A request for a name
// it lacks is answered with the first font, substituted; with no fonts
// nothing matches.
struct WpTestFont {
  std::string name;
  int advance = 0;                 // dots, when widths is empty
  std::vector<int16_t> widths;     // 256 dots, or empty
  int height = 0;                  // cell height in dots
};
struct WpTestPrinter {
  int resolution = 300;
  std::vector<WpTestFont> fonts;
  int matches = 0, releases = 0;   // calls
};
extern WpTestPrinter wpTestPrinter;
void wpTestPrinterInstall();

// The allocator behind wpAlloc: counts calls and can fail the n-th one from now.
extern int wpTestAllocCalls;
void wpTestAllocFailAt(int n);  // 0: never
void wpTestAllocInstall();

// The paper the supervisor's paper operations give the default bins: the
// preference paper (bin 254) becomes a custom size of width x height inches,
// the printer's default (bin 255) letter from the built size table.
void wpTestPaperUse(double width, double height);

// Preferences of new documents: margins 1 and 7 inches, pitch 10, single
// spacing, left alignment, a ruler with stops at 1 and 2 inches (kinds 1, 2),
// letter paper with one-inch top and bottom margins, first section 1.
WpPrefs* wpTestPrefs();
void wpTestPrefsFree();

// The state every word-processor test starts from and leaves behind: the
// context, the masks, the walker, the upcalls, the allocator, the fakes.
void wpTestReset();

#include <gtest/gtest.h>

// The fixture of the word-processor tests: the reset state, the fake texts,
// the test preferences, and the documents a test builds, freed at its end.
class WpTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds from the notation, fails the test when refused or when the dump is
  // not the notation again; freed at the end.
  WpDocRec* build(const std::string& notation);
  // Makes doc the current document (the look-ups work on it).
  WpDocRec* use(WpDocRec* doc);
  std::vector<WpDocRec*> docs;
};

// The current window's text rows top to bottom, columns 1 to 78.
void wpTestWindow(int top = 1, int bottom = 20);
// Font slot 0 of doc becomes a font of one fixed width (twips) for every
// character; the cursor's width cache is reloaded.
void wpTestFixedFont(WpDocRec* doc, int twips);
// Twips of one character of the fixed test font the tests use: ten to the inch.
constexpr int C = 144;
// A three-column table of two rows of two bands each (row 1's second band
// partly spacing lines) between a line "before" (1) and a line "after" (14).
extern const char* const wpTestTableDoc;

// The word tree built from its source and bound as the command tree, with the
// hooks that compile command lines (wpRunCmdText) and run them through the
// word processor's dispatcher, as in the program; put back at its end.
struct WpRealTree {
  TreeBuilt built;
  CmdTree tree{};
  WpRealTree();
  ~WpRealTree();
  WpRealTree(const WpRealTree&) = delete;
  WpRealTree& operator=(const WpRealTree&) = delete;
};

// ---- the headless screen and typed keys -------------------------------------------
// A screen row (1-based) as text, trailing blanks cut.
std::string wpTestRowText(int row);
// Keys the key reader takes before those of the source it had: install puts
// the feeder in front of the key source, remove puts that source back and
// drops what was not read.
void wpTestKeysInstall();
void wpTestKeysRemove();
void wpTestKeys(std::initializer_list<int> codes);
// A mouse key (0xF200 press, 0xF204 release, 0xF21F move ...) at a 1-based
// screen cell, fed after the keys before it.
void wpTestMouse(int code, int row, int col);
int wpTestKeysLeft();  // fed keys not read yet

// The fixture of the tests that draw and read keys: WpTest on a headless
// 80 x 25 screen with the supervisor's state and hooks reset, the built key
// names bound, fed keys (wpTestKeys) in front of the key source and the
// beeps counted in wpTestBeeps.
class WpScreenTest : public WpTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};
extern int wpTestBeeps;
