// The document model: making the untitled document from the preferences,
// failures while documents are made, packing chunks (and the cursor on them),
// deleting a merged line with what its codes own, freeing a document and its
// file, and the builder's own notation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/str.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/scratch.h"
#include "tests/wp/wp_support.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"

namespace {

// Adds nothing to the WpTest fixture; it gives the tests below their own suite name, so a filter
// such as Model.* picks them out.
class Model : public WpTest {};

// Besides making the document, this checks that wpDocMade holds the same pointer, null included.
// The check does not stop the test, so a null result is returned and callers must test it before
// use.
WpDocRec* untitled() {
  WpDocRec* d = wpDocNewUntitled();
  EXPECT_EQ(d, wpDocMade);
  return d;
}

}  // namespace

TEST_F(Model, UntitledDocumentIsAHeadAndOneEmptyLastLine) {
  // A start page of 0 means page 1 in the page code, while 7 is taken as it is. The first section
  // number goes into the code unchanged in both cases.
  struct Case {
    int startPage, firstSect, wantPage;
  } cases[] = {{0, 1, 1}, {7, 3, 7}};
  for (const Case& c : cases) {
    wpCtx.cx_prefs->pf_pageFmt.startPage = static_cast<uint16_t>(c.startPage);
    wpCtx.cx_prefs->pf_firstSect = static_cast<int16_t>(c.firstSect);
    WpDocRec* d = untitled();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->dc_name, wpTestUntitled);
    ASSERT_EQ(wpTestLineCount(d), 1);

    const WpLineNode* head = d->dc_head;
    EXPECT_EQ(head->ln_kind, 0x0002);
    // The 45 bytes are three leading bytes, 40 bytes of data at 3 to 42, and two closing bytes
    // that mirror the first two. The 40 stored at both ends is the data's length, so a code like
    // this takes its length plus five.
    ASSERT_EQ(wpTestChunkLens(head), std::vector<int>{45});
    const uint8_t* t = head->ln_text->ck_text;
    EXPECT_EQ(t[0], 243);
    EXPECT_EQ(t[1], 40);
    EXPECT_EQ(t[2], 241);
    EXPECT_EQ(t[43], 40);
    EXPECT_EQ(t[44], 243);
    const uint8_t* pb = t + 3;
    EXPECT_EQ(memGetShort(pb + PB_SECT_INDEX), 1);
    EXPECT_EQ(memGetShort(pb + PB_SECT_NUM), c.firstSect);
    EXPECT_EQ(memGetShort(pb + PB_FLAGS), 4);
    EXPECT_EQ(memGetShort(pb + PB_PAGE), c.wantPage);
    EXPECT_EQ(memGetShort(pb + PB_NOTE), 1);
    // The rest of the data, from the counters to the end, starts at zero. The index is printed so
    // that a failure names the byte.
    for (int i = PB_COUNTERS; i < PB_SIZE; ++i) EXPECT_EQ(pb[i], 0) << i;

    const WpLineNode* first = wpTestLine(d, 1);
    EXPECT_EQ(wpTestBytes(first), "\xEF");
    EXPECT_EQ(first->ln_flags, 0x0003);
    EXPECT_EQ(first->ln_fmt, 1);
    // Section 1 is a copy of the preferences' page format.
    ASSERT_EQ(d->dc_sectCount, 2);
    // Sections are numbered from 1, so a count of 2 includes slot 0 and leaves one real section.
    // The start page here is the raw preference, 0 in the first case, although the page code shows
    // 1.
    EXPECT_EQ(d->dc_sects[1]->startPage, c.startPage);
    EXPECT_NE(d->dc_sects[1], &wpCtx.cx_prefs->pf_pageFmt);
    // Freed inside the loop because the next case makes its own untitled document; freeing it must
    // also clear wpDocMade.
    wpDocFree(d);
    EXPECT_EQ(wpDocMade, nullptr);
  }
}

TEST_F(Model, UntitledDocumentDumpsAsTheCheckedInText) {
  WpDocRec* d = untitled();
  ASSERT_NE(d, nullptr);
  // Goes to the fixture's docs list instead of being freed here, so the test must not call
  // wpDocFree on it as well.
  docs.push_back(d);
  EXPECT_EQ(wpTestDump(d), wpTestData("untitled.txt"));
}

