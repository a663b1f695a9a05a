// The menu object model: menus, items, languages and user modes, the
// registry behind the procedures' handles, and the one table of the 66
// attributes. Adding a language or a user mode first makes room in every item
// of the tree and only then inserts, so running out of memory half way never
// leaves an item with fewer texts than its tree has languages.
#include "supervisor/menu/mnu.h"

#include <cstring>

#include "core/mem.h"

namespace {

// One row of the attribute table; the position is the ordinal.
enum Scope : uint8_t { S_TREE, S_MENU, S_ITEM };
struct AttrRow {
  const char* name;
  uint16_t id;
  uint8_t scope;
  uint8_t settable;
};

// ord name                   id                  scope   set
const AttrRow attrTable[MNU_ATTRS] = {
    {"MNU_LTITLE",         MNU_LTITLE,         S_TREE, 1},  //  0 long title
    {"MNU_STITLE",         MNU_STITLE,         S_TREE, 1},  //  1 short title
    {"MNU_MNU_TYPE",       MNU_MNU_TYPE,       S_TREE, 1},  //  2 menu type
    {"MNU_HELP",           MNU_HELP,           S_TREE, 1},  //  3 help name
    {"MNU_CLASS",          MNU_CLASS,          S_MENU, 1},  //  4 class
    {"MNU_MODULE",         MNU_MODULE,         S_TREE, 1},  //  5 module number
    {"MNU_AUDIT",          MNU_AUDIT,          S_TREE, 1},  //  6 audit value
    {"MNU_TXT_BG",         MNU_TXT_BG,         S_TREE, 1},  //  7 text background
    {"MNU_TXT_FG",         MNU_TXT_FG,         S_TREE, 1},  //  8 text foreground
    {"MNU_HL_FG",          MNU_HL_FG,          S_TREE, 1},  //  9 highlight foreground
    {"MNU_HL_BG",          MNU_HL_BG,          S_TREE, 1},  // 10 highlight background
    {"MNU_BORDER_FG",      MNU_BORDER_FG,      S_TREE, 1},  // 11 border colour
    {"MNU_NUM_ITEMS",      MNU_NUM_ITEMS,      S_MENU, 0},  // 12 items of this menu
    {"MNU_NUM_USERMODES",  MNU_NUM_USERMODES,  S_TREE, 0},  // 13 user modes
    {"MNU_UM_ID",          MNU_UM_ID,          S_TREE, 1},  // 14 user-mode name
    {"MNU_LANG_ID",        MNU_LANG_ID,        S_TREE, 1},  // 15 language name
    {"MNU_NUM_LANGS",      MNU_NUM_LANGS,      S_TREE, 0},  // 16 languages
    {"MNU_MNU_X1",         MNU_MNU_X1,         S_MENU, 1},  // 17 rectangle
    {"MNU_MNU_Y1",         MNU_MNU_Y1,         S_MENU, 1},  // 18
    {"MNU_MNU_X2",         MNU_MNU_X2,         S_MENU, 1},  // 19
    {"MNU_MNU_Y2",         MNU_MNU_Y2,         S_MENU, 1},  // 20
    {"MNU_AUTODIE",        MNU_AUTODIE,        S_MENU, 1},  // 21 auto-close flag
    {"MNU_ISROOT",         MNU_ISROOT,         S_MENU, 0},  // 22 1 for a root
    {"MNU_TOT_NUM_ITEMS",  MNU_TOT_NUM_ITEMS,  S_TREE, 0},  // 23 command items of the tree
    {"MNU_ORDINAL_REF",    MNU_ORDINAL_REF,    S_TREE, 1},  // 24 item numbers are tree ordinals
    {"MNU_USER_SELECT",    MNU_USER_SELECT,    S_MENU, 1},  // 25 last chosen item
    {"MNU_ROOT_MNU",       MNU_ROOT_MNU,       S_TREE, 0},  // 26 the root
    {"MNU_DESC",           MNU_DESC,           S_ITEM, 1},  // 27 label
    {"MNU_CH_TYPE",        MNU_CH_TYPE,        S_ITEM, 0},  // 28 0 command, 1 submenu
    {"MNU_CH_MENU",        MNU_CH_MENU,        S_ITEM, 0},  // 29 the submenu
    {"MNU_ACT",            MNU_ACT,            S_ITEM, 1},  // 30 action name
    {"MNU_OBJ",            MNU_OBJ,            S_ITEM, 1},  // 31 object text
    {"MNU_PARAM",          MNU_PARAM,          S_ITEM, 1},  // 32 parameter text
    {"MNU_LINEHELP",       MNU_LINEHELP,       S_ITEM, 1},  // 33 line help
    {"MNU_CH_HELP",        MNU_CH_HELP,        S_ITEM, 1},  // 34 help name
    {"MNU_ICON",           MNU_ICON,           S_ITEM, 1},  // 35 toolbar image name
    {"MNU_PASSWORD",       MNU_PASSWORD,       S_ITEM, 1},  // 36 item password
    {"MNU_CH_X1",          MNU_CH_X1,          S_ITEM, 1},  // 37 rectangle
    {"MNU_CH_Y1",          MNU_CH_Y1,          S_ITEM, 1},  // 38
    {"MNU_CH_X2",          MNU_CH_X2,          S_ITEM, 1},  // 39
    {"MNU_CH_Y2",          MNU_CH_Y2,          S_ITEM, 1},  // 40
    {"MNU_CH_GREYED",      MNU_CH_GREYED,      S_ITEM, 1},  // 41 flag bit 0
    {"MNU_CH_CHECKED",     MNU_CH_CHECKED,     S_ITEM, 1},  // 42 flag bit 1
    {"MNU_CH_BITS",        MNU_CH_BITS,        S_ITEM, 1},  // 43 all flag bits
    {"MNU_CH_KEY",         MNU_CH_KEY,         S_ITEM, 1},  // 44 key code
    {"MNU_GET_ORDREF",     MNU_GET_ORDREF,     S_ITEM, 0},  // 45 ordinal in the tree
    {"MNU_CH_MISCSTR",     MNU_CH_MISCSTR,     S_ITEM, 1},  // 46 item's own text
    {"MNU_PARENT",         MNU_PARENT,         S_MENU, 0},  // 47 parent menu
    {"MNU_EXTRAS",         MNU_EXTRAS,         S_TREE, 1},  // 48 extras text
    {"MNU_UM_INFO",        MNU_UM_INFO,        S_TREE, 1},  // 49 user-mode information
    {"MNU_MNU_MISCSTR",    MNU_MNU_MISCSTR,    S_MENU, 1},  // 50 menu's own text
    {"MNU_EVENT_FCT",      MNU_EVENT_FCT,      S_TREE, 1},  // 51 event function name
    {"MNU_HIER_MNU",       MNU_HIER_MNU,       S_MENU, 0},  // 52 the menu itself
    {"MNU_HIER_CH",        MNU_HIER_CH,        S_ITEM, 0},  // 53 the item index itself
    {"MNU_MNU_MISCVAL",    MNU_MNU_MISCVAL,    S_MENU, 1},  // 54 menu's own value (32 bits)
    {"MNU_TOOLBAR_POS",    MNU_TOOLBAR_POS,    S_TREE, 1},  // 55 toolbar side
    {"MNU_LIBRARY",        MNU_LIBRARY,        S_TREE, 1},  // 56 library name
    {"MNU_BMPLIB",         MNU_BMPLIB,         S_TREE, 1},  // 57 bitmap library number
    {"MNU_CH_JUSTIFY",     MNU_CH_JUSTIFY,     S_ITEM, 1},  // 58 flag bit 2
    {"MNU_CH_INVIS",       MNU_CH_INVIS,       S_ITEM, 1},  // 59 flag bit 3
    {"MNU_CH_SEPARATE",    MNU_CH_SEPARATE,    S_ITEM, 1},  // 60 flag bit 4
    {"MNU_TB_BORDER_FG",   MNU_TB_BORDER_FG,   S_TREE, 1},  // 61 toolbar colours
    {"MNU_TB_BG",          MNU_TB_BG,          S_TREE, 1},  // 62
    {"MNU_BTN_BR_SHA_FG",  MNU_BTN_BR_SHA_FG,  S_TREE, 1},  // 63
    {"MNU_BTN_DIM_SHA_FG", MNU_BTN_DIM_SHA_FG, S_TREE, 1},  // 64
    {"MNU_MNU_PASSWORD",   MNU_MNU_PASSWORD,   S_TREE, 1},  // 65 tree password
};

MnuMenu** registry;       // MNU_REGISTRY entries once the first menu exists
uint32_t serialCounter;   // last serial given to a menu or an item

uint32_t nextSerial() {
  if (++serialCounter == 0) ++serialCounter;  // 0 means "the menu itself" in a reference
  return serialCounter;
}

// Growth steps of the arrays.
enum { STEP_ITEMS = 5, STEP_LANGS = 1, STEP_MODES = 3, STEP_TEXTS = 1, STEP_PASSWORDS = 3 };

// Makes sure an array of count elements of size bytes has room for one more:
// when full it grows to (count / step + 1) * step, the contents copied. 1, or
// 0 when memory is short (the array unchanged).
int roomForOne(void** array, int* cap, int count, int step, size_t size) {
  if (count < *cap) return 1;
  int grown = (count / step + 1) * step;
  void* block = memAllocZero(static_cast<size_t>(grown) * size);
  if (!block) return 0;
  if (*array && count > 0) std::memcpy(block, *array, static_cast<size_t>(count) * size);
  memFreeRaw(array);
  *array = block;
  *cap = grown;
  return 1;
}

// Opens a zero-filled element at index at of an array that has room.
void openAt(void* array, int count, size_t size, int at) {
  char* a = static_cast<char*>(array);
  std::memmove(a + (at + 1) * size, a + at * size, static_cast<size_t>(count - at) * size);
  std::memset(a + at * size, 0, size);
}

void closeAt(void* array, int count, size_t size, int at) {
  char* a = static_cast<char*>(array);
  std::memmove(a + at * size, a + (at + 1) * size, static_cast<size_t>(count - at - 1) * size);
  std::memset(a + (count - 1) * size, 0, size);
}

// Copies at most n characters and a zero.
void putField(char* field, const char* text, int n) {
  if (!text) text = "";
  int k = 0;
  while (k < n && text[k]) {
    field[k] = text[k];
    ++k;
  }
  field[k] = 0;
}

// A language or user-mode name: a word of letters, digits and underscores,
// the form in which a text menu file carries it (as the qualifier of every
// value of that language or user mode). Only its first 8 characters are kept.
bool nameWord(const char* name) {
  if (!name || !*name) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')) return false;
  return true;
}

// The language (langs 1) or user mode (0) that holds name as it would be kept
// (its first 8 characters), or -1: two names alike in those would be written
// to a menu file as one.
int keptIndex(const MnuTree* t, int langs, const char* name) {
  char kept[MNU_NAME_LEN + 1];
  putField(kept, name, MNU_NAME_LEN);
  int n = langs ? t->langCount : t->umCount;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(langs ? t->langs[i].id : t->modes[i].id, kept) == 0) return i;
  return -1;
}

