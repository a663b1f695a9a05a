// Masked input fields for the database views and procedures: the mask
// compiler, the acceptance and section rules, and the one-row editor.
// The field's text always holds one character per element while it is edited;
// every store into the caller's buffer is bounded by the size it gave, and a
// mask whose full-length text would not fit is refused before anything is drawn.
#include "supervisor/prompts/mask.h"

#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "platform/clipboard.h"
#include "platform/decor.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

// Compiles a mask into an array of elements, one per character of the field, and lets the user
// edit a text against it in one screen row. inpField is the state shared by all functions here:
// inpMaskCompile fills its elements, inpMaskSetText lays the text over them, and the moves, the
// painting and the acceptance test then work on both. Positions and the cursor count from 1, so
// position p uses element and character p - 1. inpMaskEdit runs these steps in order and feeds
// keys to inpKey until one ends the edit.
InpField inpField;

namespace {

// Roles of the fourteen syntax characters, by their place in message 32810.
enum Role : int {
  R_NONE = 0, R_LETTER, R_DIGIT, R_ALNUM, R_ANY, R_ESCAPE, R_SET_OPEN, R_SET_CLOSE, R_SECTION_OPEN,
  R_SECTION_CLOSE, R_LOWER, R_UPPER, R_EXCLUDE, R_REPEAT, R_RANGE,
};
uint8_t inpSyntax[15];  // inpSyntax[role] = its character, 0 when the message is short

// Runs at each compile. The array is cleared first, so that a short or absent message switches the
// remaining roles off.
void inpSyntaxLoad() {
  std::memset(inpSyntax, 0, sizeof inpSyntax);
  char buf[256];
  const char* t = msgGetText(INP_MSG_SYNTAX, buf, sizeof buf);
  for (int i = 0; t && i < 14 && t[i]; ++i) inpSyntax[i + 1] = static_cast<uint8_t>(t[i]);
}

int inpRole(uint8_t c) {
  // An unused slot of inpSyntax is 0 too, so without this test the end of the mask would match it
  // and be taken for a syntax character.
  if (!c) return R_NONE;
  for (int r = 1; r <= 14; ++r)
    if (inpSyntax[r] == c) return r;
  return R_NONE;
}

// ---- Compiling ------------------------------------------------------------

struct Compiler {
  // Reading position, section depth and output of one compile. markFirst is set while a section
  // has been opened and its first element has not yet been added.
  const uint8_t* m;
  size_t pos;
  int depth;
  int markFirst;
  int count;
  InpElement out[INP_MAX_ELEMENTS];
};

int inpAdd(Compiler& c, uint8_t kind, uint8_t flags, uint8_t literal, size_t maskPos) {
  if (c.count >= INP_MAX_ELEMENTS) return INP_ERR_TOO_MANY;
  InpElement& e = c.out[c.count++];
  e.kind = kind;
  e.depth = static_cast<uint8_t>(c.depth);
  // The low four bits of the flags repeat the depth, capped at 15; the uncapped depth is in its
  // own field.
  e.flags = static_cast<uint8_t>(flags | (c.depth > 15 ? 15 : c.depth));
  if (c.markFirst) e.flags |= INP_F_FIRST;
  c.markFirst = 0;
  e.literal = literal;
  e.maskPos = static_cast<uint32_t>(maskPos);
  return 0;
}

// Consumes a lower or upper case sign right after an element and gives its flag; with no such sign
// the position stays and the result is 0.
uint8_t inpFoldSuffix(Compiler& c) {
  int r = inpRole(c.m[c.pos]);
  if (r == R_LOWER) return ++c.pos, INP_F_LOWER;
  if (r == R_UPPER) return ++c.pos, INP_F_UPPER;
  return 0;
}

// Reads one element at c.pos (a section or a repetition reads those inside it).
int inpReadElement(Compiler& c) {
  uint8_t ch = c.m[c.pos];
  if (!ch) return INP_ERR_OPEN_END;
  switch (inpRole(ch)) {
    case R_LETTER: case R_DIGIT: case R_ALNUM: case R_ANY: {
      // Indexed by role, so its order must match R_LETTER to R_ANY.
      static const uint8_t kinds[] = {0, INP_LETTER, INP_DIGIT, INP_ALNUM, INP_ANY};
      uint8_t kind = kinds[inpRole(ch)];
      size_t at = c.pos++;
      return inpAdd(c, kind, inpFoldSuffix(c), 0, at);
    }
    case R_ESCAPE:
      if (!c.m[++c.pos]) return INP_ERR_ESCAPE_END;
      ++c.pos;
      return inpAdd(c, INP_LITERAL, 0, c.m[c.pos - 1], c.pos - 1);
    case R_SET_OPEN: {
      // Only the end of the set is looked for here. The element keeps the place of its first
      // member, and inpMaskAccept reads the members from the mask itself each time, so the mask
      // must live as long as the elements.
      size_t start = ++c.pos;
      for (;;) {
        uint8_t s = c.m[c.pos];
        if (!s) return INP_ERR_SET_OPEN;
        int r = inpRole(s);
        if (r == R_SET_CLOSE) break;
        if (r == R_ESCAPE || r == R_EXCLUDE) {
          if (!c.m[++c.pos]) return INP_ERR_SET_OPEN;
          continue;  // the next character is read as a member (or an escape)
        }
        ++c.pos;
      }
      ++c.pos;
      return inpAdd(c, INP_SET, inpFoldSuffix(c), 0, start);
    }
    case R_SECTION_OPEN: {
      // This limit also keeps the depth inside the state array of inpMaskValid.
      if (c.depth >= INP_MAX_DEPTH) return INP_ERR_DEEP;
      ++c.depth;
      c.markFirst = 1;
      ++c.pos;
      for (;;) {
        uint8_t s = c.m[c.pos];
        if (!s) return INP_ERR_OPEN_END;
        if (inpRole(s) == R_SECTION_CLOSE) break;
        if (int e = inpReadElement(c)) return e;
      }
      ++c.pos;
      --c.depth;
      // An empty section leaves its mark pending; without this reset the next element after the
      // section would count as the first of one.
      c.markFirst = 0;
      return 0;
    }
    case R_SECTION_CLOSE:
      // The loop of an open section takes its own closing sign, so this is reached only at the top
      // level or when a repetition stands right before a closing sign.
      return INP_ERR_SECTION_END;
    case R_REPEAT: {
      ++c.pos;
      int n = 0, digits = 0;
      while (c.m[c.pos] >= '0' && c.m[c.pos] <= '9') {
        // The number stops growing once it is past 255, so a long run of digits cannot overflow:
        // 99999 stays at 999 and is refused as too big.
        if (n <= 255) n = n * 10 + (c.m[c.pos] - '0');
        ++c.pos;
        ++digits;
      }
      if (n > 255) return INP_ERR_REPEAT_BIG;
      if (!digits || n == 0) return INP_ERR_REPEAT_ZERO;
      if (!c.m[c.pos]) return INP_ERR_OPEN_END;
      // An element that adds nothing (an empty section, or one of repeated
      // empty sections) adds nothing however often it is read again: once is
      // enough, so repetitions nested inside each other cannot multiply into
      // an endless compile.
      size_t at = c.pos;
      // The same piece of mask is compiled again for each round: a count of 3 before a section of
      // two elements adds six. The last round leaves the position behind the element.
      for (int i = 0; i < n; ++i) {
        c.pos = at;
        int before = c.count;
        if (int e = inpReadElement(c)) return e;
        if (c.count == before) break;
      }
      return 0;
    }
    default:
      ++c.pos;
      return inpAdd(c, INP_LITERAL, 0, ch, c.pos - 1);
  }
}

// Depends on the order of the kinds: those from INP_LETTER on take input.
int inpIsInput(const InpElement& e) { return e.kind >= INP_LETTER; }

// The edit in progress: the element block, and the pasted-literal rule.
InpElement* inpBlock;

// ---- Painting -------------------------------------------------------------

void inpPaint() {
  InpField& f = inpField;
  for (int i = 0; i < f.width; ++i) {
    int p = f.first + i;
    int colour = f.fieldColour;
    int ch = ' ';
    // Cells past the last element are blanks in the field colour.
    if (p >= 1 && p <= f.count) {
      ch = static_cast<uint8_t>(f.text[p - 1]);
      if (f.elements[p - 1].kind == INP_LITERAL) colour = f.literalColour;
    }
    scrPutChar(ch, colour, f.row, f.col + i);
  }
}

void inpPlaceCursor() {
  InpField& f = inpField;
  if (f.cursor < f.first || f.cursor >= f.first + f.width) {
    // A cursor outside the visible part brings it to the middle: with width 10 and cursor 15,
    // position 10 comes first and the cursor stands five cells in.
    f.first = f.cursor - f.width / 2;
    if (f.first < 1) f.first = 1;
    inpPaint();
  }
  scrCursorSet(f.row, f.col + f.cursor - f.first);
  // The modern look's caret stands after the drawn characters, by pixel.
  if (gioModernLook && f.text && f.first >= 1 && f.first <= f.count + 1)
    gioCaretAtChar(f.text + f.first - 1, f.col, f.cursor - f.first, f.row);
}

// The first input position of each group: after a literal or where a section starts.
int inpGroupStart(int p) {
  const InpField& f = inpField;
  if (p < 1 || p > f.count || !inpIsInput(f.elements[p - 1])) return 0;
  if (f.elements[p - 1].flags & INP_F_FIRST) return 1;
  for (int q = p - 1; q >= 1; --q) {
    if (f.elements[q - 1].kind == INP_LITERAL) return 1;
    if (inpIsInput(f.elements[q - 1])) return 0;
  }
  return 1;
}

// The selection lies between the two positions in either order, and the larger one is not part of
// it: anchor 5 and end 2 select 2, 3 and 4.
int inpSelFirst() { return inpField.selAnchor < inpField.selEnd ? inpField.selAnchor : inpField.selEnd; }
int inpSelLast() { return inpField.selAnchor < inpField.selEnd ? inpField.selEnd : inpField.selAnchor; }
int inpHasSelection() { return inpField.selAnchor >= 0 && inpField.selEnd >= 0 && inpField.selAnchor != inpField.selEnd; }

// Blanks the selected positions and forgets the selection; the cursor goes to its start.
void inpSelectionClear() {
  InpField& f = inpField;
  if (inpHasSelection()) {
    int a = inpSelFirst();
    inpMaskClear(a, inpSelLast());
    f.cursor = a;
    // The selection may start on a literal; the cursor then goes on to an input position.
    inpMaskGoto(a);
    inpPaint();
  }
  f.selAnchor = f.selEnd = -1;
}

void inpCutTrailing(char* text) {
  size_t n = std::strlen(text);
  while (n && text[n - 1] == ' ') text[--n] = '\0';
}

}  // namespace

