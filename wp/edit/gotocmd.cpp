// Goto, named marks and undelete. Goto reads its position text item by item
// (letters of message 82, bare numbers, mark and document names) and moves
// through the position movers; windows and documents change through the
// window load and the document's position mark. A mark is a 243/242 code
// holding its record's id: set after the code under the cursor, removed by
// filler, reviewed one by one in text order.
#include "wp/edit/gotocmd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/edit/blockbuf.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/model/gotopos.h"
#include "wp/edit/hidden.h"
#include "wp/model/model.h"
#include "wp/edit/status.h"
#include "wp/edit/typing.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

// The part of the goto text not yet read. It points into wpGotoCmd's local string, so each path
// that has set it puts it back to "" before returning.
const char* wpGotoText = "";
// Changed only when wpGotoItem returns a number or letter item. It keeps its old value after a
// name or the end of the text.
int wpGotoValue;
// The name as typed, cut to 79 characters. Mark lookups pass it through gtMarkName first.
char wpGotoName[80];

namespace {

// Takes the next parameter byte and moves cmdCursor past it. Without a cursor it yields 0, which
// wpGotoCmd takes as the window form and wpMarkCmd ignores.
int gtByte() { return cmdCursor ? *cmdCursor++ : 0; }

WpCursor& gtCur() { return wpCtx.cx_cur; }

// A text parameter copied (an empty text when there is none).
std::string gtTextParam() {
  // A null text becomes an empty string here, because a std::string must not be built from null.
  const char* t = prmText();
  return t ? std::string(t) : std::string();
}

// The cursor line to the window's top row, the column into view, and the
// whole window repainted with the status line: the end of every goto.
void gtFinish(int toTop) {
  // With toTop 0 the cursor keeps its row. The abort flag is cleared on the way, since a flag left
  // set would make the next gtFinishPagination stop before doing anything.
  if (toTop) wpCursorSetRow(wpCtx.cx_winCopy.wr_top);
  wpWinHScroll();
  wpCtx.cx_abort = 0;
  wpWinSync();
  wpCoreUp.redisplay(1, 1);
  wpStatusLine();
}

void gtFinishPagination() {
  // Ends when nothing is pending, when the user aborts, or when paginateOne returns 0, so a page
  // that cannot be made does not loop for ever.
  while (wpCtx.cx_pagePending && !wpCtx.cx_abort && wpCoreUp.paginateOne()) {
  }
}

// The mark name as the commands keep it: at most 8 characters, lower case.
std::string gtMarkName(const std::string& typed) {
  // Setting, finding and removing all go through this cut, so "Chapter10" and "chapter12" both
  // become "chapter1" and name the same mark.
  std::string name = typed.substr(0, WP_MARK_NAME_MAX);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The cursor onto the code at p of line (its row kept where the window shows it).
void gtCursorOnCode(WpLineNode* line, const uint8_t* p) {
  // The line must be set before the recount and the move, which work on the cursor's line. p is
  // null when a caller did not find the code on that line.
  gtCur().cu_line = line;
  wpPosRecount();
  wpCursorToPtr(p);
}

}  // namespace

// ---- the goto text ----------------------------------------------------------------------------

int wpGotoItem(int allowed) {
  // Takes one item off the front of wpGotoText and returns its WP_GI bit, or 0 when the item is
  // not acceptable. With numbers allowed, "3.12" gives 3 and leaves ".12"; the next call skips the
  // full stop and gives 12.
  const char* p = wpGotoText ? wpGotoText : "";
  if (*p == '.') ++p;
  wpGotoText = p;
  if (!*p) return WP_GI_END;
  // Where the caller does not allow bare numbers, as on wpGotoCmd's first read, a leading digit
  // passes on to the letter and name readings below.
  if ((allowed & WP_GI_NUMBER) && std::isdigit(static_cast<unsigned char>(*p))) {
    // The limit is applied after every digit, so the next step is at most 655359 and a digit
    // string of any length cannot overflow.
    long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) n = std::min(n * 10 + (*p++ - '0'), 65535L);
    wpGotoValue = static_cast<int>(n);
    wpGotoText = p;
    return WP_GI_NUMBER;
  }
  const char* letters = msgGetText(WP_MSG_GOTO_LETTERS, nullptr);
  // A letter counts as a position letter only with a digit right after it; otherwise it is the
  // start of a name.
  if (letters && std::isdigit(static_cast<unsigned char>(p[1]))) {
    const int lower = std::tolower(static_cast<unsigned char>(*p));
    for (int i = 0; i < 8 && letters[i]; ++i) {
      if (std::tolower(static_cast<unsigned char>(letters[i])) != lower) continue;
      // The place of a letter in the message decides its meaning, so this table must stay in the
      // message's order. Places 2, 4 and 5 are all pages: absolute, forward and back.
      static const int bits[8] = {WP_GI_COLUMN, WP_GI_LINE, WP_GI_PAGE, WP_GI_SECTION,
                                  WP_GI_PAGE,   WP_GI_PAGE, WP_GI_LETTER7, WP_GI_LETTER8};
      // A known letter that is not allowed here leaves p where it was, so the whole item is read
      // as a name below.
      if (!(allowed & bits[i])) break;
      ++p;
      long n = 0;
      while (std::isdigit(static_cast<unsigned char>(*p))) n = std::min(n * 10 + (*p++ - '0'), 65535L);
      wpGotoText = p;
      // Relative pages become absolute ones. From page 7, forward 3 gives 10 and back 3 gives 4;
      // from page 3, back 3 gives 1, never 0 or less.
      const int now = gtCur().cu_pageNum;
      if (i == 4) n += now;
      else if (i == 5) n = n >= now ? 1 : now - n;
      // Limited again because adding the current page can pass 65535.
      wpGotoValue = static_cast<int>(std::min(n, 65535L));
      return bits[i];
    }
  }
  // A name up to the next full stop (which is consumed).
  const char* dot = std::strchr(p, '.');
  const size_t len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
  std::snprintf(wpGotoName, sizeof wpGotoName, "%.*s", static_cast<int>(std::min(len, sizeof wpGotoName - 1)), p);
  // Moves on by the full length, not the cut one, so the tail of an overlong name is not taken for
  // the next item.
  wpGotoText = dot ? dot + 1 : p + len;
  // A mark must exist to be accepted. A document name is returned unchecked, and wpGotoDocument
  // reports one that is not open.
  if ((allowed & WP_GI_MARK) && wpMarkFindByName(gtMarkName(wpGotoName).c_str())) return WP_GI_MARK;
  if (allowed & WP_GI_DOCUMENT) {
    // A name that opens with a bracket is accepted only when it equals the untitled text exactly,
    // case included.
    if (wpGotoName[0] == '(') {
      const char* untitled = msgGetText(WP_MSG_UNTITLED, nullptr);
      return untitled && std::strcmp(wpGotoName, untitled) == 0 ? WP_GI_DOCUMENT : 0;
    }
    return wpGotoName[0] ? WP_GI_DOCUMENT : 0;
  }
  return 0;
}

