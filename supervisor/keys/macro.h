// Keyboard macros: the compact keystroke text, the macro store of keys below
// 1024, recording typed keys into a macro, key list text and macro files.
// A MacroNode doubles as a playback entry of the key reader; its text pointer
// points into the same block, right after the record.
#pragma once
#include <cstddef>
#include <cstdint>

struct MacroNode {
  MacroNode* bucket;  // next macro in the same bucket
  MacroNode* play;    // next entry of the playback list
  uint16_t pos;       // byte offset of the next key in text
  uint16_t repeat;    // repeat count of playback
  uint16_t key;       // key code, below 1024 for a defined macro
  uint8_t flags;      // low 4 bits page; MAC_SCREEN_OFF, MAC_LITERAL, MAC_PLAYING
  uint16_t prevPos;   // read position and page before the last key read
  uint8_t prevPage;
  uint8_t* text;      // compact keystroke text with its zero
};

enum : uint8_t {
  MAC_PAGE = 0x0F,
  MAC_SCREEN_OFF = 0x10,
  MAC_LITERAL = 0x20,
  MAC_PLAYING = 0x80,
};

enum : int {
  MAC_KEYS = 1024,          // macro keys are 0..1023
  MAC_WORK_TEXT = 6128,     // room for macro text in the shared work buffer
  MAC_WORK_CAP = 6144,      // capacity of the work buffer with its 16-byte head
  MAC_EDIT_CAP = 6144,
  MAC_LINE = 76,            // longest line of a macro file
};

// An append target for compact text: text room is capacity - 16 bytes; the
// zero after the last key always fits.
struct MacBuf {
  uint16_t used;
  uint16_t key;
  uint8_t page;
  uint8_t* text;
};

// ---- compact text
int macKeyAppend(MacBuf* buf, int key, int capacity);
int macKeyNext(MacroNode* node);
// A node allocated zero-filled with a copy of a compact text; null when memory runs out.
MacroNode* macNodeNew(int key, const uint8_t* text, size_t len);
size_t macTextLen(const uint8_t* text);

// ---- store
MacroNode* macFind(int key);
MacroNode* macDefine(int key, const uint8_t* text);
void macUndefine(int key);
void macUndefineAll();
extern uint16_t macChanged;
extern uint16_t macDefinedBits[64];
extern MacroNode* macBuckets[16];

// ---- recording (capture state shared with the procedure recorder)
extern int macCaptureState;  // 0 none, 1 macro definition, 2 recorder capture
extern int macPaused;
// The supervisor's mode (superMenuMode) when the capture took its first key.
extern int macCaptureMenuMode;
void macRecordKey(int key);
// Starts capturing keys into a fresh recording buffer for key (state 1 or 2).
void macCaptureStart(int state, int key);
// Joins the captured chunks and the block being filled into buf (at most MAC_WORK_TEXT bytes of
// text; message 34864 and the rest dropped beyond), frees the chunks, capture
// state 0. Returns the text length.
int macCaptureJoin(uint8_t* out, int cap);
void macRecordEnd();

// ---- key list text
int macKeysToText(MacroNode* node, char* out, int room);
int macTextToKeys(MacBuf* buf, const char* text, int capacity, int* status);

// ---- files and commands
int macLoadFile(const char* name);
int macSaveFile(const char* path);
int macAskKey(int msg);
int macCommand(int op, const char* text);
void macOfferSave();
// Parses edited macro text ("~" or newline between lines) into compact text
// for key; 0 with the error shown (line and column in *line, *col), 1 on
// success with the macro defined.
int macEditParse(int key, const char* text, int* line, int* col);
