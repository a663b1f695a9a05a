// Block buffers from outside: what a copied block holds (the font frame, the
// cut ends, pairs closed, markers left out, its own marks and footnotes), the
// preview in the description text, pasting (the split line, formats, new
// marks and footnote keys on every paste, the mark-name questions), the
// delete-block command, the copy and move commands with their refusals and
// the clipboard text, and an outside check of a column deletion against cut.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "platform/clipboard.h"
#include "tests/common/keys.h"
#include "tests/common/shell_out.h"
#include "tests/common/xvfb.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockcmd.h"
#include "wp/edit/blockdel.h"
#include "wp/model/cursor.h"
#include "wp/edit/mark.h"
#include "wp/model/tables.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "tests/common/need_tool.h"

namespace blockbuf_test {

const std::pair<int, const char*> kTexts[] = {
    {100, "here"}, {132, "b"}, {137, "chars:"}, {138, "columns:"}, {139, "line"}, {140, "lines:"}, {142, ".splc-,"},
    {148, "[]"}, {210, "c"}, {177, "m177"}, {178, "m178"}, {179, "m179"}, {180, "m180"},
    {1002, "Copied  [                       ]   Deleted [                       ]"},
    {1020, "m1020 %s %s"}, {1021, "copied"}, {1022, "deleted"}, {1023, "m1023 %s"}, {1073, "m1073"},
    {2028, "m2028"}, {2035, "m2035"}, {2056, "m2056"}, {2057, "m2057"}, {2127, "m2127"}, {2138, "m2138"},
    {2139, "m2139"}, {2140, "m2140"}, {2141, "m2141"}, {2142, "m2142"},
};

// The codes of a line as a readable string: characters, "_" blank, "/" a
// soft end, "|" 238, "$" 239, "." filler, "{f N}" a font code, "{lit C}",
// "{N}" any other code.
std::string codes(const WpLineNode* l) {
  std::string s;
  const std::string b = wpTestBytes(l);
  for (size_t k = 0; k < b.size();) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data() + k);
    const int len = wpCodeLen(p);
    if (*p && *p < TK_FIRST) s += static_cast<char>(*p);
    else if (*p == TK_BLANK) s += '_';
    else if (*p == TK_SOFT_END) s += '/';
    else if (*p == TK_EOL) s += '|';
    else if (*p == TK_EOD) s += '$';
    else if (*p == TK_FILL) s += '.';
    else if (*p == TK_CODE && p[1] == C1_FONT) s += "{f" + std::to_string(p[2]) + "}";
    else if (*p == TK_CODE && p[1] == C1_LITERAL) s += std::string("{lit ") + static_cast<char>(p[2]) + "}";
    else s += "{" + std::to_string(*p) + (*p == TK_MARK || *p == TK_CODE ? "/" + std::to_string(p[*p == TK_MARK ? 2 : 1]) : "") + "}";
    k += static_cast<size_t>(len);
  }
  return s;
}

// The same without filler.
std::string shown(const WpLineNode* l) {
  std::string s = codes(l), out;
  for (char c : s)
    if (c != '.') out += c;
  return out;
}

// Every line of a document, shown, one per line.
std::string lines(const WpDocRec* doc) {
  std::string s;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) s += shown(wpTestLine(doc, i)) + "\n";
  return s;
}

// The text of a document as it reads (filler, font codes and soft ends left
// out, "|" a paragraph end).
std::string reads(const WpDocRec* doc) {
  std::string s;
  for (int i = 1; i <= wpTestLineCount(doc); ++i) {
    const WpLineNode* l = wpTestLine(doc, i);
    const std::string b = wpTestBytes(l);
    for (size_t k = 0; k < b.size(); k += wpCodeLen(reinterpret_cast<const uint8_t*>(b.data() + k))) {
      const uint8_t c = static_cast<uint8_t>(b[k]);
      if (c && c < TK_FIRST) s += static_cast<char>(c);
      else if (c == TK_BLANK) s += ' ';
      else if (c == TK_TAB) s += '\t';
      else if (c == TK_CODE && b[k + 1] == C1_LITERAL) s += b[k + 2];
      else if ((c == TK_EOL || c == TK_EOD) && (l->ln_flags & LN_PARA_END)) s += "|";
      else if (c == TK_EOL) s += " ";
    }
  }
  return s;
}

std::string clipStore;
int clipRefuse = 0;
int clipPut(const char* text) {
  if (clipRefuse) return 0;
  clipStore = text;
  return 1;
}
char* clipGet() {
  if (clipStore.empty()) return nullptr;
  char* t = static_cast<char*>(std::malloc(clipStore.size() + 1));
  std::memcpy(t, clipStore.c_str(), clipStore.size() + 1);
  return t;
}