TEST_F(Model, UntitledDocumentTakesThePreferences) {
  WpPrefs* p = wpCtx.cx_prefs;
  // A heap copy rather than a literal, so the preferences hold a string that can be freed like one
  // set at run time.
  p->pf_texts[1] = strdup("mine.udc");
  p->pf_viewOpts.tocIndent[4] = -360;
  p->pf_align = 3;
  p->pf_indent = 720;  // centred text takes no first-line offset
  WpDocRec* d = untitled();
  ASSERT_NE(d, nullptr);
  docs.push_back(d);
  EXPECT_EQ(d->dc_opts.op_texts[0], nullptr);
  ASSERT_NE(d->dc_opts.op_texts[1], nullptr);
  EXPECT_STREQ(d->dc_opts.op_texts[1], "mine.udc");
  // The texts match but the pointers differ: the document holds its own string, so replacing or
  // freeing the preference cannot pull it away.
  EXPECT_NE(d->dc_opts.op_texts[1], p->pf_texts[1]);
  EXPECT_EQ(d->dc_opts.op_settings.tocIndent[4], -360);
  EXPECT_EQ(d->dc_opts.op_paraNumRestart, 1);
  EXPECT_EQ(d->dc_opts.op_paraNumStyle, 2);
  EXPECT_EQ(d->dc_opts.op_paraNumSep, 3);
  EXPECT_EQ(d->dc_tableGap, 720);
  EXPECT_EQ(d->dc_keepLines, 2);
  // Making the document writes back to the preferences: with alignment 3 the 720 set above is
  // reset to 0 there too, not just left out of the document and its format 1.
  EXPECT_EQ(p->pf_indent, 0);
  EXPECT_EQ(d->dc_defIndent, 0);
  EXPECT_EQ(d->dc_fmts[1]->fm_indent, 0);
  EXPECT_EQ(d->dc_fmts[1]->fm_align, 3);
  // The mark attribute is the text attribute with its two halves exchanged; a text attribute of
  // 0x17 would give 0x71.
  EXPECT_EQ(d->dc_attrMark, ((d->dc_attrText & 0xF) << 4) | ((d->dc_attrText >> 4) & 0xF));
  EXPECT_EQ(d->dc_hiddenMode, 1);
}

TEST_F(Model, EveryFailedAllocationWhileMakingADocumentGivesNothing) {
  // Each allocation of the untitled document in turn fails: the result is
  // null, the untitled pointer is clear, and nothing is left allocated (the
  // leak checker sees every block).
  wpTestAllocInstall();
  // A first run in which nothing fails, to count how many allocations one untitled document takes.
  WpDocRec* d = untitled();
  ASSERT_NE(d, nullptr);
  int total = wpTestAllocCalls;
  wpDocFree(d);
  // Guards the loop below: had the counter not been hooked in, total would be 0 and the loop would
  // pass without trying anything.
  ASSERT_GT(total, 10);
  for (int n = 1; n <= total; ++n) {
    wpTestAllocInstall();
    wpTestAllocFailAt(n);
    // Cleared on each turn so that the 1 checked below comes from this failure and not from the
    // turn before.
    wpCtx.cx_abort = 0;
    EXPECT_EQ(wpDocNewUntitled(), nullptr) << "allocation " << n;
    EXPECT_EQ(wpDocMade, nullptr);
    EXPECT_EQ(wpCtx.cx_abort, 1);
  }
}

TEST_F(Model, PackingSqueezesFillerAndKeepsTheCursorOnItsCode) {
  WpDocRec* d = build(
      "pf pe : ab<fill><fill>c|<fill><fill>|<fill>d<font 3><fill>e<eol>\n");
  WpLineNode* l = wpTestLine(d, 1);
  // The cursor on 'd', in the third chunk.
  WpTextChunk* third = l->ln_text->ck_next->ck_next;
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = l;
  // The cursor's chunk is the third now, but the second holds nothing but filler and disappears,
  // so the cursor must end in what is then the second chunk.
  cu.cu_chunk = third;
  cu.cu_pos = third->ck_text + 1;
  // Bytes left are those after the cursor's byte: length minus index minus one. At index 1 that is
  // the length less 2; after packing, 'd' is at index 0 and it is the new length less 1.
  cu.cu_bytesLeft = third->ck_len - 2;
  wpChunkPack(l);
  EXPECT_EQ(wpTestDumpCodes(d, l), "abc|d<font 3>e<eol>");
  // Stops the test on a mismatch, since the next lines read through the cursor's chunk, which
  // could be one that packing has freed.
  ASSERT_EQ(cu.cu_chunk, l->ln_text->ck_next);
  EXPECT_EQ(cu.cu_pos, cu.cu_chunk->ck_text);
  EXPECT_EQ(*cu.cu_pos, 'd');
  EXPECT_EQ(cu.cu_bytesLeft, cu.cu_chunk->ck_len - 1);

  // A cursor left on filler goes to the code that follows it.
  cu.cu_chunk = l->ln_text;
  cu.cu_pos = l->ln_text->ck_text + 2;  // 'c'
  // 'c' is the last byte of the three-byte chunk "abc", index 2, so nothing is left after it.
  cu.cu_bytesLeft = 0;
  // Turns "abc" into filler, 'b', filler. No code follows the cursor in its own chunk any more, so
  // it has to cross into the next one and land on 'd'.
  l->ln_text->ck_text[0] = TK_FILL;
  l->ln_text->ck_text[2] = TK_FILL;
  wpChunkPack(l);
  EXPECT_EQ(wpTestDumpCodes(d, l), "b|d<font 3>e<eol>");
  EXPECT_EQ(*cu.cu_pos, 'd');
}

