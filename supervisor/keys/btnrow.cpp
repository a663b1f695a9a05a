// The bottom stack, button rows built from layout texts, and procedure button
// groups. Only the stack's top entry is visible; an entry keeps its shown flag
// while covered so that a pop shows it again, and an entry hidden with the
// clear flag stays hidden. Stack and row operations fail silently (null or 0).
#include "supervisor/keys/btnrow.h"

#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

// ---- widget hooks --------------------------------------------------------
namespace {
TextButton* wNoCreate() { return nullptr; }
void wNoDestroy(TextButton*) {}
int wNo2(TextButton*, int, const char*, int, int) { return 0; }
int wNo4(TextButton*, int, int, int, int) { return 0; }
int wNo5(TextButton*, int, int, int, int, int) { return 0; }
int wNo(TextButton*) { return 0; }
int wNoConst(const TextButton*) { return 0; }
}  // namespace

BtnWidgetOps btnWidget = {wNoCreate, wNoDestroy, wNo2, wNo4, wNo5, wNo, wNo, wNo, wNo, wNo, wNoConst, wNoConst};

void btnWidgetReset() {
  btnWidget = BtnWidgetOps{wNoCreate, wNoDestroy, wNo2, wNo4, wNo5, wNo, wNo, wNo, wNo, wNo, wNoConst, wNoConst};
}

// ---- the bottom stack ----------------------------------------------------
BstackEntry* bstackTopEntry;

namespace {
int bstackKinds;                     // kinds handed out
const BstackOps* bstackOps[BSTACK_KINDS];
int mbtnKind = -1, pbtnKind = -1;    // registered on first use
// One mode for every row, read through nodeButton. Change it only while the top entry is hidden,
// as mbtnSetAltMode does; otherwise hide would deactivate other buttons than show had activated.
int mbtnAltMode;

// Used for covered entries alone. They were erased and hidden when something was pushed over them,
// so taking them out of the list needs no screen work. The object itself stays with its owner.
void bstackUnlink(BstackEntry* e) {
  for (BstackEntry** p = &bstackTopEntry; *p; p = &(*p)->next)
    if (*p == e) {
      *p = e->next;
      memFree(&e);
      return;
    }
}

// Hides and frees the top entry, then shows the one below if it was showing.
void* bstackPopTop() {
  // The stack must not be empty; both callers check that first. The object is handed back and not
  // freed, and its erase and hide run while it is still complete.
  BstackEntry* e = bstackTopEntry;
  const BstackOps* ops = bstackOps[e->kind];
  void* object = e->object;
  e->shown = 0;
  ops->erase(object);
  ops->hide(object);
  bstackTopEntry = e->next;
  memFree(&e);
  // The flag is still 1 if the entry was merely covered by a push, and 0 if bstackHide cleared it,
  // so a deliberately hidden entry does not reappear here.
  if (bstackTopEntry && bstackTopEntry->shown) bstackShow();
  return object;
}
}  // namespace

int bstackKindNew() { return bstackKinds < BSTACK_KINDS ? bstackKinds++ : -1; }

// The pointer is stored, not the table, so the table must live as long as the kind is in use. Both
// tables in this module are constants of static duration.
int bstackKindSetOps(int kind, const BstackOps* ops) {
  if (kind < 0 || kind >= bstackKinds) return 0;
  bstackOps[kind] = ops;
  return 1;
}

int bstackKindInvalid(int kind) { return kind < 0 || kind >= bstackKinds || !bstackOps[kind]; }