// ---- Interfaces -------------------------------------------------------------

int inpMaskCompile(const char* mask, int store) {
  inpSyntaxLoad();
  // The zeroed block starts the position, depth and count at 0.
  Compiler* c = static_cast<Compiler*>(memAllocZero(sizeof(Compiler)));
  if (!c) return INP_ERR_TOO_MANY;
  c->m = reinterpret_cast<const uint8_t*>(mask ? mask : "");
  int err = 0;
  while (!err && c->m[c->pos]) err = inpReadElement(*c);
  if (!err) {
    int inputs = 0;
    for (int i = 0; i < c->count; ++i) inputs += inpIsInput(c->out[i]);
    // A mask of literals only would leave the cursor nowhere to stand.
    if (!inputs) err = INP_ERR_NO_INPUT;
  }
  if (store && inpField.elements) {
    InpField& f = inpField;
    f.mask = mask;
    f.count = err ? 0 : c->count;
    f.depth = 0;
    f.lastInput = 0;
    for (int i = 0; i < f.count; ++i) {
      f.elements[i] = c->out[i];
      if (inpIsInput(c->out[i])) f.lastInput = i + 1;
    }
    // A zeroed element follows the last one, so the block needs room for count + 1.
    f.elements[f.count] = InpElement{};
  }
  inpField.error = err;
  memFree(&c);
  return err;
}