TEST_F(Model, PackingKeepsACursorPastTheEndOnALiveChunk) {
  WpDocRec* d = build("pf pe : ab|c<fill><eod>|<fill>\n");
  WpLineNode* l = wpTestLine(d, 1);
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = l;
  // The third chunk is filler alone and will be dropped; a cursor still naming it would point at
  // freed memory.
  cu.cu_chunk = l->ln_text->ck_next->ck_next;
  // This position is not inside the line's text, so packing cannot place the cursor by its offset
  // in a chunk and has to fall back on a chunk that survives.
  cu.cu_pos = wpEmptyAt(WP_EMPTY_PAST);
  wpChunkPack(l);
  EXPECT_EQ(wpTestDumpCodes(d, l), "ab|c<eod>");
  EXPECT_EQ(cu.cu_chunk, l->ln_text->ck_next);
  // Set again so that the second pack starts from the same past-the-end state, whatever the first
  // one left there.
  cu.cu_pos = wpEmptyAt(WP_EMPTY_PAST);
  // Blanks 'c' but leaves the document end, so the cursor's chunk shrinks without vanishing and
  // the cursor has to stay with it.
  l->ln_text->ck_next->ck_text[0] = TK_FILL;
  wpChunkPack(l);
  EXPECT_EQ(cu.cu_chunk, l->ln_text->ck_next);
  EXPECT_EQ(wpTestDumpCodes(d, l), "ab|<eod>");
}

TEST_F(Model, PackingThatRunsOutOfMemoryLeavesTheRestAsItWas) {
  WpDocRec* d = build("pf pe : a<fill>|b<fill>|c<eol>\n");
  WpLineNode* l = wpTestLine(d, 1);
  wpTestAllocInstall();
  // Squeezing the first chunk uses the first allocation, and the second chunk's allocation fails.
  // The result is a valid mixed line: "a" packed, "b" still with its filler, and no text lost.
  wpTestAllocFailAt(2);
  wpChunkPack(l);
  EXPECT_EQ(wpTestDumpCodes(d, l), "a|b<fill>|c<eol>");
}

TEST_F(Model, CodeBlankFillsWholeCodes) {
  // The wanted strings show how long each code is: a mark is its operand count plus five bytes (4
  // gives 9, none gives 5), a font code is four, and a tab or a letter is one. The 'x' behind
  // shows that blanking stops at the code's end.
  struct Case {
    const char* codes;
    std::string want;
  } cases[] = {
      {"<mark 7 1 2 3 4>x", std::string(9, '\xF5') + "x"},
      {"<mark 7>x", std::string(5, '\xF5') + "x"},
      {"<font 3>x", std::string(4, '\xF5') + "x"},
      {"<tab>x", "\xF5x"},
      {"yx", "\xF5x"},
  };
  for (const Case& c : cases) {
    WpDocRec* d = build(std::string("pf : ") + c.codes + "\n");
    WpLineNode* l = wpTestLine(d, 1);
    wpCodeBlank(l->ln_text->ck_text);
    EXPECT_EQ(wpTestBytes(l), c.want) << c.codes;
  }
  // A zero byte is not a code: it stays as it is, and blanking does not run on into the 7 after
  // it.
  uint8_t zero[2] = {0, 7};
  wpCodeBlank(zero);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(zero[1], 7);
}

TEST_F(Model, CodeValueFoldsTokens) {
  // A 241 code folds its first two bytes, 241 and 241, into 0xF1F1. A 243 code skips the length
  // byte and takes the third, so 243, 0, 252 gives 0xF3FC. Single-byte codes and letters are their
  // own value.
  const uint8_t font[] = {241, 241, 3, 241}, mark[] = {243, 0, 252, 0, 243}, tab[] = {226}, a[] = {'a'};
  EXPECT_EQ(wpCodeValue(font), 0xF1F1);
  EXPECT_EQ(wpCodeValue(mark), 0xF3FC);
  EXPECT_EQ(wpCodeValue(tab), 226);
  EXPECT_EQ(wpCodeValue(a), 'a');
  uint8_t buf[8] = {};
  // The font code is written at index 2 and takes four bytes; the result, 6, is the index just
  // past it, where the next code would go.
  EXPECT_EQ(wpPutFontCode(buf, 2, 0x23), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 4), "\xF1\xF1\x23\xF1");
}