class BlockBuf : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    for (const auto& [n, t] : kTexts) wpTestMessageSet(n, t);
    std::snprintf(wpCtx.cx_bufLabel, sizeof wpCtx.cx_bufLabel, "%s",
                  "Copied  [                       ]   Deleted [                       ]");
    wpAutoPaginate = 0;
    clipStore.clear();
    clipRefuse = 0;
    wpClipPutHook = clipPut;
    wpClipGetHook = clipGet;
  }
  void TearDown() override {
    wpBufsFree();
    wpClipPutHook = gioClipPutText;
    wpClipGetHook = gioClipGetText;
    WpBlockTest::TearDown();
  }
  // A character (or column) block from line a column ca to line b column cb.
  void block(int a, int ca, int b, int cb, int kind = WP_SEL_CHAR) {
    wpSel.sl_start = wpTestLine(d, a);
    wpSel.sl_end = wpTestLine(d, b);
    wpSel.sl_startCol = static_cast<int16_t>(ca);
    wpSel.sl_endCol = static_cast<int16_t>(cb);
    wpSelKind = static_cast<int16_t>(kind);
  }
  // Runs a block command over the marked block (the range parameter is then
  // only read) with a target text; the cursor stays where the test put it.
  void command(void (*fn)(), const char* range, const char* target) {
    stream.clear();
    text(range);
    if (target) text(target);
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    fn();
    cmdCursor = nullptr;
  }
  std::string label() { return wpCtx.cx_bufLabel; }

 public:
  // The first two lines onto the clipboard by the copy command.
  void clipCopy() {
    block(1, 0, 3, 0);
    put(1, 0);
    wpMarkClip = 0;
    superReplyClip = 1;
    command(wpCmdCopy, "x", "[]");
  }
  // The clipboard pasted at the start of the last line; 1 when the text reads
  // with the tab, the line feed and the letter in place.
  bool clipPaste() {
    wpBlockClear();
    put(3, 0);
    wpMarkClip = 1;
    command(wpCmdCopy, "[]", ".");
    return reads(d) == "caf\xE9|two|one\ttwo|caf\xE9" "end|";
  }
};

const std::string kTwo = WpBlockTest::fmt(60) +
                         "pf fmt=1 : one<blank>two<blank>three<eol>\n"  // 1
                         "pe fmt=1 : four<blank>five<eol>\n"            // 2
                         "pf pe fmt=1 : six<eod>\n";                    // 3

// ---- block to buffer ---------------------------------------------------------------------------------------

TEST_F(BlockBuf, TheEndsOfACopiedBlock) {
  struct Case {
    const char* what;
    int a, ca, b, cb;
    const char* buffer;
  } cases[] = {
      {"inside one line: start font, characters with filler, end font, 247, 238", 1, 4, 1, 7,
       "{f0}two{f0}/|\n"},
      {"ending at column 0 of a line leaves that line out; a paragraph end gives 245", 2, 0, 3, 0,
       "{f0}four_five{f0}|\n"},
      {"over two lines: the first cut before, the last after", 1, 8, 2, 4,
       "{f0}three|\nfour{f0}/|\n"},
  };
  for (const Case& c : cases) {
    doc(kTwo);
    block(c.a, c.ca, c.b, c.cb);
    ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1) << c.what;
    EXPECT_EQ(lines(wpPasteBuf), c.buffer) << c.what;
    EXPECT_EQ(lines(d), "one_two_three|\nfour_five|\nsix$\n") << c.what << ": the document is untouched";
    EXPECT_EQ(wpPasteBufKind, WP_BUF_TEXT);
  }
  // The exact bytes of the one-line buffer: filler stands where the cut was.
  doc(kTwo);
  block(1, 4, 1, 7);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(codes(wpTestLine(wpPasteBuf, 1)), "{f0}....two.......{f0}/|");
}

TEST_F(BlockBuf, PairsMarkersAndKeepLinesAreClosed) {
  const std::string notation = fmt(60) +
                               "marker hidden pf pe fmt=1 : ab<hide>cd<marker 3>ef<unhide>gh<eol>\n"  // 1
                               "pf pe fmt=1 : <keepon 204><eol>\n"                                     // 2
                               "pf pe fmt=1 : xy<eod>\n";                                             // 3
  doc(notation);
  wpTestLine(d, 2)->ln_flags |= LN_CODELINE;
  d->dc_optBits = WP_OPT_HIDDEN | WP_OPT_KEEP;
  wpHiddenCollapsed = 0;
  wpCtx.cx_view |= WP_VIEW_HIDDEN;
  wpMarkSlots[3] = wpTestLine(d, 1);
  // Start between 249 and 250: the 250 becomes filler; the marker stays out.
  block(1, 4, 1, 9);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(shown(wpTestLine(wpPasteBuf, 1)), "{f0}defg{f0}/|");
  EXPECT_EQ(wpMarkSlots[3], wpTestLine(d, 1)) << "the document's marker slot is untouched";
  // End between them: the unmatched 249 becomes filler.
  block(1, 1, 1, 4);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(shown(wpTestLine(wpPasteBuf, 1)), "{f0}bc{f0}/|");
  // A keep-together start without its end: an empty line marked for reformatting.
  block(1, 9, 3, 1);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  const WpLineNode* k = wpTestLine(wpPasteBuf, 2);
  EXPECT_FALSE(k->ln_flags & LN_CODELINE) << wpTestDump(wpPasteBuf);
  EXPECT_TRUE(k->ln_flags & LN_REFORMAT);
  EXPECT_EQ(shown(k), "") << "no text";
  wpMarkSlots[3] = nullptr;
  wpHiddenCollapsed = 1;
  wpCtx.cx_view &= static_cast<uint16_t>(~WP_VIEW_HIDDEN);
}

