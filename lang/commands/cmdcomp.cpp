// The command compiler: walks a command line through the chain of command-word
// trees (system tree, module tree, dialog and companion trees) and writes the
// compiled command. Trees are stored bytes that come from the overlays: every
// node, word and prompt index is checked against the tree's own counts, and the
// output is bounded by the caller's buffer (an over-long command is refused).
#include <cstring>

#include "core/bytes.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"

// Turns a typed command into its compiled bytes and, through the same trees, hides or shows a
// command. cmdCompile tries the trees of a chain in turn: it matches the first word against a
// tree's roots, then cmdWalk goes down level by level, taking words, compiling parameters and
// writing the opcode once it reaches a terminal node. The steps share the global line cursor, word
// buffer and failure position, so cmdNextWord must run before a keyword is matched. A miss moves
// on to the next tree from the start of the line, while a full output buffer ends the whole
// compilation.
CmdTree* cmdSystemTree;
CmdTree* cmdCurrentTree;
int cmdSystemMode;
const char* cmdFailPos;
uint16_t cmdParamHint = 0xFFFF;
int (*cmdArgHook)();
int cmdOverflow;
int cmdSecretSeen;
CmdShortStep cmdShortSteps[CMD_SHORT_MAX];
int cmdShortCount;
int cmdShortQuiet;

// ---- Reading a stored tree -------------------------------------------------

int cmdTreeBind(CmdTree* t, uint8_t* data, size_t size) {
  // Clearing comes first, so a refused tree is left with zero counts and the bounded readers below
  // answer 0 or "" for it.
  std::memset(t, 0, sizeof *t);
  if (!data || size < CT_HEADER) return 0;
  uint32_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = memGetULong(data + 4 * i);
  // Sizes of the six arrays in their stored order.
  uint64_t sizes[6] = {uint64_t(h[CT_H_WORDS]) * 2, h[CT_H_WORDPOOL], uint64_t(h[CT_H_PROMPTS]) * 2,
                       h[CT_H_PROMPTPOOL], uint64_t(h[CT_H_NODES]) * CT_NODE, uint64_t(h[CT_H_INDEX]) * 2};
  // The offset never passes size, so size - at cannot wrap, and the 64-bit sizes keep a doubled
  // 32-bit count from overflowing. With 3 words and a 20-byte pool, the word offsets take bytes 40
  // to 45, the pool 46 to 65, and the prompt offsets start at 66.
  uint64_t at = CT_HEADER;
  uint8_t* arr[6];
  for (int i = 0; i < 6; ++i) {
    if (sizes[i] > size - at) return 0;
    arr[i] = data + at;
    at += sizes[i];
  }
  if (h[CT_H_ROOTS] > h[CT_H_NODES]) return 0;
  t->data = data;
  t->size = size;
  t->words = h[CT_H_WORDS];
  t->wordPool = h[CT_H_WORDPOOL];
  t->prompts = h[CT_H_PROMPTS];
  t->promptPool = h[CT_H_PROMPTPOOL];
  t->nodes = h[CT_H_NODES];
  t->indexCount = h[CT_H_INDEX];
  t->roots = h[CT_H_ROOTS];
  t->wordOffs = arr[0];
  t->wordText = arr[1];
  t->promptOffs = arr[2];
  t->promptText = arr[3];
  t->node = arr[4];
  t->index = arr[5];
  return 1;
}

uint8_t cmdNodeFlags(const CmdTree* t, unsigned n) { return n < t->nodes ? t->node[n * CT_NODE + 3] : 0; }
// The high 4 bits are the parameter kind and the low 12 the first node of the next level; a
// terminal node keeps its opcode in the low 8 bits instead. A non-terminal link of 0x2015 is kind
// 2 with its children from node 21.
uint16_t cmdNodeLink(const CmdTree* t, unsigned n) {
  return n < t->nodes ? memGetUShort(t->node + n * CT_NODE + 4) : 0;
}
uint16_t cmdNodeWordField(const CmdTree* t, unsigned n) {
  return n < t->nodes ? memGetUShort(t->node + n * CT_NODE + 6) : 0;
}

static unsigned cmdNodeKind(const CmdTree* t, unsigned n) { return cmdNodeLink(t, n) >> 12; }