// Replaces an owned text by a copy of text (null or "" leaves a copy of "").
int putOwned(char** slot, const char* text) {
  char* copy = memStrDup(text ? text : "");
  if (!copy) return MNU_NOMEM;
  memFree(slot);
  *slot = copy;
  return MNU_OK;
}

int registryTake(MnuMenu* m) {
  if (!registry) {
    registry = static_cast<MnuMenu**>(memAllocZero(sizeof(MnuMenu*) * MNU_REGISTRY));
    if (!registry) return 0;
  }
  for (int i = 0; i < MNU_REGISTRY; ++i)
    if (!registry[i]) {
      registry[i] = m;
      return 1;
    }
  return 0;
}

void registryGive(MnuMenu* m) {
  int i = mnuHandleOf(m);
  if (i >= 0) registry[i] = nullptr;
}

void itemRelease(MnuTree* t, MnuItem* it);

// Frees a menu, the submenus its items hold and its registry entry; the tree
// record stays.
void menuRelease(MnuMenu* m) {
  for (int i = 0; i < m->count; ++i) itemRelease(m->tree, &m->items[i]);
  memFree(&m->items);
  memFree(&m->misc);
  registryGive(m);
  memFree(&m);
}

void itemRelease(MnuTree* t, MnuItem* it) {
  memFree(&it->obj);
  memFree(&it->param);
  memFree(&it->misc);
  memFree(&it->passwords);
  for (int k = 0; k < t->langCount && it->texts; ++k) memFree(&it->texts[k].lineHelp);
  memFree(&it->texts);
  if (it->kind == 1) {
    if (it->submenu) menuRelease(it->submenu);
  } else if (t->totalItems > 0) {
    --t->totalItems;
  }
}