TEST_F(Model, DeletedLineHandsItsMarkersOnAndReleasesWhatItRefersTo) {
  WpDocRec* d = use(build(
      "pf : ab<marker 2>c<mark 2 1 0 0 0 5 0><named here><anchor 1>|<hide>x<unhide><mark 254 1 0><pos><eol>\n"
      "pe : de<eol>\n"));
  WpLineNode* gone = wpTestLine(d, 1);
  WpLineNode* other = wpTestLine(d, 2);
  // The notation above marks this line as pf alone, so the flags that tell what its codes refer to
  // are added by hand to agree with the text.
  gone->ln_flags |= LN_HAS_NOTE | LN_HAS_MARKREC | LN_HAS_HIDREF;
  gone->ln_kind |= LK_MARKER;
  wpMarkSlots[2] = gone;
  WpWinRec win{};
  // The window number matches the 1 in the line's anchor code; that is how the code and the window
  // belong together.
  win.wr_number = 1;
  win.wr_anchor = gone;
  wpCtx.cx_wins = &win;
  WpNoteRec* note = static_cast<WpNoteRec*>(calloc(1, sizeof(WpNoteRec)));
  // Adding gives the note key 1, so the key the line refers to can be set only afterwards. In the
  // mark it is the last two operands, 5 and 0, low byte first.
  ASSERT_EQ(wpNoteAdd(note, d), 1);
  note->nr_key = 5;  // the key the line's reference carries
  WpLineNode* side = static_cast<WpLineNode*>(calloc(1, sizeof(WpLineNode)));
  // A ring of one node, linked to itself both ways, so that a walk around the side text comes back
  // to its start.
  side->ln_prev = side->ln_next = side;
  ASSERT_EQ(wpSideListAdd(side, d), 1);
  // The named mark must be listed before the deletion, or the null check further down would prove
  // nothing.
  ASSERT_NE(d->dc_marks, nullptr);

  // The line is freed by this call, so from here on gone may not be read, and the checks go
  // through other and the owners.
  wpLineDeleteKeep(gone, other);
  ASSERT_EQ(wpTestLineCount(d), 1);
  // The three owned codes, in reverse order, before the other line's text.
  EXPECT_EQ(wpTestDumpLine(d, other), "marker pe : <pos><anchor 1><marker 2>|de<eol>");
  // Each owner of a moved code now names the receiving line: the marker slot, the window's anchor
  // and the document's position line. What the line merely referred to, the note, the named mark
  // and the side text, is gone from the document's lists.
  EXPECT_EQ(wpMarkSlots[2], other);
  EXPECT_EQ(win.wr_anchor, other);
  EXPECT_EQ(d->dc_posLine, other);
  EXPECT_EQ(d->dc_notes, nullptr);
  EXPECT_EQ(d->dc_marks, nullptr);
  EXPECT_EQ(d->dc_sides[1], nullptr);
  // The window is a local variable, so the global list must let go of it before the test returns.
  wpCtx.cx_wins = nullptr;
}

TEST_F(Model, DeletedLineGivesAnEmptyLineItsMarkersWithALineEnd) {
  WpDocRec* d = use(build(
      "marker pf : <marker 4>a<eol>\n"
      "pe :\n"
      "table : <table 1 1 1 0 0>|<eol>\n"));
  // The slot is followed through two deletions: the marker goes first to the empty line, then on
  // to the table line.
  wpMarkSlots[4] = wpTestLine(d, 1);
  // The receiving line has no text at all, so a line end is added behind the marker; without it
  // the line would hold a marker and no end.
  wpLineDeleteKeep(wpTestLine(d, 1), wpTestLine(d, 1)->ln_next);
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 1)), "marker pe : <marker 4><eol>");
  // On a table line the codes go after the header chunk.
  wpLineDeleteKeep(wpTestLine(d, 1), wpTestLine(d, 2));
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 1)), "table marker : <table 1 1 1 0 0>|<marker 4>|<eol>");
  EXPECT_EQ(wpMarkSlots[4], wpTestLine(d, 1));
}

TEST_F(Model, DeletedLineThatRunsOutOfMemoryLeavesNoOwnerOnIt) {
  // Memory runs out while the second code moves: the first moved, the owners
  // of the second and third forget the line, and nothing points at freed memory.
  WpDocRec* d = use(build(
      "marker pf : <marker 1>a<anchor 2>b<pos><eol>\n"
      "pe : c<eol>\n"));
  WpLineNode* gone = wpTestLine(d, 1);
  WpLineNode* other = wpTestLine(d, 2);
  wpMarkSlots[1] = gone;
  WpWinRec win{};
  win.wr_number = 2;
  win.wr_anchor = gone;
  wpCtx.cx_wins = &win;
  wpCtx.cx_win = &win;
  // A copy by value, taken after the anchor is set. It has an anchor pointer of its own, which
  // must be cleared separately from the one in the window record.
  wpCtx.cx_winCopy = win;
  wpTestAllocInstall();
  // The first allocation moves the marker, and the second, for the anchor, fails. The position
  // mark is the third code and is not moved either.
  wpTestAllocFailAt(2);
  wpLineDeleteKeep(gone, other);
  EXPECT_EQ(wpMarkSlots[1], other);
  EXPECT_EQ(win.wr_anchor, nullptr);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_anchor, nullptr);
  EXPECT_EQ(d->dc_posLine, nullptr);
  EXPECT_EQ(wpTestDumpLine(d, other), "marker pe : <marker 1>|c<eol>");
  // The call's result is not looked at here; the abort flag is what tells that memory ran out.
  EXPECT_EQ(wpCtx.cx_abort, 1);
  wpCtx.cx_wins = wpCtx.cx_win = nullptr;
}

