// Merge fields in the master's text: reading a field's name code by code, the
// table of names (matched without regard to case, "+" for line suppression,
// "=" for a computed field), and the codes a record's value is inserted as.
#include <cstring>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/str.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/model.h"
#include "wp/output/merge.h"

// Character classes that may stand in a name.
static const uint16_t kNameClasses = 0x4001;

// Returns 1 once the character is stored, so wpMergeNameCode can hand the result straight on. A
// 50th character gives 2184.
static int nameAdd(WpMergeName* r, int ch) {
  if (r->len >= WP_MERGE_NAME_MAX) return WP_MSG_MERGE_LONGNAME;
  r->text[r->len++] = static_cast<char>(ch);
  r->text[r->len] = 0;
  return 1;
}

int wpMergeNameCode(WpMergeName* r, const uint8_t* p, int paraEnd) {
  // Tested before anything else, so the code after a hyphen is dropped unread, whatever it is.
  if (r->skipNext) {
    r->skipNext = 0;
    return 1;
  }
  uint8_t c = p[0];
  if (c < TK_FIRST) return chrClassTable && (chrClassTable[c] & kNameClasses) ? nameAdd(r, c) : WP_MSG_MERGE_BADCODE;
  switch (c) {
    case TK_FIELD_CLOSE:
      return 0;
    case TK_CODE:
      return p[1] == C1_LITERAL ? nameAdd(r, p[2]) : WP_MSG_MERGE_BADCODE;
    case TK_MARK:
      if (p[2] != 224) return WP_MSG_MERGE_BADCODE;
      return p[1] >= 2 && p[4] ? nameAdd(r, p[4]) : 1;
    case TK_BLANK:
      return nameAdd(r, ' ');
    case TK_EOL:
      // A name wrapped inside a paragraph reads on with a blank: "First", line end, "Name" gives
      // "First Name".
      return paraEnd ? WP_MSG_MERGE_BADCODE : nameAdd(r, ' ');
    case TK_HYPHEN:
    case TK_SOFTHYPHEN:
      r->skipNext = 1;
      return 1;
    case TK_JUSTBLANK:
      return 1;
    default:
      return WP_MSG_MERGE_BADCODE;
  }
}

int wpMergeNameLookup(const char* name, int reg, int* suppress) {
  *suppress = 0;
  // A computed field has no place in the table, so it is not added even with reg.
  if (name[0] == '=') return -2;
  if (name[0] == '+') {
    *suppress = 1;
    ++name;
  }
  for (int i = 0; i <= wpMergeFieldCount; ++i)
    if (wpMergeWk.names[i] && !strCompareNoCase(wpMergeWk.names[i], name)) return i;
  if (!reg) {
    wpMergeFieldError(WP_MSG_MERGE_UNKNOWN);
    return -1;
  }
  // wpMergeFieldCount is the last index: at 199 the table holds 200 names, and 199 + 1 >= 200
  // refuses another.
  if (wpMergeFieldCount + 1 >= WP_MERGE_FIELDS) {
    wpMergeFieldError(WP_MSG_MERGE_NAMES);
    return -1;
  }
  char* copy = memStrDup(name);
  if (!copy) return -1;
  // The index moves only once the copy exists, so running out of memory leaves names and count as
  // they were.
  wpMergeWk.names[++wpMergeFieldCount] = copy;
  return wpMergeFieldCount;
}

void wpMergeFieldError(int number) {
  const WpCursor& cu = wpCtx.cx_cur;
  wpMsgErrorf(number, cu.cu_sectNum, cu.cu_pageNum, cu.cu_pageLine, cu.cu_col);
}

// The codes get no terminator; the caller must use the returned length. "a", a blank and 0xE9 give
// a, 228, 241, 1, 0xE9, 241: six bytes for three characters.
int wpMergeValueCodes(const char* value, uint8_t* out) {
  int n = 0;
  for (const uint8_t* v = reinterpret_cast<const uint8_t*>(value); *v; ++v) {
    if (chrClassTable && (chrClassTable[*v] & CHR_BLANK)) {
      out[n++] = TK_BLANK;
    } else if (*v >= 0xE0) {
      out[n++] = TK_CODE;
      out[n++] = C1_LITERAL;
      out[n++] = *v;
      out[n++] = TK_CODE;
    } else {
      out[n++] = *v;
    }
  }
  return n;
}
