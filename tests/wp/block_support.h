// The fixture of the marking, range, find and replace tests: the screen
// fixture with the module's texts they read, documents in the fixed test
// font with the cursor at their start, the cursor placed and told as
// "line:column", and compiled text parameters for the commands to read.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lang/commands/cmd.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "tests/wp/wp_support.h"
#include "wp/model/cursor.h"
#include "wp/layout/reformat.h"
#include "wp/model/vmove.h"

// A plain text file loaded as a document (kept in docs, freed by the
// fixture); null when it does not load. The current document written as text.
struct WpDocRec;
WpDocRec* wpTestLoadText(const std::string& path, std::vector<WpDocRec*>& docs);
bool wpTestSaveText(const std::string& path);

class WpBlockTest : public WpScreenTest {
 public:
  static constexpr int C = 144;  // twips of one character of the fixed test font (pitch 10)
  // A format line of `cells` columns, a ruler, and the head's page data.
  static std::string fmt(int cells) {
    return "format 1: ruler=1 indent=0 right=" + std::to_string(cells * C) +
           " left=0 pitch=10 align=1 spacing=2\nruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n";
  }

 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  std::vector<uint8_t> stream;
  void SetUp() override {
    WpScreenTest::SetUp();
    wpTestWindow(1, 20);
    wpCtx.cx_lastSearch = 0;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    wpSel = WpSelection{};
    wpSelKind = WP_SEL_CHAR;
    wpSelAtEnd = 1;
    superReplyCancel = 0;
    keyEvent = GioEvent{};
    wpCtx.cx_findText[0] = wpCtx.cx_replText[0] = wpCtx.cx_findOpts[0] = wpCtx.cx_replOpts[0] = 0;
    wpCtx.cx_lastSearch = 0;
    wpReformatBufFree();
    WpScreenTest::TearDown();
  }
  void texts(std::initializer_list<std::pair<int, const char*>> list) {
    for (const auto& [n, t] : list) wpTestMessageSet(n, t);
  }
  void doc(const std::string& notation) {
    d = use(build(notation));
    wpTestFixedFont(d, C);
    wpCursorDocStart();
    wpSel = WpSelection{};
    wpSelKind = WP_SEL_CHAR;
  }
  int lineOf(const WpLineNode* l) { return wpTestLineIndex(d, l); }
  // The cursor on line n at its k-th shown code (k < 0: its line end), on row n.
  void put(int n, int k) {
    wpTestCursorTo(d, n, k);
    cu.cu_row = static_cast<int16_t>(n);
  }
  std::string here() { return std::to_string(lineOf(cu.cu_line)) + ":" + std::to_string(cu.cu_col); }
  // Appends a text parameter (tag 0) to the stream.
  void text(const std::string& t) {
    stream.push_back(CP_TEXT);
    stream.insert(stream.end(), t.begin(), t.end());
    stream.push_back(0);
  }
};
