// The text walker: forward reads across chunks checked against the codes of
// the line, backward steps and reading back, the shown-code filter for each
// view, the mark finder, the end of a line (with marks a load put behind its
// 238), and insertion at the walker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/walk.h"

namespace {

class Walk : public WpTest {
 protected:
  // The line's codes as the dumper writes them, one item each, from a
  // forward walk (wk_last decides what was read).
  std::vector<std::string> readAll(WpDocRec* d, WpLineNode* l) {
    std::vector<std::string> out;
    wpWalkStart(l);
    for (int guard = 0; guard < 1000; ++guard) {
      int ch = wpWalkNext();
      if (!wpWalker.wk_code) break;
      EXPECT_EQ(ch, wpWalker.wk_code < 224 ? wpWalker.wk_code : 0);
      out.push_back(item(d, wpWalker.wk_last));
    }
    return out;
  }
  std::string item(WpDocRec* d, const uint8_t* p) {
    WpLineNode tmp{};
    WpTextChunk* c = wpChunkNew(wpCodeLen(p));
    std::memcpy(c->ck_text, p, c->ck_len);
    tmp.ln_text = c;
    std::string s = wpTestDumpCodes(d, &tmp);
    wpChunksFree(&tmp);
    return s;
  }
  // The items of the notation's codes, chunk separators dropped.
  std::vector<std::string> items(WpDocRec* d, WpLineNode* l) {
    std::vector<std::string> out;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) out.push_back(item(d, c->ck_text + i));
    return out;
  }
};

const char* kLines[] = {
    "pf : ab<font 3>|c<mark 9>|<tab><mark 1 0 0 208 2 251 0>d<eol>",
    "pf : <font 2><font 7>|<marker 1><lit 250>|x|<table 1 2 3 0 0><eol>",
    "pf : a|b|c|<eod>",
    "pf : <eol>",
};

}  // namespace

TEST_F(Walk, ForwardReadsGiveEveryCodeOnceAcrossChunks) {
  for (const char* line : kLines) {
    WpDocRec* d = build(line);
    WpLineNode* l = wpTestLine(d, 1);
    EXPECT_EQ(readAll(d, l), items(d, l)) << line;
    // Past the end every read is 0, and stays so.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(wpWalkNext(), 0);
      EXPECT_EQ(wpWalker.wk_code, 0);
    }
  }
}

TEST_F(Walk, LineWithoutTextReadsZeroForEver) {
  WpDocRec* d = build("pf :\n");
  wpWalkStart(wpTestLine(d, 1));
  EXPECT_EQ(wpWalker.wk_chunk, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(wpWalkNext(), 0);
    EXPECT_EQ(wpWalker.wk_code, 0);
  }
  wpWalkStart(nullptr);
  EXPECT_EQ(wpWalkNext(), 0);
  EXPECT_EQ(wpWalkPrev(), 0);
}

TEST_F(Walk, TokensAreDecodedWhole) {
  // A 241 code that fills the last four bytes of a chunk is one token, and the
  // next read is the next chunk's first code; a 243 mark with L = 0 is five bytes.
  WpDocRec* d = build("pf : a<font 35>|b<mark 77>c<eol>\n");
  wpWalkStart(wpTestLine(d, 1));
  EXPECT_EQ(wpWalkNext(), 'a');
  EXPECT_EQ(wpWalkNext(), 0);
  EXPECT_EQ(wpWalker.wk_code, TK_CODE);
  EXPECT_EQ(wpCtx.cx_w1Type, C1_FONT);
  EXPECT_EQ(wpCtx.cx_w1Value, 35);
  EXPECT_EQ(wpWalkNext(), 'b');
  EXPECT_EQ(wpWalkNext(), 0);
  EXPECT_EQ(wpWalker.wk_code, TK_MARK);
  EXPECT_EQ(wpCtx.cx_w3Type, 77);
  EXPECT_EQ(wpCtx.cx_w3Len, 0);
  EXPECT_EQ(wpCtx.cx_w3Data, wpWalker.wk_last + 3);
  EXPECT_EQ(wpWalkNext(), 'c');
}

TEST_F(Walk, StepsBackCodeByCodeToTheFirst) {
  for (const char* line : kLines) {
    WpDocRec* d = build(line);
    WpLineNode* l = wpTestLine(d, 1);
    std::vector<std::string> want = items(d, l);
    readAll(d, l);
    // From the end: each step back reads the code before the one read last.
    std::vector<std::string> back;
    for (int guard = 0; guard < 100; ++guard) {
      int r = wpWalkPrev();
      if (!wpWalker.wk_code) break;
      EXPECT_EQ(r, wpWalker.wk_code < 224 ? wpWalker.wk_code : 0);
      back.push_back(item(d, wpWalker.wk_last));
    }
    std::vector<std::string> rev(want.rbegin() + 1, want.rend());
    EXPECT_EQ(back, rev) << line;
    // It stops on the first code, which the next read gives again.
    EXPECT_EQ(wpWalkPrev(), 0);
    EXPECT_EQ(wpWalker.wk_pos, l->ln_text->ck_text);
    wpWalkNext();
    EXPECT_EQ(item(d, wpWalker.wk_last), want[0]) << line;
  }
}

