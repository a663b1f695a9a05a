// Key definitions of the terminal: the texts that keys send instead of their
// own byte, the command, menu and break keys, the key files that hold them and
// the key sheet's texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm/module.h"

struct FileRec;
struct OptRec;

enum : int {
  CM_KEY_TEXT_MAX = 50,   // bytes a key can send
  CM_KEY_FILE_MAX = 16 + CM_KEYS * (1 + CM_KEY_TEXT_MAX),
  CM_MSG_MENU_MARK = 99,
  CM_MSG_COMMAND_MARK = 100,
  CM_MSG_BREAK_MARK = 135,
  CM_MSG_KEY_RULE = 281,
  CM_MSG_KEY_SHEET_AT = 1012,
  CM_MSG_KEY_SHEET_DEF = 1023,
  CM_MSG_KEY_NOT_LOADED = 2074,
};

struct CmKeyEntry {
  uint8_t len;      // 0 to 50
  uint8_t* text;    // allocated, len bytes, not terminated
};

struct CmKeyDefs {
  CmKeyEntry kd_entries[CM_KEYS + 1];  // entry 0 holds nothing
  int16_t kd_cmdkey, kd_menukey, kd_breakkey;
  int16_t kd_cmdidx, kd_menuidx, kd_breakidx;
  char kd_file[524];
};

// The definitions the terminal runs with and the copy that loading and the
// key sheet work on; allocated with the module.
extern CmKeyDefs* cmKeysActive;
extern CmKeyDefs* cmKeysWork;

// Key code of key number i (1 to 121), 0 otherwise.
int cmKeyCode(int i);
void cmKeysFree(CmKeyDefs* kd);
// The default special keys into kd.
void cmKeysDefaults(CmKeyDefs* kd);
// A key file's bytes into kd (its texts freed first); 1 when accepted. A
// rejected file leaves kd without texts.
int cmKeysDecode(const uint8_t* data, size_t size, CmKeyDefs* kd);
// kd as a key file into out (CM_KEY_FILE_MAX bytes); the length written.
size_t cmKeysEncode(const CmKeyDefs* kd, uint8_t* out);
int cmKeysRead(FileRec* file);
int cmKeysWrite(FileRec* file);
// The key file the key command edits or deletes: a file of the installation,
// or a name typed without a folder that only the installation has, becomes
// the user's own copy in the settings folder (file changed; from the
// installation's file its first edit starts from, or an empty path). 1 when
// file was changed, 0 when it stays, -1 when the installation's file was
// named and there is no settings folder.
int cmKeysUserFile(FileRec* file, FileRec* from);
// The key file name into the active copy (2074 when a named file does not
// load, and then the default special keys); 1 when it loaded.
int cmKeysLoad(const char* name);
// The same into another copy, without a message.
int cmKeysLoadInto(const char* name, CmKeyDefs* to);
// One key sheet text into bytes (*len of them): 1, or 5 invalid, 6 the menu
// key's mark, 9 the command key's, 12 the break key's.
int cmKeyTextParse(const char* text, uint8_t* bytes, int* len);
// A definition as the key sheet shows it into out (size bytes).
void cmKeyTextShow(const uint8_t* bytes, int len, char* out, size_t size);
int cmKeysFromSheet(OptRec* list, int* errorKey);
int cmKeysToSheet(OptRec* list);
int cmKeysEdit();
int cmFindFile(const char* name, const char* rule, FileRec* file);
// The key definitions command on a built file name: a non-zero sub-command
// deletes the file, zero edits it in the key sheet.
int cmKeysEditFile(int sub, FileRec* file);
// Allocates the two copies (1) or frees them with their texts.
int cmKeysAlloc();
void cmKeysRelease();
// The active special keys into the module's globals.
void cmKeysTakeSpecial();
