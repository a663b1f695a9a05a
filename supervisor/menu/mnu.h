// Menu trees in memory: a root menu with its items, submenus hanging from
// items, texts per language and passwords per user mode, all reached through 66
// numbered attributes read and written by mnuAttrGet and mnuAttrSet. Procedures
// name menus by registry handle (entry + 1). The library never shows a message:
// every operation answers 0, 3 (bad argument) or 4 (out of memory).
// Invariant: every item of every menu of a tree, attached or not, carries one
// text record per language and one password per user mode of its tree.
#pragma once
#include <cstdint>

enum : int {
  MNU_OK = 0,
  MNU_BAD = 3,    // index out of range, unknown attribute, wrong kind, not allowed here
  MNU_NOMEM = 4,  // out of memory
};

enum : int {
  MNU_REGISTRY = 200,   // menus that may exist at once
  MNU_NAME_LEN = 8,     // characters of a name field
  MNU_TITLE_LEN = 40,   // of a title field
  MNU_PASSWORD_LEN = 20,
  MNU_ATTRS = 66,       // attribute ordinals 0..65
};

// Bits of an attribute id: 0-7 make it unique, 8-11 the value kind.
enum : uint16_t {
  MNU_A_ITEM = 0x1000,    // belongs to an item
  MNU_A_USER = 0x2000,    // one value per user mode
  MNU_A_LANG = 0x4000,    // one value per language
  MNU_A_NOFILE = 0x8000,  // never written to menu files
};
// Value kinds (bits 8-11 of an id).
enum : int { MNU_K_OWNED = 1, MNU_K_NAME = 2, MNU_K_TITLE = 3, MNU_K_INT = 4, MNU_K_MENU = 5, MNU_K_PASSWORD = 6 };

// The attribute ids, in the order of their ordinals 0..65.
enum : uint16_t {
  MNU_LTITLE = 0x4380,        MNU_STITLE = 0x4381,       MNU_MNU_TYPE = 0x0482,     MNU_HELP = 0x0283,
  MNU_CLASS = 0x8484,         MNU_MODULE = 0x0485,       MNU_AUDIT = 0x0486,        MNU_TXT_BG = 0x0487,
  MNU_TXT_FG = 0x0488,        MNU_HL_FG = 0x0489,        MNU_HL_BG = 0x048A,        MNU_BORDER_FG = 0x048B,
  MNU_NUM_ITEMS = 0x840C,     MNU_NUM_USERMODES = 0x848D, MNU_UM_ID = 0x228E,       MNU_LANG_ID = 0x428F,
  MNU_NUM_LANGS = 0x8490,     MNU_MNU_X1 = 0x8411,       MNU_MNU_Y1 = 0x8412,       MNU_MNU_X2 = 0x8413,
  MNU_MNU_Y2 = 0x8414,        MNU_AUTODIE = 0x8415,      MNU_ISROOT = 0x8416,       MNU_TOT_NUM_ITEMS = 0x8497,
  MNU_ORDINAL_REF = 0x8498,   MNU_USER_SELECT = 0x8419,  MNU_ROOT_MNU = 0x859A,     MNU_DESC = 0x5300,
  MNU_CH_TYPE = 0x9401,       MNU_CH_MENU = 0x9502,      MNU_ACT = 0x1203,          MNU_OBJ = 0x1104,
  MNU_PARAM = 0x1105,         MNU_LINEHELP = 0x5106,     MNU_CH_HELP = 0x1207,      MNU_ICON = 0x1208,
  MNU_PASSWORD = 0x3609,      MNU_CH_X1 = 0x940A,        MNU_CH_Y1 = 0x940B,        MNU_CH_X2 = 0x940C,
  MNU_CH_Y2 = 0x940D,         MNU_CH_GREYED = 0x940E,    MNU_CH_CHECKED = 0x940F,   MNU_CH_BITS = 0x1410,
  MNU_CH_KEY = 0x1411,        MNU_GET_ORDREF = 0x9412,   MNU_CH_MISCSTR = 0x9113,   MNU_PARENT = 0x851B,
  MNU_EXTRAS = 0x019C,        MNU_UM_INFO = 0x219D,      MNU_MNU_MISCSTR = 0x811E,  MNU_EVENT_FCT = 0x019F,
  MNU_HIER_MNU = 0x8520,      MNU_HIER_CH = 0x9414,      MNU_MNU_MISCVAL = 0x8421,  MNU_TOOLBAR_POS = 0x04A2,
  MNU_LIBRARY = 0x01A3,       MNU_BMPLIB = 0x84A4,       MNU_CH_JUSTIFY = 0x9415,   MNU_CH_INVIS = 0x9416,
  MNU_CH_SEPARATE = 0x9417,   MNU_TB_BORDER_FG = 0x04A5, MNU_TB_BG = 0x04A6,        MNU_BTN_BR_SHA_FG = 0x04A7,
  MNU_BTN_DIM_SHA_FG = 0x04A8, MNU_MNU_PASSWORD = 0x06A9,
};

// Flag bits of an item (MNU_CH_BITS).
enum : uint16_t {
  MNU_BIT_GREYED = 0x01, MNU_BIT_CHECKED = 0x02, MNU_BIT_RIGHT = 0x04, MNU_BIT_INVIS = 0x08, MNU_BIT_SEPARATOR = 0x10,
};

inline int mnuAttrKind(int id) { return (id >> 8) & 15; }
// Texts of every kind (owned, name, title, password).
inline bool mnuAttrIsText(int id) {
  int k = mnuAttrKind(id);
  return k == MNU_K_OWNED || k == MNU_K_NAME || k == MNU_K_TITLE || k == MNU_K_PASSWORD;
}

