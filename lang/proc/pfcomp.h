// The project-language compiler: one source file (".pf0" to ".pf4") to one
// compiled procedure file (".rf0" to ".rf4"). It writes a work file next to the
// target and renames it over the old compiled file only when everything was
// written, so a failed compile never changes the compiled file.
#pragma once
#include <cstdint>

// Compiles sourceName into the file named by outputRule ("=rf?", "?" standing
// for the active module's digit, or a fixed rule such as "=rf3"); sourceText
// allows source lines in the statement records. 1 when the compiled file was
// written, 0 after an error (its message already shown).
int pfCompile(const char* sourceName, const char* outputRule, int sourceText);
// The digit of the module whose command words a source is compiled with, and
// that its compiled file is tagged for (the loader compares the tag with the
// running module): 0 the main menu to 4 communications. Not the module of the
// formula functions, which communications shares with the main menu.
int pfCompileModule();

// Where the last compile failed: the source line (0xFFFF: no position) and the
// 1-based column.
extern uint16_t pfCompileLine;
extern uint16_t pfCompileCol;
// Set while a compile runs; the expression core's name questions come to the
// compiler's hooks then.
extern int16_t pfCompiling;
// The compiler's last error message (0 after success, or for an expression
// error: see pfCompileEvalError).
extern int pfCompileMsg;
extern int pfCompileEvalError;

// The block grammar: action (high four bits) and parameter by token class
// (rows 0 to 35) and block state (columns 0 to 11).
extern const uint8_t pfcStateTable[36][12];

// The compiler's answers to the expression core while it compiles: a name in
// calcRefSlot (locals, then module, global and external variables) and a
// procedure name with an argument count (0xFFFF: the question form).
int pfcVarNameHook();
int pfcProcNameHook(const char* name, int count);

// Calls out of the compiler. Each slot starts at a plain fallback; the program
// fills them at start-up, pfcUpcallsReset puts them back.
struct PfcUpcalls {
  // Puts the compiler's name hooks where the expression core asks (install 1)
  // and the defaults back (0). Fallback: the expression core's own slots.
  void (*nameHooks)(int install);
  // The key-list parser: the compact key text of a key list (with its closing
  // 0) into out, at most cap bytes; its length without the 0, or -1 when the
  // list does not parse or ends with a comma. Fallback -1.
  int (*keyList)(const char* text, uint8_t* out, int cap);
  // Shows message n as information (fallback nothing).
  void (*info)(int n);
  // Shows the offending line below an error message (fallback nothing).
  void (*errorLine)(const char* text);
  // Shows the expression compiler's last error (fallback: message 34768 + n
  // through the run time's message slot).
  void (*evalError)();
  // Sets the command compiler's added-word masks aside (1) or back (0)
  // (fallback nothing).
  void (*addedWords)(int hide);
};
extern PfcUpcalls pfcUp;
void pfcUpcallsReset();