// Keyword and PKD_NONE nodes carry the level size in the top 7 bits of the word field, above the
// 9-bit word index: 0x0605 means 3 nodes and word 5. Other parameter nodes use that field
// differently and count as a level of one. The result is cut to the nodes that remain, so callers
// can loop over it without a check of their own; 0 means the start itself is outside the tree.
unsigned cmdLevelSize(const CmdTree* t, unsigned n) {
  if (n >= t->nodes) return 0;
  unsigned size = 1;
  if ((cmdNodeFlags(t, n) & CN_KEYWORD) || cmdNodeKind(t, n) == PKD_NONE)
    size = (cmdNodeWordField(t, n) >> 9) & 0x7F;
  if (size == 0) size = 1;
  if (size > t->nodes - n) size = t->nodes - n;
  return size;
}

// A zero-ended text at offset entry i of a pool; "" when anything is out of range.
static const char* cmdPoolText(const uint8_t* offs, uint32_t count, const uint8_t* pool, uint32_t poolSize,
                               unsigned i) {
  if (i >= count) return "";
  uint16_t off = memGetUShort(offs + 2 * i);
  if (off >= poolSize) return "";
  // The closing zero must lie inside the pool, otherwise a caller reading the text would run on
  // past it.
  if (!std::memchr(pool + off, 0, poolSize - off)) return "";
  return reinterpret_cast<const char*>(pool + off);
}

const char* cmdTreeWord(const CmdTree* t, unsigned w) {
  return cmdPoolText(t->wordOffs, t->words, t->wordText, t->wordPool, w);
}
const char* cmdTreePrompt(const CmdTree* t, unsigned p) {
  return cmdPoolText(t->promptOffs, t->prompts, t->promptText, t->promptPool, p);
}

// The word a keyword node stands for: its own word, or for an added-word node
// the active module's word of its slot; null when the slot is not offered.
static const char* cmdKeywordOf(const CmdTree* t, unsigned n) {
  // For an added-word node the stored word is not a name: its first byte is the slot number. An
  // index out of range gives "", hence slot 0, which is refused below.
  const char* w = cmdTreeWord(t, cmdNodeWordField(t, n) & 0x1FF);
  if (!(cmdNodeFlags(t, n) & CN_ADDED)) return w;
  unsigned slot = static_cast<uint8_t>(w[0]);
  if (slot < 1 || slot > 16) return nullptr;
  // Slot 1 is the highest of the 16 mask bits: slot 1 tests 0x8000, slot 3 tests 0x2000 and slot
  // 16 tests 0x0001.
  if (!(cmdHooks.addedMask() & (1u << (16 - slot)))) return nullptr;
  const char* added = cmdHooks.addedWord(static_cast<int>(slot));
  return added ? added : "?";
}

// Whole-word comparison ignoring case.
static bool cmdWordEquals(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (langLower(static_cast<unsigned char>(*a)) != langLower(static_cast<unsigned char>(*b))) return false;
  // Both texts must end together, so an abbreviation or a longer word does not match.
  return *a == 0 && *b == 0;
}

static bool cmdKeywordMatches(const CmdTree* t, unsigned n, const char* word) {
  // An empty word is refused here because cmdTreeWord gives "" for a bad index, and the end of the
  // line would otherwise match such a node.
  if (!(cmdNodeFlags(t, n) & CN_KEYWORD) || !word[0]) return false;
  const char* w = cmdKeywordOf(t, n);
  return w && cmdWordEquals(w, word);
}

// ---- Words -------------------------------------------------------------------

static bool cmdIsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

static bool cmdIsWordChar(uint8_t c) {
  // The end of the line is refused before its class is looked up, since the loop in cmdNextWord
  // depends on it to stop.
  if (c == 0) return false;
  if (langClass(c) & 0x8606) return true;
  return c == '&' || c == '\'' || c == '-' || c == '.' || c == '/' || c == 0xFF;
}