// Tests a character against the element at a position counted from 1, and returns it, case folded
// if the mask asks for that, or 0 when it is refused. The test uses the character as given;
// folding comes after it.
int inpMaskAccept(int ch, int index) {
  const InpField& f = inpField;
  if (index < 1 || index > f.count || ch <= 0 || ch > 255) return 0;
  const InpElement& e = f.elements[index - 1];
  // Without the class table the letter, digit and alphanumeric elements accept nothing.
  uint16_t cls = chrClassTable ? chrClassTable[ch] : 0;
  bool ok = false;
  switch (e.kind) {
    case INP_LITERAL: return ch == e.literal ? ch : 0;
    case INP_LETTER: ok = cls & CHR_LETTER; break;
    case INP_DIGIT: ok = cls & CHR_DIGIT; break;
    case INP_ALNUM: ok = cls & (CHR_LETTER | CHR_DIGIT); break;
    case INP_ANY: ok = true; break;
    case INP_SET: {
      // Members up to the end mark: single characters or ranges, each perhaps
      // excluded; a set of exclusions only accepts all that is not excluded.
      const uint8_t* p = reinterpret_cast<const uint8_t*>(f.mask) + e.maskPos;
      bool included = false, excluded = false, anyIncluded = false;
      while (*p && inpRole(*p) != R_SET_CLOSE) {
        bool excl = false;
        if (inpRole(*p) == R_EXCLUDE) excl = true, ++p;
        if (inpRole(*p) == R_ESCAPE && p[1]) ++p;
        if (!*p) break;
        uint8_t lo = *p++, hi = lo;
        // A range sign right before the closing sign has no upper end and counts as a plain
        // member.
        if (inpRole(*p) == R_RANGE && p[1] && inpRole(p[1]) != R_SET_CLOSE) {
          ++p;
          if (inpRole(*p) == R_ESCAPE && p[1]) ++p;
          hi = *p++;
        }
        bool in = ch >= lo && ch <= hi;
        if (excl) excluded = excluded || in;
        else anyIncluded = true, included = included || in;
      }
      // With A to F included and C excluded, D passes and C does not; with C as the only exclusion
      // and nothing included, all but C passes.
      ok = anyIncluded ? included && !excluded : !excluded;
      break;
    }
    default: return 0;
  }
  if (!ok) return 0;
  if ((e.flags & INP_F_UPPER) && chrUpperMap) ch = chrUpperMap[ch];
  else if ((e.flags & INP_F_LOWER) && chrLowerMap) ch = chrLowerMap[ch];
  return ch;
}

