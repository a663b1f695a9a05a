// Compiled commands: the parameter fetchers every command handler reads its
// parameters with, and the command compiler that turns a line of command words
// into that form by walking the command-word trees. Trees arrive as stored bytes
// and every read of one is bounded by its size; compiled output never passes
// the caller's buffer (an over-long command is refused, not cut).
#pragma once
#include <cstddef>
#include <cstdint>

struct VarRef;
struct VarCell;

// ---- Compiled parameters -------------------------------------------------
// Tags of a parameter; 0x80 + n holds the small integer n (0..127).
enum : uint8_t { CP_TEXT = 0, CP_EXPR = 1, CP_INT = 2, CP_DOUBLE = 3, CP_SMALL = 0x80 };
// Kinds prmNext reports.
enum { PK_NONE = 0, PK_NUMBER = 1, PK_TEXT = 2, PK_VARREF = 3 };
enum { CMD_OUT_MAX = 256, CMD_PARAM_BUF = 256, CMD_TEXT_BUF = 1024 };

// Read cursor of the command being executed (and of the line being compiled).
extern const uint8_t* cmdCursor;
// Result globals of the last fetch.
extern int16_t prmInteger;
extern double prmNumberValue;
extern uint16_t prmTextLen;
// The parameter buffer (also the compiler's word buffer) and the text buffer.
extern char prmParamBuf[CMD_PARAM_BUF];
extern char prmTextBuf[CMD_TEXT_BUF];

int prmNext(char* buffer, size_t size, int wantInt);
char* prmString();
uint16_t prmInt();
double prmNumber();
char* prmText();
// 1 with the file record built from the next text parameter (through the
// file-name hook below), else 0.
int prmFileName(const char* extensionRule, void* fileRec);
int prmVarRef(VarRef* out);
VarCell* prmVarCell();
VarCell* prmVarCellNew();

// ---- Command-word trees ----------------------------------------------------
// Stored tree: a 40-byte header of ten 32-bit words, then word offsets (16-bit),
// word pool, prompt offsets (16-bit), prompt pool, 8-byte nodes and the word
// index (16-bit), one after the other.
enum {
  CT_HEADER = 40,
  CT_H_WORDS = 0, CT_H_WORDPOOL = 1, CT_H_PROMPTS = 2, CT_H_PROMPTPOOL = 3,
  CT_H_NODES = 5, CT_H_INDEX = 6, CT_H_ROOTS = 9,
  CT_NODE = 8,
};
// Node flags.
enum : uint8_t {
  CN_KEYWORD = 0x80, CN_HIDDEN = 0x40, CN_EMIT = 0x20, CN_TERMINAL = 0x10,
  CN_HINT = 0x08, CN_OPTIONAL = 0x04, CN_ADDED = 0x02, CN_CURRENT = 0x01,
};
// Parameter kinds (high 4 bits of a node's link word). PKD_SECRET is a quoted
// text that is a password: it compiles as any expression, and a line that
// reaches one is kept out of the history and the recorders (cmdSecretSeen).
enum { PKD_QUOTED = 2, PKD_REST = 3, PKD_REF = 4, PKD_TARGET = 5, PKD_FILE = 6, PKD_NONE = 7, PKD_SECRET = 8 };

struct CmdTree {
  uint8_t* data;    // the stored tree (node flags are changed in place)
  size_t size;
  uint32_t words, wordPool, prompts, promptPool, nodes, indexCount, roots;
  uint8_t* wordOffs;
  uint8_t* wordText;
  uint8_t* promptOffs;
  uint8_t* promptText;
  uint8_t* node;
  uint8_t* index;
  CmdTree* next;    // the chain: system tree, module tree, companion trees
  int keepFirst;    // the spreadsheet's base tree: a miss here keeps the next tree "first"
};