int bstackPush(void* object, int kind) {
  if (bstackKindInvalid(kind)) return 0;
  auto* e = static_cast<BstackEntry*>(memAllocZero(sizeof(BstackEntry)));
  // Memory is obtained before the old top is touched, so a failed push leaves the screen and the
  // stack as they were.
  if (!e) return 0;
  if (BstackEntry* top = bstackTopEntry) {
    // The old top is wiped and hidden here without going through its shown flag. That untouched
    // flag is what tells bstackPopTop later whether to bring the entry back.
    bstackOps[top->kind]->erase(top->object);
    bstackOps[top->kind]->hide(top->object);
  }
  *e = BstackEntry{bstackTopEntry, kind, 0, object};
  bstackTopEntry = e;
  bstackShow();
  return 1;
}

void* bstackPop(int kind) {
  // A kind that does not match the top leaves the stack alone, so one owner cannot pop an entry
  // that another kind has put over its own.
  if (!bstackTopEntry || bstackTopEntry->kind != kind) return nullptr;
  return bstackPopTop();
}

// Answers 1 for an empty stack as well as for a removed object; 0 means that entries exist but
// none holds this object. Only removal of the top redraws, because covered entries are not on the
// screen.
int bstackRemove(void* object) {
  if (!bstackTopEntry) return 1;
  if (bstackTopEntry->object == object) {
    bstackPopTop();
    return 1;
  }
  for (BstackEntry* e = bstackTopEntry->next; e; e = e->next)
    if (e->object == object) {
      bstackUnlink(e);
      return 1;
    }
  return 0;
}

void* bstackTop(int kind) {
  // Kind -1, the value before registration, matches no entry because bstackPush refuses it. The
  // row functions can therefore pass mbtnKind without testing it first.
  return bstackTopEntry && bstackTopEntry->kind == kind ? bstackTopEntry->object : nullptr;
}

int bstackShow() {
  BstackEntry* e = bstackTopEntry;
  if (!e) return 1;
  e->shown = 1;
  bstackOps[e->kind]->show(e->object);
  return bstackOps[e->kind]->draw(e->object);
}

int bstackHide(int clear, int erase) {
  BstackEntry* e = bstackTopEntry;
  if (!e) return 1;
  // Without clear the entry counts as showing, and a later push and pop would draw it again. With
  // clear it stays away until bstackShow sets the flag.
  if (clear) e->shown = 0;
  if (erase) bstackOps[e->kind]->erase(e->object);
  return bstackOps[e->kind]->hide(e->object);
}

int bstackDrawTop() { return bstackTopEntry ? bstackOps[bstackTopEntry->kind]->draw(bstackTopEntry->object) : 1; }
int bstackEraseTop() { return bstackTopEntry ? bstackOps[bstackTopEntry->kind]->erase(bstackTopEntry->object) : 1; }

// Neither erases nor hides anything and does not free the objects. The two kind numbers go back to
// -1 so that the next row or group registers its operations again; stale numbers would point at
// emptied table slots.
void bstackReset() {
  while (bstackTopEntry) {
    BstackEntry* e = bstackTopEntry;
    bstackTopEntry = e->next;
    memFree(&e);
  }
  bstackKinds = 0;
  for (auto& o : bstackOps) o = nullptr;
  mbtnKind = pbtnKind = -1;
  mbtnAltMode = 0;
}