// ---- windows, marks, documents ------------------------------------------------------------

void wpWinZoomArea(WpWinRec* w) {
  // Both ends count: a note area from row 18 to 22 has 5 rows. The count is taken before the edges
  // are overwritten below, and a top of 0 means there is no note area.
  const int noteRows = w->wr_noteTop ? w->wr_noteBottom - w->wr_noteTop + 1 : 0;
  w->wr_top = static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + w->wr_frame + w->wr_rulerRows);
  w->wr_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + w->wr_frame);
  w->wr_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - w->wr_frame);
  const int last = ScreenLayout[LAY_LAST_ROW] - w->wr_frame;
  // The note area keeps its height and moves to the bottom. With last row 23 and 5 note rows it
  // takes rows 19 to 23, the text ends at row 17, and row 18 stays between them.
  if (noteRows) {
    w->wr_noteBottom = static_cast<int16_t>(last);
    w->wr_noteTop = static_cast<int16_t>(last - noteRows + 1);
    w->wr_bottom = static_cast<int16_t>(w->wr_noteTop - 2);
  } else {
    w->wr_bottom = static_cast<int16_t>(last);
  }
}

// Brings the current document into line with the global collapsed setting. It runs after a window
// or document change, because a document keeps the mode it last had and may have missed a switch.
// The cursor's row is put back afterwards.
void wpHiddenFollow() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d || d->dc_hiddenMode == wpHiddenCollapsed) return;
  const int row = gtCur().cu_row;
  if (wpHiddenCollapsed) wpHiddenCollapseAll();
  else wpHiddenExpandAll();
  d->dc_hiddenMode = wpHiddenCollapsed;
  wpCursorSetRow(row);
}