TEST_F(Model, FreeingADocumentRemovesOnlyAnEmptyFileItCreated) {
  Scratch dir;
  struct Case {
    bool created;
    std::string bytes;
    // The file is removed only when both hold: this record created it and it is still empty.
    // Either one alone must leave it in place.
    bool stays;
  } cases[] = {
      {true, "", false},     // made by this run and never written
      {true, "text", true},  // written
      {false, "", true},     // an empty file the user opened
  };
  for (const Case& c : cases) {
    std::string path = dir / "doc.txt";
    WpDocRec* d = wpDocNew("doc");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(fileBuildName(path.c_str(), 3, "", &d->dc_file));
    if (c.created) {
      ASSERT_TRUE(fileCreate(&d->dc_file));
      if (!c.bytes.empty()) fileWrite(static_cast<long>(c.bytes.size()), c.bytes.data(), &d->dc_file);
    } else {
      put(path, c.bytes);
      ASSERT_TRUE(fileOpen(&d->dc_file, FM_READ_SHARED));
    }
    // Linked by hand at the front of the empty list, so that freeing the document also has to
    // unlink it.
    d->dc_next = wpDocList;
    wpDocList = d;
    wpDocFree(d);
    EXPECT_EQ(wpDocList, nullptr);
    EXPECT_EQ(exists(path), c.stays) << c.created << " '" << c.bytes << "'";
    // Clears the path for the next case, which uses the same name. Where the file is already gone,
    // this does nothing.
    std::remove(path.c_str());
  }
}

TEST_F(Model, NodeCopySwapAndListFree) {
  WpDocRec* d = build(
      "pf : a<eol>\n"
      ": b|c<eol>\n"
      ": d<eol>\n"
      ": e<eol>\n"
      "pe : f<eod>\n");
  WpLineNode* b = wpTestLine(d, 2);
  WpLineNode* copy = wpNodeCopy(b);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(wpTestDumpCodes(d, copy), "b|c<eol>");
  // The chunks are copied too, so freeing the copy leaves the original line intact.
  EXPECT_NE(copy->ln_text, b->ln_text);
  wpNodeFree(copy);
  // A copy that runs out of memory half-way frees what it made.
  wpTestAllocInstall();
  // The copy takes one allocation for the node and one for each of its two chunks, so the third
  // failure comes when the first chunk has already been made.
  wpTestAllocFailAt(3);
  EXPECT_EQ(wpNodeCopy(b), nullptr);

  // Reads the first letter of each line forwards and then backwards, so both link directions are
  // checked. In a sound list the second half mirrors the first: "edabf" followed by "fbade".
  auto order = [&] {
    std::string s;
    for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next) s += static_cast<char>(l->ln_text->ck_text[0]);
    for (WpLineNode* l = d->dc_head->ln_prev; l != d->dc_head; l = l->ln_prev) s += static_cast<char>(l->ln_text->ck_text[0]);
    return s;
  };
  WpLineNode *A = wpTestLine(d, 1), *B = wpTestLine(d, 2), *D = wpTestLine(d, 3), *E = wpTestLine(d, 4);
  // Runs are given by first and last node and may differ in length: in "abdef" the pair "ab"
  // changes places with "e", giving "edabf". The four swaps together bring the list back to
  // "abdef".
  wpNodeSwapRuns(A, B, E, E);  // apart
  EXPECT_EQ(order(), "edabffbade");
  wpNodeSwapRuns(D, D, A, B);  // the first run directly before the second
  EXPECT_EQ(order(), "eabdffdbae");
  wpNodeSwapRuns(D, D, E, E);  // apart, the second run first in the list
  EXPECT_EQ(order(), "dabeffebad");
  wpNodeSwapRuns(A, B, D, D);  // the second run directly before the first
  EXPECT_EQ(order(), "abdeffedba");
}

// Chunks and nodes of some 6 megabytes, written over and all freed (every
// other one first, so that no memory is empty until the end), are asked for
// again in the same sizes: each comes zero-filled, and from the memory the
// round before had (taken a megabyte at a time) rather than more. A block the
// C library made is freed the same way.
TEST_F(Model, FreedChunksAndNodesGiveTheirMemoryBackZeroed) {
  // Sizes depend on the index alone, so each round asks for the same ones. Index 1 gives 38 and
  // index 997 gives 65535, the largest 16-bit length, among small sizes of 1 to 200.
  auto size = [](int i) { return i % 997 == 0 ? 0xFFFF : 1 + (i * 37) % 200; };
  const int count = 40000;
  std::vector<void*> blocks(count);
  // Start values at the wrong extremes, so that the first recorded address replaces both.
  uintptr_t low = UINTPTR_MAX, high = 0;
  auto round = [&](bool record, bool check) {
    int dirty = 0, outside = 0;
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 0) {
        blocks[i] = wpBlockAlloc(sizeof(WpLineNode));
        ASSERT_NE(blocks[i], nullptr);
        const uint8_t* b = static_cast<const uint8_t*>(blocks[i]);
        // Counts blocks rather than bytes: however many bytes are not zero, the block adds one.
        dirty += std::count_if(b, b + sizeof(WpLineNode), [](uint8_t v) { return v != 0; }) != 0;
        std::memset(blocks[i], 0xAB, sizeof(WpLineNode));
      } else {
        WpTextChunk* c = wpChunkNew(size(i));
        ASSERT_NE(c, nullptr);
        // The byte just past the text counts as part of the chunk and must come back zero as well,
        // along with the link.
        dirty += c->ck_next != nullptr || c->ck_text[c->ck_len] != 0 ||
                 std::count_if(c->ck_text, c->ck_text + c->ck_len, [](uint8_t v) { return v != 0; }) != 0;
        std::memset(c->ck_text, 0xAB, c->ck_len + 1u);
        // Points the chunk at itself, so a link left over from the last use shows up as non-null
        // when the memory is handed out again.
        c->ck_next = reinterpret_cast<WpTextChunk*>(c);
        blocks[i] = c;
      }
      const uintptr_t at = reinterpret_cast<uintptr_t>(blocks[i]);
      if (check) outside += at < low || at >= high + (1u << 20);  // the last megabyte in use is the next's first
      if (record) low = std::min(low, at), high = std::max(high, at);
    }
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(outside, 0);
    for (int i = 0; i < count; i += 2) wpBlockFree(blocks[i]);
    for (int i = 1; i < count; i += 2) wpBlockFree(blocks[i]);
  };
  round(false, false);  // the memory in use before may have made this one's first round
  // This round records the lowest and highest block addresses; the next one has to stay within
  // them, give or take the last megabyte.
  round(true, false);
  round(false, true);
  void* theirs = std::calloc(1, sizeof(WpLineNode));
  wpBlockFree(theirs);
}

