// The page command (automatic pagination, page breaks, paginating now), the
// section command (section breaks and moving a section) and the reserved
// command. Moving a section unlinks its run of lines and links it in before
// another section's start; the head line always stays the first section's
// start. Every check runs before anything moves: a refused move leaves the
// text as it was.
#include "wp/output/pagecmd.h"
#include "wp/output/presets.h"
#include "wp/output/print.h"

#include "wp/output/compute.h"
#include "wp/output/index.h"
#include "wp/output/wincmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/model/fonts.h"
#include "wp/layout/pagebreak.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"
#include "wp/output/notes.h"
#include "wp/output/paginate.h"
#include "wp/output/paranumcmd.h"

namespace {

// Takes the byte it returns, so each call moves on through the command; a missing command reads as
// 0.
int nextByte() { return cmdCursor ? *cmdCursor++ : 0; }

// A line without page data also gives 0, so callers cannot tell that from a stored 0.
int dataWord(WpLineNode* n, int off) {
  const uint8_t* d = wpPageData(n);
  return d ? memGetUShort(d + off) : 0;
}
// The head line counts whatever its break data says; elsewhere a hard page break starts a section
// only when its data carries PB_F_SECTION.
int startsSection(WpLineNode* n) {
  if (n->ln_kind & LK_HEAD) return 1;
  return (n->ln_kind & LK_PAGE_HARD) && (dataWord(n, PB_FLAGS) & PB_F_SECTION);
}
// The integer of a text's leading decimal digits (0 without any).
int leadingNumber(const char* t) {
  // "12a" gives 12 and " 3" gives 0, as blanks are not skipped. The bound stops the loop after six
  // digits at most without leading zeros, so the result is at most 999999 and fits an int.
  long v = 0;
  for (; t && *t >= '0' && *t <= '9' && v < 100000; ++t) v = v * 10 + (*t - '0');
  return static_cast<int>(v);
}

}  // namespace

// 0 or no command toggles and reports the new state; 1 switches on and any other value off, both
// silently. Through wpNewPageCommand this is the byte after the 0 that chose the case.
void wpAutoPaginateSet() {
  const int how = cmdCursor ? *cmdCursor : 0;  // looked at, not taken
  const int was = wpAutoPaginate;
  const int now = how == 0 ? !was : how == 1;
  wpAutoPaginate = static_cast<int16_t>(now);
  // Only the change from off to on paginates the whole document; asking for "on" again does not.
  if (!was && now) wpPaginateAll(1);
  wpPaginatePending();
  if (how == 0) {
    char word[64];
    // The word is copied out before the next msgGetText call, so it does not depend on how long
    // that text stays valid.
    std::snprintf(word, sizeof word, "%s", msgGetText(now ? WP_MSG_SWITCH_ON : WP_MSG_SWITCH_OFF, nullptr));
    char text[200];
    std::snprintf(text, sizeof text, msgGetText(WP_MSG_AUTO_PAGINATE, nullptr), word);
    scrClearRow(ScreenLayout[LAY_MSG_ROW]);
    msgShowWait(text);
  }
}

void wpNewPageCommand() {
  switch (nextByte()) {
    case 0: wpAutoPaginateSet(); break;
    case 1: wpAddPageBreak(0); break;
    case 2:
      wpPaginateAll(1);
      wpPaginatePending();
      break;
    case 3: wpDelPageBreak(0); break;
    default: break;
  }
}

void wpSectionCommand() {
  switch (nextByte()) {
    case 0: wpAddPageBreak(1); break;
    case 1: wpDelPageBreak(1); break;
    case 2: wpSectionMove(); break;
    default: break;
  }
}

void wpReservedCommand() { msgError(WP_MSG_RESERVED); }

