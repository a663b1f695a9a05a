// Plotter descriptions: the reader of the ".psc" text members, the compiler
// of their postfix command programs into the machine's byte code, and the
// directory of the descriptions in the resource libraries. The compiled form
// of a program is bounded (1024 bytes, 128 open control entries); every
// refusal is reported with the line being read.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "print/setup/hdwpref.h"
#include "print/plotter/plotter.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// Turns plotter description text into the PlotterDesc held in plotDesc. Both readers, from a
// member and from memory, set up the shared reader state rd and meet in readOpened, which walks
// the statements; raw lines become tokens, tokens become numbers or compiled programs, and these
// fill the description's fields. Programs are built in the shared work areas compOut and
// compStack, then copied to their own blocks, so one read must finish before another starts. The
// directory part stands apart: it lists the description members with their titles and leaves
// plotDesc alone.
PlotterDesc* plotDesc;

namespace {

enum : int { PLOT_ERR_MEMORY = -1, PLOT_ERR_MODEL = -2 };

// The reader: the line source (a member through the line reader, or a text
// in memory), the current line and position, the current token.
struct PlotReader {
  LineReader lr;
  FileRec file;
  const char* text;  // a text in memory in place of the member
  int textLength;
  int textPos;
  char line[PLOT_LINE_MAX];
  const char* pos;   // in line; null when a new line is to be read
  char token[PLOT_LINE_MAX];
  int haveToken;     // 0 at the end of the member
  int quoted;        // the token was a quoted text
  int lineCount;     // lines read; the error code once negative
  int longLine;      // a line did not fit the buffer
};
PlotReader rd;

// The compiler's work space.
struct ControlEntry {
  // The operator number from opCode. The same number is the opcode byte, except that "[" writes no
  // byte and a ">]" may be rewritten later.
  uint16_t code;
  // An offset into compOut. For 14, 15 and 38 it is the opcode, with its two offset bytes right
  // behind it; for 20 it is the first byte of the loop body; for 39 it is the 46 that follows the
  // 39.
  uint16_t pos;
};
uint8_t compOut[PLOT_PROGRAM_MAX];
ControlEntry compStack[PLOT_CONTROL_MAX];

// The next raw line into rd.line: 1, or 0 at the end (or a line too long).
int readRawLine() {
  if (rd.text) {
    if (rd.textPos >= rd.textLength) return 0;
    int start = rd.textPos, end = start;
    while (end < rd.textLength && rd.text[end] != '\n' && rd.text[end] != 26) ++end;
    // The shortened length is kept, so later calls also see the end here, whatever follows the
    // mark.
    if (end < rd.textLength && rd.text[end] == 26) rd.textLength = end;  // ^Z ends the data
    int n = end - start;
    if (n > 0 && rd.text[end - 1] == '\r') --n;
    rd.textPos = end + 1;
    if (n >= PLOT_LINE_MAX) {
      rd.longLine = 1;
      return 0;
    }
    std::memcpy(rd.line, rd.text + start, static_cast<size_t>(n));
    rd.line[n] = '\0';
    // An empty last piece, such as a ^Z at the start of a line, counts as the end and not as one
    // more blank line. An empty line before a newline still returns 1.
    if (start == end && end >= rd.textLength) return 0;
    return 1;
  }
  char* l = bufLineNext(&rd.lr);
  if (!l) {
    if (fileStatus == FST_LONGLINE) rd.longLine = 1;
    return 0;
  }
  std::snprintf(rd.line, sizeof rd.line, "%s", l);
  return 1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A quoted token never matches, so a quoted ";" or "," is program text and does not separate
// anything.
bool tokenIs(const char* t) { return rd.haveToken && !rd.quoted && std::strcmp(rd.token, t) == 0; }
bool tokenIsEnd() { return !rd.haveToken || tokenIs(";"); }

// Keeps the low 16 bits and reads them as signed, so values wrap: 40000 becomes -25536.
int32_t clamp16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// ---- the compiler

struct Compiler {
  int used = 0;
  int depth = 0;
  bool failed = false;

  void put(int b) {
    // Sets failed and drops the byte; compileToken reports it when the token is done, so the cases
    // need not check each put.
    if (used >= PLOT_PROGRAM_MAX) {
      failed = true;
      return;
    }
    compOut[used++] = static_cast<uint8_t>(b);
  }
  // An opcode with a two-byte offset still zero; forward or setOffset fills it in once the target
  // is known.
  void put3(int code) {
    put(code);
    put(0);
    put(0);
  }
  bool push(int code, int pos) {
    if (depth >= PLOT_CONTROL_MAX) return false;
    compStack[depth++] = {static_cast<uint16_t>(code), static_cast<uint16_t>(pos)};
    return true;
  }
  // Stores the low byte first.
  void setOffset(int at, int value) {
    if (at + 1 >= PLOT_PROGRAM_MAX) {
      failed = true;
      return;
    }
    compOut[at] = static_cast<uint8_t>(value & 0xFF);
    compOut[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }
  // Makes the offset field at "at" point to the next byte to be written. The distance counts from
  // the field itself, not from the opcode or from the end of the field.
  void forward(int at) { setOffset(at, used - at); }
  // The nearest open structure from the top: index, or -1.
  int innermost() const {
    // Steps over entries 1 and 38, which mark exits and open nothing, so a "Q" or ">]" inside a
    // conditional does not hide it from ":" or ".".
    for (int i = depth - 1; i >= 0; --i) {
      int c = compStack[i].code;
      if (c == 20 || c == 39 || c == 14 || c == 15) return i;
    }
    return -1;
  }
};

// The position in this string plus one is the opcode (Q is 1, "]" is 21), and the two-character
// table continues at 22. The case numbers in compileToken rely on this order, so entries must not
// be moved or inserted.
const char* const plotOneChar = "Q+-*/%<>&|^~@?:.PDC[]";
const char* const plotTwoChar[] = {"=M", "M=", "=B", "##", "#I", "#?", "#-", "#X", "==", "<>", ">=", "<=",
                                   "<<", ">>", "=-", "FN", ">]", "[N", "W]", ">B", "B=", ">P", "=P", "MS"};

// Letters match in either case. Zero means no operator, and the caller then tries the token as a
// number; so "-" alone is an operator while "-5" is a number.
int opCode(const char* tok) {
  char up[3] = {0, 0, 0};
  size_t n = std::strlen(tok);
  if (n == 0 || n > 2) return 0;
  for (size_t i = 0; i < n; ++i) up[i] = static_cast<char>(tok[i] >= 'a' && tok[i] <= 'z' ? tok[i] - 32 : tok[i]);
  if (n == 1) {
    const char* at = std::strchr(plotOneChar, up[0]);
    return at && up[0] ? static_cast<int>(at - plotOneChar) + 1 : 0;
  }
  for (int i = 0; i < 24; ++i)
    if (std::strcmp(up, plotTwoChar[i]) == 0) return 22 + i;
  return 0;
}

bool numberText(const char* t, int32_t* value) {
  const char* p = t;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!*p) return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Stopping here keeps a long digit string from overflowing v, yet still lets 2147483648
    // through, which is valid with a minus sign.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// One token of a program; false when the statement is in error.
bool compileToken(Compiler& c) {
  if (rd.quoted) {
    const size_t n = std::strlen(rd.token);
    // Text goes out in pieces of at most 63 bytes, each led by 0xBF plus its length. 70 characters
    // give 0xFE and 63 bytes, then 0xC6 and 7 bytes. An empty text writes nothing.
    for (size_t at = 0; at < n; at += 63) {
      size_t piece = n - at < 63 ? n - at : 63;
      c.put(0xBF + static_cast<int>(piece));
      for (size_t k = 0; k < piece; ++k) c.put(static_cast<uint8_t>(rd.token[at + k]));
    }
    return !c.failed;
  }
  const int code = opCode(rd.token);
  if (!code) {
    int32_t v;
    if (!numberText(rd.token, &v)) return false;
    // Subtracting as unsigned gives the magnitude of INT32_MIN too, which has no positive int32_t.
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    int first = v < 0 ? 0xA0 : 0x80;
    // Magnitudes up to 15 share the lead byte: 5 is 0x85 and -5 is 0xA5. Larger ones put their
    // byte count in the lead byte and follow with the high byte first: 300 is 0x92 0x01 0x2C.
    if (m <= 15) {
      c.put(first | static_cast<int>(m));
    } else {
      int k = m <= 0xFF ? 1 : m <= 0xFFFF ? 2 : m <= 0xFFFFFF ? 3 : 4;
      c.put(first | (0x10 + k));
      for (int i = k - 1; i >= 0; --i) c.put(static_cast<int>((m >> (8 * i)) & 0xFF));
    }
    return !c.failed;
  }
  switch (code) {
    case 1:
      c.put(1);
      // Noted so that the closing "]" knows the loop has a way out.
      if (c.depth < PLOT_CONTROL_MAX) c.push(1, c.used);
      break;
    case 14:
      // For "? 1 : 2 ." the bytes are 14, 6, 0, 0x81, 15, 3, 0, 0x82: the first offset leads from
      // byte 1 to byte 7, behind the ":" jump, and the second from byte 5 to byte 8, the end.
      if (!c.push(14, c.used)) return false;
      c.put3(14);
      break;
    case 15: {
      const int p = c.used;
      // The jump is written before the "?" is resolved, so that the false branch lands behind it.
      c.put3(15);
      int i = c.innermost();
      // Only an open "?" qualifies: a second ":" or one inside a loop opened after the "?" is
      // refused.
      if (i < 0 || compStack[i].code != 14) return false;
      c.forward(compStack[i].pos + 1);
      // The entry now stands for the ":" jump, which "." will resolve.
      compStack[i] = {15, static_cast<uint16_t>(p)};
      break;
    }
    case 16: {
      int i = c.innermost();
      if (i < 0 || (compStack[i].code != 14 && compStack[i].code != 15)) return false;
      c.forward(compStack[i].pos + 1);
      // Takes out just this entry and closes the gap. Exit marks above it must survive, because
      // the "]" of the enclosing loop still has to find them.
      for (int k = i; k + 1 < c.depth; ++k) compStack[k] = compStack[k + 1];
      --c.depth;
      break;
    }
    case 20:
      // Writes no byte; the loop's start is simply the current offset.
      if (!c.push(20, c.used)) return false;
      break;
    case 39:
      c.put(39);
      // Recorded after the 39 is written, so the closing jump returns to the 46 and the 39 runs
      // once. The offset of the 46 is filled at the close and leads past the loop.
      if (!c.push(39, c.used)) return false;
      c.put3(46);
      break;
    case 38: {
      if (!c.push(38, c.used)) return false;
      c.put3(38);
      bool loop = false;
      // Starts below the entry just pushed and looks through open conditionals, since ">]" may
      // stand inside one. Without an open loop it is refused.
      for (int i = c.depth - 2; i >= 0 && !loop; --i) loop = compStack[i].code == 20 || compStack[i].code == 39;
      if (!loop) return false;
      break;
    }
    case 21:
    case 40: {
      const int p = c.used;
      // Written before the scan, so that the exits resolved there land behind the closing jump.
      c.put3(code);
      bool passed = false, qPassed = false;
      int l = c.depth - 1;
      for (; l >= 0; --l) {
        int k = compStack[l].code;
        // An open conditional stops the scan as well and is refused below: it must be closed with
        // "." before the loop is.
        if (k == 20 || k == 39 || k == 14 || k == 15) break;
        if (k == 38) {
          c.forward(compStack[l].pos + 1);
          passed = true;
        } else if (k == 1) {
          passed = qPassed = true;
        }
      }
      if (l < 0) return false;
      if (compStack[l].code == 39) {
        c.forward(compStack[l].pos + 1);
      } else {
        // A plain "[" loop needs a "Q" or ">]" inside, as nothing else ends it. A counted loop has
        // its exit in the 46.
        if (compStack[l].code != 20 || !passed) return false;
        for (int k = l + 1; k < c.depth; ++k)
          if (compStack[k].code == 38 && compStack[k].pos < c.used) compOut[compStack[k].pos] = 15;
      }
      // The distance back is stored as a positive number, again counted from the offset field. "[
      // Q ]" gives 1, 21, 2, 0: from byte 2 back to byte 0.
      c.setOffset(p + 1, p + 1 - compStack[l].pos);
      // Drops the loop's entry and all exit marks inside it.
      c.depth = l;
      // A "Q" in an inner loop leaves the outer one too, so its mark is handed on. With nothing
      // open below there is no one to tell.
      if (qPassed && l > 0) c.push(1, p);
      break;
    }
    default:
      if (code == 37 || (code >= 2 && code <= 13) || (code >= 17 && code <= 19) || (code >= 22 && code <= 45))
        c.put(code);
      else
        return false;
  }
  return !c.failed;
}

// ---- statements

int readInt(int commaRule, int32_t* v, int32_t lo, int32_t hi) { return plotIntNext(commaRule, v) && *v >= lo && *v <= hi; }

void programFree(PlotProgram** p) { memFree(p); }

bool readProgram(PlotProgram** slot) { return plotScriptCompile(slot) == 1; }

// One statement from its item number on; false when it is in error.
bool statement(int32_t item, PlotterDesc* d) {
  int32_t a = 0, b = 0;
  switch (item) {
    case 2:
      if (!readInt(1, &a, 0, PLOT_PENS_MAX)) return false;
      d->pld_pens = static_cast<uint16_t>(a);
      break;
    case 3:
    case 8:
    case 21:
      if (!readInt(1, &a, 0, 1)) return false;
      (item == 3 ? d->pld_noprompt : item == 8 ? d->pld_model_ok : d->pld_gflag) = static_cast<int16_t>(a);
      break;
    case 4: return readProgram(&d->pld_change);
    case 5: return readProgram(&d->pld_prog5);
    case 6:
    case 7:
      if (!readInt(1, &a, 0, PLOT_PENS_MAX)) return false;
      // The pen number selects the slot, so the range check must come first; both ends of the
      // range are valid indexes.
      return readProgram(item == 6 ? &d->pld_select[a] : &d->pld_putaway[a]);
    case 9:
      if (!readInt(1, &a, INT32_MIN, INT32_MAX) || !readInt(1, &b, INT32_MIN, INT32_MAX)) return false;
      d->pld_xoff = static_cast<int16_t>(clamp16(a));
      d->pld_yoff = static_cast<int16_t>(clamp16(b));
      break;
    case 10:
      if (!readInt(1, &a, 0, 32767) || !readInt(1, &b, 0, 32767)) return false;
      d->pld_xsize = static_cast<int16_t>(a);
      d->pld_ysize = static_cast<int16_t>(b);
      break;
    case 11: {
      if (!readInt(1, &a, INT32_MIN, INT32_MAX)) return false;
      // The second number may be left out and then equals the first: "11 300;" sets both to 300.
      // The token read ahead stays current, so statementEnd still sees the ";".
      b = a;
      plotTokenNext();
      if (tokenIs(",")) plotTokenNext();
      if (rd.haveToken && !tokenIs(";")) {
        if (plotIntParse(&b) != 1) return false;
      }
      d->pld_res2 = static_cast<uint16_t>(a);
      d->pld_res1 = static_cast<uint16_t>(b);
      break;
    }
    case 12:
      if (!readInt(1, &a, 1, 1000)) return false;
      d->pld_scale = static_cast<uint16_t>(a);
      break;
    case 13:
      if (!readInt(1, &a, 0, 3)) return false;
      d->pld_turns = static_cast<uint16_t>(a);
      break;
    case 14: return readProgram(&d->pld_init);
    case 15: return readProgram(&d->pld_end);
    case 16: return readProgram(&d->pld_prog16);
    case 17: return readProgram(&d->pld_move);
    case 18: return readProgram(&d->pld_draw);
    case 19: return readProgram(&d->pld_lift);
    case 20:
      if (!readInt(1, &a, 0, PLOT_FNS - 1)) return false;
      return readProgram(&d->pld_fn[a]);
    case 22:
      if (!readInt(1, &a, INT32_MIN, INT32_MAX)) return false;
      d->pld_flags = static_cast<uint16_t>(a & 0xFFFF);
      break;
    default: break;  // 0 and less: nothing
  }
  return true;
}

// The statement's end: the current token, or the next, is ";" or the end.
bool statementEnd() {
  // A program or an optional number has already read the ";", while a plain number has not.
  // Testing the current token first avoids swallowing the start of the next statement.
  if (tokenIsEnd()) return true;
  plotTokenNext();
  return tokenIsEnd();
}

// The statements after the two header lines; the error code, or 0 or more
// (the line count) when the description ended without a syntax error.
int readStatements() {
  PlotterDesc* d = plotDesc;
  // The third call fetches the first statement line. Blank and "!" lines are passed over by
  // plotLineNext and do not count as headers.
  for (int i = 0; i < 3; ++i)
    if (!plotLineNext()) return 1;  // the member ended in its headers
  rd.pos = rd.line;
  int skip = 0;
  for (;;) {
    int32_t item = 0;
    if (!plotIntNext(0, &item)) {
      // Running out of tokens where a statement would begin is the normal end; a line too long
      // also leaves no token, but is an error.
      if (!rd.haveToken && !rd.longLine) return 0;
      return 1;
    }
    bool ok;
    if (item == 1) {
      int32_t n;
      ok = plotIntNext(1, &n) && n >= 0;
      if (ok) {
        // Item 1 opens the section of one model. Statements before the first such item apply to
        // every model; those after it are skipped until an item 1 names the chosen model.
        skip = n != prefPlotterModel;
        ok = statementEnd();
      }
    } else if (skip) {
      while (rd.haveToken && !tokenIs(";")) plotTokenNext();
      ok = !rd.longLine;
    } else if (item > 22) {
      ok = false;
    } else {
      // If memory runs out, statement returns false with a negative lineCount. statementEnd is
      // then not called, which matters because reading another line would count that code up.
      ok = statement(item, d) && statementEnd();
      if (rd.lineCount < 0) return rd.lineCount;
    }
    if (!ok || rd.longLine) return 1;
    // The last statement may end with the text instead of a ";".
    if (!rd.haveToken) return 0;
  }
}

// Steps 2 to 7 of the read once the line source is open.
int readOpened() {
  plotDescFree();
  plotDesc = static_cast<PlotterDesc*>(memAllocZero(sizeof(PlotterDesc)));
  rd.pos = nullptr;
  rd.haveToken = 1;
  rd.lineCount = 0;
  rd.longLine = 0;
  int code;
  if (!plotDesc) {
    code = PLOT_ERR_MEMORY;
  } else {
    int r = readStatements();
    if (r < 0) {
      code = r;
    } else if (r == 1) {
      // The error is placed by the last line read, which is the line of the offending token.
      code = rd.lineCount;
    } else {
      const PlotterDesc* d = plotDesc;
      // The least a usable description needs: the model confirmed by item 8, programs to draw and
      // move, at least one pen, a scale, and both sizes above 100. The code -3 stands for success
      // here.
      if (d->pld_model_ok && d->pld_draw && d->pld_move && d->pld_pens && d->pld_xsize > 100 &&
          d->pld_ysize > 100 && d->pld_scale)
        code = -3;
      else
        code = d->pld_model_ok ? PLOT_ERR_MEMORY : PLOT_ERR_MODEL;
    }
  }
  int result = code == -3;
  if (code == PLOT_ERR_MODEL) {
    msgError(PLOT_MSG_MODEL);
  } else if (code == PLOT_ERR_MEMORY) {
    msgError(PLOT_MSG_UNUSABLE);
  } else if (code >= 0) {
    char format[256];
    msgGetText(PLOT_MSG_LINE, format, sizeof format);
    msgErrorf(format, code);
  }
  // Applied whenever a description was allocated, even if the read failed. plotDesc also stays set
  // after a failure, so only the result tells whether it is usable.
  if (plotDesc && plotDesc->pld_gflag) SysSettings[SET_GRAPHICS] |= GFX_OUTLINE_ONLY;
  return result;
}

}  // namespace

// ---- token primitives

int plotLineNext() {
  for (;;) {
    if (!readRawLine()) {
      // The overlong line was not counted when it was refused; counting it here makes the message
      // name that line.
      if (rd.longLine) ++rd.lineCount;
      rd.pos = nullptr;
      return 0;
    }
    ++rd.lineCount;
    const char* p = rd.line;
    while (isBlank(*p)) ++p;
    if (*p && *p != '!') {
      rd.pos = rd.line;
      return 1;
    }
  }
}

const char* plotTokenNext() {
  rd.quoted = 0;
  for (;;) {
    if (!rd.pos && !plotLineNext()) {
      rd.haveToken = 0;
      rd.token[0] = '\0';
      return nullptr;
    }
    const char* p = rd.pos;
    while (isBlank(*p)) ++p;
    if (!*p || *p == '!') {
      // The rest of the line is blank or a comment; a null position makes the next pass fetch a
      // new line, so statements may run over several lines.
      rd.pos = nullptr;
      continue;
    }
    rd.haveToken = 1;
    if (*p == ',' || *p == ';') {
      rd.token[0] = *p;
      rd.token[1] = '\0';
      rd.pos = p + 1;
      return rd.token;
    }
    if (*p == '"') {
      const char* q = p + 1;
      const char* end = std::strchr(q, '"');
      // A text without a closing quote ends with its line. The token buffer is as large as the
      // line buffer, so the copy fits.
      size_t n = end ? static_cast<size_t>(end - q) : std::strlen(q);
      std::memcpy(rd.token, q, n);
      rd.token[n] = '\0';
      rd.quoted = 1;
      rd.pos = end ? end + 1 : q + n;
      return rd.token;
    }
    const char* q = p;
    while (*q && !isBlank(*q) && *q != ';' && *q != ',' && *q != '!' && *q != '"') ++q;
    std::memcpy(rd.token, p, static_cast<size_t>(q - p));
    rd.token[q - p] = '\0';
    rd.pos = q;
    return rd.token;
  }
}

int plotIntParse(int32_t* value) {
  *value = 0;
  if (!rd.haveToken || rd.quoted) return 0;
  int32_t v;
  if (!numberText(rd.token, &v)) return 0;
  *value = v;
  return 1;
}

int plotCommaSkip() {
  if (!tokenIs(",")) return 0;
  plotTokenNext();
  return 1;
}

int plotIntNext(int commaRule, int32_t* value) {
  plotTokenNext();
  if (commaRule) plotCommaSkip();
  return plotIntParse(value);
}

// ---- compiling

int plotScriptCompile(PlotProgram** slot) {
  Compiler c;
  for (;;) {
    plotTokenNext();
    // A comma before a token is optional and carries no meaning in a program.
    plotCommaSkip();
    if (tokenIsEnd()) break;
    if (!compileToken(c)) return 0;
  }
  // Leaves room for the closing 1, the same opcode as "Q". An empty program is thus the single
  // byte 1, and its slot is still filled.
  if (c.used >= PLOT_PROGRAM_MAX) return 0;
  compOut[c.used++] = 1;
  // Header and code share one block, so freeing the program frees its code, and p->code must not
  // be freed by itself.
  auto* p = static_cast<PlotProgram*>(memAlloc(sizeof(PlotProgram) + static_cast<size_t>(c.used)));
  if (!p) {
    rd.lineCount = PLOT_ERR_MEMORY;
    return 0;
  }
  p->length = static_cast<uint16_t>(c.used);
  p->code = reinterpret_cast<uint8_t*>(p + 1);
  std::memcpy(p->code, compOut, static_cast<size_t>(c.used));
  // The old program goes only once the new one is complete, so a repeated statement replaces it
  // and a failed one leaves it in place.
  programFree(slot);
  *slot = p;
  return 1;
}

// ---- reading

int plotDescRead() {
  std::memset(&rd, 0, sizeof rd);
  // The extension is forced: the member is the plotter's name with ".psc".
  size_t n = 0;
  while (prefPlotterName[n] && prefPlotterName[n] != '.') ++n;
  char name[HDW_NAME_MAX + 8];
  std::snprintf(name, sizeof name, "%.*s.psc", static_cast<int>(n), prefPlotterName);
  static char lineBuf[PLOT_LINE_MAX];
  // Failing here or at the open below leaves the earlier plotDesc untouched, since only readOpened
  // replaces it.
  if (n == 0 || !fileBuildName(name, FOLDER_AS_TYPED, "", &rd.file)) {
    msgError(PLOT_MSG_UNUSABLE);
    return 0;
  }
  rd.file.flags |= FILE_MEMBER;
  rd.lr.file = &rd.file;
  if (!bufLineOpen(&rd.lr, lineBuf, sizeof lineBuf)) {
    msgError(PLOT_MSG_UNUSABLE);
    return 0;
  }
  int r = readOpened();
  fileClose(&rd.file);
  return r;
}

int plotDescReadText(const char* text, int length) {
  std::memset(&rd, 0, sizeof rd);
  // A non-null rd.text is what makes readRawLine take its lines from memory, so a null argument is
  // replaced by a text of length 0. The text is read in place.
  rd.text = text ? text : "";
  rd.textLength = text ? length : 0;
  return readOpened();
}

void plotDescFree() {
  PlotterDesc* d = plotDesc;
  if (!d) return;
  PlotProgram** singles[] = {&d->pld_change, &d->pld_prog5, &d->pld_init,  &d->pld_end,
                             &d->pld_prog16, &d->pld_move,  &d->pld_draw,  &d->pld_lift};
  // The programs are separate blocks reached only through the description, so they must go before
  // it does.
  for (PlotProgram** p : singles) programFree(p);
  for (int i = 0; i <= PLOT_PENS_MAX; ++i) {
    programFree(&d->pld_select[i]);
    programFree(&d->pld_putaway[i]);
  }
  for (auto& f : d->pld_fn) programFree(&f);
  memFree(&plotDesc);
}

// ---- the directory

void plotDirFree(PlotDirEntry** holder) {
  if (!holder) return;
  while (*holder) {
    PlotDirEntry* e = *holder;
    *holder = e->pde_next;
    memFree(&e->pde_title);
    memFree(&e->pde_name);
    memFree(&e);
  }
}

int plotDescDirectory(PlotDirEntry** holder) {
  // The old list is freed first, so the holder must be null or hold a valid list on entry.
  plotDirFree(holder);
  ResLibEntry* list = resLibFind("*.*", PLOT_MEMBER_TYPE, 2);
  int result = 1;
  for (ResLibEntry* m = list; m; m = m->next) {
    // A key stops the scan with result 0; the entries found so far stay in the list.
    if (keyTake(26) || keyTake(763)) {
      result = 0;
      break;
    }
    char stem[RESLIB_NAME_MAX + 1];
    std::snprintf(stem, sizeof stem, "%s", m->name);
    if (char* dot = std::strrchr(stem, '.')) *dot = '\0';
    bool seen = false;
    // The first member with a given stem wins; later ones of the same name are passed over without
    // being opened.
    for (PlotDirEntry* e = *holder; e && !seen; e = e->pde_next) seen = std::strcmp(e->pde_name, stem) == 0;
    if (seen) continue;
    FileRec f{};
    // A member that cannot be opened is left out and does not make the directory fail.
    if (!fileBuildName(m->name, FOLDER_AS_TYPED, "", &f) || !fileOpenMember(&f, PLOT_MEMBER_TYPE, 0)) continue;
    char title[PLOT_TITLE_MAX + 1] = "";
    fileReadLine(PLOT_TITLE_MAX + 1, title, &f);
    fileClose(&f);
    auto* e = static_cast<PlotDirEntry*>(memAllocZero(sizeof(PlotDirEntry)));
    if (e) {
      e->pde_name = memStrDup(stem);
      e->pde_title = memStrDup(title);
    }
    // A half-built entry is released here because it is not linked yet, so plotDirFree would not
    // reach it.
    if (!e || !e->pde_name || !e->pde_title) {
      if (e) {
        memFree(&e->pde_name);
        memFree(&e->pde_title);
        memFree(&e);
      }
      result = 0;
      break;
    }
    // Adding at the front leaves the list in the reverse of the library order.
    e->pde_next = *holder;
    *holder = e;
  }
  resLibFreeList(list);
  return result;
}