TEST_F(BlockBuf, MarksAndFootnotesAreTheBuffersOwn) {
  const std::string notation = fmt(60) +
                               "pf pe markrec note fmt=1 : ab<named here>cd<mark 2 1 0 0 0 7 0>ef<eod>\n";
  doc(notation);
  WpNoteRec* note = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  note->nr_key = 7;
  note->nr_count = 1;
  note->nr_texts = static_cast<char*>(std::malloc(5));
  std::memcpy(note->nr_texts, "note", 5);
  wpNoteAdd(note, d);
  note->nr_key = 7;
  WpMarkRec* own = d->dc_marks;
  block(1, 0, 1, 7);  // the footnote's number takes a column
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  ASSERT_EQ(wpBlockToBuffer(&wpDeleteBuf), 1);
  // Two copies, two records; the document's own untouched.
  for (WpDocRec* b : {wpPasteBuf, wpDeleteBuf}) {
    ASSERT_NE(b->dc_marks, nullptr);
    EXPECT_NE(b->dc_marks, own);
    EXPECT_STREQ(b->dc_marks->mk_name, "here");
    EXPECT_EQ(b->dc_marks->mk_line, wpTestLine(b, 1));
    ASSERT_NE(b->dc_notes, nullptr);
    EXPECT_STREQ(b->dc_notes->nr_texts, "note");
  }
  EXPECT_NE(wpPasteBuf->dc_marks->mk_id, wpDeleteBuf->dc_marks->mk_id);
  EXPECT_EQ(d->dc_marks, own);
  EXPECT_EQ(own->mk_next, nullptr);
  EXPECT_EQ(own->mk_line, wpTestLine(d, 1));
  // The source freed: the buffer still pastes the same text (ASan watches).
  docs.erase(std::find(docs.begin(), docs.end(), d));
  wpDocFree(d);
  doc(fmt(60) + "pf pe fmt=1 : xy<eod>\n");
  put(1, 1);
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(d), "xabcdefy|");
  EXPECT_NE(wpMarkFindByName("here"), nullptr);
  ASSERT_NE(d->dc_notes, nullptr);
  EXPECT_STREQ(d->dc_notes->nr_texts, "note");
}

TEST_F(BlockBuf, AColumnBlockIsARectangle) {
  doc(fmt(60) +
      "pf pe fmt=1 : abcdefgh<eol>\n"  // 1
      "pf pe fmt=1 : ab<eol>\n"        // 2
      "pf pe fmt=1 : abcd<eod>\n");    // 3
  block(1, 2, 3, 4, WP_SEL_COLUMN);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(wpPasteBufKind, WP_BUF_COLUMN);
  EXPECT_EQ(lines(wpPasteBuf), "{f0}cde{f0}|\n{f0}___{f0}|\n{f0}cd_{f0}|\n");
}

TEST_F(BlockBuf, ThePreviewField) {
  doc(fmt(60) + "pf pe fmt=1 : A<blank>long<blank>line<blank>of<blank>words<blank>to<blank>show<eod>\n");
  block(1, 0, 1, 30);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(label().substr(9, 24), "A long line of words to]");
  block(1, 0, 1, 2);
  ASSERT_EQ(wpBlockToBuffer(&wpDeleteBuf), 1);
  EXPECT_EQ(label().substr(45, 24), "A]                      ") << "the ']' takes the blank's place";
  wpBufPreviewClear(&wpPasteBuf);
  EXPECT_EQ(label().substr(9, 24), "]                       ");
  EXPECT_EQ(label().size(), 69u) << "never past the field";
}

// ---- buffer to text ------------------------------------------------------------------------------------------

TEST_F(BlockBuf, PastingSplitsTheLineAndKeepsFormats) {
  const std::string notation = fmt(60) + "format 2: ruler=1 indent=0 right=5760 left=0 pitch=10 align=1 spacing=2\n" +
                               "pf pe fmt=1 : one<blank>two<eol>\n"
                               "pf fmt=2 : three<eol>\n"
                               "pe fmt=2 : four<eol>\n"
                            "pf pe fmt=1 : end<eod>\n";
  // format 2 is declared after the ruler: rebuild the notation in table order
  const std::string fixed = "format 1: ruler=1 indent=0 right=8640 left=0 pitch=10 align=1 spacing=2\n"
                            "format 2: ruler=1 indent=0 right=5760 left=0 pitch=10 align=1 spacing=2\n"
                            "ruler 1: 1@1440\nhead : <page 1 1 4 1 1>\n"
                            "pf pe fmt=1 : one<blank>two<eol>\n"
                            "pf fmt=2 : three<eol>\n"
                            "pe fmt=2 : four<eol>\n"
                            "pf pe fmt=1 : end<eod>\n";
  (void)notation;
  doc(fixed);
  block(1, 0, 1, 3);  // "one", inside a line
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  put(1, 5);  // between "t" and "wo"
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(d), "one tonewo|three four|end|");
  EXPECT_EQ(wpTestLineCount(d), 4) << "one line again after the reformat";
  EXPECT_EQ(wpTestLine(d, 1)->ln_fmt, 1);
  // A buffer ending a paragraph, pasted at a line end: the cursor line keeps
  // its format, the paragraph after it the format of the line that began it.
  block(2, 0, 4, 0);  // "three four" with its paragraph end, not line 4
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(lines(wpPasteBuf).back(), '\n');
  put(1, -1);
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(d), "one tonewothree four||three four|end|") << "the pasted paragraph end, then the line's own";
  EXPECT_EQ(wpTestLine(d, 1)->ln_fmt, 1);
}