// A state per depth: bit 1 filled, bit 2 empty. Both at one depth: invalid.
int inpMaskValid(int blanksAllowed) {
  const InpField& f = inpField;
  // Depth 0 starts as filled, so one empty position outside the sections makes the text invalid at
  // once, while a section may be empty as a whole.
  uint8_t state[INP_MAX_DEPTH + 1] = {1};
  for (int i = 0; i < f.count; ++i) {
    const InpElement& e = f.elements[i];
    if (!inpIsInput(e)) continue;
    int d = e.depth;
    // Sections side by side share a depth, so each starts afresh.
    if (e.flags & INP_F_FIRST) state[d] = 0;
    uint8_t ch = static_cast<uint8_t>(f.text[i]);
    bool filled = (ch == ' ' && blanksAllowed) || inpMaskAccept(ch, i + 1);
    if (filled) {
      // A filled position obliges the enclosing sections too. With two digits in a section and two
      // more in one inside it, filling only the inner pair gives depth 1 both bits, 2 and then 3,
      // and fails; filling only the outer pair is valid.
      for (int k = d; k >= 0; --k) state[k] |= 1;
    } else {
      state[d] |= 2;
    }
    for (int k = 0; k <= d; ++k)
      if (state[k] == 3) return 0;
  }
  return 1;
}

// Replaces the field's text by a full-length one and returns 1, or returns 0 with the old text
// kept. Text past the last element is dropped; positions past the given text get their literal or
// a blank, so 12 in a mask of two digits, a dash and two digits becomes 12- and two blanks.
int inpMaskSetText(const char* text) {
  InpField& f = inpField;
  if (!f.text || static_cast<size_t>(f.count) + 1 > f.size) return 0;
  char full[INP_MAX_ELEMENTS + 1];
  size_t given = text ? std::strlen(text) : 0;
  for (int i = 0; i < f.count; ++i) {
    const InpElement& e = f.elements[i];
    full[i] = static_cast<size_t>(i) < given ? text[i] : e.kind == INP_LITERAL ? static_cast<char>(e.literal) : ' ';
  }
  full[f.count] = '\0';
  // Validate the new text in place of the old, and put the old back when it fails.
  char old[INP_MAX_ELEMENTS + 1];
  // Copies count + 1 bytes of the old text, so the buffer must hold that many initialised bytes
  // before the call.
  std::memcpy(old, f.text, static_cast<size_t>(f.count) + 1);
  std::memcpy(f.text, full, static_cast<size_t>(f.count) + 1);
  if (inpMaskValid(1)) return 1;
  std::memcpy(f.text, old, static_cast<size_t>(f.count) + 1);
  return 0;
}

