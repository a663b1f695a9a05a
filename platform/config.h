// The platform layer's configuration: the 35 keys of the section
// "Configuration" of "korve.ini" in one table read at start, the font
// descriptions among them, and the configuration and font dialogs. A save
// writes all 35 keys or reports that it could not; the live table changes only
// in "SaveOnExit" until the next start.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "host/host.h"

struct HostRes;

enum { CFG_KEYS = 35, CFG_FONT_BYTES = 92, CFG_TEXT_MAX = 256, CFG_STYLE_FONTS = 11 };
enum CfgKind { CFG_INT = 0, CFG_TEXT = 1, CFG_FONT = 2 };
enum CfgCtlKind { CFG_CTL_TEXT = 0, CFG_CTL_NUMBER = 1, CFG_CTL_CHECK = 2 };

// The logical-font record (92 bytes in the system's layout): five 32-bit
// numbers, eight bytes, and the face as 32 wide characters.
struct CfgFontDesc {
  int32_t height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeout, charset, outPrecision, clipPrecision, quality, pitchFamily;
  uint16_t face[32];
};

struct IniKey {
  const char* name;
  int32_t kind;      // CfgKind
  int32_t control;   // dialog control number, -1 none
  int32_t ctlKind;   // CfgCtlKind
  int32_t ival;      // kind integer: the value, -1 when absent
  char* text;        // kind text: own copy, none when empty
  CfgFontDesc* font; // kind font: own copy, none when empty
};

extern IniKey IniKeyTable[CFG_KEYS];
// The profile file in use (found at load; "korve.ini" when none was found).
extern char cfgProfileName[FILE_PATH_MAX];

// Finds the profile file, loads the live table and puts the configuration into
// the window layer's hooks. Answers the argument count, unchanged.
int iniConfigLoad(int argc, char** argv);
// Loads a table from the file's section "Configuration". keep 1: absent
// values leave the old ones. 1, 0 when memory ran out.
int cfgLoad(IniKey* table, const char* file, int keep);
// A new table with the live table's names, kinds and controls and no values
// (none without memory); freed with cfgTableFree. cfgTableClear drops values.
IniKey* cfgTableNew();
void cfgTableFree(IniKey* table);
void cfgTableClear(IniKey* table);
// Writes all 35 keys of the table; 1 when every one was written.
int cfgSave(const IniKey* table, const char* file);

// The entry's integer, or the default when it holds -1 or no entry has the key
// (table none: the live table).
int cfgInt(const char* key, int dflt, const IniKey* table);
// The entry's text, or the default when it is empty or no entry has the key.
const char* cfgString(const char* key, const char* dflt, const IniKey* table);
// Copies the description of entry slot + 10 (slots 0..10 the style fonts, 23
// "WindowsFont"); 1, or 0 with the destination zeroed when it has none.
int cfgFontDesc(int slot, CfgFontDesc* dst, const IniKey* table);
// Writes one integer key into the profile file's section "Configuration".
void cfgWriteInt(const char* key, int value);

// The one-line form of a font description: thirteen numbers and the quoted face.
int cfgFontParse(const char* text, CfgFontDesc* d);
int cfgFontFormat(const CfgFontDesc* d, char* out, int cap);
// The face as 8-bit text.
void cfgFontFace(const CfgFontDesc* d, char* out, int cap);

// The checks of a save: 1 when the values pass; otherwise 0 with the message
// (without "Invalid entry:") and the control to put the focus on.
int cfgCheck(const IniKey* table, char* msg, int cap, int* control);
// The screen-font choice value "file,width,height" split into the three keys.
int cfgApplyScreenFont(IniKey* table, const char* value);

// The language library while one is loaded (none otherwise).
HostRes* cfgLanguage();
// The configuration dialog (menu command "Configure...") and the font dialog
// for one description (1 when it was changed).
void cfgDialog(HostWnd owner);
int cfgFontDialog(HostWnd owner, CfgFontDesc* desc);