int wpGotoWindow(int number) {
  gtFinishPagination();
  WpWinRec* target = nullptr;
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_number == number) target = w;
  if (!target) {
    msgError(WP_MSG_NO_WINDOW);
    return 0;
  }
  WpEditCtx& cx = wpCtx;
  WpWinRec* from = cx.cx_win;
  if (from && from != target) {
    // The window left keeps its place by its anchor, the document by its
    // position mark; its frame is drawn as not current.
    wpWinMarkSet();
    // The working copy goes back into its record before the target's overwrites it below;
    // otherwise what changed in the copy would be lost.
    wpWinStore(from, cx.cx_winCopy);
    wpPosMarkSet();
    wpCoreUp.paintFrame(1);
  }
  WpDocRec* doc = cx.cx_doc;
  cx.cx_win = target;
  cx.cx_winCopy = *target;
  // The full-screen edges go into the working copy; the target's own record is not touched here.
  if (cx.cx_zoomed) wpWinZoomArea(&cx.cx_winCopy);
  // The cursor still lies in the document being left, so it is moved into the new one before the
  // window's anchor is looked up. A target without a document keeps the current one.
  if (target->wr_doc && target->wr_doc != doc) {
    cx.cx_doc = target->wr_doc;
    gtCur().cu_cwStale = 1;
    wpCursorDocStart();
  }
  wpWinMarkGoto();
  wpWinMarkDrop();
  wpHiddenFollow();
  wpCoreUp.noteCacheClear();
  wpUp.lingFollowDocument();
  return 1;
}

// Looks along the mark's line for the code that carries its id. Returns 1 even when the code is
// not there, with the cursor placed on the line alone; 0 means no record or no line.
int wpGotoMark(WpMarkRec* mark) {
  if (!mark) return 0;
  if (!mark->mk_line) {
    msgError(WP_MSG_MARK_NO_LINE);
    return 0;
  }
  WpLineNode* line = mark->mk_line;
  wpWalkStart(line);
  uint8_t font = 0;
  while (uint8_t* data = wpWalkFindMark(MK_NAMED, &font)) {
    // The length test comes first because the id takes four bytes of the code's data.
    if (wpCtx.cx_w3Len >= 4 && memGetULong(data) == mark->mk_id) {
      gtCursorOnCode(line, wpWalker.wk_last);
      return 1;
    }
  }
  gtCursorOnCode(line, nullptr);
  return 1;
}

int wpGotoDocument(const char* name) {
  gtFinishPagination();
  // An abort during pagination leaves the current document in place and still counts as success,
  // so no message follows.
  if (wpCtx.cx_abort) return 1;
  WpDocRec* d = wpDocFindByName(name);
  const char* untitled = msgGetText(WP_MSG_UNTITLED, nullptr);
  if (!d) {
    // Only the untitled name may create a document. Any other name must already be open, and is
    // shown in capitals in the message.
    if (!untitled || strCompareNoCase(name, untitled) != 0) {
      std::string upper(name);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      msgErrorf(msgGetText(WP_MSG_DOC_NOT_OPEN, nullptr), upper.c_str());
      return 0;
    }
    d = wpDocNewUntitled();
    if (!d) return 0;
    d->dc_next = wpDocList;
    wpDocList = d;
  }
  WpDocRec* cur = wpCtx.cx_doc;
  if (d != cur && cur) {
    int elsewhere = 0;
    for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
      if (w != wpCtx.cx_win && w->wr_doc == cur) elsewhere = 1;
    // An unchanged document that wpDocMade points to is freed on leaving, provided no other window
    // shows it. The window's anchor is dropped before that, and cur is afterwards compared but no
    // longer followed.
    if (cur == wpDocMade && !cur->dc_changed && !elsewhere) {
      wpWinMarkDrop();
      wpDocFree(cur);
      wpCtx.cx_doc = nullptr;
    } else {
      // A document that stays open gets a position mark, which wpPosMarkGoto uses when the user
      // comes back.
      wpPosMarkSet();
    }
  }
  WpWinRec& w = wpCtx.cx_winCopy;
  wpCtx.cx_doc = d;
  w.wr_doc = d;
  w.wr_attrText = d->dc_attrText;
  w.wr_attrFrame = d->dc_attrFrame;
  w.wr_attrMark = d->dc_attrMark;
  wpWinStore(wpCtx.cx_win, w);
  // Going to the document already shown leaves the cursor where it is.
  if (d != cur) {
    gtCur().cu_cwStale = 1;
    wpPosMarkGoto();
  }
  wpHiddenFollow();
  wpCoreUp.noteCacheClear();
  wpUp.lingFollowDocument();
  return 1;
}