// Returns 0 at the end of the line and also when the next character cannot be part of a word, such
// as the start of a quoted text; the cursor then rests on that character with the blanks passed.
int cmdNextWord() {
  while (cmdIsBlank(*cmdCursor)) ++cmdCursor;
  cmdFailPos = reinterpret_cast<const char*>(cmdCursor);
  int n = 0;
  while (cmdIsWordChar(*cmdCursor)) {
    // A longer word is cut to 255 characters in the buffer, but the cursor still passes all of it,
    // so its tail is not read as another word.
    if (n < CMD_PARAM_BUF - 1) prmParamBuf[n++] = static_cast<char>(langLower(*cmdCursor));
    ++cmdCursor;
  }
  prmParamBuf[n] = 0;
  return n;
}

// ---- Parameters ----------------------------------------------------------------

static int cmdPut(uint8_t* out, size_t size, size_t* pos, const void* bytes, size_t n) {
  // Needs *pos <= size, or the subtraction would wrap. Nothing is written on overflow, and
  // cmdOverflow lets the walk tell a full buffer from a parameter that does not parse.
  if (n > size - *pos) {
    cmdOverflow = 1;
    return 0;
  }
  std::memcpy(out + *pos, bytes, n);
  *pos += n;
  return 1;
}

static int cmdPutByte(uint8_t* out, size_t size, size_t* pos, int b) {
  uint8_t c = static_cast<uint8_t>(b);
  return cmdPut(out, size, pos, &c, 1);
}

static int cmdPutText(uint8_t* out, size_t size, size_t* pos, const char* text, size_t n) {
  return cmdPutByte(out, size, pos, CP_TEXT) && cmdPut(out, size, pos, text, n) && cmdPutByte(out, size, pos, 0);
}

// Reference tokens of the modules that a reference parameter keeps as text.
static bool cmdIsModuleRef(int module, int token) {
  if (module == 3) return token == 38;
  if (module == 2) return token == 214;
  if (module == 1) return (token >= 25 && token <= 30) || token == 34 || token == 35;
  return false;
}

// Writes compiled code as a parameter, folding a lone constant into the short forms.
static int cmdPutCode(uint8_t* out, size_t size, size_t* pos, const uint8_t* code, size_t len) {
  static const int smallConsts[8] = {0, 1, 2, 5, 10, 12, 100, 1000};
  static const double realConsts[4] = {0.01, 0.1, 0.5, 1.01};
  long n = -1;
  double x = 0;
  bool real = false;
  if (len == 2 && code[0] >= OP_C0 && code[0] <= OP_C1000) {
    n = smallConsts[code[0] - OP_C0];
  } else if (len == 4 && code[0] == OP_SHORT) {
    n = memGetUShort(code + 1);
  } else if (len == 2 && code[0] >= OP_C001 && code[0] <= OP_C101) {
    real = true;
    x = realConsts[code[0] - OP_C001];
  } else if (len == 10 && code[0] == OP_NUM) {
    real = true;
    x = memGetDouble(code + 1);
  }
  if (n >= 0 && n <= 127) return cmdPutByte(out, size, pos, CP_SMALL + n);
  if (n >= 0 && n <= 32767) {
    uint8_t b[3] = {CP_INT, 0, 0};
    memPutShort(b + 1, static_cast<int>(n));
    return cmdPut(out, size, pos, b, 3);
  }
  if (n > 32767) {  // beyond the signed 16-bit tag: keep the value exact as a double
    real = true;
    x = static_cast<double>(n);
  }
  if (real) {
    uint8_t b[9] = {CP_DOUBLE};
    memPutDouble(b + 1, x);
    return cmdPut(out, size, pos, b, 9);
  }
  // The stored length counts its own two bytes, and the sum has to fit 16 bits: 10 bytes of code
  // store the length 12 and take 13 bytes with the tag.
  if (len + 2 > 0xFFFF) {
    cmdOverflow = 1;
    return 0;
  }
  uint8_t b[3] = {CP_EXPR, 0, 0};
  memPutShort(b + 1, static_cast<int>(len + 2));
  return cmdPut(out, size, pos, b, 3) && cmdPut(out, size, pos, code, len);
}