void treeRelease(MnuTree* t) {
  for (int k = 0; k < t->umCount; ++k) memFree(&t->modes[k].info);
  memFree(&t->modes);
  memFree(&t->langs);
  memFree(&t->extras);
  memFree(&t->eventFct);
  memFree(&t->library);
  memFree(&t);
}

// Calls fn on every item of every menu of the tree (attached or not).
template <class Fn> int eachItemOfTree(const MnuTree* t, Fn fn) {
  for (int i = 0; i < MNU_REGISTRY && registry; ++i) {
    MnuMenu* m = registry[i];
    if (!m || m->tree != t) continue;
    for (int k = 0; k < m->count; ++k)
      if (!fn(&m->items[k])) return 0;
  }
  return 1;
}

// Depth-first walk over the command items reachable from the root, counting
// them from 0. Stops at the command item that fn accepts: 1 with its count.
template <class Fn> int walkCommands(MnuMenu* m, int* count, Fn fn) {
  for (int i = 0; i < m->count; ++i) {
    MnuItem& it = m->items[i];
    if (it.kind == 1) {
      if (it.submenu && walkCommands(it.submenu, count, fn)) return 1;
      continue;
    }
    if (fn(m, i, *count)) return 1;
    ++*count;
  }
  return 0;
}

// 1 when inner hangs (directly or further down) from outer.
bool hangsFrom(const MnuMenu* inner, const MnuMenu* outer) {
  for (int depth = 0; inner && depth <= MNU_REGISTRY; ++depth, inner = inner->parent)
    if (inner == outer) return true;
  return false;
}