TEST_F(Walk, StepBackRightAfterTheFirstCodeStaysThere) {
  WpDocRec* d = build("pf : <font 4>ab<eol>\n");
  WpLineNode* l = wpTestLine(d, 1);
  wpWalkStart(l);
  wpWalkNext();
  EXPECT_EQ(wpWalkPrev(), 0);
  EXPECT_EQ(wpWalker.wk_code, 0);
  EXPECT_EQ(wpWalker.wk_pos, l->ln_text->ck_text);
  EXPECT_EQ(wpWalkPrev(), 0);
  EXPECT_EQ(wpWalker.wk_pos, l->ln_text->ck_text);
  EXPECT_EQ(wpWalkNext(), 0);
  EXPECT_EQ(wpCtx.cx_w1Value, 4);
  EXPECT_EQ(wpWalkNext(), 'a');
  // The abort word stops it without a move.
  wpCtx.cx_abort = 1;
  uint8_t* at = wpWalker.wk_pos;
  EXPECT_EQ(wpWalkPrev(), 0);
  EXPECT_EQ(wpWalker.wk_pos, at);
}

TEST_F(Walk, ReadsBackFromTheLineEnd) {
  WpDocRec* d = build(kLines[0]);
  WpLineNode* l = wpTestLine(d, 1);
  std::vector<std::string> want = items(d, l);
  wpWalkStart(l);
  wpWalkToEnd();
  EXPECT_EQ(*wpWalker.wk_pos, TK_EOL);
  std::vector<std::string> back;
  while (int code = wpWalkReadBack()) {
    back.push_back(item(d, wpWalker.wk_last));
    if (code == TK_MARK && wpWalker.wk_last[2] == MK_POSITION) {
      EXPECT_EQ(wpCtx.cx_w3Len, 6);
    }
  }
  EXPECT_EQ(back, std::vector<std::string>(want.rbegin(), want.rend()));
}

TEST_F(Walk, LineEndStandsBeforeMarksALoadPutBehindIt) {
  struct Case {
    const char* line;
    int endOffset;  // of the code wpWalkToEnd stands on, in the joined bytes
  } cases[] = {
      {"pf : ab<eol>", 2},
      {"pf pe : ab<eol><named one>", 2},
      {"pf pe : ab<eol>|<named one><named two>", 2},
      {"pf : ab<eod>", 2},
      {"pf : ab<mark 9>", 2},  // no line end before the mark: the mark
  };
  for (const Case& c : cases) {
    WpDocRec* d = use(build(c.line));
    WpLineNode* l = wpTestLine(d, 1);
    wpWalkStart(l);
    wpWalkToEnd();
    int off = 0;
    for (WpTextChunk* k = l->ln_text; k != wpWalker.wk_chunk; k = k->ck_next) off += k->ck_len;
    off += static_cast<int>(wpWalker.wk_pos - wpWalker.wk_chunk->ck_text);
    EXPECT_EQ(off, c.endOffset) << c.line;
    EXPECT_EQ(wpWalker.wk_left, wpWalker.wk_chunk->ck_len - 1 - (wpWalker.wk_pos - wpWalker.wk_chunk->ck_text));
  }
  // The mark behind the line end is found; with nothing behind it the 238 ends the search.
  WpDocRec* d = use(build("pf pe : <font 5>ab<eol><named one>\n"));
  wpWalkStart(wpTestLine(d, 1));
  uint8_t font = 0;
  uint8_t* data = wpWalkFindMark(MK_NAMED, &font);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(memGetULong(data), d->dc_marks->mk_id);
  EXPECT_EQ(font, 5);
}

TEST_F(Walk, FindMarkStopsAtTheLineEndWithTheLastFont) {
  WpDocRec* d = build(
      "pf : a<font 3>b<mark 2 1 0 0 0 1 0><font 9>c<eol>\n"
      "pe : a<mark 3 1 2>b<font 4><mark 2 7 0 0 0 7 0><eod>\n");
  uint8_t font = 0;
  wpWalkStart(wpTestLine(d, 1));
  EXPECT_EQ(wpWalkFindMark(MK_PARANUM, &font), nullptr);
  EXPECT_EQ(font, 9);
  wpWalkStart(wpTestLine(d, 2));
  font = 0;
  uint8_t* data = wpWalkFindMark(MK_NOTE, &font);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(memGetShort(data), 7);
  EXPECT_EQ(font, 4);
  EXPECT_EQ(wpWalkFindMark(MK_NOTE, &font), nullptr);
}