struct MnuMenu;
struct MnuTree;

struct MnuItemLang {
  char desc[MNU_TITLE_LEN + 1];  // the label; "&" marks the access letter
  char* lineHelp;                // owned, null when unset
};

struct MnuPassword {
  char text[MNU_PASSWORD_LEN + 1];
};

struct MnuItem {
  int16_t kind;      // 0 command, 1 submenu
  uint16_t key;      // the key code the item produces
  char act[MNU_NAME_LEN + 1];
  char* obj;
  char* param;
  char help[MNU_NAME_LEN + 1];
  char icon[MNU_NAME_LEN + 1];
  MnuMenu* submenu;  // kind 1
  int16_t x1, y1, x2, y2;
  uint16_t bits;
  char* misc;
  MnuItemLang* texts;       // one per language of the tree
  MnuPassword* passwords;   // one per user mode of the tree
  int textCap, passwordCap;
  uint32_t serial;          // never reused: tells a deleted item from its successor
};

struct MnuLang {
  char ltitle[MNU_TITLE_LEN + 1];
  char stitle[MNU_TITLE_LEN + 1];
  char id[MNU_NAME_LEN + 1];
};

struct MnuUserMode {
  char id[MNU_NAME_LEN + 1];
  char* info;
};

struct MnuTree {
  int16_t menuType;
  char help[MNU_NAME_LEN + 1];
  int16_t module, audit;
  int16_t txtBg, txtFg, hlFg, hlBg, borderFg;
  int16_t umCount, langCount;
  int16_t totalItems;    // command items of every menu of the tree
  int16_t ordinalRef;
  char* extras;
  char* eventFct;
  MnuLang* langs;
  MnuUserMode* modes;
  int langCap, modeCap;
  MnuMenu* root;
  int16_t bmpLib;
  int16_t toolbarPos;
  char* library;
  int16_t tbBorderFg, tbBg, btnBrShaFg, btnDimShaFg;
  char password[MNU_PASSWORD_LEN + 1];
};

struct MnuMenu {
  int16_t count;
  int16_t isRoot;
  MnuItem* items;
  int itemCap;
  MnuTree* tree;
  int16_t x1, y1, x2, y2;
  int16_t autoDie;
  int16_t cls;
  int16_t userSelect;
  MnuMenu* parent;   // the menu whose item holds this one; null for a root or a detached submenu
  char* misc;
  int32_t miscVal;
  uint32_t serial;
};

// A value read or written: integers in num, texts in text, menus in menu.
struct MnuValue {
  int32_t num = 0;
  const char* text = nullptr;
  MnuMenu* menu = nullptr;
};

// isRoot 1: a root with a new tree holding user mode "DEV" and language
// "DEFAULT". isRoot 0: an empty submenu of share's tree, not yet attached.
// Null when memory is short or the registry is full.
MnuMenu* mnuCreate(int isRoot, MnuMenu* share);
// Frees the menu with the submenus its items hold; a root also frees the
// detached submenus of its tree and the tree. A submenu that hangs from an
// item is freed with its item (mnuItemDelete): freeing it alone gives 3.
int mnuFree(MnuMenu* menu);
// kind 0: key is the item's key code; kind 1: submenu is a detached submenu of
// the same tree (not the menu itself nor one it hangs from).
int mnuItemInsert(MnuMenu* menu, int index, const char* label, int kind, int key, MnuMenu* submenu);
int mnuItemDelete(MnuMenu* menu, int index);
int mnuLangAdd(MnuMenu* menu, int index, const char* name);
int mnuUserModeAdd(MnuMenu* menu, int index, const char* name);
int mnuLangDelete(MnuMenu* menu, int index);
int mnuUserModeDelete(MnuMenu* menu, int index);
int mnuLangFind(const MnuMenu* menu, const char* name);
int mnuUserModeFind(const MnuMenu* menu, const char* name);
int mnuAttrGet(MnuMenu* menu, int item, int userMode, int lang, int id, MnuValue* out);
int mnuAttrSet(MnuMenu* menu, int item, int userMode, int lang, int id, const MnuValue* in);

MnuMenu* mnuFromHandle(int index);  // registry entry 0..199, or null
int mnuHandleOf(const void* menu);  // entry index, or -1 (any pointer may be asked)
// With the tree's ordinal flag set (and id not MNU_GET_ORDREF), *item is
// taken as an ordinal over the tree's command items and becomes the menu and
// index that hold that command item; unchanged when there is none.
void mnuOrdinalResolve(MnuMenu** menu, int* item, int id);

const char* mnuAttrName(int ordinal);  // null outside 0..65
int mnuAttrIdOf(int ordinal);          // -1 outside 0..65
int mnuAttrByName(const char* name);   // the id, or -1
int mnuAttrOrdinal(int id);            // -1 for an unknown id

// A reference to a menu or one of its items that survives their freeing: it
// resolves to nothing once either is gone, and never to a successor.
struct MnuRef {
  int handle = -1;
  uint32_t menuSerial = 0;
  uint32_t itemSerial = 0;  // 0 for the menu itself
};
MnuRef mnuRefOf(const MnuMenu* menu, int item);
// The live menu; *item (when asked) the item's current index. Null when the
// menu or the item no longer exists.
MnuMenu* mnuRefResolve(const MnuRef& ref, int* item);

// Frees every menu (tests and a clean end).
void mnuFreeAll();
int mnuCount();  // menus that exist