TEST_F(Model, NotesMarksGraphsAndDocumentsAreFoundInTheCurrentDocument) {
  WpDocRec* d = use(build("pf pe : <named Here>x<eod>\n"));
  EXPECT_EQ(wpNoteNextNum(d), 1);
  WpNoteRec* a = static_cast<WpNoteRec*>(calloc(1, sizeof(WpNoteRec)));
  WpNoteRec* b = static_cast<WpNoteRec*>(calloc(1, sizeof(WpNoteRec)));
  EXPECT_EQ(wpNoteAdd(a, d), 1);
  EXPECT_EQ(wpNoteAdd(b, d), 2);
  EXPECT_EQ(wpNoteNextNum(d), 3);
  EXPECT_EQ(wpNoteFind(1), a);
  // The first removal finds the note and gives 1; the second finds none with that number and gives
  // 0.
  EXPECT_EQ(wpNoteRemove(2), 1);
  EXPECT_EQ(wpNoteRemove(2), 0);
  EXPECT_EQ(wpNoteFind(2), nullptr);
  // Keys are 16-bit: after 65535 the next is 0 and such a record is not listed.
  a->nr_key = 65535;
  // A record on the stack is fine here because the add is refused: 65535 + 1 wraps to 0, and the
  // list still starts at a.
  WpNoteRec c{};
  EXPECT_EQ(wpNoteAdd(&c, d), 0);
  EXPECT_EQ(d->dc_notes, a);

  EXPECT_NE(wpMarkFindByName("Here"), nullptr);
  EXPECT_EQ(wpMarkFindByName("here"), nullptr);  // exact: callers lower-case first
  WpGraphRec* g = static_cast<WpGraphRec*>(calloc(1, sizeof(WpGraphRec)));
  g->gr_number = 4;
  d->dc_graphs = g;
  EXPECT_EQ(wpGraphFind(4), g);
  EXPECT_EQ(wpGraphFind(5), nullptr);

  // By name: the file stem without regard to case; the untitled document by its text.
  WpDocRec* u = untitled();
  ASSERT_NE(u, nullptr);
  docs.push_back(u);
  ASSERT_TRUE(fileBuildName("/tmp/Letters/Report.doc", 3, "", &d->dc_file));
  d->dc_next = u;
  wpDocList = d;
  // Folder and extension are ignored on both sides, so "report" and "other/REPORT.txt" both come
  // down to the stem of Report.doc. An empty name finds nothing.
  EXPECT_EQ(wpDocFindByName("report"), d);
  EXPECT_EQ(wpDocFindByName("other/REPORT.txt"), d);
  EXPECT_EQ(wpDocFindByName("UNTITLED"), u);
  EXPECT_EQ(wpDocFindByName("nothing"), nullptr);
  EXPECT_EQ(wpDocFindByName(""), nullptr);
  // The list was linked by hand for the name search, so it is taken apart by hand before the
  // fixture cleans up.
  wpDocList = nullptr;
  d->dc_next = nullptr;
}