TEST_F(BlockBuf, EveryPasteGetsItsOwnMarksAndFootnotes) {
  doc(fmt(60) + "pf pe markrec note fmt=1 : ab<named here>c<mark 2 1 0 0 0 7 0><eod>\n");
  WpNoteRec* note = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  note->nr_key = 7;
  wpNoteAdd(note, d);
  note->nr_key = 7;
  block(1, 0, 1, 4);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  doc(fmt(60) + "pf pe fmt=1 : end<eod>\n");
  put(1, 0);
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(msgLastText[0], 0) << "the first paste asks nothing";
  put(1, 0);
  wpTestKeys({'y', 's', 'e', 'c', 'o', 'n', 'd', ENTER});  // the second clashes: rename it
  wpBufferToText(&wpPasteBuf);
  int marks = 0;
  std::vector<int> keys;
  for (WpNoteRec* n = d->dc_notes; n; n = n->nr_next) keys.push_back(n->nr_key);
  for (WpMarkRec* m = d->dc_marks; m; m = m->mk_next) ++marks;
  EXPECT_EQ(keys.size(), 2u) << "two footnotes";
  EXPECT_EQ(marks, 2) << "two mark records";
  EXPECT_NE(wpMarkFindByName("second"), nullptr);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "new keys each time";
  EXPECT_EQ(reads(d), "abcabcend|");
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(BlockBuf, AMarkNameInUseIsAskedFor) {
  doc(fmt(60) + "pf pe markrec fmt=1 : ab<named here>c<eol>\n"
                "pf pe markrec fmt=1 : x<named other>y<eod>\n");
  block(1, 0, 1, 3);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  const std::string before = reads(d);
  // Escape at the question: nothing is inserted.
  put(2, 0);
  wpTestKeys({ESC});
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(d), before);
  // Rename: a taken name gives 2057 and the prompt again; then a free one.
  put(2, 0);
  wpTestKeys({'y', 'o', 't', 'h', 'e', 'r', ENTER, 'f', 'r', 'e', 's', 'h', ENTER});
  wpBufferToText(&wpPasteBuf);
  EXPECT_NE(wpMarkFindByName("fresh"), nullptr);
  EXPECT_NE(reads(d), before);
  EXPECT_EQ(wpTestKeysLeft(), 0);
}

TEST_F(BlockBuf, TooManyFontsAreAskedFor) {
  doc(fmt(60) + "pf pe fmt=1 : a<font 1>b<eod>\n");
  WpDocRec* other = use(build(fmt(60) + "pf pe fmt=1 : xy<eod>\n"));
  for (int i = 0; i < 32; ++i) {
    other->dc_fonts[i] = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    other->dc_fonts[i]->fs_fixed = C;
    std::snprintf(other->dc_fonts[i]->fs_desc.fi_name, sizeof other->dc_fonts[i]->fs_desc.fi_name, "o%d", i);
  }
  use(d);
  d->dc_fonts[1] = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  d->dc_fonts[1]->fs_fixed = C;
  std::snprintf(d->dc_fonts[1]->fs_desc.fi_name, sizeof d->dc_fonts[1]->fs_desc.fi_name, "mine");
  block(1, 0, 1, 2);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  use(other);
  wpCursorDocStart();
  wpTestKeys({'n'});
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(other), "xy|") << "declining inserts nothing";
}

TEST_F(BlockBuf, HiddenTextIntoHiddenText) {
  doc(fmt(60) + "hidden pf pe fmt=1 : a<hide>bc<unhide>d<eol>\n"
                "hidden pf pe fmt=1 : x<hide>yz<unhide>w<eod>\n");
  d->dc_optBits = WP_OPT_HIDDEN;
  wpHiddenCollapsed = 0;
  wpCtx.cx_view |= WP_VIEW_HIDDEN;
  block(1, 0, 1, 6);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  put(2, 3);  // inside "yz"
  wpBufferToText(&wpPasteBuf);
  int hides = 0;
  const std::string b = wpTestBytes(wpTestLine(d, 2));
  for (char c : b) hides += static_cast<uint8_t>(c) == TK_HIDE_ON;
  EXPECT_EQ(hides, 1) << "the pasted 249 and 250 became filler";
  wpHiddenCollapsed = 1;
  wpCtx.cx_view &= static_cast<uint16_t>(~WP_VIEW_HIDDEN);
}