// ---- button rows ---------------------------------------------------------
namespace {
// A node without an alternative keeps its main button in both modes.
TextButton* nodeButton(const BtnNode* n) { return mbtnAltMode && n->alt ? n->alt : n->main; }

template <class Fn> void eachDisplayed(BtnRow* first, Fn fn) {
  // Only a row made without a ring gets its displayed field set at once; a row added to a ring has
  // null there and stands for itself.
  BtnRow* d = first->displayed ? first->displayed : first;
  for (BtnNode* n = d->line1; n; n = n->next) fn(n);
  for (BtnNode* n = d->line2; n; n = n->next) fn(n);
}

int mbtnOpShow(void* object) {
  auto* r = static_cast<BtnRow*>(object);
  // The flag makes repeated shows harmless: the buttons are activated once until mbtnOpHide clears
  // it. It lives in the pushed row, whichever page is displayed.
  if (r->registered) return 1;
  eachDisplayed(r, [](BtnNode* n) {
    if (n->enabled) btnWidget.activate(nodeButton(n));
  });
  r->registered = 1;
  return 1;
}

int mbtnOpHide(void* object) {
  auto* r = static_cast<BtnRow*>(object);
  if (!r->registered) return 1;
  eachDisplayed(r, [](BtnNode* n) {
    if (n->enabled) btnWidget.deactivate(nodeButton(n));
  });
  r->registered = 0;
  return 1;
}

int mbtnOpDraw(void* object) {
  eachDisplayed(static_cast<BtnRow*>(object), [](BtnNode* n) {
    if (n->enabled) btnWidget.draw(nodeButton(n));
  });
  return 1;
}

int mbtnOpErase(void* object) {
  // Unlike show, hide and draw, this includes disabled buttons, so whatever a button left on the
  // row is wiped before it is hidden or the page changes.
  eachDisplayed(static_cast<BtnRow*>(object), [](BtnNode* n) { btnWidget.erase(nodeButton(n)); });
  return 1;
}

const BstackOps mbtnOps = {mbtnOpShow, mbtnOpHide, mbtnOpDraw, mbtnOpErase};

void mbtnFreeNodes(BtnNode* n) {
  while (n) {
    BtnNode* next = n->next;
    btnWidget.destroy(n->main);
    if (n->alt) btnWidget.destroy(n->alt);
    memFree(&n);
    n = next;
  }
}

// One item of a layout text (see mbtnParseLine).
struct BtnItem {
  int key;
  char caption[256];
  // 0 when the text gives none. Zero or more, -2 and other negative values are laid out
  // differently; see mbtnMakeButton.
  int width;
  int hasAlt;
  char alt[256];
  int altWidth;
};

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A caption: quoted with ' or " (quotes removed) or a bare word ending at a
// blank, a slash, a closing bracket or a comma; then an optional /width.
const char* readCaption(const char* p, char* out, int* width) {
  // Characters beyond 255 are read but dropped, so an overlong caption is cut while the parser
  // still ends up behind it. A quote that is not closed runs to the end of the text.
  int n = 0;
  if (*p == '"' || *p == '\'') {
    char q = *p++;
    while (*p && *p != q) {
      if (n < 255) out[n++] = *p;
      ++p;
    }
    if (*p) ++p;
  } else {
    while (*p && *p != ' ' && *p != '\t' && *p != '/' && *p != ']' && *p != ',') {
      if (n < 255) out[n++] = *p;
      ++p;
    }
  }
  out[n] = 0;
  *width = 0;
  if (*p == '/') {
    ++p;
    // Each minus flips the sign and digits stop counting once the value has reached 10000, which
    // keeps it below 100000. "/-2" gives -2, and a slash with no digits gives 0.
    int sign = 1, v = 0;
    for (; *p == '-' || (*p >= '0' && *p <= '9'); ++p) {
      if (*p == '-') sign = -sign;
      else if (v < 10000) v = v * 10 + (*p - '0');
    }
    *width = sign * v;
  }
  return p;
}

// Whatever stands between the caption and the bracket is ignored. Brackets inside a quoted caption
// do not matter here because readCaption has already passed them. An unclosed item ends at the end
// of the text.
const char* skipPastClose(const char* p) {
  while (*p && *p != ']') ++p;
  return *p ? p + 1 : p;
}

// Reads one item; null at the end of the text.
const char* readItem(const char* p, BtnItem* it) {
  *it = BtnItem{};
  if (!*p) return nullptr;
  if (*p != '[') {
    const char* q = readCaption(p, it->caption, &it->width);
    if (q != p) return q;
    // A stray closing bracket (or what follows it up to a blank or comma) is
    // shown as text; the reader always moves on.
    int n = 0;
    // The loop takes at least one character before it tests for a stop, which guarantees progress.
    // With "]x y" readCaption moves nowhere, the caption becomes "]x" and reading goes on at the
    // blank.
    do {
      if (n < 255) it->caption[n++] = *q;
      ++q;
    } while (*q && *q != ' ' && *q != '\t' && *q != ',');
    it->caption[n] = 0;
    return q;
  }
  ++p;
  // A second bracket names the key. The item [[Y]," Y "/-1], as askButtonRow builds it, gives the
  // code of the name Y, the caption " Y " with its blanks, and width -1.
  if (*p == '[') {
    ++p;
    char name[KEY_NAME_MAX + 1];
    int n = 0;
    while (*p && *p != ']') {
      if (n < KEY_NAME_MAX) name[n++] = *p;
      ++p;
    }
    name[n] = 0;
    it->key = keyNameToCode(name);
    if (!*p) return p;
    ++p;
    while (*p && *p != ',') ++p;  // up to and including the comma
    if (*p) ++p;
  }
  p = readCaption(p, it->caption, &it->width);
  // A second caption after a comma is the alternative one, with a width of its own. It shares the
  // key of the first.
  if (*p == ',') {
    it->hasAlt = 1;
    p = readCaption(p + 1, it->alt, &it->altWidth);
  }
  return skipPastClose(p);
}

// Makes and places one button; advances *col by its laid-out width.
TextButton* mbtnMakeButton(int key, const char* caption, int width, int row, int attr, int* col) {
  TextButton* b = btnWidget.create();
  if (!b) return nullptr;
  btnWidget.setText(b, key, caption, attr, 1);
  // The first placement lets the widget lay the caption out, since the final width depends on the
  // measured one. With zero or more the button is then made one column wider than measured; with
  // -2 it runs to the right edge, so column 71 of 80 gives 10 columns. Other negative values keep
  // the first layout.
  btnWidget.setPlace(b, row, *col, width, 0);
  int w = btnWidget.width(b);
  if (w > 0) {
    if (width >= 0) btnWidget.setPlace(b, row, *col, w + 1, 0);
    else if (width == -2) btnWidget.setPlace(b, row, *col, scrScreenCols - *col + 1, 0);
    *col += btnWidget.width(b);
  }
  return b;
}

// Parses one layout line into its node list; 0 when memory ran out.
int mbtnParseLine(const char* text, int row, int attr, BtnNode** head) {
  if (!text) return 1;
  // Main and alternative captions are placed along separate columns, both starting at 1, because
  // their widths may differ.
  int col = 1, altCol = 1;
  BtnNode** tail = head;
  BtnItem it;
  const char* p = text;
  for (p = skipBlanks(p); *p; p = skipBlanks(p)) {
    p = readItem(p, &it);
    if (!p) break;
    auto* n = static_cast<BtnNode*>(memAllocZero(sizeof(BtnNode)));
    // On this and the later failures the nodes made so far stay linked from head, and mbtnBarNew
    // frees them. That is why a node joins the list before its buttons are made.
    if (!n) return 0;
    n->enabled = 1;
    *tail = n;
    tail = &n->next;
    int mainCol = col;
    n->main = mbtnMakeButton(it.key, it.caption, it.width, row, attr, &col);
    if (!n->main) return 0;
    if (it.hasAlt) {
      n->alt = mbtnMakeButton(it.key, it.alt, it.altWidth, row, attr, &altCol);
      if (!n->alt) return 0;
    } else {
      // An item without an alternative moves the alternative column by as much as its main button
      // took.
      altCol += col - mainCol;
    }
    p = skipBlanks(p);
    if (*p == ',') ++p;
  }
  return 1;
}

// The ring is linked one way, so the predecessor is found by going all the way round. A row alone
// in its ring is its own predecessor, and turning back then shows the same page.
BtnRow* ringPrev(BtnRow* r) {
  BtnRow* p = r;
  while (p->next != r) p = p->next;
  return p;
}

// Works from whichever member is at hand: each points at the newest, and the newest links back to
// the first.
BtnRow* ringFirst(BtnRow* r) { return r->last->next; }

BtnRow* mbtnTurnPage(int forward) {
  auto* top = static_cast<BtnRow*>(bstackTop(mbtnKind));
  if (!top) return nullptr;
  // The old page is wiped before the new one is drawn: a shorter page would
  // otherwise leave the ends of the old captions on the row.
  bstackHide(1, 1);
  BtnRow* d = top->displayed ? top->displayed : top;
  // Changed between hide and show so that hide deactivates the old page's buttons and show
  // activates the new one's. Pages wrap: after page 3 of 3 comes page 1, and back from page 1 is
  // page 3.
  top->displayed = forward ? d->next : ringPrev(d);
  bstackShow();
  return top;
}

void mbtnSetAltMode(int on) {
  // The hide must come before the mode changes, since it finds the active buttons through the old
  // mode. The show afterwards also brings up a top entry that had been hidden.
  bstackHide(1, 1);
  mbtnAltMode = on;
  bstackShow();
}
}  // namespace