// Goes once round the ring, head line included, and returns the first match. An unknown number
// also gives the head line, so callers have to check the range first. A document must be open.
WpLineNode* wpSectionFind(int n) {
  WpLineNode* head = wpCtx.cx_doc->dc_head;
  WpLineNode* p = head;
  do {
    if (startsSection(p) && dataWord(p, PB_SECT_NUM) == n) return p;
    p = p->ln_next;
  } while (p != head);
  return head;
}

namespace {

// Counts the opening and closing codes of one kind over the lines from a to
// b: 1 when they pair up (never below 0, back to 0 at b).
int pairsBalanced(WpLineNode* a, WpLineNode* b, int (*count)(const uint8_t* p, int n)) {
  int depth = 0;
  for (WpLineNode* p = a;; p = p->ln_next) {
    for (WpTextChunk* c = p->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        depth += count(c->ck_text + i, c->ck_len - i);
        if (depth < 0) return 0;
      }
    if (p == b) break;
  }
  return depth == 0;
}
int countIndex(const uint8_t* p, int n) {
  // n is what is left of the chunk, tested before the third byte is read. The opening is a whole
  // mark, the closing a single code.
  if (p[0] == TK_MARK && n >= 3 && p[2] == MK_INDEX) return 1;
  return p[0] == TK_IDX_END ? -1 : 0;
}
int countToc(const uint8_t* p, int n) {
  // A code with fewer than four bytes left in the chunk is not counted.
  if (p[0] != TK_CODE || n < 4) return 0;
  return p[1] == C1_TOC_ON ? 1 : p[1] == C1_TOC_OFF ? -1 : 0;
}
int countKeep(const uint8_t* p, int n) {
  if (p[0] != TK_CODE || n < 4) return 0;
  return p[1] == C1_KEEP_ON ? 1 : p[1] == C1_KEEP_OFF ? -1 : 0;
}
int countHidden(const uint8_t* p, int) { return p[0] == TK_HIDE_ON ? 1 : p[0] == TK_HIDE_OFF ? -1 : 0; }

// Covers a to b, both included. A mask of 0 leaves that test out.
int anyLine(WpLineNode* a, WpLineNode* b, uint16_t flags, uint16_t kinds) {
  for (WpLineNode* p = a;; p = p->ln_next) {
    if ((p->ln_flags & flags) || (p->ln_kind & kinds)) return 1;
    if (p == b) return 0;
  }
}

// The nearest ordinary text line at or before (back) or after a seam line.
WpLineNode* seamText(WpLineNode* l, int back, WpLineNode* head) {
  // The head line ends the walk and is never returned, so a search that runs into either end of
  // the document gives null.
  for (WpLineNode* p = l; p != head; p = back ? p->ln_prev : p->ln_next)
    if (wpIsTextLine(p)) return p;
  return nullptr;
}
// 1 when the seam between a and b splits a table row.
int seamSplitsRow(WpLineNode* a, WpLineNode* b, WpLineNode* head) {
  WpLineNode* x = seamText(a, 1, head);
  WpLineNode* y = seamText(b, 0, head);
  if (!x || !y || !(x->ln_kind & LK_TABLE) || !(y->ln_kind & LK_TABLE)) return 0;
  // Table 2, row 3 on both sides is a split; row 3 against row 4 is not. Row 0 never counts as
  // one.
  return wpTblNumber(x) == wpTblNumber(y) && wpTblRow(x) && wpTblRow(x) == wpTblRow(y);
}

// The last line of the document that holds text (not a break or code line).
WpLineNode* lastTextLine(WpLineNode* head) {
  WpLineNode* p = head;
  while (wpNodeStep(&p, 1))
    if (!(p->ln_kind & LK_PAGE_ANY) && !(p->ln_flags & LN_CODELINE)) return p;
  return nullptr;
}

// Changes one byte in place, so chunk lengths hold. Stepping by wpCodeLen keeps a data byte inside
// a longer code from being taken for the code itself. Without a match nothing happens.
void firstCodeSwap(WpLineNode* l, uint8_t from, uint8_t to) {
  for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == from) {
        c->ck_text[i] = to;
        return;
      }
}
int hasCode(WpLineNode* l, uint8_t code) {
  for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == code) return 1;
  return 0;
}

}  // namespace