// On success the cursor stands after the parameter. On failure cmdFailPos is set for a parse error
// and cmdOverflow for a full buffer; bytes already written stay, so the caller must put its output
// position back.
int cmdCompileParam(uint8_t* out, size_t size, size_t* pos, const CmdTree* t, unsigned node) {
  unsigned kind = cmdNodeKind(t, node);
  // Set before any parsing, and cleared at the start of cmdCompile rather than for each tree, so a
  // secret met in one tree still counts when a later tree compiles the line.
  if (kind == PKD_SECRET) cmdSecretSeen = 1;
  const char* text = reinterpret_cast<const char*>(cmdCursor);
  if (kind == PKD_REST) {
    // Just the one separating space is dropped; further blanks belong to the text. An empty rest
    // is accepted and stored as an empty text.
    if (*text == ' ') ++text;
    size_t n = std::strlen(text);
    cmdCursor = reinterpret_cast<const uint8_t*>(text + n);
    return cmdPutText(out, size, pos, text, n);
  }
  while (cmdIsBlank(static_cast<uint8_t>(*text))) ++text;
  cmdCursor = reinterpret_cast<const uint8_t*>(text);
  if (kind == PKD_TARGET) {
    int len = parseTarget(text, calcCodeBuf, CALC_CODE_BUF);
    if (len <= 1) {
      cmdFailPos = parseErrorPos ? parseErrorPos : text;
      return 0;
    }
    cmdCursor = reinterpret_cast<const uint8_t*>(tokPos);
    uint8_t b[3] = {CP_EXPR, 0, 0};
    memPutShort(b + 1, len + 2);
    return cmdPut(out, size, pos, b, 3) && cmdPut(out, size, pos, calcCodeBuf, static_cast<size_t>(len));
  }
  int module = cmdHooks.activeModule();
  if (kind == PKD_REF && module >= 1 && module <= 3) {
    uint16_t word = cmdNodeWordField(t, node);
    // The hint has to be in place before the hook and the tokenizer run, as both scan under it. It
    // is taken back right after, so that it does not colour the scan of a later parameter.
    if (cmdNodeFlags(t, node) & CN_HINT) cmdParamHint = word >> 8;
    tokPos = text;
    tokAt = nullptr;
    int token = cmdArgHook && cmdParamHint != 0xFFFF && cmdArgHook() ? 1 : 0;
    if (!token) {
      // The hook may have moved tokPos before declining, so the tokenizer starts again from the
      // parameter's first character.
      tokPos = text;
      token = tokNext();
    }
    cmdParamHint = 0xFFFF;
    // A token of another type is not kept as text: the parameter falls through and is compiled
    // from its start as an ordinary expression.
    if (token && cmdIsModuleRef(module, tokType)) {
      const char* from = tokAt ? tokAt : text;
      cmdCursor = reinterpret_cast<const uint8_t*>(tokPos);
      return cmdPutText(out, size, pos, from, static_cast<size_t>(tokPos - from));
    }
  }
  // Cleared so that a position left by an earlier parse is not reported as the place of this
  // failure.
  parseErrorPos = nullptr;
  int len = parseExprCompile(text);
  // A result of one byte or less holds no expression, so an empty parameter fails here too.
  if (len <= 1) {
    cmdFailPos = parseErrorPos ? parseErrorPos : text;
    return 0;
  }
  cmdCursor = reinterpret_cast<const uint8_t*>(tokPos);
  return cmdPutCode(out, size, pos, calcCodeBuf, static_cast<size_t>(len));
}

// ---- The walk ------------------------------------------------------------------