BtnRow* mbtnBarNew(const char* line1, const char* line2, int row, int attr, BtnRow* ring) {
  auto* r = static_cast<BtnRow*>(memAllocZero(sizeof(BtnRow)));
  if (!r) return nullptr;
  if (!mbtnParseLine(line1, row, attr, &r->line1) || !mbtnParseLine(line2, row + 1, attr, &r->line2)) {
    mbtnFreeNodes(r->line1);
    mbtnFreeNodes(r->line2);
    memFree(&r);
    return nullptr;
  }
  if (!ring) {
    r->last = r->next = r->displayed = r;
    return r;
  }
  // The new row goes in behind the newest. With A and B in the ring, adding C links B to C and C
  // to A, and the loop then points last of all three at C. The loop must follow the linking,
  // because C is reached through it.
  BtnRow* first = ringFirst(ring);
  ring->last->next = r;
  r->next = first;
  BtnRow* m = first;
  do {
    m->last = r;
    m = m->next;
  } while (m != first);
  return r;
}

BtnRow* mbtnBarNewMsg(int msg1, int msg2, int row, int attr, BtnRow* ring) {
  char* t1 = msg1 ? const_cast<char*>(msgGetText(msg1, &msgNewCopy)) : nullptr;
  char* t2 = msg2 ? const_cast<char*>(msgGetText(msg2, &msgNewCopy)) : nullptr;
  BtnRow* r = nullptr;
  // Number 0 means that the line is not wanted. A nonzero number without a text builds nothing,
  // rather than a row with a line missing.
  if ((!msg1 || t1) && (!msg2 || t2)) r = mbtnBarNew(t1, t2, row, attr, ring);
  memFree(&t1);
  memFree(&t2);
  return r;
}