// Takes the nearest input position at or after the given one, else the last one before it; with no
// input position the cursor stays.
void inpMaskGoto(int position) {
  InpField& f = inpField;
  for (int p = position < 1 ? 1 : position; p <= f.count; ++p)
    if (inpIsInput(f.elements[p - 1])) {
      f.cursor = p;
      return;
    }
  for (int p = position - 1 > f.count ? f.count : position - 1; p >= 1; --p)
    if (inpIsInput(f.elements[p - 1])) {
      f.cursor = p;
      return;
    }
}

void inpMaskMove(int op) {
  InpField& f = inpField;
  switch (op) {
    case INP_MOVE_FIRST:
      inpMaskGoto(1);
      f.first = 1;
      inpPaint();
      break;
    case INP_MOVE_LAST:
      f.cursor = f.lastInput;
      break;
    case INP_MOVE_NEXT_SECTION:
      for (int p = f.cursor + 1; p <= f.count; ++p)
        if (inpGroupStart(p)) {
          f.cursor = p;
          break;
        }
      break;
    case INP_MOVE_PREV_SECTION: {
      // Goes back to the start of the cursor's own group first, so that the search finds the group
      // before it. With groups starting at 1, 4 and 7, the cursor at 8 goes to 4, not to 7.
      int own = f.cursor > f.count ? f.count : f.cursor;
      while (own > 1 && !inpGroupStart(own)) --own;
      for (int p = own - 1; p >= 1; --p)
        if (inpGroupStart(p)) {
          f.cursor = p;
          break;
        }
      break;
    }
    case INP_MOVE_NEXT: {
      int p = f.cursor + 1;
      while (p <= f.count && !inpIsInput(f.elements[p - 1])) ++p;
      // After the last input position the cursor stands one past the text, where typing and Delete
      // are refused.
      f.cursor = p > f.count ? f.count + 1 : p;
      break;
    }
    case INP_MOVE_PREV:
      for (int p = f.cursor - 1; p >= 1; --p)
        if (inpIsInput(f.elements[p - 1])) {
          f.cursor = p;
          break;
        }
      break;
    default:
      inpPaint();
      break;
  }
  inpPlaceCursor();
}

// Blanks the input positions from first up to but not including end; literals stay.
int inpMaskClear(int first, int end) {
  InpField& f = inpField;
  if (first == end) return 0;
  for (int p = first < 1 ? 1 : first; p < end && p <= f.count; ++p)
    if (inpIsInput(f.elements[p - 1])) f.text[p - 1] = ' ';
  return 1;
}

// Copies the literals in the range as well.
void inpMaskCopy(int first, int end) {
  const InpField& f = inpField;
  char out[INP_MAX_ELEMENTS + 1];
  int n = 0;
  for (int p = first < 1 ? 1 : first; p < end && p <= f.count; ++p) out[n++] = f.text[p - 1];
  out[n] = '\0';
  gioClipPutText(out);
}

void inpMaskPutChar(int ch, int colour) {
  InpField& f = inpField;
  if (f.cursor < 1 || f.cursor > f.count) return;
  f.text[f.cursor - 1] = static_cast<char>(ch);
  if (f.cursor >= f.first && f.cursor < f.first + f.width)
    scrPutChar(ch, colour, f.row, f.col + f.cursor - f.first);
}

// ---- The editor -------------------------------------------------------------