// ---- the goto command --------------------------------------------------------------------------

void wpGotoCmd() {
  // The first byte picks the form: 0 a window number, 1 a mark, 3 a document, anything else a full
  // position text.
  const int sub = gtByte();
  if (sub == 0) {
    const int n = static_cast<int16_t>(prmInt());
    if (wpGotoWindow(n)) {
      wpCoreUp.redisplay(1, 1);
      wpStatusLine();
    }
    return;
  }
  const std::string text = gtTextParam();
  wpGotoText = text.c_str();
  if (sub == 1) {
    if (wpGotoItem(WP_GI_MARK) == WP_GI_MARK) {
      // wpGotoItem reports only that the mark exists, so the record is looked up again. The cursor
      // goes to the top row only when the move worked, hence gtFinish(0) below.
      if (wpGotoMark(wpMarkFindByName(gtMarkName(wpGotoName).c_str()))) wpCursorSetRow(wpCtx.cx_winCopy.wr_top);
    } else {
      msgError(WP_MSG_NO_SUCH_MARK);
    }
    wpGotoText = "";
    return gtFinish(0);
  }
  if (sub == 3) {
    if (wpGotoItem(WP_GI_DOCUMENT) == WP_GI_DOCUMENT) wpGotoDocument(wpGotoName);
    wpGotoText = "";
    return gtFinish(0);
  }
  const int letters = WP_GI_SECTION | WP_GI_PAGE | WP_GI_LINE | WP_GI_COLUMN | WP_GI_LETTER7 | WP_GI_LETTER8;
  // The first item may be a position letter or a document. Bare numbers and marks are accepted
  // only after a document, since a name here is always taken as a document.
  int item = wpGotoItem(letters | WP_GI_DOCUMENT);
  if (item == WP_GI_DOCUMENT) {
    if (!wpGotoDocument(wpGotoName)) {
      wpGotoText = "";
      return gtFinish(1);
    }
    item = wpGotoItem(letters | WP_GI_NUMBER | WP_GI_MARK);
  }
  if (item == WP_GI_MARK) {
    wpGotoMark(wpMarkFindByName(gtMarkName(wpGotoName).c_str()));
  } else {
    int sect = 0;
    if (item == WP_GI_SECTION || item == WP_GI_NUMBER) {
      sect = wpGotoValue;
      wpGotoSection(wpGotoValue);
      item = wpGotoItem(letters | WP_GI_NUMBER);
    }
    if (item == WP_GI_PAGE || item == WP_GI_NUMBER) {
      // The second argument is 1 only after a section other than 0 was given.
      wpGotoPageNum(wpGotoValue, sect ? 1 : 0);
      item = wpGotoItem(letters | WP_GI_NUMBER);
    }
    if (item == WP_GI_LINE || item == WP_GI_NUMBER) {
      wpGotoLine(wpGotoValue);
      item = wpGotoItem(letters | WP_GI_NUMBER);
    }
    if (item == WP_GI_COLUMN || item == WP_GI_NUMBER) {
      gtCur().cu_tblCol = 0;
      wpCursorToColumn(wpGotoValue);
    }
  }
  wpGotoText = "";
  gtFinish(1);
}

// ---- named marks --------------------------------------------------------------------------------