// Fills the record from stored bytes (header and arrays in one block, as the
// builder writes them); 0 when the header or an array does not fit the size,
// or the root count exceeds the nodes. Chain fields are cleared. A loader that
// keeps the six arrays in blocks of their own fills the counts and pointers
// itself: every read goes through the counts, never past them.
int cmdTreeBind(CmdTree* tree, uint8_t* data, size_t size);
// Node fields (index below tree->nodes).
uint8_t cmdNodeFlags(const CmdTree* tree, unsigned n);
uint16_t cmdNodeLink(const CmdTree* tree, unsigned n);
uint16_t cmdNodeWordField(const CmdTree* tree, unsigned n);
// Number of nodes of the level that starts at node n.
unsigned cmdLevelSize(const CmdTree* tree, unsigned n);
// Word w and prompt p as zero-ended texts; "" when out of range.
const char* cmdTreeWord(const CmdTree* tree, unsigned w);
const char* cmdTreePrompt(const CmdTree* tree, unsigned p);

// The system tree (shared overlay table 0x8000) and the current tree.
extern CmdTree* cmdSystemTree;
extern CmdTree* cmdCurrentTree;
// Raised by the procedure compiler and the command-line command: compile from
// the system tree and prefix the output with the system byte.
extern int cmdSystemMode;
// Where the last compilation failed: the last word taken or a parameter's error.
extern const char* cmdFailPos;
// Hint published for the module's name scanner while a reference parameter is
// scanned (0xFFFF none).
extern uint16_t cmdParamHint;
// The active module's argument scanner, asked first for a reference
// parameter while cmdParamHint holds the parameter's argument kind. It reads
// from tokPos; taking the argument, it sets tokAt and tokPos around it and
// tokType to one of the module's reference tokens and answers 1. Null (the
// start value, and whenever no module installed one), or an answer 0, leaves
// the parameter to the tokenizer.
extern int (*cmdArgHook)();

// Calls up into the supervisor and the modules; each starts at a plain fallback.
struct CmdHooks {
  int (*activeModule)();                 // 0 main menu, 1 spreadsheet, 2 word processor, 3 database
  uint16_t (*addedMask)();               // the active module's added-word mask (fallback 0)
  const char* (*addedWord)(int slot);    // the word of slot 1..16 (fallback "?")
  int (*pausedForUser)();                // a running procedure waits for the user (fallback 0)
  void (*message)(int number);           // shows a message (fallback: the language's message hook)
  int (*buildFileName)(const char* text, int folder, const char* rule, void* fileRec);  // fallback 0
  int (*assignTop)(VarRef* ref);         // assigns and pops the top cell (fallback varAssign + pop)
};
extern CmdHooks cmdHooks;
void cmdHooksReset();

// Next word of the line at cmdCursor into the word buffer (lower-cased); the
// failure position is set to its start. Returns its length.
int cmdNextWord();
// Compiles the line; the length written at out (at most size bytes), or 0.
int cmdCompile(const char* text, uint8_t* out, size_t size = CMD_OUT_MAX);
// Compiles one parameter of the node's kind at out[*pos]; 1 or 0. An output
// that would pass size sets cmdOverflow and fails.
int cmdCompileParam(uint8_t* out, size_t size, size_t* pos, const CmdTree* tree, unsigned node);
extern int cmdOverflow;
// 1 when the last cmdCompile reached a password parameter (PKD_SECRET),
// whether or not the line compiled.
extern int cmdSecretSeen;
// A line that stopped short: its words all lead along the current tree (the
// first of the chain outside system mode) but the text ends where a further
// word or parameter is wanted. The steps are the keyword and parameter nodes
// the words chose, in order, each with the text it took (offsets into the
// line). A line that reached an optional repeated parameter does not count.
struct CmdShortStep {
  uint16_t node;
  uint16_t from, to;
};
enum { CMD_SHORT_MAX = 32 };
extern CmdShortStep cmdShortSteps[CMD_SHORT_MAX];
extern int cmdShortCount;  // steps of the last cmdCompile; 0 when it did not stop short
// Raised by a caller that asks for the rest of a line that stopped short:
// cmdCompile then shows no message for such a line.
extern int cmdShortQuiet;
// Hides (1) or shows again (0) the command the words lead to; 1 when found.
int cmdWordEnable(const char* text, int hide);

// Messages.
enum { MSG_CMD_BADVAR = 34931, MSG_CMD_TOOLONG = 34976, MSG_CMD_NOCMD = 34851, MSG_EVAL_BASE = 34768 };