// The per-kind storage of a text attribute, or null.
char* fixedField(MnuMenu* m, MnuItem* it, int um, int lang, int id, int* width) {
  MnuTree* t = m->tree;
  switch (id) {
    case MNU_LTITLE: *width = MNU_TITLE_LEN; return t->langs[lang].ltitle;
    case MNU_STITLE: *width = MNU_TITLE_LEN; return t->langs[lang].stitle;
    case MNU_LANG_ID: *width = MNU_NAME_LEN; return t->langs[lang].id;
    case MNU_UM_ID: *width = MNU_NAME_LEN; return t->modes[um].id;
    case MNU_HELP: *width = MNU_NAME_LEN; return t->help;
    case MNU_MNU_PASSWORD: *width = MNU_PASSWORD_LEN; return t->password;
    case MNU_DESC: *width = MNU_TITLE_LEN; return it->texts[lang].desc;
    case MNU_ACT: *width = MNU_NAME_LEN; return it->act;
    case MNU_CH_HELP: *width = MNU_NAME_LEN; return it->help;
    case MNU_ICON: *width = MNU_NAME_LEN; return it->icon;
    case MNU_PASSWORD: *width = MNU_PASSWORD_LEN; return it->passwords[um].text;
    default: return nullptr;
  }
}

char** ownedField(MnuMenu* m, MnuItem* it, int um, int lang, int id) {
  MnuTree* t = m->tree;
  switch (id) {
    case MNU_EXTRAS: return &t->extras;
    case MNU_EVENT_FCT: return &t->eventFct;
    case MNU_LIBRARY: return &t->library;
    case MNU_UM_INFO: return &t->modes[um].info;
    case MNU_MNU_MISCSTR: return &m->misc;
    case MNU_OBJ: return &it->obj;
    case MNU_PARAM: return &it->param;
    case MNU_LINEHELP: return &it->texts[lang].lineHelp;
    case MNU_CH_MISCSTR: return &it->misc;
    default: return nullptr;
  }
}

// The 16-bit integer fields.
int16_t* intField(MnuMenu* m, MnuItem* it, int id) {
  MnuTree* t = m->tree;
  switch (id) {
    case MNU_MNU_TYPE: return &t->menuType;
    case MNU_CLASS: return &m->cls;
    case MNU_MODULE: return &t->module;
    case MNU_AUDIT: return &t->audit;
    case MNU_TXT_BG: return &t->txtBg;
    case MNU_TXT_FG: return &t->txtFg;
    case MNU_HL_FG: return &t->hlFg;
    case MNU_HL_BG: return &t->hlBg;
    case MNU_BORDER_FG: return &t->borderFg;
    case MNU_NUM_ITEMS: return &m->count;
    case MNU_NUM_USERMODES: return &t->umCount;
    case MNU_NUM_LANGS: return &t->langCount;
    case MNU_MNU_X1: return &m->x1;
    case MNU_MNU_Y1: return &m->y1;
    case MNU_MNU_X2: return &m->x2;
    case MNU_MNU_Y2: return &m->y2;
    case MNU_AUTODIE: return &m->autoDie;
    case MNU_ISROOT: return &m->isRoot;
    case MNU_TOT_NUM_ITEMS: return &t->totalItems;
    case MNU_ORDINAL_REF: return &t->ordinalRef;
    case MNU_USER_SELECT: return &m->userSelect;
    case MNU_CH_TYPE: return &it->kind;
    case MNU_CH_X1: return &it->x1;
    case MNU_CH_Y1: return &it->y1;
    case MNU_CH_X2: return &it->x2;
    case MNU_CH_Y2: return &it->y2;
    case MNU_TOOLBAR_POS: return &t->toolbarPos;
    case MNU_BMPLIB: return &t->bmpLib;
    case MNU_TB_BORDER_FG: return &t->tbBorderFg;
    case MNU_TB_BG: return &t->tbBg;
    case MNU_BTN_BR_SHA_FG: return &t->btnBrShaFg;
    case MNU_BTN_DIM_SHA_FG: return &t->btnDimShaFg;
    default: return nullptr;
  }
}