namespace {

void mkSet(const std::string& typed) {
  const std::string name = gtMarkName(typed);
  WpDocRec* d = wpCtx.cx_doc;
  if (!d) return;
  // wpGotoItem takes a leading digit as a number before it looks for marks, so a name must begin
  // with a letter.
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) {
    msgError(WP_MSG_MARK_LETTER);
    return;
  }
  if (wpMarkFindByName(name.c_str())) {
    msgError(WP_MSG_MARK_USED);
    return;
  }
  // The code goes in after the one under the cursor, so the end of the document cannot take it.
  // The test is made again below, because stepping over markers may reach the end.
  if (*gtCur().cu_pos == TK_EOD) {
    msgError(WP_MSG_MARK_AT_END);
    return;
  }
  const int slot = wpMarkSave();
  if (!slot) return;
  // Past the marker onto the code the mark follows.
  const uint16_t view = wpCtx.cx_view;
  // The view is 0 only for this scan and is put back before anything is inserted. The code length
  // is cleared and the cursor decoded again so that it fits the changed view.
  wpCtx.cx_view = 0;
  gtCur().cu_codeLen = 0;
  wpCursorDecode();
  while (*gtCur().cu_pos == TK_CODE && gtCur().cu_pos[1] == C1_MARKER) {
    if (!wpCursorStep()) break;
  }
  wpCtx.cx_view = view;
  if (*gtCur().cu_pos == TK_EOD) {
    msgError(WP_MSG_MARK_AT_END);
  } else if (WpMarkRec* m = wpMarkRecNew(d, name.c_str(), gtCur().cu_line)) {
    // The id fills bytes 3 to 6, and the length 4 on both sides counts the id alone. The record
    // must exist first because it supplies the id; if the insertion fails, the record is dropped
    // again.
    uint8_t code[9] = {TK_MARK, 4, MK_NAMED, 0, 0, 0, 0, 4, TK_MARK};
    memPutLong(code + 3, m->mk_id);
    if (wpInsertAfterCursor(code, sizeof code)) {
      // mkReview skips lines without this flag, so a mark on an unflagged line would not be shown.
      gtCur().cu_line->ln_flags |= LN_HAS_MARKREC;
      d->dc_changed = WP_CHANGED;
    } else {
      wpMarkRecDrop(m);
    }
  }
  wpMarkRestore(slot);
}

void mkRemove(const std::string& typed) {
  const std::string name = gtMarkName(typed);
  WpMarkRec* m = wpMarkFindByName(name.c_str());
  if (!m) {
    msgError(WP_MSG_NO_SUCH_MARK);
    return;
  }
  if (!m->mk_line) {
    msgError(WP_MSG_MARK_REMOVE_NO_LINE);
    return;
  }
  wpWalkStart(m->mk_line);
  uint8_t font = 0;
  // The walk goes on after a match, so every code with this id on the line is cleared. Filler of
  // the same length leaves the rest of the text where it was.
  while (uint8_t* data = wpWalkFindMark(MK_NAMED, &font)) {
    if (wpCtx.cx_w3Len >= 4 && memGetULong(data) == m->mk_id) {
      uint8_t* code = wpWalker.wk_last;
      const int len = wpCodeLen(code);
      std::memset(code, TK_FILL, static_cast<size_t>(len));
    }
  }
  // Dropped after the walk, which still needs the record's id and line.
  wpMarkRecDrop(m);
  wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpCoreUp.redisplay(0, 0);
}

// One line's mark codes shown in turn: 0 when Escape ended the review.
int mkReviewLine(WpLineNode* line, int* found, WpCursor* place) {
  // The ids are collected before anything is shown, as showing a mark and waiting for a key may
  // move the shared walker.
  std::vector<uint32_t> ids;
  wpWalkStart(line);
  uint8_t font = 0;
  while (uint8_t* data = wpWalkFindMark(MK_NAMED, &font))
    if (wpCtx.cx_w3Len >= 4) ids.push_back(memGetULong(data));
  for (uint32_t id : ids) {
    WpMarkRec* m = wpMarkRecById(id);
    if (!m) continue;  // a code without a record
    // The code is found again: showing the last mark may have reformatted nothing,
    // but the walker is shared.
    uint8_t* at = nullptr;
    wpWalkStart(line);
    while (uint8_t* data = wpWalkFindMark(MK_NAMED, &font))
      if (wpCtx.cx_w3Len >= 4 && memGetULong(data) == id) {
        at = wpWalker.wk_last;
        break;
      }
    const int row = gtCur().cu_row;
    gtCursorOnCode(line, at);
    // Only the first mark shown takes over the row the cursor had; later ones leave the row to the
    // window sync.
    if (!*found) {
      wpCursorSetRow(row);
      wpWinHScroll();
    }
    *found = 1;
    wpWinSyncShow();
    *place = gtCur();
    superUp.msgClear();
    msgInfo(WP_MSG_MARK_SHOWN, m->mk_name);
    msgInfoBelow(WP_MSG_MARK_KEYS);
    scrCursorSet(gtCur().cu_row, gtCur().cu_screenCol);
    wpStatusLine();
    for (;;) {
      const int key = keyGet();
      keyCurrent = key;
      if (key == WP_KEY_ENTER) break;
      if (key == WP_KEY_ESC) return 0;
      noiseError();
    }
  }
  return 1;
}