int mbtnBarPush(BtnRow* row) {
  if (!row) return 0;
  if (mbtnKind < 0) {
    int k = bstackKindNew();
    if (k < 0 || !bstackKindSetOps(k, &mbtnOps)) return 0;
    mbtnKind = k;
  }
  return bstackPush(row, mbtnKind);
}

// The row comes back unfreed, so the caller passes it to mbtnBarFree or pushes it again.
BtnRow* mbtnBarPop() { return mbtnKind < 0 ? nullptr : static_cast<BtnRow*>(bstackPop(mbtnKind)); }

int mbtnBarFree(BtnRow* row) {
  if (!row) return 1;
  // Takes any member and frees the whole ring. Two passes are needed: taking a member off the
  // stack erases and hides its displayed page, whose buttons may belong to another member and must
  // still exist.
  BtnRow* first = ringFirst(row);
  for (BtnRow* m = first;;) {  // a pushed member is taken off the stack first
    if (mbtnKind >= 0) bstackRemove(m);
    m = m->next;
    if (m == first) break;
  }
  for (BtnRow* m = first;;) {
    BtnRow* next = m->next;
    mbtnFreeNodes(m->line1);
    mbtnFreeNodes(m->line2);
    memFree(&m);
    if (next == first) break;
    m = next;
  }
  return 1;
}