TEST_F(BlockBuf, TablesInBuffers) {
  // A table block copies the start's column only, without cell headers.
  doc(wpTestTableDoc);
  block(2, 10, 5, 13);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  EXPECT_EQ(lines(wpPasteBuf), "{f0}a1|\na1b{f0}/|\n");
  for (int i = 1; i <= wpTestLineCount(wpPasteBuf); ++i)
    EXPECT_FALSE(wpTestLine(wpPasteBuf, i)->ln_kind & LK_TABLE);
  // Table rows pasted twice make two tables of their own.
  block(1, 10, 14, 10);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  d->dc_tableCount = 1;
  put(14, 0);
  wpBufferToText(&wpPasteBuf);
  put(wpTestLineCount(d), 0);
  wpBufferToText(&wpPasteBuf);
  std::vector<int> numbers;
  for (int i = 1; i <= wpTestLineCount(d); ++i) {
    const WpLineNode* l = wpTestLine(d, i);
    if (!(l->ln_kind & LK_TABLE) || !l->ln_text) continue;
    const int n = memGetUShort(l->ln_text->ck_text + 3);
    if (numbers.empty() || numbers.back() != n) numbers.push_back(n);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(d->dc_tableCount, 3);
  // A buffer of text and then a table is refused on a table line.
  put(3, 0);
  EXPECT_EQ(wpBufRefusedAtCursor(wpPasteBuf), 1);
  put(1, 0);
  EXPECT_EQ(wpBufRefusedAtCursor(wpPasteBuf), 0);
}

TEST_F(BlockBuf, AColumnBufferAddsLinesAtTheEnd) {
  doc(fmt(60) + "pf pe fmt=1 : abcd<eol>\n"
                "pf pe fmt=1 : efgh<eol>\n"
                "pf pe fmt=1 : ijkl<eod>\n");
  block(1, 1, 3, 2, WP_SEL_COLUMN);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  put(3, 0);
  wpBufferToText(&wpPasteBuf);
  EXPECT_EQ(reads(d), "abcd|efgh|bcijkl|fg|jk|");
  const WpLineNode* last = wpTestLine(d, wpTestLineCount(d));
  EXPECT_NE(wpTestBytes(last).find(static_cast<char>(TK_EOD)), std::string::npos) << "the last line ends 239";
}

TEST_F(BlockBuf, AColumnBufferDoesNotEnterATableBelow) {
  // Three lines cut as a column, laid in at the line above a table: the table
  // stays as it was and the other two lines come as new lines above it.
  doc(fmt(60) + "pf pe fmt=1 : abcd<eol>\npf pe fmt=1 : efgh<eol>\npf pe fmt=1 : ijkl<eod>\n");
  block(1, 1, 3, 2, WP_SEL_COLUMN);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  doc(wpTestTableDoc);
  d->dc_tableCount = 1;
  auto from = [&](int first) {
    std::string s;
    for (int i = first; i <= wpTestLineCount(d); ++i) s += shown(wpTestLine(d, i)) + "\n";
    return s;
  };
  const std::string table = from(2);
  put(1, 0);
  wpBufferToText(&wpPasteBuf);
  ASSERT_EQ(wpTestLineCount(d), 16) << lines(d);
  EXPECT_EQ(from(4), table);
  const char* const pasted[] = {"bc", "fg", "jk"};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(shown(wpTestLine(d, i)).find(pasted[i - 1]), std::string::npos) << i;
    EXPECT_FALSE(wpTestLine(d, i)->ln_kind & LK_TABLE) << i;
  }
}

TEST_F(BlockBuf, APageBreakIntoAKeepTogetherAreaAsksFirst) {
  // A buffer holding a user's page break, pasted inside a keep-together area:
  // "N" pastes nothing; "Y" pastes and undoes the area (its code lines go).
  texts({{1035, "m1035 (Y/N)"}});
  doc(fmt(60) + "pf pe fmt=1 : ab<eol>\nhard : <page 1 2 0 2 1>\npf pe fmt=1 : cd<eod>\n");
  d->dc_optBits |= WP_OPT_PAGEBREAKS;
  block(1, 0, 3, 1);
  ASSERT_EQ(wpBlockToBuffer(&wpPasteBuf), 1);
  ASSERT_TRUE(wpPasteBuf->dc_optBits & WP_OPT_PAGEBREAKS);
  auto keeps = [&] {
    int n = 0;
    for (int i = 1; i <= wpTestLineCount(d); ++i) n += (wpTestLine(d, i)->ln_flags & LN_CODELINE) ? 1 : 0;
    return n;
  };
  for (const char answer : {'N', 'Y'}) {
    SCOPED_TRACE(answer);
    doc(fmt(60) + "codeline : <keepon 204><eol>\npf pe fmt=1 : xy<eol>\ncodeline : <keepoff 185><eol>\n"
                  "pf pe fmt=1 : z<eod>\n");
    d->dc_optBits |= WP_OPT_KEEP;
    const std::string before = reads(d);
    put(2, 1);
    wpTestKeys({answer});
    wpBufferToText(&wpPasteBuf);
    EXPECT_EQ(wpTestKeysLeft(), 0) << "asked";
    if (answer == 'N') {
      EXPECT_EQ(reads(d), before);
      EXPECT_EQ(keeps(), 2);
    } else {
      EXPECT_NE(reads(d).find("xab"), std::string::npos) << reads(d);
      EXPECT_EQ(keeps(), 0);
    }
  }
}