void mkReview() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d) return;
  scrCursorPush(2);
  int found = 0;
  // Overwritten with each mark shown, so the review leaves the cursor on the last one, or where it
  // was when none was found.
  WpCursor place = gtCur();
  int completed = 1;
  // dc_head is the list's sentinel: the step in the condition moves off it before the first line
  // is looked at, and the loop ends on coming back to it.
  for (WpLineNode* line = d->dc_head; wpNodeNext(&line) && line != d->dc_head;) {
    if (!(line->ln_flags & LN_HAS_MARKREC)) continue;
    if (!mkReviewLine(line, &found, &place)) {
      completed = 0;
      break;
    }
  }
  superUp.msgClear();
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
  // A review ended with Escape after a mark was shown gives neither message.
  if (!found) msgError(WP_MSG_NO_MARKS);
  else if (completed) msgShowWaitNum(WP_MSG_MARKS_DONE);
  wpPosRestore(&place);
  scrCursorPop();
  wpWinSyncShow();
  wpStatusLine();
}

}  // namespace

void wpMarkCmd() {
  const int sub = gtByte();
  if (sub == 1 || sub == 2) {
    const std::string name = gtTextParam();
    if (sub == 1) mkSet(name);
    else mkRemove(name);
    wpStatusLine();
    return;
  }
  if (sub == 3) mkReview();
}

// ---- the mark-name prompts (requests 8 and 5) ------------------------------------------------------

namespace {

// Shared by the prompt and mkListKeys, which promptList calls without arguments, so the answer and
// the way it ended must be kept here.
char mkAnswer[WP_MARK_NAME_MAX + 1];
int mkRow, mkCol, mkEnded, mkHasList;

void mkDrawAnswer() {
  // Padded to one more than the longest name, so a character removed with Backspace is blanked on
  // screen.
  char field[WP_MARK_NAME_MAX + 2];
  std::snprintf(field, sizeof field, "%-*s", WP_MARK_NAME_MAX + 1, mkAnswer);
  scrPutString(field, scrColorRoles[ROLE_STANDARD], mkRow, mkCol);
  scrCursorSet(mkRow, mkCol + static_cast<int>(std::strlen(mkAnswer)));
}

// The typed field as the list's key source: 1 hands the key to the list, 0
// ends the prompt (mkEnded 1 Escape, 2 a typed name).
int mkListKeys() {
  for (;;) {
    mkDrawAnswer();
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ESC) {
      mkAnswer[0] = '\0';
      mkEnded = 1;
      return 0;
    }
    const size_t n = std::strlen(mkAnswer);
    if (key == WP_KEY_ENTER || key == WP_KEY_F10) {
      // Typed text wins over the list's choice. With nothing typed, Enter or F10 is handed to the
      // list as Enter; without a list the wait goes on.
      if (n) {
        mkEnded = 2;
        return 0;
      }
      if (!mkHasList) continue;
      keyCurrent = WP_KEY_ENTER;
      return 1;
    }
    if (key == WP_KEY_BACKSPACE && n) {
      mkAnswer[n - 1] = '\0';
      continue;
    }
    const int printable = key >= 32 && key < 256 && key != 127;
    // A blank as first character is not text: like Backspace on an empty field, it goes to the
    // list, or beeps when there is none.
    if (printable && !(key == ' ' && !n)) {
      if (n < WP_MARK_NAME_MAX) {
        mkAnswer[n] = static_cast<char>(key);
        mkAnswer[n + 1] = '\0';
      } else {
        noiseError();
      }
      continue;
    }
    if (mkHasList) return 1;
    noiseError();
  }
}

void mkPromptStart(const char* format) {
  superReplyCancel = 0;
  superReplyText()[0] = '\0';
  mkAnswer[0] = '\0';
  superUp.msgClear();
  mkRow = ScreenLayout[LAY_PROMPT_ROW];
  // The answer starts one column after the value msgInfof returns. The prompt is passed as an
  // argument, so a percent sign in it is shown as it stands.
  mkCol = msgInfof("%s", format ? format : "") + 1;
}