TEST_F(Model, MarkersAndPositionMarksAreFoundAndRemoved) {
  WpDocRec* d = use(build(
      "marker pf : ab<marker 3><font 2>cd<eol>\n"
      "marker : x<pos><anchor 1>y<eol>\n"
      "pe : z<eod>\n"));
  WpLineNode* l1 = wpTestLine(d, 1);
  WpLineNode* l2 = wpTestLine(d, 2);
  // Found: the result is the first shown code after the marker ('c').
  uint8_t* at = wpMarkFind(l1, C1_MARKER, 3, 0);
  EXPECT_EQ(*at, 'c');
  EXPECT_EQ(wpTestDumpCodes(d, l1), "ab<marker 3><font 2>cd<eol>");
  // With the last argument 1 the marker is also blanked, into four filler bytes. The result is
  // still 'c', since filler and the font code are passed over.
  at = wpMarkFind(l1, C1_MARKER, 3, 1);
  EXPECT_EQ(*at, 'c');
  EXPECT_EQ(wpTestDumpCodes(d, l1), "ab<fill><fill><fill><fill><font 2>cd<eol>");
  // That was the line's last marker code, so its marker bit goes too.
  EXPECT_FALSE(l1->ln_kind & LK_MARKER);
  // Not found: the line end's place.
  at = wpMarkFind(l1, C1_MARKER, 3, 0);
  EXPECT_EQ(*at, TK_EOL);

  EXPECT_EQ(d->dc_posLine, l2);
  EXPECT_TRUE(wpLineHasMarker(l2));
  // Finding the position mark with 1 also removes it, and the document forgets the line that held
  // it.
  uint8_t* pos = wpPosMarkFind(d, 1);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(d->dc_posLine, nullptr);
  EXPECT_TRUE(l2->ln_kind & LK_MARKER);  // the anchor is still there
  wpMarkFind(l2, C1_ANCHOR, 1, 1);
  EXPECT_FALSE(l2->ln_kind & LK_MARKER);
  // With no position mark the answer is null, unlike wpMarkFind above, which gives the line end.
  EXPECT_EQ(wpPosMarkFind(d, 0), nullptr);
}

TEST_F(Model, CurrentWindowDropsItsAnchor) {
  WpDocRec* d = use(build("marker pf pe : a<anchor 3>|<anchor 4>b<eod>\n"));
  WpWinRec win{};
  win.wr_number = 3;
  win.wr_anchor = wpTestLine(d, 1);
  wpCtx.cx_win = &win;
  // Both the record and the working copy carry the anchor, and dropping it must clear both.
  wpCtx.cx_winCopy = win;
  // Anchor 3 is squeezed out here, leaving no filler. The line keeps its marker bit because anchor
  // 4, another window's, is still on it.
  wpWinMarkDrop();
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 1)), "marker pf pe : a|<anchor 4>b<eod>");
  EXPECT_EQ(wpCtx.cx_winCopy.wr_anchor, nullptr);
  EXPECT_EQ(win.wr_anchor, nullptr);
  wpCtx.cx_win = nullptr;
}

TEST_F(Model, FreeingAWindowRecordDropsItsAnchor) {
  WpDocRec* d = use(build("marker pf pe : a<anchor 2>b<eod>\n"));
  // Set in the working copy before the record is made, since the new record takes its number from
  // there.
  wpCtx.cx_winCopy.wr_number = 2;
  wpCtx.cx_winCopy.wr_anchor = wpTestLine(d, 1);
  WpWinRec* w = wpWinRecNew();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->wr_number, 2);
  w->wr_next = nullptr;
  wpCtx.cx_wins = w;
  wpCtx.cx_win = w;
  wpWinCount = 1;
  // Frees w, so it is not touched again. The anchor is only blanked to filler here, while
  // wpWinMarkDrop above packs the line.
  wpWinRecFree(w);
  EXPECT_EQ(wpCtx.cx_wins, nullptr);
  EXPECT_EQ(wpCtx.cx_win, nullptr);
  EXPECT_EQ(wpCtx.cx_winCopy.wr_anchor, nullptr);
  EXPECT_EQ(wpWinCount, 0);
  EXPECT_EQ(wpTestDumpLine(d, wpTestLine(d, 1)), "pf pe : a<fill><fill><fill><fill>b<eod>");
}

TEST_F(Model, BlockFlagMarksTextLinesFromStartToEnd) {
  WpDocRec* d = use(build(
      "pf : a<eol>\n"
      "hard : <page 1 1 0 2 1>\n"
      "codeline : <keepon 204><eol>\n"
      ": b<eol>\n"
      "pe : c<eod>\n"));
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 4);
  wpBlockFlag();
  std::string got;
  for (int i = 1; i <= 5; ++i) got += (wpTestLine(d, i)->ln_kind & LK_BLOCK) ? '1' : '0';
  EXPECT_EQ(got, "10010");
  wpBlockUnflag(wpTestLine(d, 1), wpTestLine(d, 5));
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(wpTestLine(d, i)->ln_kind & LK_BLOCK);
}

TEST_F(Model, Conversions) {
  struct Case {
    const char* text;
    // One inch is 1440 twips: 1.5 gives 2160, and 0.0001 gives 0.144, which drops to 0.
    int twips;
  } cases[] = {{"1.5", 2160}, {"0.0001", 0}, {"1", 1440}, {"0.5", 720}, {"6.5", 9360}};
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(wpInchesToTwips(buf), c.twips) << c.text;
  }
  // Parsing moves the shared cursor past the digits. The leading zero does not mean octal: the
  // value is 420, not 272.
  strScanCursor = "0420x";
  EXPECT_EQ(wpParseUint(), 420);
  EXPECT_STREQ(strScanCursor, "x");
  strScanCursor = "x";
  EXPECT_EQ(wpParseUint(), 0);
}