namespace {

int inpModernColour(int colour) {
  // The background is in the upper four bits: 112 has background 7 and becomes 240.
  int bg = (colour >> 4) & 0x0F;
  return gioModernLook && (bg == 7 || bg == 8 || bg == 15) ? 240 : colour;
}

// One pass of the key loop: 1 go on, 0 the edit ends with *result.
int inpKey(int key, int flags, InpKeyHook hook, int* result) {
  InpField& f = inpField;
  if (key == KEY_BREAK && keyUp.procRunning() && keyUp.breakSettingOn()) {
    *result = 0;
    return 0;
  }
  switch (key) {
    case 758: case 790:  // paste
      inpSelectionClear();
      keyPasteClipboard();
      return 1;
    case 760: case 792:  // cut
      if (inpHasSelection()) {
        inpMaskCopy(inpSelFirst(), inpSelLast());
        inpSelectionClear();
      }
      return 1;
    case 739: case 771:  // copy
      if (inpHasSelection()) inpMaskCopy(inpSelFirst(), inpSelLast());
      return 1;
    default:
      break;
  }
  bool shifted = key == 666 || key == 670 || key == 667 || key == 672 || key == 674 || key == 675;
  if (shifted) {
    // The anchor is set by the first shifted key only; later ones just move the other end.
    if (f.selAnchor < 0) f.selAnchor = f.cursor;
    // Turns a shifted key into its plain one, for example 666 into 327 and 670 into 331, so the
    // hook and the moves see a single set of codes.
    key -= 339;
  }
  bool mouse = key >= KEY_MOUSE_FIRST && key <= KEY_MOUSE_LAST;
  bool inField = mouse && keyEvent.row == f.row && keyEvent.col >= f.col && keyEvent.col < f.col + f.width;
  if (hook && !inField) {
    char* work = superWorkBuffer();
    // Emptied before the call, so that result 2 cannot pick up text left from earlier use.
    if (work) work[0] = '\0';
    // Result 1 means the key is done with, 2 that the work buffer holds a new text for the field,
    // 4 that the edit ends with 0; with others the key is handled below.
    int r = hook(key);
    if (r == 1) return 1;
    if (r == 4) {
      *result = 0;
      return 0;
    }
    if (r == 2) {
      if (!work || !inpMaskSetText(work)) noiseError();
      inpMaskMove(INP_MOVE_FIRST);
      return 1;
    }
  }
  int move = -1;
  switch (key) {
    case 271: move = INP_MOVE_PREV_SECTION; break;
    case 745: move = INP_MOVE_NEXT_SECTION; break;
    case 327: case 371: move = INP_MOVE_FIRST; break;
    case 335: case 372: move = INP_MOVE_LAST; break;
    case 331: move = INP_MOVE_PREV; break;
    case 333: move = INP_MOVE_NEXT; break;
    default: break;
  }
  if (move >= 0) {
    if (!shifted) f.selAnchor = -1;
    inpMaskMove(move);
    if (shifted) f.selEnd = f.cursor;
    return 1;
  }
  if (shifted) return 1;  // Up and Down move nothing in one row
  switch (key) {
    case KEY_F10: case 749: {
      bool blank = true;
      for (int i = 0; i < f.count; ++i)
        if (inpIsInput(f.elements[i]) && f.text[i] != ' ') blank = false;
      // The blank test comes first because an empty field usually fails inpMaskValid, which treats
      // positions outside the sections as required.
      if (((flags & INP_BLANK_OK) && blank) || inpMaskValid(0)) {
        *result = 1;
        return 0;
      }
      noiseError();
      return 1;
    }
    case 744:  // Backspace: a selection goes; else back one input position and Delete
      if (inpHasSelection()) {
        inpSelectionClear();
        inpPlaceCursor();
        return 1;
      }
      f.selAnchor = f.selEnd = -1;
      // At the first input position this moves nothing, and the character there is the one
      // blanked.
      inpMaskMove(INP_MOVE_PREV);
      [[fallthrough]];
    case 339:
      if (inpHasSelection()) {
        inpSelectionClear();
        inpPlaceCursor();
        return 1;
      }
      f.selAnchor = f.selEnd = -1;
      if (f.cursor > f.count) noiseError();
      else inpMaskPutChar(' ', f.fieldColour);
      return 1;
    case 763:
      *result = 0;
      return 0;
    default:
      break;
  }
  if (key == 0xF200 || key == 0xF208 || key == 0xF210 || key == 0xF21F) {
    if (inField) {
      f.selAnchor = f.selEnd = -1;
      // With position 3 shown first at column 10, a click at column 14 gives position 7.
      int at = f.first + keyEvent.col - f.col;
      if (gioModernLook && f.first <= f.count) at = f.first - 1 + gioCharAtPixel(f.text + f.first - 1, f.col, keyEvent.x);
      inpMaskGoto(at);
      inpPlaceCursor();
    }
    return 1;
  }
  if (key <= 0 || key >= 256) return 1;
  if (!inpHasSelection() && f.cursor > f.count) {
    noiseError();
    return 1;
  }
  int at = inpHasSelection() ? inpSelFirst() : f.cursor;
  // The key is tested against the first selected position before anything is cleared, so a refused
  // key leaves the selection and its text alone.
  int folded = inpMaskAccept(key, at);
  if (!folded || !inpIsInput(f.elements[at - 1])) {
    noiseError();
    return 1;
  }
  inpSelectionClear();
  f.cursor = at;
  inpMaskPutChar(folded, f.fieldColour);
  // Typing in the last input position ends the edit without Enter, but only when the whole text is
  // valid.
  if ((flags & INP_AUTO_END) && f.cursor == f.lastInput && inpMaskValid(0)) {
    *result = 1;
    return 0;
  }
  // Pasted text may carry the literals that the field shows itself.
  for (int p = f.cursor + 1; p <= f.count && f.elements[p - 1].kind == INP_LITERAL; ++p)
    if (keyPasteActive() && keyPeek() == f.elements[p - 1].literal) keyGet();
  inpMaskMove(INP_MOVE_NEXT);
  return 1;
}

}  // namespace