namespace {

// WALK_NEXT_TREE means the line does not fit this tree and another may be tried; WALK_FAIL means
// the output is full, which ends the compilation.
enum WalkResult { WALK_DONE, WALK_NEXT_TREE, WALK_FAIL };

struct Walk {
  const CmdTree* tree;
  uint8_t* out;
  size_t size;
  size_t pos;      // output cursor
  size_t opAt;     // where the opcode goes
  size_t length;   // result length when done
  // What the words chose, for a line that stops short (recorded only when
  // 'text' is set: the first tree outside system mode).
  const char* text;
  CmdShortStep steps[CMD_SHORT_MAX];
  int count;
  bool spoiled;    // an optional list or too many steps: not a plain prefix
  bool stopped;    // the text ended where a word or parameter was wanted
};

// Offsets are kept relative to the line. Past CMD_SHORT_MAX steps the record is marked spoiled
// instead of being cut, because a partial list would be a wrong prefix.
void cmdStep(Walk& w, unsigned node, const void* from, const void* to) {
  if (!w.text) return;
  if (w.count >= CMD_SHORT_MAX) {
    w.spoiled = true;
    return;
  }
  const char* a = static_cast<const char*>(from);
  const char* b = static_cast<const char*>(to);
  w.steps[w.count++] = {static_cast<uint16_t>(node), static_cast<uint16_t>(a - w.text),
                        static_cast<uint16_t>(b - w.text)};
}

// Nothing but blanks from p on.
bool cmdRestBlank(const uint8_t* p) {
  while (cmdIsBlank(*p)) ++p;
  return *p == 0;
}

// Follows first-child links from node n down to a terminal; its opcode, or -1.
int cmdFirstTerminal(const CmdTree* t, unsigned n) {
  // The step count stops links that form a loop, and a link outside the tree ends the search; both
  // give -1.
  for (unsigned steps = 0; n < t->nodes && steps <= t->nodes; ++steps) {
    if (cmdNodeFlags(t, n) & CN_TERMINAL) return cmdNodeLink(t, n) & 0xFF;
    n = cmdNodeLink(t, n) & 0x0FFF;
  }
  return -1;
}

// Each pass picks one node from the level below the current one. An optional parameter is held in
// pending and not compiled at once, because a keyword below it may show that it was left out. Each
// value given for it is written behind a 1, and a 0 closes the list: two values give 1, value, 1,
// value, 0.
WalkResult cmdWalk(Walk& w, unsigned node) {
  const CmdTree* t = w.tree;
  const unsigned none = 0xFFFFFFFFu;
  unsigned pending = none;
  bool retry = false;
  unsigned levelStart = 0, levelSize = 0;
  const uint8_t* mark = cmdCursor;
  // Each pass either consumes text, writes output or ends; the bound only
  // guards against a damaged tree whose links loop without doing either.
  for (size_t guard = 0; guard < 4 * CMD_OUT_MAX + 4 * size_t(t->nodes) + 64; ++guard) {
    if (retry) {
      retry = false;
      levelStart = pending;
      levelSize = 1;
    } else {
      uint8_t flags = cmdNodeFlags(t, node);
      if (flags & CN_TERMINAL) {
        // A terminal reached with an optional list open takes values until the text ends or one
        // does not parse. The presence byte of that last attempt is turned into the closing 0 and
        // whatever followed it is dropped.
        while (pending != none) {
          size_t presence = w.pos;
          if (!cmdPutByte(w.out, w.size, &w.pos, 1)) return WALK_FAIL;
          while (cmdIsBlank(*cmdCursor)) ++cmdCursor;
          if (!*cmdCursor || !cmdCompileParam(w.out, w.size, &w.pos, t, node)) {
            if (cmdOverflow) return WALK_FAIL;
            w.out[presence] = 0;
            w.pos = presence + 1;
            break;
          }
        }
        // The opcode is known only here, so its place was kept free while the parameters were
        // written after it.
        w.out[w.opAt] = static_cast<uint8_t>(cmdNodeLink(t, node) & 0xFF);
        w.length = w.pos;
        return WALK_DONE;
      }
      levelStart = cmdNodeLink(t, node) & 0x0FFF;
      levelSize = cmdLevelSize(t, levelStart);
      if (levelSize == 0) return WALK_NEXT_TREE;  // a link outside the tree
      // Remembers the place before the word, because a parameter or an emit node gives the word
      // back and reads from here.
      mark = cmdCursor;
      cmdNextWord();
    }
    unsigned param = none, chosen = none;
    // A matching keyword wins over a parameter wherever it stands in the level; without one, the
    // last parameter node of the level is taken.
    for (unsigned i = levelStart; i < levelStart + levelSize; ++i) {
      if (!(cmdNodeFlags(t, i) & CN_KEYWORD)) {
        param = i;
        continue;
      }
      if (cmdKeywordMatches(t, i, prmParamBuf)) {
        chosen = i;
        break;
      }
    }
    if (chosen == none) {
      if (param != none) {
        chosen = param;
      } else if (pending == none || (!prmParamBuf[0] && !*cmdCursor)) {
        // The line counts as stopped short when no text is left at all; an unknown word here is a
        // plain miss.
        w.stopped = pending == none && !prmParamBuf[0] && !*cmdCursor;
        return WALK_NEXT_TREE;
      } else {
        // No keyword ends the open list, so the next pass offers the pending node alone. The word
        // buffer and mark stay as they are, and the text is read as one more value of the list.
        retry = true;
        continue;
      }
    } else if (pending != none) {
      if (!cmdPutByte(w.out, w.size, &w.pos, 0)) return WALK_FAIL;
      pending = none;
    }
    uint8_t flags = cmdNodeFlags(t, chosen);
    node = chosen;
    if (flags & CN_EMIT) {
      // An emit node uses up no text: the word is given back, the node's own byte is written, and
      // the walk goes on from the node.
      cmdCursor = mark;
      if (!cmdPutByte(w.out, w.size, &w.pos, cmdNodeWordField(t, chosen) & 0xFF)) return WALK_FAIL;
      continue;
    }
    if (flags & CN_KEYWORD) {
      cmdStep(w, chosen, cmdFailPos, cmdCursor);
      continue;
    }
    cmdCursor = mark;
    if (cmdNodeKind(t, chosen) == PKD_NONE) continue;
    if (pending == none && (flags & CN_OPTIONAL)) {
      pending = chosen;
      w.spoiled = true;
      continue;
    }
    // Saved before the presence byte, so that a failed parameter takes back that byte as well as
    // its partial output.
    size_t before = w.pos;
    bool ok = true;
    if (pending != none) ok = cmdPutByte(w.out, w.size, &w.pos, 1);
    const uint8_t* from = cmdCursor;
    while (cmdIsBlank(*from)) ++from;
    ok = ok && cmdCompileParam(w.out, w.size, &w.pos, t, chosen);
    if (ok) {
      cmdStep(w, chosen, from, cmdCursor);
      continue;
    }
    if (cmdOverflow) return WALK_FAIL;
    w.pos = before;
    // Only a parameter with no text at all is a line stopped short; one that is there but does not
    // parse is an error.
    w.stopped = pending == none && !*from;
    const char* prompt = cmdTreePrompt(t, cmdNodeWordField(t, chosen) & 0xFF);
    // While a procedure waits for the user, a missing or unreadable parameter whose prompt starts
    // with '|' still gives a command: the opcode alone, in one byte, with the output so far given
    // up.
    if (prompt[0] == '|' && cmdHooks.pausedForUser()) {
      int op = cmdFirstTerminal(t, chosen);
      if (op >= 0) {
        w.out[0] = static_cast<uint8_t>(op);
        w.length = 1;
        return WALK_DONE;
      }
    }
    return WALK_NEXT_TREE;
  }
  return WALK_NEXT_TREE;
}

}  // namespace