int mbtnBarRedraw() { return bstackTop(mbtnKind) ? bstackDrawTop() : 1; }
int mbtnBarErase() { return bstackTop(mbtnKind) ? bstackEraseTop() : 1; }

BtnRow* mbtnBarHide() {
  auto* r = static_cast<BtnRow*>(bstackTop(mbtnKind));
  if (r) bstackHide(1, 1);
  return r;
}

BtnRow* mbtnBarShow() {
  auto* r = static_cast<BtnRow*>(bstackTop(mbtnKind));
  if (r) bstackShow();
  return r;
}

BtnRow* mbtnBarNextPage() { return mbtnTurnPage(1); }
BtnRow* mbtnBarPrevPage() { return mbtnTurnPage(0); }

int mbtnBarSetPage(BtnRow* ring, int n) {
  if (!ring) return 0;
  BtnRow* first = ringFirst(ring);
  BtnRow* d = first;
  // Pages count from 1. In a ring of three, 5 stops at page 3, and 1 or less gives the first page.
  // Only the field changes here; nothing is drawn.
  for (int i = 1; i < n && d->next != first; ++i) d = d->next;
  first->displayed = d;
  return 1;
}

int mbtnBarPageNo(BtnRow* ring) {
  if (!ring) return 0;
  BtnRow* first = ringFirst(ring);
  BtnRow* d = first->displayed ? first->displayed : first;
  int n = 1;
  for (BtnRow* m = first; m != d && m->next != first; m = m->next) ++n;
  return n;
}

void mbtnAltCaptionsOn() { mbtnSetAltMode(1); }
void mbtnAltCaptionsOff() { mbtnSetAltMode(0); }
int mbtnAltCaptionsActive() { return mbtnAltMode; }
int mbtnEnable(BtnRow* ring, int key) { return mbtnSetEnabled(ring, key, 1); }
int mbtnDisable(BtnRow* ring, int key) { return mbtnSetEnabled(ring, key, 0); }

// A key named in both lines of a row counts only in the first line.
int mbtnSetEnabled(BtnRow* ring, int key, int enable) {
  if (!ring) return 0;
  BtnRow* first = ringFirst(ring);
  int found = 0;
  BtnRow* r = ring;
  // The whole ring is visited, starting at the given member, so a key that appears on several
  // pages changes on each of them.
  do {
    BtnNode* line = r->line1;
    int inFirst = 0;
    for (BtnNode* n = line; n; n = n->next) inFirst |= btnWidget.id(n->main) == key;
    if (!inFirst) line = r->line2;
    for (BtnNode* n = line; n; n = n->next) {
      if (btnWidget.id(n->main) != key) continue;
      found = 1;
      TextButton* b = nodeButton(n);
      // An active button is wiped and deactivated even when it is about to be enabled, so that the
      // activation below does not register it twice.
      if (btnWidget.isActive(b)) {
        btnWidget.erase(b);
        btnWidget.deactivate(b);
      }
      // Buttons on other pages, or in a row that is hidden, just get their enabled flag;
      // mbtnOpShow reads it when the page appears.
      if (enable && first->registered && (first->displayed ? first->displayed : first) == r) {
        btnWidget.activate(b);
        btnWidget.draw(b);
      }
      n->enabled = enable;
    }
    r = r->next;
  } while (r != ring);
  return found;
}