// The flag bit a single-flag attribute stands for, 0 for others.
uint16_t flagBit(int id) {
  switch (id) {
    case MNU_CH_GREYED: return MNU_BIT_GREYED;
    case MNU_CH_CHECKED: return MNU_BIT_CHECKED;
    case MNU_CH_JUSTIFY: return MNU_BIT_RIGHT;
    case MNU_CH_INVIS: return MNU_BIT_INVIS;
    case MNU_CH_SEPARATE: return MNU_BIT_SEPARATOR;
    default: return 0;
  }
}

// The index checks every attribute read and write makes.
int attrCheck(const MnuMenu* m, int item, int um, int lang, int id) {
  if (!m) return MNU_BAD;
  if ((id & MNU_A_ITEM) && (item < 0 || item >= m->count)) return MNU_BAD;
  const MnuTree* t = m->tree;
  if (lang < 0 || lang >= t->langCount || um < 0 || um >= t->umCount) return MNU_BAD;
  return mnuAttrOrdinal(id) < 0 ? MNU_BAD : MNU_OK;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------

MnuMenu* mnuFromHandle(int index) {
  if (!registry || index < 0 || index >= MNU_REGISTRY) return nullptr;
  return registry[index];
}

int mnuHandleOf(const void* menu) {
  if (!registry || !menu) return -1;
  for (int i = 0; i < MNU_REGISTRY; ++i)
    if (registry[i] == menu) return i;
  return -1;
}

int mnuCount() {
  int n = 0;
  for (int i = 0; registry && i < MNU_REGISTRY; ++i)
    if (registry[i]) ++n;
  return n;
}

void mnuFreeAll() {
  for (int i = 0; registry && i < MNU_REGISTRY; ++i) {
    MnuMenu* m = registry[i];
    if (m && m->isRoot) mnuFree(m);
  }
  // What is left is detached submenus whose root is gone already: none, as
  // freeing a root takes its tree's detached menus along.
  memFree(&registry);
}

MnuRef mnuRefOf(const MnuMenu* menu, int item) {
  MnuRef r;
  r.handle = mnuHandleOf(menu);
  if (r.handle < 0) return r;
  r.menuSerial = menu->serial;
  if (item >= 0 && item < menu->count) r.itemSerial = menu->items[item].serial;
  return r;
}

MnuMenu* mnuRefResolve(const MnuRef& ref, int* item) {
  MnuMenu* m = mnuFromHandle(ref.handle);
  if (!m || m->serial != ref.menuSerial) return nullptr;
  if (ref.itemSerial == 0) {
    if (item) *item = -1;
    return m;
  }
  for (int i = 0; i < m->count; ++i)
    if (m->items[i].serial == ref.itemSerial) {
      if (item) *item = i;
      return m;
    }
  return nullptr;
}

// ---- Menus and items ----------------------------------------------------------

MnuMenu* mnuCreate(int isRoot, MnuMenu* share) {
  if (!isRoot && !share) return nullptr;
  MnuMenu* m = static_cast<MnuMenu*>(memAllocZero(sizeof(MnuMenu)));
  if (!m) return nullptr;
  if (!registryTake(m)) {
    memFree(&m);
    return nullptr;
  }
  m->serial = nextSerial();
  if (!isRoot) {
    m->tree = share->tree;
    return m;
  }
  m->tree = static_cast<MnuTree*>(memAllocZero(sizeof(MnuTree)));
  if (!m->tree) {
    registryGive(m);
    memFree(&m);
    return nullptr;
  }
  m->tree->root = m;
  m->isRoot = 1;
  if (mnuUserModeAdd(m, 0, "DEV") != MNU_OK || mnuLangAdd(m, 0, "DEFAULT") != MNU_OK) {
    mnuFree(m);
    return nullptr;
  }
  return m;
}

int mnuFree(MnuMenu* menu) {
  if (!menu) return MNU_BAD;
  if (menu->parent) return MNU_BAD;  // freed with the item it hangs from
  if (!menu->isRoot) {
    menuRelease(menu);
    return MNU_OK;
  }
  MnuTree* t = menu->tree;
  // Detached submenus of the tree go with it, so none keeps a freed tree.
  for (int i = 0; registry && i < MNU_REGISTRY; ++i) {
    MnuMenu* m = registry[i];
    if (m && m != menu && m->tree == t && !m->parent) menuRelease(m);
  }
  menuRelease(menu);
  treeRelease(t);
  return MNU_OK;
}

int mnuItemInsert(MnuMenu* menu, int index, const char* label, int kind, int key, MnuMenu* submenu) {
  if (!menu || index < 0 || index > menu->count) return MNU_BAD;
  if (kind != 0 && kind != 1) return MNU_BAD;
  if (kind == 1) {
    // A detached submenu of this tree that does not hold this menu already:
    // anything else would hang one menu from two items or make a loop.
    if (!submenu || submenu->isRoot || submenu->parent || submenu->tree != menu->tree ||
        hangsFrom(menu, submenu))
      return MNU_BAD;
  }
  MnuTree* t = menu->tree;
  if (menu->count >= 0x7FFF) return MNU_BAD;
  if (!roomForOne(reinterpret_cast<void**>(&menu->items), &menu->itemCap, menu->count, STEP_ITEMS, sizeof(MnuItem)))
    return MNU_NOMEM;
  MnuItem fresh{};
  // Room for the tree's languages and user modes, grown as the arrays grow.
  if (t->langCount > 0) {
    fresh.textCap = t->langCount;
    fresh.texts = static_cast<MnuItemLang*>(memAllocZero(sizeof(MnuItemLang) * fresh.textCap));
    if (!fresh.texts) return MNU_NOMEM;
  }
  if (t->umCount > 0) {
    fresh.passwordCap = (t->umCount + STEP_PASSWORDS - 1) / STEP_PASSWORDS * STEP_PASSWORDS;
    fresh.passwords = static_cast<MnuPassword*>(memAllocZero(sizeof(MnuPassword) * fresh.passwordCap));
    if (!fresh.passwords) {
      memFree(&fresh.texts);
      return MNU_NOMEM;
    }
  }
  if (t->langCount > 0) putField(fresh.texts[0].desc, label, MNU_TITLE_LEN);
  fresh.kind = static_cast<int16_t>(kind);
  fresh.serial = nextSerial();
  if (kind == 0) {
    fresh.key = static_cast<uint16_t>(key);
    ++t->totalItems;
  } else {
    fresh.submenu = submenu;
    submenu->parent = menu;
  }
  openAt(menu->items, menu->count, sizeof(MnuItem), index);
  menu->items[index] = fresh;
  ++menu->count;
  return MNU_OK;
}

int mnuItemDelete(MnuMenu* menu, int index) {
  if (!menu || index < 0 || index >= menu->count) return MNU_BAD;
  MnuItem* it = &menu->items[index];
  if (it->kind == 1 && it->submenu) it->submenu->parent = nullptr;  // released here, not refused
  itemRelease(menu->tree, it);
  closeAt(menu->items, menu->count, sizeof(MnuItem), index);
  --menu->count;
  return MNU_OK;
}

// ---- Languages and user modes ---------------------------------------------------

int mnuLangFind(const MnuMenu* menu, const char* name) {
  if (!menu || !name) return -1;
  const MnuTree* t = menu->tree;
  for (int i = 0; i < t->langCount; ++i)
    if (std::strcmp(t->langs[i].id, name) == 0) return i;
  return -1;
}

int mnuUserModeFind(const MnuMenu* menu, const char* name) {
  if (!menu || !name) return -1;
  const MnuTree* t = menu->tree;
  for (int i = 0; i < t->umCount; ++i)
    if (std::strcmp(t->modes[i].id, name) == 0) return i;
  return -1;
}

int mnuLangAdd(MnuMenu* menu, int index, const char* name) {
  if (!menu || !menu->isRoot || !nameWord(name)) return MNU_BAD;
  MnuTree* t = menu->tree;
  if (index < 0 || index > t->langCount || t->langCount >= 0x7FFF) return MNU_BAD;
  if (keptIndex(t, 1, name) >= 0) return MNU_OK;
  int n = t->langCount;
  // Room everywhere first: a failure leaves every record as it was.
  if (!roomForOne(reinterpret_cast<void**>(&t->langs), &t->langCap, n, STEP_LANGS, sizeof(MnuLang))) return MNU_NOMEM;
  int ok = eachItemOfTree(t, [n](MnuItem* it) {
    return roomForOne(reinterpret_cast<void**>(&it->texts), &it->textCap, n, STEP_TEXTS, sizeof(MnuItemLang));
  });
  if (!ok) return MNU_NOMEM;
  openAt(t->langs, n, sizeof(MnuLang), index);
  putField(t->langs[index].id, name, MNU_NAME_LEN);
  eachItemOfTree(t, [n, index](MnuItem* it) {
    openAt(it->texts, n, sizeof(MnuItemLang), index);
    return 1;
  });
  ++t->langCount;
  return MNU_OK;
}

int mnuUserModeAdd(MnuMenu* menu, int index, const char* name) {
  if (!menu || !menu->isRoot || !nameWord(name)) return MNU_BAD;
  MnuTree* t = menu->tree;
  if (index < 0 || index > t->umCount || t->umCount >= 0x7FFF) return MNU_BAD;
  if (keptIndex(t, 0, name) >= 0) return MNU_OK;
  int n = t->umCount;
  if (!roomForOne(reinterpret_cast<void**>(&t->modes), &t->modeCap, n, STEP_MODES, sizeof(MnuUserMode)))
    return MNU_NOMEM;
  int ok = eachItemOfTree(t, [n](MnuItem* it) {
    return roomForOne(reinterpret_cast<void**>(&it->passwords), &it->passwordCap, n, STEP_PASSWORDS,
                      sizeof(MnuPassword));
  });
  if (!ok) return MNU_NOMEM;
  openAt(t->modes, n, sizeof(MnuUserMode), index);
  putField(t->modes[index].id, name, MNU_NAME_LEN);
  eachItemOfTree(t, [n, index](MnuItem* it) {
    openAt(it->passwords, n, sizeof(MnuPassword), index);
    return 1;
  });
  ++t->umCount;
  return MNU_OK;
}

int mnuLangDelete(MnuMenu* menu, int index) {
  if (!menu || !menu->isRoot) return MNU_BAD;
  MnuTree* t = menu->tree;
  int n = t->langCount;
  if (index < 0 || index >= n) return MNU_BAD;
  closeAt(t->langs, n, sizeof(MnuLang), index);
  eachItemOfTree(t, [n, index](MnuItem* it) {
    memFree(&it->texts[index].lineHelp);
    closeAt(it->texts, n, sizeof(MnuItemLang), index);
    return 1;
  });
  --t->langCount;
  return MNU_OK;
}

int mnuUserModeDelete(MnuMenu* menu, int index) {
  if (!menu || !menu->isRoot) return MNU_BAD;
  MnuTree* t = menu->tree;
  int n = t->umCount;
  if (index < 0 || index >= n) return MNU_BAD;
  memFree(&t->modes[index].info);
  closeAt(t->modes, n, sizeof(MnuUserMode), index);
  eachItemOfTree(t, [n, index](MnuItem* it) {
    closeAt(it->passwords, n, sizeof(MnuPassword), index);
    return 1;
  });
  --t->umCount;
  return MNU_OK;
}

// ---- Attributes ------------------------------------------------------------------

const char* mnuAttrName(int ordinal) {
  return ordinal >= 0 && ordinal < MNU_ATTRS ? attrTable[ordinal].name : nullptr;
}

int mnuAttrIdOf(int ordinal) { return ordinal >= 0 && ordinal < MNU_ATTRS ? attrTable[ordinal].id : -1; }

int mnuAttrByName(const char* name) {
  if (!name) return -1;
  for (const AttrRow& r : attrTable)
    if (std::strcmp(r.name, name) == 0) return r.id;
  return -1;
}

int mnuAttrOrdinal(int id) {
  for (int i = 0; i < MNU_ATTRS; ++i)
    if (attrTable[i].id == id) return i;
  return -1;
}

int mnuAttrGet(MnuMenu* menu, int item, int userMode, int lang, int id, MnuValue* out) {
  if (!out) return MNU_BAD;
  *out = MnuValue{};
  int r = attrCheck(menu, item, userMode, lang, id);
  if (r != MNU_OK) return r;
  MnuTree* t = menu->tree;
  MnuItem* it = (id & MNU_A_ITEM) ? &menu->items[item] : nullptr;
  int width = 0;
  if (char* f = fixedField(menu, it, userMode, lang, id, &width)) {
    out->text = f;
    return MNU_OK;
  }
  if (char** o = ownedField(menu, it, userMode, lang, id)) {
    out->text = *o;
    return MNU_OK;
  }
  if (int16_t* n = intField(menu, it, id)) {
    out->num = *n;
    return MNU_OK;
  }
  if (uint16_t bit = flagBit(id)) {
    out->num = it->bits & bit;
    return MNU_OK;
  }
  switch (id) {
    case MNU_CH_BITS: out->num = it->bits; return MNU_OK;
    case MNU_CH_KEY: out->num = it->key; return MNU_OK;  // zero-extended
    case MNU_MNU_MISCVAL: out->num = menu->miscVal; return MNU_OK;
    case MNU_ROOT_MNU: out->menu = t->root; return MNU_OK;
    case MNU_CH_MENU: out->menu = it->kind == 1 ? it->submenu : nullptr; return MNU_OK;
    case MNU_PARENT: out->menu = menu->parent; return MNU_OK;
    case MNU_HIER_MNU: out->menu = menu; return MNU_OK;
    case MNU_HIER_CH: out->num = item; return MNU_OK;
    case MNU_GET_ORDREF: {
      if (!t->root || it->kind != 0) return MNU_BAD;
      int count = 0, found = -1;
      walkCommands(t->root, &count, [&](MnuMenu* m, int i, int n) {
        if (m != menu || i != item) return false;
        found = n;
        return true;
      });
      if (found < 0) return MNU_BAD;  // not reachable from the root
      out->num = found;
      return MNU_OK;
    }
    default: return MNU_BAD;
  }
}

int mnuAttrSet(MnuMenu* menu, int item, int userMode, int lang, int id, const MnuValue* in) {
  if (!in) return MNU_BAD;
  int r = attrCheck(menu, item, userMode, lang, id);
  if (r != MNU_OK) return r;
  if (!attrTable[mnuAttrOrdinal(id)].settable) return MNU_BAD;
  MnuItem* it = (id & MNU_A_ITEM) ? &menu->items[item] : nullptr;
  if (id == MNU_LANG_ID || id == MNU_UM_ID) {
    // A new name must be one a menu file can carry, and no other language
    // (user mode) of the tree may have it already.
    int other = nameWord(in->text) ? keptIndex(menu->tree, id == MNU_LANG_ID, in->text) : -2;
    if (other == -2 || (other >= 0 && other != (id == MNU_LANG_ID ? lang : userMode))) return MNU_BAD;
  }
  int width = 0;
  if (char* f = fixedField(menu, it, userMode, lang, id, &width)) {
    putField(f, in->text, width);
    return MNU_OK;
  }
  if (char** o = ownedField(menu, it, userMode, lang, id)) return putOwned(o, in->text);
  if (int16_t* n = intField(menu, it, id)) {
    *n = static_cast<int16_t>(static_cast<uint16_t>(in->num & 0xFFFF));
    return MNU_OK;
  }
  if (uint16_t bit = flagBit(id)) {
    if (in->num) it->bits |= bit;
    else it->bits &= static_cast<uint16_t>(~bit);
    return MNU_OK;
  }
  switch (id) {
    case MNU_CH_BITS: it->bits = static_cast<uint16_t>(in->num); return MNU_OK;
    case MNU_CH_KEY: it->key = static_cast<uint16_t>(in->num); return MNU_OK;
    case MNU_MNU_MISCVAL: menu->miscVal = in->num; return MNU_OK;
    default: return MNU_BAD;
  }
}

void mnuOrdinalResolve(MnuMenu** menu, int* item, int id) {
  if (!menu || !*menu || !item) return;
  MnuTree* t = (*menu)->tree;
  if (!t->ordinalRef || id == MNU_GET_ORDREF || !t->root) return;
  int count = 0;
  int want = *item;
  walkCommands(t->root, &count, [&](MnuMenu* m, int i, int n) {
    if (n != want) return false;
    *menu = m;
    *item = i;
    return true;
  });
}
