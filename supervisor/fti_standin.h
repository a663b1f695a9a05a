// Stand-in for first-time initialisation: only what the supervisor loop needs
// to run (the shared overlay "korve.qif" with its texts, name tables and
// command words, the evaluator's stacks and function map, file services in
// shared mode). The full first-time initialisation replaces it.
#pragma once

struct MenuTable;

enum : int {
  FTI_MSG_MEMORY = 35768,   // work areas cannot be allocated
  FTI_MSG_SHARED = 35770,   // the shared overlay or its tables are unusable
};

// Calls into the expression language, which sits above the supervisor; each
// starts at a plain fallback and the executable's entry fills them.
struct FtiUpcalls {
  int (*stacksInit)(int cells, int strBytes);  // 1, 0 out of memory (fallback 1)
  void (*fnMapInit)();                         // fallback nothing
  // Binds the command words (menu table 0x8000, loaded into ovCommandTable)
  // as the system tree of the command compiler (fallback nothing).
  void (*bindSystemTree)(const MenuTable* table);
};
extern FtiUpcalls ftiUp;
void ftiUpcallsReset();

// Runs the stand-in; ends the program with exit code 1 on a failure.
void ftiStandIn(int argc, char** argv);
