// Hand-over between modules: what one module leaves for the module that starts
// next (a file to load, a text, a procedure to run, command lines, the send
// mode), in the supervisor's globals of state.h. Start-up fills the same set
// from the command line for the first module. Every slot is an owned copy of
// any length; a module takes each one once, and the take leaves it empty.
#pragma once

enum SuperHandSlot : int {
  HAND_FILE,   // sysInitialFile: the file to load
  HAND_TEXT,   // sysHandText: a text
  HAND_PROC,   // sysStartProcFile: the procedure to run
  HAND_LINES,  // sysStartCommand: command lines, joined by ":"
  HAND_SLOTS,
};

// Puts a copy of text into the slot (null empties it): 1, or 0 when memory ran
// out, the slot then as it was.
int superHandSet(int slot, const char* text);
// Appends a command line to HAND_LINES, after a ":" when lines are there: the
// receiver runs them one after the other. 1, or 0 as superHandSet.
int superHandAddLine(const char* line);
// Hands the slot's text over to the caller, who frees it (memFree); the slot is
// empty afterwards. Null when it was empty.
char* superHandTake(int slot);
// The send mode, which is 0 afterwards.
int superHandTakeSendMode();
// Empties every slot and the send mode.
void superHandClearAll();

// The sender's helper: makes a new empty file in the temporary folder (named
// after "hand" and ext, e.g. ".ws") and hands it over as the file to load; its
// path goes to path (size bytes) for the sender to write. 1; 0 with message
// 35045 shown (or out of memory) and nothing handed over.
int superHandFileNew(const char* ext, char* path, int size);
// The receiver's helper, once it has tried to load a handed-over file: the
// file is deleted only when the load succeeded and it lies in the temporary
// folder; a file the user named (elsewhere), or one that could not be loaded,
// stays. 1 when it was deleted.
int superHandFileDone(const char* path, int loaded);

// A send request that a module leaves for the communications module, which
// takes the texts when it starts (and frees them). Every text is an owned
// copy or null.
struct SuperSendRequest {
  char* attachment;  // full path of the file to send (a new temporary file)
  char* picture;     // full path of a picture to go with it
  char* subject;     // the subject text
  int kind;          // the high four bits of the sender's send mode
  int form;          // how the attachment was written: 0 text, 1 data, 2 document
  int pending;       // raised by one for each request prepared
};
extern SuperSendRequest superSendRequest;
// Frees the texts of the request and sets it to nothing pending.
void superSendRequestClear();