// ---- procedure button groups ---------------------------------------------
namespace {
enum : int { MSG_NO_GROUP = 35160, MSG_NO_BUTTONS = 35161, MSG_NO_FIT = 34932 };

// The list holds the newest button first, so it is walked backwards through a copy. Drawing in
// this order puts a newer button over an older one where they overlap.
template <class Fn> int eachOldestFirst(PbtnGroup* g, Fn fn) {
  std::vector<PbtnNode*> all;
  for (PbtnNode* n = g->first; n; n = n->next) all.push_back(n);
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (!fn(*it)) return 0;
  return 1;
}

int pbtnOpShow(void* o) {
  eachOldestFirst(static_cast<PbtnGroup*>(o), [](PbtnNode* n) { return btnWidget.activate(n->button); });
  return 1;
}
int pbtnOpHide(void* o) {
  return eachOldestFirst(static_cast<PbtnGroup*>(o), [](PbtnNode* n) { return btnWidget.deactivate(n->button), 1; });
}
int pbtnOpDraw(void* o) {
  return eachOldestFirst(static_cast<PbtnGroup*>(o), [](PbtnNode* n) { return btnWidget.draw(n->button), 1; });
}
int pbtnOpErase(void* o) {
  return eachOldestFirst(static_cast<PbtnGroup*>(o), [](PbtnNode* n) { return btnWidget.erase(n->button), 1; });
}
const BstackOps pbtnOps = {pbtnOpShow, pbtnOpHide, pbtnOpDraw, pbtnOpErase};

// The group on top, or null after message 35160.
PbtnGroup* pbtnTopGroup() {
  auto* g = pbtnKind < 0 ? nullptr : static_cast<PbtnGroup*>(bstackTop(pbtnKind));
  if (!g) msgError(MSG_NO_GROUP);
  return g;
}

void pbtnFreeNode(PbtnNode* n) {
  btnWidget.destroy(n->button);
  memFree(&n->caption);
  memFree(&n);
}

// Takes over the button: on failure it is destroyed here, so callers must not touch it again. The
// caption is copied because pbtnRecolour needs the text later.
int pbtnLink(PbtnGroup* g, int key, const char* caption, TextButton* b) {
  auto* n = static_cast<PbtnNode*>(memAllocZero(sizeof(PbtnNode)));
  char* copy = caption ? memStrDup(caption) : nullptr;
  if (!n || (caption && !copy)) {
    memFree(&n);
    memFree(&copy);
    btnWidget.destroy(b);
    msgError(MSG_NO_BUTTONS);
    return 0;
  }
  *n = PbtnNode{g->first, b, key, copy};
  g->first = n;
  return 1;
}

// The caption's width (longest line) and its number of lines.
void captionSize(const char* s, int* w, int* h) {
  *w = *h = 0;
  // "Save~As" gives width 4 and height 2. A separator at the end opens no further line, so "OK~"
  // is one line high; a null or empty caption gives 0 by 0.
  for (const char* p = s; p && *p;) {
    int len = static_cast<int>(strcspn(p, "\n~"));
    if (len > *w) *w = len;
    ++*h;
    p += len;
    if (*p) ++p;
  }
}
}  // namespace

int pbtnGroupPush(int attr) {
  if (pbtnKind < 0) {
    int k = bstackKindNew();
    if (k < 0 || !bstackKindSetOps(k, &pbtnOps)) {
      msgError(MSG_NO_BUTTONS);
      return 0;
    }
    pbtnKind = k;
  }
  auto* g = static_cast<PbtnGroup*>(memAllocZero(sizeof(PbtnGroup)));
  if (!g) {
    msgError(MSG_NO_GROUP);
    return 0;
  }
  g->attr = attr;
  // A failed push leaves the group with the caller, hence the free.
  if (!bstackPush(g, pbtnKind)) {
    memFree(&g);
    msgError(MSG_NO_GROUP);
    return 0;
  }
  return 1;
}