TEST_F(Walk, ShownFilterFollowsTheView) {
  // Each case: the codes, then what the shown reads return for view 0 and for
  // every view bit, as the dumper writes them.
  WpDocRec* d = build(
      "pf : <hide>h<unhide><idxend><font 3><marker 1><anchor 2><lit 250><tab><tocon 1><mark 254 1 0>"
      "<mark 247 120><mark 1 0 0 20 0 251 0><mark 1 0 0 20 0 249 0><mark 248 0 0 0 0><240><fill><eol>\n");
  WpLineNode* l = wpTestLine(d, 1);
  struct Case {
    uint16_t view;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"h", "<lit 250>", "<tab>", "<mark 1 0 0 20 0 249 0>", "<eol>"}},
      {0x7CFF,
       {"<hide>", "h", "<unhide>", "<idxend>", "<lit 250>", "<tab>", "<tocon 1>", "<mark 254 1 0>", "<mark 247 120>",
        "<mark 1 0 0 20 0 249 0>", "<eol>"}},
  };
  for (const Case& c : cases) {
    wpCtx.cx_view = c.view;
    wpWalkStart(l);
    std::vector<std::string> got;
    for (int guard = 0; guard < 50; ++guard) {
      wpWalkNextShown();
      if (!wpWalker.wk_code) break;
      got.push_back(item(d, wpWalker.wk_last));
    }
    EXPECT_EQ(got, c.want) << c.view;
  }
}

TEST_F(Walk, InsertionAtTheWalker) {
  WpDocRec* d = build(
      "pf : ab|cd<eol>\n"
      "pe :\n");
  WpLineNode* l = wpTestLine(d, 1);
  const uint8_t xy[] = {'X', 'Y'};
  // Before 'd': the chunk "cd<eol>" is replaced, the walker stands on 'd'.
  wpWalkStart(l);
  for (int i = 0; i < 3; ++i) wpWalkNext();
  ASSERT_EQ(wpWalkInsert(xy, 2, l), 1);
  EXPECT_EQ(wpTestDumpCodes(d, l), "ab|cXYd<eol>");
  EXPECT_EQ(wpWalkNext(), 'd');
  // After a chunk's last code the walker stands on the next chunk's first.
  wpWalkStart(l);
  wpWalkNext();
  wpWalkNext();
  ASSERT_EQ(wpWalkInsert(xy, 1, l), 1);
  EXPECT_EQ(wpTestDumpCodes(d, l), "ab|XcXYd<eol>");
  EXPECT_EQ(wpWalkNext(), 'c');
  // Before the first code, after a step back there.
  wpWalkStart(l);
  wpWalkNext();
  wpWalkPrev();
  wpWalkReadBack();
  ASSERT_EQ(wpWalkInsert(xy + 1, 1, l), 1);
  EXPECT_EQ(wpTestDumpCodes(d, l), "Yab|XcXYd<eol>");
  // A line without text gets the bytes and a line end, the walker on the 238.
  WpLineNode* e = wpTestLine(d, 2);
  wpWalkStart(e);
  ASSERT_EQ(wpWalkInsert(xy, 2, e), 1);
  EXPECT_EQ(wpTestDumpCodes(d, e), "XY<eol>");
  EXPECT_EQ(*wpWalker.wk_pos, TK_EOL);
  // Out of memory: nothing changes.
  wpTestAllocInstall();
  wpTestAllocFailAt(1);
  wpWalkStart(l);
  EXPECT_EQ(wpWalkInsert(xy, 2, l), 0);
  EXPECT_EQ(wpTestDumpCodes(d, l), "Yab|XcXYd<eol>");
}

TEST_F(Walk, StartsAtTheCursor) {
  WpDocRec* d = build("pf : ab|cd<eol>\n");
  WpLineNode* l = wpTestLine(d, 1);
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = l;
  cu.cu_chunk = l->ln_text->ck_next;
  cu.cu_pos = cu.cu_chunk->ck_text + 1;
  cu.cu_bytesLeft = 1;
  EXPECT_EQ(wpWalkFromCursor(), 1);
  EXPECT_EQ(wpWalkNext(), 'd');
  // Back across the chunk start: the chunk before is found in the cursor's line.
  wpWalkPrev();
  EXPECT_EQ(wpWalkPrev(), 'b');
  cu.cu_pos = wpEmptyAt(WP_EMPTY_PAST);
  EXPECT_EQ(wpWalkFromCursor(), 0);
  EXPECT_EQ(wpWalker.wk_chunk, nullptr);
  EXPECT_EQ(wpWalkNext(), 0);
}