// Moves section m to stand before section n. The work runs in a fixed order: read both answers,
// check the numbers, find the lines around the two places, test for refusal, clear codes that
// would nest, relink, choose the head line, put the end code back and renumber.
void wpSectionMove() {
  WpEditCtx& cx = wpCtx;
  WpDocRec* doc = cx.cx_doc;
  if (!doc) return;
  WpLineNode* head = doc->dc_head;
  // The last section's number.
  int last = dataWord(head, PB_SECT_NUM);
  for (WpLineNode* p = head->ln_next; p != head; p = p->ln_next)
    if (startsSection(p)) last = dataWord(p, PB_SECT_NUM);
  const int row = cx.cx_cur.cu_row;
  const int slot = wpMarkSave();
  if (!slot) return;
  int changed = 0;
  // The section's number is the first string and the destination the second, so these reads cannot
  // change places.
  const int m = leadingNumber(prmString());
  char dest[64];
  strCopyN(dest, prmString(), sizeof dest - 1);
  strLower(dest);
  char keyword[64];
  strCopyN(keyword, msgGetText(WP_MSG_SECT_KEYWORD, nullptr), sizeof keyword - 1);
  strLower(keyword);
  // The keyword means behind the last section. Both sides are in lower case, so its spelling may
  // vary in case; other text without leading digits gives 0 and is refused below.
  const int n = std::strcmp(dest, keyword) == 0 ? last + 1 : leadingNumber(dest);
  if (m < 1 || m > last) {
    msgError(WP_MSG_SECT_RANGE);
  } else if (n < 1) {
    // With four sections, 2 before 2, 2 before 3 and 4 before 5 all leave the order as it is.
    msgError(WP_MSG_SECT_DEST);
  } else if (m == n || m == n - 1 || (m == last && n >= m)) {
    // nothing to move
  } else {
    // sm to lm is the run to move, pm and sx the lines around it, and pn and sn the lines around
    // the destination. The lines form a ring, so the head line as sn means the document's end, and
    // its ln_prev is the last line.
    WpLineNode* sm = wpSectionFind(m);
    WpLineNode* pm = sm->ln_prev;
    WpLineNode* sn = n > last ? head : wpSectionFind(n);
    WpLineNode* pn = sn->ln_prev;
    WpLineNode* sx = m + 1 > last ? head : wpSectionFind(m + 1);
    WpLineNode* lm = sx->ln_prev;
    // The breaks of the section are to be settled again.
    if ((pm->ln_kind & LK_PAGE_ANY) && wpPageData(pm))
      memPutShort(wpPageData(pm) + PB_FLAGS, static_cast<int16_t>(dataWord(pm, PB_FLAGS) | PB_F_UNSETTLED));
    for (WpLineNode* p = sm;; p = p->ln_next) {
      if ((p->ln_kind & LK_PAGE_ANY) && wpPageData(p))
        memPutShort(wpPageData(p) + PB_FLAGS, static_cast<int16_t>(dataWord(p, PB_FLAGS) | PB_F_UNSETTLED));
      if (p == lm) break;
    }
    // Stays 0 when the move may go on, else holds the message of the first test that failed. The
    // table test looks at both edges of the run and at the destination, the latter only when
    // neither of its lines is the head.
    int refused = 0;
    if (!pairsBalanced(sm, lm, countIndex)) refused = WP_MSG_MOVE_INDEX;
    else if (!pairsBalanced(sm, lm, countToc)) refused = WP_MSG_MOVE_TOC;
    else if (!pairsBalanced(sm, lm, countKeep)) refused = WP_MSG_MOVE_KEEP;
    else if (!wpHiddenCollapsed && !pairsBalanced(sm, lm, countHidden)) refused = WP_MSG_MOVE_HIDDEN;
    else if (seamSplitsRow(pm, sm, head) || seamSplitsRow(lm, sx, head) ||
             (!(pn->ln_kind & LK_HEAD) && !(sn->ln_kind & LK_HEAD) && seamSplitsRow(pn, sn, head)))
      refused = WP_MSG_MOVE_TABLE;
    if (refused) {
      msgError(refused);
    } else {
      // A destination inside a keep block or hidden text takes the
      // section's keep markers or hidden-text codes out.
      const int hasKeep = anyLine(sm, lm, LN_CODELINE, 0);
      const int hasHidden = !wpHiddenCollapsed && anyLine(sm, lm, 0, LK_HIDDEN);
      if ((hasKeep || hasHidden) && !(pn->ln_kind & LK_HEAD) && !(sn->ln_kind & LK_HEAD)) {
        // -1 is undecided, 0 outside and 1 inside. A walk that meets no marker before the head
        // line leaves -1, which then removes nothing, as only 1 does.
        int keepIn = -1, hiddenIn = -1;
        if (!hasKeep) keepIn = 0;
        if (!hasHidden) hiddenIn = 0;
        for (WpLineNode* p = pn; !(p->ln_kind & LK_HEAD) && (keepIn < 0 || hiddenIn < 0); p = p->ln_prev) {
          if (keepIn < 0 && (p->ln_flags & LN_CODELINE)) {
            const WpTextChunk* c = p->ln_text;
            if (c && c->ck_len >= 4 && c->ck_text[0] == TK_CODE) keepIn = c->ck_text[1] == C1_KEEP_ON;
          }
          if (hiddenIn < 0 && (p->ln_kind & LK_HIDDEN)) {
            // The last code on the line decides: "on" followed by "off" means the destination is
            // outside. A hidden line without either code leaves the question to the lines before
            // it.
            int lastCode = 0;
            for (WpTextChunk* c = p->ln_text; c; c = c->ck_next)
              for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
                if (c->ck_text[i] == TK_HIDE_ON || c->ck_text[i] == TK_HIDE_OFF) lastCode = c->ck_text[i];
            if (lastCode) hiddenIn = lastCode == TK_HIDE_ON;
          }
        }
        for (WpLineNode* p = sm;; p = p->ln_next) {
          if (keepIn == 1 && (p->ln_flags & LN_CODELINE)) {
            // The line is emptied but stays linked, so sm, lm and the neighbours' links remain
            // valid.
            wpChunksFree(p);
            p->ln_flags = 0;
            p->ln_kind = LK_NEW;
          }
          // Each code is replaced by one filler byte, so no chunk changes its length.
          if (hiddenIn == 1 && (p->ln_kind & LK_HIDDEN))
            for (WpTextChunk* c = p->ln_text; c; c = c->ck_next)
              for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
                if (c->ck_text[i] == TK_HIDE_ON || c->ck_text[i] == TK_HIDE_OFF) c->ck_text[i] = TK_FILL;
          if (p == lm) break;
        }
      }
      // The document's end moves with its line.
      if (WpLineNode* e = lastTextLine(head)) firstCodeSwap(e, TK_EOD, TK_EOL);
      // In a ring, first to last and last to first need no relinking: with A B C, making B the
      // head gives B C A, and making C the head gives C A B. Other moves close the gap first and
      // then open the new place, so 2 before 4 turns A B C D into A C B D.
      if (sm != sn && sx != sn) {
        pm->ln_next = sx;
        sx->ln_prev = pm;
        pn = sn->ln_prev;
        pn->ln_next = sm;
        sm->ln_prev = pn;
        lm->ln_next = sn;
        sn->ln_prev = lm;
      }
      // The first section starts at the head line.
      WpLineNode* newHead = nullptr;
      // The head line as destination stands for both the front and the end of the ring; n == 1
      // tells the front, where the moved run supplies the new head. If the first section itself
      // moved away, the line after it takes over.
      if (!(sm->ln_kind & LK_HEAD) && n == 1 && (sn->ln_kind & LK_HEAD)) newHead = sm;
      else if (sm->ln_kind & LK_HEAD) newHead = sx;
      if (newHead && newHead != head) {
        head->ln_kind = static_cast<uint16_t>((head->ln_kind & ~LK_HEAD) | LK_PAGE_HARD);
        newHead->ln_kind = static_cast<uint16_t>((newHead->ln_kind & ~LK_PAGE_ANY) | LK_HEAD);
        // Renumbering starts behind the head line, so its own starting values are set here: the
        // section's start page, or 1 when none is given, and cleared counters. The section number
        // is written after the clearing.
        if (uint8_t* d = wpPageData(newHead)) {
          const WpSectRec* s = wpSectGet(doc, memGetUShort(d + PB_SECT_INDEX));
          memPutShort(d + PB_PAGE, static_cast<int16_t>(s && s->startPage ? s->startPage : 1));
          memPutShort(d + PB_NOTE, 1);
          std::memset(d + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
          memPutShort(d + PB_SECT_NUM, doc->dc_firstSect);
        }
        doc->dc_head = newHead;
        head = newHead;
      }
      // The new last text line ends the document.
      if (WpLineNode* e = lastTextLine(head)) {
        // Outside a table the last line takes the end code itself, in place of its line end or in
        // a new chunk. Behind a table a separate line is added for it, a paragraph of its own with
        // the table line's margins.
        if (!(e->ln_kind & LK_TABLE)) {
          e->ln_flags |= LN_PARA_END;
          if (hasCode(e, TK_EOL)) {
            firstCodeSwap(e, TK_EOL, TK_EOD);
          } else if (WpTextChunk* c = wpChunkAppend(e, 1)) {
            c->ck_text[0] = TK_EOD;
          }
        } else if (WpLineNode* t = wpNodeNewAfter(e)) {
          if (WpTextChunk* c = wpChunkNewFirst(t, 1)) c->ck_text[0] = TK_EOD;
          t->ln_flags = LN_REFORMAT | LN_PARA_FIRST | LN_PARA_END;
          t->ln_fmt = 1;
          t->ln_right = e->ln_right;
          t->ln_left = e->ln_left;
        }
      }
      doc->dc_changed = WP_CHANGED;
      // From the unit before the moved run's old or new place; after the
      // head line changed, the whole order did: from the start.
      WpLineNode* from = newHead ? head->ln_next : n < m ? sm->ln_prev : sx->ln_prev;
      if (from->ln_kind & LK_HEAD) from = from->ln_next;
      wpRenumber(from, 0x8000);
      changed = 1;
    }
  }
  // Reached by refused and empty moves as well, so the saved place is given back on every path
  // that took one.
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  if (changed) wpRedisplayFull();
  else wpRedisplayLines();
  wpStatusPosition();
}

// Entries are indexed by command number less WP_CMD_FIRST, and have to be filled before a command
// is looked up in the table.
void wpPageCmdsInstall() {
  wpCmdTable[48 - WP_CMD_FIRST] = wpNewPageCommand;
  wpCmdTable[49 - WP_CMD_FIRST] = wpSectionCommand;
  wpCmdTable[53 - WP_CMD_FIRST] = wpNoteCommand;
  wpCmdTable[71 - WP_CMD_FIRST] = wpParaNumCommand;
  wpCmdTable[85 - WP_CMD_FIRST] = wpReservedCommand;
  wpRequestTable[7] = wpParaLevelRequest;
  wpWindowCmdsInstall();
  wpGenCmdsInstall();
  wpComputeInstall();
  wpPrintCmdsInstall();
  // wpPresets takes an argument, so a small wrapper supplies the 0.
  wpPresetsCmd = [] { wpPresets(0); };
  wpCmdTable[82 - WP_CMD_FIRST] = [] { wpDocOptions(); };
}