int pbtnGroupPop() {
  // The pop erases and hides the buttons, so it has to come before the nodes are freed. Without a
  // group on top it gives 0 and, unlike the functions below, shows no message.
  auto* g = pbtnKind < 0 ? nullptr : static_cast<PbtnGroup*>(bstackPop(pbtnKind));
  if (!g) return 0;
  while (PbtnNode* n = g->first) {
    g->first = n->next;
    pbtnFreeNode(n);
  }
  memFree(&g);
  return 1;
}

int pbtnAdd(int key, const char* caption, int row, int col, int width, int height) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  int cw, ch;
  captionSize(caption, &cw, &ch);
  if (width == 0) width = cw;
  if (height == 0) height = ch;
  // Rows and columns count from 1 and the last cell is row + height - 1. On 25 rows, height 2 fits
  // at row 24 but not at row 25.
  if (row < 1 || row > scrScreenRows || col < 1 || col > scrScreenCols || row + height - 1 > scrScreenRows ||
      col + width - 1 > scrScreenCols) {
    msgError(MSG_NO_FIT);
    return 0;
  }
  TextButton* b = btnWidget.create();
  if (!b || !btnWidget.setText(b, key, caption, g->attr, 0)) {
    if (b) btnWidget.destroy(b);
    msgError(MSG_NO_BUTTONS);
    return 0;
  }
  btnWidget.setPlace(b, row, col, width, height);
  btnWidget.activate(b);
  return pbtnLink(g, key, caption, b);
}

// Cells become pixel edges of the grid: a region button catches clicks only.
int pbtnAddRegion(int key, int left, int top, int right, int bottom) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  TextButton* b = btnWidget.create();
  if (!b) {
    msgError(MSG_NO_BUTTONS);
    return 0;
  }
  int cw = gioCellWidth(), chh = gioCellHeight();
  // Cells are 1-based and inclusive. With cells 8 pixels wide, columns 3 to 5 cover offsets 16 to
  // 39 from the grid's edge, which is 24 pixels or three cells.
  btnWidget.setRect(b, key, gioGridX() + (left - 1) * cw, gioGridY() + (top - 1) * chh, gioGridX() + right * cw - 1,
                    gioGridY() + bottom * chh - 1);
  btnWidget.activate(b);
  return pbtnLink(g, key, nullptr, b);
}

int pbtnDelete(int key) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  int any = 0;
  // p points at the link that leads to the node, so the first node needs no special case. After a
  // removal p stays put, as the link already leads to the next node.
  for (PbtnNode** p = &g->first; *p;) {
    PbtnNode* n = *p;
    if (key != -1 && n->key != key) {
      p = &n->next;
      continue;
    }
    btnWidget.erase(n->button);
    *p = n->next;
    pbtnFreeNode(n);
    any = 1;
  }
  return any;
}

int pbtnRedraw(int key) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  int any = 0;
  eachOldestFirst(g, [&](PbtnNode* n) {
    if (key == -1 || n->key == key) any = 1, btnWidget.draw(n->button);
    return 1;
  });
  return any;
}

int pbtnSetColour(int attr) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  // Affects buttons added from now on; those already in the group change through pbtnRecolour.
  g->attr = attr;
  return 1;
}

int pbtnRecolour(int key, int attr) {
  PbtnGroup* g = pbtnTopGroup();
  if (!g) return 0;
  int any = 0;
  for (PbtnNode* n = g->first; n; n = n->next) {
    if (key != -1 && n->key != key) continue;
    // Set before the caption test, so a region button with the key counts as found although
    // nothing about it changes.
    any = 1;
    if (!n->caption) continue;  // a region button has no caption to colour
    btnWidget.setText(n->button, n->key, n->caption, attr, 0);
    btnWidget.activate(n->button);
  }
  return any;
}

int pbtnHide() {
  if (pbtnKind >= 0 && bstackTop(pbtnKind)) bstackHide(1, 1);
  return 1;
}

int pbtnShow() {
  if (pbtnKind >= 0 && bstackTop(pbtnKind)) bstackShow();
  return 1;
}