// Returns 1 when the text was accepted and 0 when the edit was given up or could not start; with
// row 0 nothing is drawn and the result tells whether the text fits the mask. A mask that does not
// compile, or whose full text does not fit in size, leaves the buffer untouched.
int inpMaskEdit(int row, int col, int width, int fieldColour, int literalColour, const char* mask, char* text,
                size_t size, int flags, InpKeyHook hook) {
  if (!text || !size) return 0;
  InpField saved = inpField;
  InpField& f = inpField;
  // One edit runs at a time: its state is in inpField and inpBlock, so a hook must not call this
  // function again.
  f = InpField{};
  f.selAnchor = f.selEnd = -1;
  inpBlock = static_cast<InpElement*>(memAllocZero(INP_BLOCK));
  if (!inpBlock) {
    inpField = saved;
    return 0;
  }
  f.elements = inpBlock;
  f.text = text;
  f.size = size;
  int result = 0;
  // The caller's text is copied first: the full-length text replaces it only when it fits.
  char given[INP_MAX_ELEMENTS + 1];
  // The buffer may be full without a terminator, so the length is bounded by size.
  size_t n = strnlen(text, size);
  if (n > INP_MAX_ELEMENTS) n = INP_MAX_ELEMENTS;
  std::memcpy(given, text, n);
  given[n] = '\0';
  if (inpMaskCompile(mask, 1) == 0 && static_cast<size_t>(f.count) + 1 <= size) {
    if (row == 0) {
      // Checking only: the text must fit the mask; the buffer stays as it was.
      char copy[INP_MAX_ELEMENTS + 1];
      std::memcpy(copy, text, n);
      copy[n] = '\0';
      f.text = copy;
      f.size = sizeof copy;
      result = inpMaskSetText(given);
    } else if (std::memset(text, 0, static_cast<size_t>(f.count) + 1), inpMaskSetText(given)) {
      f.row = row;
      f.col = col;
      f.width = width > 0 ? width : 1;
      f.fieldColour = inpModernColour(fieldColour);
      f.literalColour = inpModernColour(literalColour);
      scrCursorPush(1);
      inpMaskMove(INP_MOVE_FIRST);
      for (;;) {
        int key = keyGet();
        if (!inpKey(key, flags, hook, &result)) break;
      }
      scrCursorPop();
      // Runs after giving up too: the buffer then holds the text as edited so far, without its
      // trailing blanks.
      inpCutTrailing(text);
    } else {
      // The mask refused the text, so the caller gets it back; one that filled the buffer loses
      // its last character to the terminator.
      std::memcpy(text, given, n + 1 <= size ? n + 1 : size);
      text[size - 1] = '\0';
    }
  }
  memFree(&inpBlock);
  f.elements = nullptr;
  f.text = nullptr;
  f.mask = nullptr;  // the caller's mask lives no longer than the call
  return result;
}