int cmdCompile(const char* text, uint8_t* out, size_t size) {
  cmdOverflow = 0;
  cmdSecretSeen = 0;
  cmdShortCount = 0;
  cmdFailPos = text;
  // Room for three bytes means the prefix and opcode fit, and that the starting output position of
  // 1 or 2 lies inside the buffer, as cmdPut needs.
  if (!text || !out || size < 3) return 0;
  CmdTree* tree = cmdSystemMode ? cmdSystemTree : cmdCurrentTree;
  bool first = true;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* farthest = start;
  const char* failAt = text;
  unsigned hops = 0;
  // The hop limit ends the search if the chain of trees runs in a circle.
  for (; tree && hops < 64; tree = tree->next, ++hops) {
    Walk w{tree, out, size, 1, 0, 0, nullptr, {}, 0, false, false};
    if (hops == 0 && !cmdSystemMode) w.text = text;
    out[0] = 0;
    cmdCursor = start;
    cmdNextWord();
    unsigned root = 0xFFFFFFFFu;
    for (unsigned i = 0; i < tree->roots; ++i)
      if (cmdKeywordMatches(tree, i, prmParamBuf)) {
        root = i;
        break;
      }
    if (root == 0xFFFFFFFFu) {
      if (cmdCursor > farthest) farthest = cmdCursor;
      failAt = cmdFailPos;
      // A miss in the spreadsheet's base tree does not use up the first place while that module is
      // active, so a command of the next tree still gets the layout without the extra byte.
      if (!(tree->keepFirst && cmdHooks.activeModule() == 1)) first = false;
      continue;
    }
    // Four layouts come out of this. The first tree gives opcode, parameters, or in system mode 1,
    // opcode, parameters. A later tree gives opcode, 0, parameters, or in system mode 0, opcode,
    // parameters, where the leading 0 is the one stored at the top of the loop.
    if (first && cmdSystemMode) {
      out[0] = 1;
      w.opAt = 1;
      w.pos = 2;
    } else if (!first) {
      // Outside system mode the byte after the opcode is left empty (zero).
      out[1] = 0;
      w.opAt = cmdSystemMode ? 1 : 0;
      w.pos = 2;
    }
    cmdStep(w, root, cmdFailPos, cmdCursor);
    WalkResult r = cmdWalk(w, root);
    if (r == WALK_DONE) {
      // An earlier tree may have recorded the line as stopped short; now that it has compiled,
      // that record no longer holds.
      cmdShortCount = 0;
      return static_cast<int>(w.length);
    }
    if (r == WALK_NEXT_TREE && w.text && w.stopped && !w.spoiled && cmdRestBlank(cmdCursor)) {
      std::memcpy(cmdShortSteps, w.steps, sizeof(CmdShortStep) * static_cast<size_t>(w.count));
      cmdShortCount = w.count;
    }
    if (cmdCursor > farthest) farthest = cmdCursor;
    failAt = cmdFailPos;
    if (r == WALK_FAIL) {
      // The command does not fit the caller's buffer: refused whatever mode.
      cmdCursor = farthest;
      cmdFailPos = failAt;
      cmdHooks.message(MSG_CMD_TOOLONG);
      return 0;
    }
    // Unlike a missing root, a walk that breaks off always uses up the first place, whatever
    // keepFirst says.
    first = false;
  }
  cmdCursor = farthest;
  cmdFailPos = failAt;
  // In system mode an unknown command is left to the caller without a message, unlike one that is
  // too long.
  if (!cmdSystemMode && !(cmdShortQuiet && cmdShortCount)) cmdHooks.message(MSG_CMD_NOCMD);
  return 0;
}

