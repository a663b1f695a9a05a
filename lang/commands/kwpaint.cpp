// Keyword colouring of program text for the text painter: command words walked
// through the command-word menu tables, their parameters skipped by the
// parameter parser, the rest read as expression tokens. Painting can come in
// the middle of a command or an evaluation: every shared global of the
// compiler and the tokenizer that a split touches is put back before it ends.
#include "lang/commands/kwpaint.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/strtab.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/app.h"
#include "platform/paint.h"
#include "supervisor/tables/overlay.h"

namespace {

// The globals of the command compiler, the tokenizer and the expression
// compiler that a split changes.
struct KwSaved {
  const uint8_t* cursor;
  const char* failPos;
  int overflow;
  uint16_t hint;
  char paramBuf[CMD_PARAM_BUF];
  int16_t integer;
  double number;
  uint16_t textLen;
  int type, litKind, codeLen, blanks, breaks, isFunc, funcFlags, minArgs, maxArgs, atSign, target;
  char text[sizeof tokText];
  const char *start, *at, *pos;
  int refs[5];
  VarRef refSlot;
  double arg1;
  uint8_t code[CALC_CODE_BUF];
  int result;
  const char* errorPos;
  size_t codeLenOut;
  int16_t lastError;
};
KwSaved kwSaved;
int kwBusy;   // a split is running (a hook it calls may paint again)

void kwSave(KwSaved& s) {
  s.cursor = cmdCursor;
  s.failPos = cmdFailPos;
  s.overflow = cmdOverflow;
  s.hint = cmdParamHint;
  std::memcpy(s.paramBuf, prmParamBuf, sizeof s.paramBuf);
  s.integer = prmInteger;
  s.number = prmNumberValue;
  s.textLen = prmTextLen;
  s.type = tokType;
  s.litKind = tokLitKind;
  s.codeLen = tokCodeLen;
  s.blanks = tokBlanks;
  s.breaks = tokBreaks;
  s.isFunc = tokIsFunc;
  s.funcFlags = tokFuncFlags;
  s.minArgs = tokMinArgs;
  s.maxArgs = tokMaxArgs;
  s.atSign = tokAtSign;
  s.target = tokTarget;
  std::memcpy(s.text, tokText, sizeof s.text);
  s.start = tokStart;
  s.at = tokAt;
  s.pos = tokPos;
  s.refs[0] = tokRefRow1, s.refs[1] = tokRefRow2, s.refs[2] = tokRefCol1, s.refs[3] = tokRefCol2;
  s.refs[4] = tokRefNumber;
  s.refSlot = calcRefSlot;
  s.arg1 = calcArgs[1];
  std::memcpy(s.code, calcCodeBuf, sizeof s.code);
  s.result = parseResult;
  s.errorPos = parseErrorPos;
  s.codeLenOut = parseCodeLen;
  s.lastError = calcLastError;
}

void kwRestore(const KwSaved& s) {
  cmdCursor = s.cursor;
  cmdFailPos = s.failPos;
  cmdOverflow = s.overflow;
  cmdParamHint = s.hint;
  std::memcpy(prmParamBuf, s.paramBuf, sizeof s.paramBuf);
  prmInteger = s.integer;
  prmNumberValue = s.number;
  prmTextLen = s.textLen;
  tokType = s.type;
  tokLitKind = s.litKind;
  tokCodeLen = s.codeLen;
  tokBlanks = s.blanks;
  tokBreaks = s.breaks;
  tokIsFunc = s.isFunc;
  tokFuncFlags = s.funcFlags;
  tokMinArgs = s.minArgs;
  tokMaxArgs = s.maxArgs;
  tokAtSign = s.atSign;
  tokTarget = s.target;
  std::memcpy(tokText, s.text, sizeof s.text);
  tokStart = s.start;
  tokAt = s.at;
  tokPos = s.pos;
  tokRefRow1 = s.refs[0], tokRefRow2 = s.refs[1], tokRefCol1 = s.refs[2], tokRefCol2 = s.refs[3];
  tokRefNumber = s.refs[4];
  calcRefSlot = s.refSlot;
  calcArgs[1] = s.arg1;
  std::memcpy(calcCodeBuf, s.code, sizeof s.code);
  parseResult = s.result;
  parseErrorPos = s.errorPos;
  parseCodeLen = s.codeLenOut;
  calcLastError = s.lastError;
}

// A menu table seen as a command-word tree: its arrays stay where they are and
// every count is cut to what its array holds.
int kwTreeView(const MenuTable* m, CmdTree* t) {
  std::memset(t, 0, sizeof *t);
  auto fit = [m](uint32_t count, int array, uint32_t unit) -> uint32_t {
    if (!m->array[array]) return 0;
    uint32_t room = m->arraySize[array] / unit;
    return count < room ? count : room;
  };
  t->words = fit(m->head[CT_H_WORDS], MENU_WORD_OFFSETS, 2);
  t->wordPool = fit(m->head[CT_H_WORDPOOL], MENU_WORD_POOL, 1);
  t->prompts = fit(m->head[CT_H_PROMPTS], MENU_ARRAY_B, 2);
  t->promptPool = fit(m->head[CT_H_PROMPTPOOL], MENU_POOL_B, 1);
  t->nodes = fit(m->head[CT_H_NODES], MENU_ITEMS, CT_NODE);
  t->indexCount = fit(m->head[CT_H_INDEX], MENU_WORD_INDEX, 2);
  t->roots = m->head[CT_H_ROOTS] < t->nodes ? m->head[CT_H_ROOTS] : t->nodes;
  t->wordOffs = m->array[MENU_WORD_OFFSETS];
  t->wordText = m->array[MENU_WORD_POOL];
  t->promptOffs = m->array[MENU_ARRAY_B];
  t->promptText = m->array[MENU_POOL_B];
  t->node = m->array[MENU_ITEMS];
  t->index = m->array[MENU_WORD_INDEX];
  return t->nodes > 0;
}

// The word of a word item: its own, or for a module word the current
// module's word of its number; null when the module offers none.
const char* kwItemWord(const CmdTree* t, unsigned n) {
  const char* w = cmdTreeWord(t, cmdNodeWordField(t, n) & 0x1FF);
  if (!(cmdNodeFlags(t, n) & CN_ADDED)) return w;
  unsigned slot = static_cast<uint8_t>(w[0]);
  if (slot < 1 || slot > 16 || !(cmdHooks.addedMask() & (1u << (16 - slot)))) return nullptr;
  return cmdHooks.addedWord(static_cast<int>(slot));
}

bool kwItemMatches(const CmdTree* t, unsigned n, const char* word) {
  if (!(cmdNodeFlags(t, n) & CN_KEYWORD) || !word[0]) return false;
  const char* w = kwItemWord(t, n);
  if (!w) return false;
  for (; *w && *word; ++w, ++word)
    if (langLower(static_cast<unsigned char>(*w)) != langLower(static_cast<unsigned char>(*word))) return false;
  return *w == 0 && *word == 0;
}

// Item of the level at `level` that the word chooses: a word item equal to
// it, else the level's last item that takes no word; -1 when neither.
int kwLevelChoice(const CmdTree* t, unsigned level, const char* word, bool* isWord) {
  unsigned size = cmdLevelSize(t, level);
  int other = -1;
  for (unsigned i = level; i < level + size; ++i) {
    if (!(cmdNodeFlags(t, i) & CN_KEYWORD)) {
      other = static_cast<int>(i);
    } else if (kwItemMatches(t, i, word)) {
      *isWord = true;
      return static_cast<int>(i);
    }
  }
  *isWord = false;
  return other;
}

uint8_t kwScratch[CALC_CODE_BUF + 64];

// Skips one parameter of item n at cmdCursor; false (cursor unmoved) when the
// parameter parser refuses the text.
bool kwSkipParam(const CmdTree* t, unsigned n) {
  const uint8_t* from = cmdCursor;
  size_t pos = 0;
  cmdOverflow = 0;
  if (cmdCompileParam(kwScratch, sizeof kwScratch, &pos, t, n) && cmdCursor > from) return true;
  cmdCursor = from;
  return false;
}

void kwMark(std::vector<signed char>& col, const char* buf, const char* from, const char* to, int colour) {
  for (const char* p = from; p < to; ++p) col[static_cast<size_t>(p - buf)] = static_cast<signed char>(colour);
}

// Walks the command words at the start of buf; marks them and answers where
// the command ends (buf itself when the first word is no command word).
const char* kwCommandWords(const char* buf, std::vector<signed char>& col, int* last) {
  cmdCursor = reinterpret_cast<const uint8_t*>(buf);
  cmdNextWord();
  if (!prmParamBuf[0]) return buf;
  CmdTree tree;
  int found = -1;
  unsigned hops = 0;
  for (const MenuTable* m = &ovCommandTable; m && found < 0 && hops < 32; m = m->link, ++hops) {
    if (!kwTreeView(m, &tree)) continue;
    for (unsigned i = 0; i < tree.nodes && found < 0; ++i)
      if (kwItemMatches(&tree, i, prmParamBuf)) found = static_cast<int>(i);
  }
  if (found < 0) return buf;
  const CmdTree* t = &tree;
  kwMark(col, buf, cmdFailPos, reinterpret_cast<const char*>(cmdCursor), KW_KEYWORD);
  *last = KW_KEYWORD;
  unsigned node = static_cast<unsigned>(found);
  // Every pass takes a word or a parameter, or steps to an item that takes
  // none; the bound only stops a damaged table whose links loop.
  for (unsigned guard = 0; guard <= 2 * t->nodes + 8; ++guard) {
    if (cmdNodeFlags(t, node) & CN_TERMINAL) break;
    unsigned level = cmdNodeLink(t, node) & 0x0FFF;
    if (!cmdLevelSize(t, level)) break;
    const uint8_t* mark = cmdCursor;
    cmdNextWord();
    bool isWord = false;
    int next = kwLevelChoice(t, level, prmParamBuf, &isWord);
    if (isWord) {
      kwMark(col, buf, cmdFailPos, reinterpret_cast<const char*>(cmdCursor), KW_KEYWORD);
      *last = KW_KEYWORD;
      node = static_cast<unsigned>(next);
      continue;
    }
    cmdCursor = mark;
    if (next < 0) break;
    node = static_cast<unsigned>(next);
    uint8_t flags = cmdNodeFlags(t, node);
    if ((flags & CN_EMIT) || (cmdNodeLink(t, node) >> 12) == PKD_NONE) continue;
    if (!kwSkipParam(t, node)) break;
    *last = KW_GIVEN;
    if (!(flags & CN_OPTIONAL)) continue;
    // A repeated parameter: more of them until the text ends, the next word
    // is a word of the following level, or the parser refuses.
    unsigned after = cmdNodeLink(t, node) & 0x0FFF;
    bool more = !(flags & CN_TERMINAL) && cmdLevelSize(t, after) > 0;
    for (unsigned k = 0; k < CMD_OUT_MAX; ++k) {
      const uint8_t* at = cmdCursor;
      cmdNextWord();
      bool stop = !prmParamBuf[0] && !*cmdCursor;
      if (!stop && more) kwLevelChoice(t, after, prmParamBuf, &stop);
      cmdCursor = at;
      if (stop || !kwSkipParam(t, node)) break;
    }
  }
  return reinterpret_cast<const char*>(cmdCursor);
}

const StrTable* const kwWordTables[] = {&strTabStatements, &strTabFunctions, &strTabFontWords, &strTabKeyNames,
                                        &strTabProcCommands};

// Colour of one expression token by the name tables. Only names are looked
// up: the function table also holds the operators under their signs.
int kwTokenColour(const char* at, const char* end) {
  if (*at == '{' || *at == '@') ++at;
  if (at >= end || !langIsNameStart(static_cast<unsigned char>(*at))) return KW_GIVEN;
  if (end > at && end[-1] == '}') --end;
  char name[64];
  size_t n = static_cast<size_t>(end - at);
  if (end <= at || n >= sizeof name) return KW_GIVEN;
  std::memcpy(name, at, n);
  name[n] = 0;
  for (const StrTable* t : kwWordTables)
    if (strTabFind(t, name)) return KW_KEYWORD;
  return strTabFind(&strTabConstants, name) ? KW_CONSTANT : KW_GIVEN;
}

// Marks the expression tokens from `from`, a comment from an apostrophe.
void kwTokens(const char* buf, const char* from, const char* end, std::vector<signed char>& col, int* last) {
  tokPos = from;
  for (size_t guard = 0; guard <= static_cast<size_t>(end - buf); ++guard) {
    const char* before = tokPos;
    if (!tokNext()) {
      kwMark(col, buf, before, end, *last);
      return;
    }
    const char* at = tokAt;
    if (at >= end) return;
    if (*at == '\'') {
      kwMark(col, buf, at, end, KW_COMMENT);
      *last = KW_COMMENT;
      return;
    }
    if (tokPos <= at) {
      kwMark(col, buf, at, end, *last);
      return;
    }
    *last = kwTokenColour(at, tokPos);
    kwMark(col, buf, at, tokPos, *last);
  }
}

void kwDraw(HostDc* dc, int x, int y, const char* text, int n, uint32_t colour) {
  std::vector<KwPiece> pieces(static_cast<size_t>(n > 0 ? n : 1));
  int count = kwSplitLine(text, n, pieces.data(), n);
  for (int i = 0; i < count; ++i) {
    const KwPiece& p = pieces[static_cast<size_t>(i)];
    int ext = 0;
    if (p.start > 0) hostTextExtent(dc, text, p.start, &ext, nullptr);
    hostSetTextColour(dc, gioColourRef(p.colour == KW_GIVEN ? colour : static_cast<uint32_t>(p.colour)));
    gioTextCells(dc, x + ext, y, text + p.start, p.count);
  }
  hostSetTextColour(dc, gioColourRef(colour));
}

}  // namespace

int kwSplitLine(const char* text, int n, KwPiece* out, int cap) {
  if (!text || n <= 0 || !out || cap <= 0) return 0;
  std::vector<signed char> col(static_cast<size_t>(n), static_cast<signed char>(KW_GIVEN));
  if (!kwBusy) {
    kwBusy = 1;
    kwSave(kwSaved);
    std::string line(text, static_cast<size_t>(n));
    const char* buf = line.c_str();
    const char* end = buf + std::strlen(buf);   // a zero byte ends the program text
    int last = KW_GIVEN;
    const char* rest = kwCommandWords(buf, col, &last);
    if (rest < buf || rest > end) rest = end;
    kwTokens(buf, rest, end, col, &last);
    kwRestore(kwSaved);
    kwBusy = 0;
  }
  int count = 0;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && col[static_cast<size_t>(j)] == col[static_cast<size_t>(i)]) ++j;
    if (count == cap) {
      out[count - 1].count = n - out[count - 1].start;
      break;
    }
    out[count++] = KwPiece{i, j - i, col[static_cast<size_t>(i)]};
    i = j;
  }
  return count;
}

void kwPaintInstall() { gioKeywordPainter = kwDraw; }