// ---- delete block ----------------------------------------------------------------------------------------------

TEST_F(BlockBuf, DeletingACharacterBlock) {
  doc(kTwo);
  block(1, 4, 2, 5);  // "two three" .. "four "
  ASSERT_EQ(wpBlockToBuffer(&wpDeleteBuf), 1);
  put(3, 0);
  wpBlockDelete();
  EXPECT_EQ(reads(d), "one five|six|");
  EXPECT_EQ(wpTestLineCount(d), 2) << "the paragraph reformatted into one line";
  EXPECT_EQ(reads(wpDeleteBuf), "two three four  ");
  // Different start and end fonts leave fs, fe before the rest.
  doc(fmt(60) + "pf fmt=1 : ab<font 1>cd<eol>\npe fmt=1 : <font 2>ef<font 0>gh<eod>\n");
  for (int i : {1, 2}) {
    d->dc_fonts[i] = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
    d->dc_fonts[i]->fs_fixed = C;
  }
  block(1, 1, 2, 1);
  put(1, 0);
  wpBlockDelete();
  EXPECT_NE(shown(wpTestLine(d, 1)).find("{f1}{f2}f"), std::string::npos) << shown(wpTestLine(d, 1));
}

TEST_F(BlockBuf, DeletingKeepsWhatMustStay) {
  // A whole hidden span goes with both codes; a lone 250 stays.
  doc(fmt(60) + "hidden pf pe fmt=1 : <hide>ab<unhide>cd<hide>ef<unhide>gh<eod>\n");
  d->dc_optBits = WP_OPT_HIDDEN;
  wpHiddenCollapsed = 0;
  wpCtx.cx_view |= WP_VIEW_HIDDEN;
  block(1, 2, 1, 10);
  put(1, -1);
  wpBlockDelete();
  EXPECT_EQ(shown(wpTestLine(d, 1)), "{249}a{250}gh$");
  wpHiddenCollapsed = 1;
  wpCtx.cx_view &= static_cast<uint16_t>(~WP_VIEW_HIDDEN);
  // A line holding another command's cursor marker stays.
  doc(fmt(60) + "pf pe fmt=1 : ab<eol>\nmarker pf pe fmt=1 : c<marker 5>d<eol>\npf pe fmt=1 : ef<eod>\n");
  wpMarkSlots[5] = wpTestLine(d, 2);
  block(1, 1, 3, 1);
  put(3, -1);
  wpBlockDelete();
  EXPECT_EQ(wpMarkSlots[5]->ln_kind & LK_MARKER, LK_MARKER);
  EXPECT_EQ(reads(d), "af|");
  wpMarkSlots[5] = nullptr;
  // A column block deletes nothing on a line shorter than its left column.
  doc(fmt(60) + "pf pe fmt=1 : abcdef<eol>\npf pe fmt=1 : ab<eol>\npf pe fmt=1 : abcdef<eod>\n");
  block(1, 2, 3, 3, WP_SEL_COLUMN);
  put(1, 0);
  wpBlockDelete();
  EXPECT_EQ(reads(d), "abef|ab|abef|");
}

TEST_F(BlockBuf, DeletingASectionBreakFreesItsRecord) {
  doc(fmt(60) + "pf pe fmt=1 : ab<eol>\n"
                "hard : <page 2 2 5 1 1>\n"
                "pf pe fmt=1 : cd<eod>\n");
  WpPageFmt pf{};
  ASSERT_EQ(wpPageFmtAdd(&pf, d), 1);
  ASSERT_EQ(wpPageFmtAdd(&pf, d), 2);
  d->dc_optBits = WP_OPT_PAGEBREAKS;
  block(1, 1, 3, 1);
  put(1, 0);
  wpBlockDelete();
  EXPECT_EQ(wpSectGet(d, 2), nullptr);
  EXPECT_EQ(reads(d), "ad|");
}

TEST_F(BlockBuf, TheDeleteCommand) {
  doc(kTwo);
  block(1, 0, 1, 4);
  put(1, 0);
  command(wpCmdDeleteBlock, "x", nullptr);
  EXPECT_EQ(reads(d), "two three four five|six|");
  EXPECT_EQ(reads(wpDeleteBuf), "one  ") << "the word, its blank, the buffer's soft line end";
  EXPECT_EQ(wpSel.sl_start, nullptr);
  // A line block: 2035; an empty block: nothing.
  block(1, 0, 2, 0, WP_SEL_LINE);
  command(wpCmdDeleteBlock, "x", nullptr);
  EXPECT_STREQ(msgLastText, "m2035");
  block(1, 2, 1, 2);
  command(wpCmdDeleteBlock, "x", nullptr);
  EXPECT_EQ(reads(d), "two three four five|six|");
}