// The return value is 6 either way; the caller learns the outcome from the shared reply and
// superReplyCancel.
int mkPromptEnd(int picked) {
  scrFillRow(mkRow, scrColorRoles[ROLE_STANDARD]);
  if (!picked) {
    superReplyText()[0] = '\0';
    superReplyCancel = 1;
  } else {
    superReplySet(mkAnswer);
  }
  return 6;
}

}  // namespace

int wpPromptMarkName(int, char* format) {
  mkPromptStart(format);
  scrCursorPush(1);
  const int ok = edLineInput("", mkRow, mkCol, WP_MARK_NAME_MAX, scrColorRoles[ROLE_STANDARD], nullptr);
  scrCursorPop();
  if (ok) strCopyN(mkAnswer, edSharedText, WP_MARK_NAME_MAX);
  return mkPromptEnd(ok && mkAnswer[0]);
}

int wpPromptMarkList(int, char* format) {
  mkPromptStart(format);
  scrCursorPush(1);
  std::vector<std::string> names;
  // Marks without a line are left out, since goto and remove both refuse them. The list stops at
  // 256 names.
  if (wpCtx.cx_doc)
    for (WpMarkRec* m = wpCtx.cx_doc->dc_marks; m && names.size() < 256; m = m->mk_next)
      if (m->mk_line) names.emplace_back(m->mk_name);
  mkHasList = names.empty() ? 0 : 1;
  // Must be 0 before either path: the loop without a list runs until it is set, and the list path
  // uses it to tell a typed end from a pick.
  mkEnded = 0;
  if (mkHasList) {
    // These pointers lead into the strings of names, which must not change while the list is open.
    std::vector<char*> entries;
    for (std::string& s : names) entries.push_back(s.data());
    const int n = static_cast<int>(entries.size());
    const int last = ScreenLayout[LAY_LAST_ROW];
    const int pick = promptList(entries.data(), 0, scrColorRoles[ROLE_STANDARD], std::max(1, last - 7), 2, last,
                                2 + WP_MARK_NAME_MAX + 8, mkListKeys, n, msgGetText(WP_MSG_MARK_LIST_TITLE, nullptr), 0);
    // The pick counts only if mkListKeys did not end the prompt itself; otherwise it would replace
    // a typed name or undo an Escape.
    if (!mkEnded && pick >= 0 && pick < n) {
      strCopyN(mkAnswer, entries[static_cast<size_t>(pick)], WP_MARK_NAME_MAX);
      mkEnded = 2;
    }
    superRepaint = 1;
  } else {
    while (!mkEnded) mkListKeys();
  }
  scrCursorPop();
  return mkPromptEnd(mkEnded == 2 && mkAnswer[0]);
}

// ---- undelete ----------------------------------------------------------------------------------------

void wpUndeleteCmd() {
  if (!wpDeleteBuf) {
    msgError(WP_MSG_UNDELETE_EMPTY);
    return;
  }
  const int row = gtCur().cu_row;
  if (wpBufRefusedAtCursor(wpDeleteBuf)) {
    msgError(WP_MSG_UNDELETE_TABLE);
  } else if (!wpCtx.cx_abort) {
    wpStatusMsg(msgGetText(WP_MSG_UNDELETING, nullptr));
    // The busy bit is set only while the buffer goes into the text, and the other bits are left
    // alone.
    wpCtx.cx_busy |= 0x4;
    wpBufferToText(&wpDeleteBuf);
    wpCtx.cx_busy &= static_cast<uint16_t>(~0x4);
    wpCtx.cx_doc->dc_changed = WP_CHANGED;
  }
  // Reached after a refusal or an abort too, so the row, the abort flag and the screen are put
  // right in every case.
  wpCursorSetRow(row);
  wpCtx.cx_abort = 0;
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
  wpShowModes();
  wpStatusLine();
}

void wpGotoInstall() {
  // Commands are filed by code less WP_CMD_FIRST, requests directly by their type number.
  wpCmdTable[45 - WP_CMD_FIRST] = wpGotoCmd;
  wpCmdTable[57 - WP_CMD_FIRST] = wpUndeleteCmd;
  wpCmdTable[70 - WP_CMD_FIRST] = wpMarkCmd;
  wpCmdTable[81 - WP_CMD_FIRST] = wpHiddenCommand;
  wpRequestTable[5] = wpPromptMarkList;
  wpRequestTable[8] = wpPromptMarkName;
}