// ---- Hiding commands from the menu ---------------------------------------------

int cmdWordEnable(const char* text, int hide) {
  if (!text) return 0;
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text);
  unsigned hops = 0;
  for (CmdTree* t = cmdCurrentTree; t && hops < 64; t = t->next, ++hops) {
    cmdCursor = start;
    if (!cmdNextWord()) return 0;
    unsigned node = 0xFFFFFFFFu;
    for (unsigned i = 0; i < t->roots; ++i)
      if (cmdKeywordMatches(t, i, prmParamBuf)) {
        node = i;
        break;
      }
    if (node == 0xFFFFFFFFu) {
      // The first word must be a root of the current tree; the later trees are searched only when
      // it is, and the rest of the path was not found there.
      if (t == cmdCurrentTree) return 0;
      continue;
    }
    bool found = false;
    // A parameter node is passed without using text, so looping links could go on for ever; the
    // node count bounds the descent.
    for (unsigned steps = 0; steps <= t->nodes; ++steps) {
      const uint8_t* mark = cmdCursor;
      bool more = cmdNextWord() != 0;
      cmdCursor = mark;
      // The node reached when the words run out is the one changed, so a shorter text hides a
      // whole branch's entry. A terminal ends the path even if words remain.
      if (!more || (cmdNodeFlags(t, node) & CN_TERMINAL)) {
        found = true;
        break;
      }
      unsigned level = cmdNodeLink(t, node) & 0x0FFF;
      unsigned count = cmdLevelSize(t, level);
      cmdNextWord();
      unsigned next = 0xFFFFFFFFu, param = 0xFFFFFFFFu;
      for (unsigned i = level; i < level + count; ++i) {
        if (!(cmdNodeFlags(t, i) & CN_KEYWORD)) {
          param = i;
        } else if (cmdKeywordMatches(t, i, prmParamBuf)) {
          next = i;
          break;
        }
      }
      if (next == 0xFFFFFFFFu) {
        next = param;      // a parameter node is passed without taking a word
        cmdCursor = mark;
      }
      if (next == 0xFFFFFFFFu) break;
      node = next;
    }
    if (found) {
      uint8_t* f = t->node + node * CT_NODE + 3;
      *f = static_cast<uint8_t>(hide ? (*f | CN_HIDDEN) : (*f & ~CN_HIDDEN));
      return 1;
    }
  }
  return 0;
}