// ---- copy and move ---------------------------------------------------------------------------------------------

TEST_F(BlockBuf, CopyAndMoveThroughTheBuffer) {
  doc(kTwo);
  block(1, 0, 1, 4);
  put(3, 0);
  command(wpCmdCopy, "x", "[]");
  EXPECT_EQ(reads(d), "one two three four five|six|") << "a copy to the buffer leaves the text";
  ASSERT_NE(wpPasteBuf, nullptr);
  put(3, 0);
  command(wpCmdCopy, "[]", ".");
  put(3, 0);
  command(wpCmdCopy, "[]", ".");
  EXPECT_EQ(reads(d), "one two three four five|one one six|");
  command(wpCmdCopy, "[]", "[]");
  EXPECT_STREQ(msgLastText, "m2139");
  put(3, 0);
  command(wpCmdMove, "[]", "[]");
  EXPECT_STREQ(msgLastText, "m2142");
  put(3, 0);
  command(wpCmdMove, "[]", ".");
  EXPECT_EQ(wpPasteBuf, nullptr) << "a move pastes once";
  command(wpCmdMove, "[]", ".");
  EXPECT_STREQ(msgLastText, "m2140");
  // Refusals of the block: empty, a line block.
  block(1, 2, 1, 2);
  command(wpCmdCopy, "x", "[]");
  EXPECT_STREQ(msgLastText, "m2141");
  block(1, 0, 2, 0, WP_SEL_LINE);
  command(wpCmdMove, "x", "[]");
  EXPECT_STREQ(msgLastText, "m2035");
}

TEST_F(BlockBuf, MovingABlock) {
  // To the buffer: the block goes.
  doc(kTwo);
  block(1, 0, 1, 4);
  put(1, 0);
  command(wpCmdMove, "x", "[]");
  EXPECT_EQ(reads(d), "two three four five|six|");
  EXPECT_EQ(reads(wpPasteBuf), "one  ");
  // To a place before it: it lands there.
  doc(kTwo);
  block(2, 5, 2, 9);
  put(1, 0);
  command(wpCmdMove, "x", ".");
  EXPECT_EQ(reads(d), "fiveone two three four |six|");
  // Inside itself: the text stays as it was.
  doc(kTwo);
  block(1, 0, 1, 8);
  put(1, 4);
  command(wpCmdMove, "x", ".");
  EXPECT_EQ(reads(d), "one two three four five|six|");
  // The clipboard refusing the text: nothing is deleted.
  doc(kTwo);
  clipRefuse = 1;
  block(1, 0, 1, 4);
  wpMarkClip = 0;
  superReplyClip = 1;
  command(wpCmdMove, "x", "[]");
  EXPECT_EQ(reads(d), "one two three four five|six|");
}

// ---- the clipboard -------------------------------------------------------------------------------------------

TEST_F(BlockBuf, ClipboardText) {
  struct Case {
    const char* what;
    std::string line;
    const char* text;
  } cases[] = {
      {"a paragraph of two lines", "pf fmt=1 : one<blank>two<eol>\npe fmt=1 : three<eol>\n", "one two three \n"},
      {"a hyphen at a line end joins the word", "pf fmt=1 : hy<hyphen><eol>\npe fmt=1 : phen<eol>\n", "hyphen \n"},
      {"240 and 242 drop nothing after them", "pf pe fmt=1 : a<240>b<242>c<eol>\n", "abc \n"},
      {"literal characters come out", "pf pe fmt=1 : caf<lit 233><mark 224 233>!<eol>\n", "caf\xE9\xE9! \n"},
  };
  for (const Case& c : cases) {
    doc(fmt(60) + c.line + "pf pe fmt=1 : end<eod>\n");
    block(1, 0, wpTestLineCount(d), 0);
    char* text = wpClipFromBlock();
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_EQ(std::string(text), c.text) << c.what;
    std::free(text);
  }
}

TEST_F(BlockBuf, PuttingPlainText) {
  doc(fmt(60) + "pf pe fmt=1 : ab<eod>\n");
  put(1, 1);
  wpPutText("one\ttwo\ncaf\xE9");
  EXPECT_EQ(reads(d), "aone\ttwo|caf\xE9" "b|");
  std::string all;
  for (int i = 1; i <= wpTestLineCount(d); ++i) all += codes(wpTestLine(d, i));
  EXPECT_NE(all.find("{lit \xE9}"), std::string::npos) << "the letter as a literal-character code";
  EXPECT_NE(all.find("{226}"), std::string::npos) << "the tab";
}

// ---- the desktop clipboard ---------------------------------------------------------------------------------