TEST_F(Model, LinesPerPageOfASection) {
  WpPageFmt s{};
  s.paper.pp_width = 8.5;
  s.paper.pp_height = 11;
  s.paper.pp_orient = PAPER_PORTRAIT;
  s.topMargin = s.bottomMargin = 1440;
  s.lineDensity = 1;
  // Eleven inches are 15840 twips, less 2880 of margins. At density 1 a line takes 240 twips,
  // which gives 54; at density 2 it takes 180, which gives 72.
  EXPECT_EQ(wpSectLinesPerPage(&s), (15840 - 2880) / 240);  // 54
  s.lineDensity = 2;
  EXPECT_EQ(wpSectLinesPerPage(&s), (15840 - 2880) / 180);  // 72
  s.paper.pp_orient = PAPER_LANDSCAPE;  // the width is the page's length
  EXPECT_EQ(wpSectLinesPerPage(&s), (12240 - 2880) / 180);
  s.paper.pp_orient = PAPER_PORTRAIT;
  s.lineDensity = 1;
  char h1[] = "Title", blank[] = "  \t", f3[] = "page";
  s.hdrLines()[0] = h1;
  s.hdrLines()[3] = blank;  // blank lines after the last text do not count
  s.ftrLines()[2] = f3;     // the null lines before it do
  s.hdrGap = 1;
  s.ftrGap = 2;
  // The gaps take 1 + 2 lines, the header 1 and the footer 3, seven in all: (12960 - 1680) / 240 =
  // 47.
  EXPECT_EQ(wpSectLinesPerPage(&s), (15840 - 2880 - (3 + 1 + 3) * 240) / 240);
  s.ruleStyle = 1;
  s.hdrRuleGap = 1;
  s.ftrRuleGap = 1;
  // The rules cost four lines more, the two rule gaps of 1 and two others: (12960 - 2640) / 240 =
  // 43.
  EXPECT_EQ(wpSectLinesPerPage(&s), (15840 - 2880 - (3 + 4 + 1 + 3) * 240) / 240);
}

TEST_F(Model, BuilderFixturesDumpBackToThemselves) {
  // The dump must equal the input exactly, so these have to be written just as the dump writes
  // them, spacing and order of the words included.
  const char* fixtures[] = {
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 left=1440 right=10080 : <eod>\n",
      "format 1: ruler=1 indent=-720 right=10080 left=1440 pitch=12 align=0 spacing=3\n"
      "ruler 1: 1@1440 2@2880 3@4320\n"
      "head : <page 1 1 4 1 1>\n"
      "pf reformat fmt=1 font=35 : Hello<blank>world<tab>x<itab><font 35>|y<softend><eol>\n"
      "hard : <page 1 2 8 3 1>\n"
      "table pf pe : <table 1 1 1 0 0>|a<eol>\n"
      "table spacing : <table 1 1 2 0 1>|<eol>\n"
      "marker itabs kind=0x0800 flags=0x0004 : <marker 9><anchor 1><lit 241><code 77 3><pos><eol>\n"
      "hidden markrec : <hide>x<unhide><named n1><mark 1 0 0 208 2 251 0><mark 200><60><124><200><eol>\n"
      ":\n"
      "pe : <eod>\n",
  };
  // The page notation has five numbers and no place for counters, so a page code with a counter
  // that is not zero is written as a plain mark with its 40 data bytes: 12 here and 28 zeros
  // below.
  std::string counters = "pe : <mark 241 1 0 1 0 4 0 1 0 1 0 1 0";  // words 1 1 4 1 1, first counter 1
  for (int i = 0; i < 28; ++i) counters += " 0";
  counters += "><eod>\n";
  std::vector<std::string> all(std::begin(fixtures), std::end(fixtures));
  all.push_back("head : <page 1 1 4 1 1>\n" + counters);
  for (const std::string& f : all) {
    WpDocRec* d = build(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wpTestDump(d), f);
  }
}

TEST_F(Model, BuilderRefusesCodesThatCrossAChunk) {
  // A bar starts a new chunk, and a code must lie within one. The cases cut a code after its
  // second byte and also right after its first.
  struct Case {
    const char* notation;
    const char* error;
  } cases[] = {
      {"pf : ab<241><241>|<3><241><eol>\n", "a 241 code crosses a chunk"},
      {"pf : ab<243><2>|<7><0><0><2><243><eol>\n", "a 243 code crosses a chunk"},
      {"pf : <243>|<0><7><0><243>\n", "a 243 code crosses a chunk"},
      {"pf : a||b\n", "empty chunk"},
      {"pf : <241><241><3><0>\n", "a 241 code without its closing 241"},
      {"pf : <nonsense>\n", "unknown item <nonsense>"},
      {"pf pe\n", "no ':' in pf pe"},
      {": a\nhead : <page 1 1 4 1 1>\n", "the head must be the first node"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(wpTestBuild(c.notation, &error), nullptr) << c.notation;
    EXPECT_EQ(error, c.error) << c.notation;
  }
}