// In a child on a real X server: copy a block onto the desktop clipboard, tell
// the parent (one byte on `said`), serve the clipboard until the parent has
// put its own text there (one byte on `heard`), paste that at the end of the
// first line and exit 0 when the text reads as expected.
[[noreturn]] void clipChild(BlockBuf* t, int display, int said, int heard) {
  hostShutdown();
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (hostInitBackend(HOST_BACKEND_WINDOW) != HOST_BACKEND_WINDOW) _exit(20);
  wpClipPutHook = gioClipPutText;
  wpClipGetHook = gioClipGetText;
  t->clipCopy();
  // The display's requests go out when the events are read: the clipboard is
  // ours once they have.
  hostWaitMessage(20, HOST_WAKE_ALL);
  if (write(said, "c", 1) != 1) _exit(21);
  // The selection's owner answers requests only while it reads its events.
  for (int i = 0; i < 3000; ++i) {
    hostWaitMessage(20, HOST_WAKE_ALL);
    HostMsg m;
    while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
    pollfd p{heard, POLLIN, 0};
    if (poll(&p, 1, 0) == 1) break;
  }
  _exit(t->clipPaste() ? 0 : 22);
}

TEST_F(BlockBuf, TheDesktopClipboardThroughXclip) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xclip")) KORVE_MISSING("Xvfb or xclip is not installed (packages xvfb, xclip)");
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  const std::string display = ":" + std::to_string(x.display);
  doc(fmt(60) + "pf pe fmt=1 : caf<lit 233><eol>\npf pe fmt=1 : two<eol>\npf pe fmt=1 : end<eod>\n");
  int said[2], heard[2];
  ASSERT_EQ(pipe(said), 0);
  ASSERT_EQ(pipe(heard), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) clipChild(this, x.display, said[1], heard[0]);
  close(said[1]);
  close(heard[0]);
  char b = 0;
  pollfd p{said[0], POLLIN, 0};
  const bool copied = poll(&p, 1, 30000) == 1 && read(said[0], &b, 1) == 1;
  EXPECT_TRUE(copied) << "the child did not copy";
  // Out: UTF-8 with CR LF line ends.
  if (copied) {
    const std::string ask = "timeout 5 xclip -o -selection clipboard -target UTF8_STRING -display " + display + " 2>/dev/null";
    std::string out = shellOut(ask);
    for (int i = 0; i < 50 && out.empty(); ++i) {
      usleep(100000);
      out = shellOut(ask);
    }
    EXPECT_EQ(out, "caf\xC3\xA9 \r\ntwo \r\n");
  }
  // In: xclip owns the clipboard (in the foreground, ended here) with a tab,
  // a bare line feed and a letter outside ASCII.
  char in[] = "/tmp/korve-clip-XXXXXX";
  const int fd = mkstemp(in);
  ASSERT_GE(fd, 0);
  const char typed[] = "one\ttwo\ncaf\xC3\xA9";
  ASSERT_EQ(write(fd, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  close(fd);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    if (!freopen(in, "rb", stdin)) _exit(30);
    execlp("xclip", "xclip", "-quiet", "-i", "-selection", "clipboard", "-display", display.c_str(), (char*)nullptr);
    _exit(31);
  }
  // xclip holds the selection once it answers a read.
  for (int i = 0; i < 100 && shellOut("timeout 5 xclip -o -selection clipboard -target UTF8_STRING -display " + display + " 2>/dev/null") != "one\ttwo\ncaf\xC3\xA9"; ++i)
    usleep(100000);
  EXPECT_EQ(write(heard[1], "p", 1), 1);
  int st = 0;
  pid_t done = 0;
  for (int i = 0; i < 600 && done == 0; ++i) {
    done = waitpid(child, &st, WNOHANG);
    if (done == 0) usleep(50000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
  }
  kill(owner, SIGTERM);
  waitpid(owner, nullptr, 0);
  unlink(in);
  close(said[0]);
  close(heard[1]);
  ASSERT_NE(done, 0) << "the child did not end";
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << "20: no window backend, 21: no word back, 22: the pasted text differs";
}

// ---- outside check ---------------------------------------------------------------------------------------------

TEST_F(BlockBuf, AColumnDeletionEqualsCut) {
  // Lines of 0 to 60 letters and digits in a text file, loaded, columns 11
  // to 20 deleted as a column block and saved as text: as cut would have it.
  char folder[] = "/tmp/korve-blocks-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, src = dir + "/in.txt", out = dir + "/out.txt";
  {
    std::ofstream f(src);
    for (int i = 0; i <= 60; ++i) {
      for (int k = 0; k < i; ++k) f << static_cast<char>(k % 3 == 0 ? 'a' + (i + k) % 26 : '0' + (i * k) % 10);
      f << "\n";
    }
  }
  WpDocRec* loaded = wpTestLoadText(src, docs);
  ASSERT_NE(loaded, nullptr) << msgLastText;
  d = use(loaded);
  wpTestFixedFont(d, C);
  wpCursorDocStart();
  const WpLineNode* first = wpTestLine(d, 1);
  const int left = first->ln_left / C;  // the page column of a line's first character
  block(1, left + 10, wpTestLineCount(d), left + 19, WP_SEL_COLUMN);
  wpBlockDelete();
  ASSERT_TRUE(wpTestSaveText(out));
  const std::string got = shellOut("tr -d '\\r\\032' < '" + out + "'");  // as dos2unix would
  const std::string want = shellOut("cut -c1-10,21- '" + src + "'");
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
  shellOut("rm -rf '" + dir + "'");
  docUpcallsReset();
}

}  // namespace blockbuf_test
