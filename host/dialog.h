// The host's resource bundles (the language library: strings, menus and dialog
// templates by id) and its small dialog manager, which lays a template out on
// the character grid (a character is 4 x 8 dialog units) and runs it modally
// with keyboard and mouse. Item values stay readable after the dialog ended;
// the caller frees the dialog with hostDlgFree.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host.h"

// ---------------------------------------------------------------------------
// Resource bundles
// ---------------------------------------------------------------------------
// File layout, little-endian:
//   0   4      signature "KLB1"
//   4   4      entry count N (at most 4096)
//   8   12*N   entries: kind (16 bits: 1 string, 2 menu, 3 dialog), id (16
//              bits), offset of the data from the file start (32), length (32)
// String data: the text's bytes. Menu data: items of level (8 bits), id
// (16 bits; 0xFFFF a drop-down whose items follow one level deeper),
// text length (16 bits) and text. Dialog data: x, y, cx, cy (16 bits each,
// dialog units), item count (16), caption length (16) and caption, then each
// item: kind (8), id (16; 0xFFFF a plain label, read as -1), x, y, cx, cy (16 each), flags (8), text
// length (16) and text.

enum HostResKind { HOST_RES_STRING = 1, HOST_RES_MENU = 2, HOST_RES_DIALOG = 3 };

struct HostRes;
// Reads and checks a bundle file; none when it is missing or damaged (every
// entry must lie inside the file and parse).
HostRes* hostResLoad(const char* path);
// The same from bytes in memory (tests, built-in bundles).
HostRes* hostResFromBytes(const uint8_t* bytes, size_t n);
void hostResFree(HostRes* res);
// A string by id: its length copied into out (at most cap - 1 bytes and a
// zero), or -1 when the bundle has no such string.
int hostResString(const HostRes* res, int id, char* out, size_t cap);

enum { HOST_MENU_TEXT = 64, HOST_MENU_POPUP = -1 };
struct HostMenuItem {
  int level;                 // 0 the bar, 1 the items of a drop-down of the bar ...
  int id;                    // command number, HOST_MENU_POPUP for a drop-down
  char text[HOST_MENU_TEXT];
};
// The items of a menu in order, at most max; the count, -1 when absent.
int hostResMenu(const HostRes* res, int id, HostMenuItem* out, int max);

enum HostDlgKind { HOST_DLG_STATIC = 0, HOST_DLG_EDIT = 1, HOST_DLG_CHECK = 2, HOST_DLG_LIST = 3, HOST_DLG_BUTTON = 4 };
enum HostDlgFlags {
  HOST_DLGF_DEFAULT = 0x01,   // the button Enter presses
  HOST_DLGF_DISABLED = 0x02,  // greyed, takes no focus
  HOST_DLGF_NUMBER = 0x04     // an edit that takes digits only
};
enum { HOST_DLG_MAX_ITEMS = 40, HOST_DLG_TEXT = 80 };
struct HostDlgItemDef {
  int kind;                  // HostDlgKind
  int id;
  int x, y, cx, cy;          // dialog units
  int flags;                 // HostDlgFlags
  char text[HOST_DLG_TEXT];  // "&" marks the mnemonic letter
};
struct HostDlgTemplate {
  char caption[HOST_DLG_TEXT];
  int x, y, cx, cy;
  int count;
  HostDlgItemDef items[HOST_DLG_MAX_ITEMS];
};
// A dialog template by id; 1, 0 when absent.
int hostResDialog(const HostRes* res, int id, HostDlgTemplate* out);

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

struct HostDlg;
// A dialog with the template's items and empty values; none without memory.
HostDlg* hostDlgCreate(const HostDlgTemplate* t);
void hostDlgFree(HostDlg* dlg);

enum { HOST_DLG_EDIT_MAX = 255 };  // longest text of an edit
// 1 when the dialog has an item with this id.
int hostDlgHasItem(const HostDlg* dlg, int id);
// Item values (0 or -1 for an unknown item or a wrong kind).
int hostDlgSetText(HostDlg* dlg, int id, const char* text);
int hostDlgGetText(const HostDlg* dlg, int id, char* out, size_t cap);  // length
int hostDlgSetCheck(HostDlg* dlg, int id, int on);
int hostDlgCheck(const HostDlg* dlg, int id);                            // 1 set, 0 not
int hostDlgListClear(HostDlg* dlg, int id);
int hostDlgListAdd(HostDlg* dlg, int id, const char* text);              // row, -1 failure
int hostDlgListCount(const HostDlg* dlg, int id);
int hostDlgListSelect(HostDlg* dlg, int id, int row);                    // -1: none
int hostDlgListSel(const HostDlg* dlg, int id);                          // -1 none
int hostDlgListText(const HostDlg* dlg, int id, int row, char* out, size_t cap);
int hostDlgEnable(HostDlg* dlg, int id, int on);
int hostDlgEnabled(const HostDlg* dlg, int id);
int hostDlgSetFocus(HostDlg* dlg, int id);
int hostDlgFocus(const HostDlg* dlg);                                    // id, 0 none
// Ends the running dialog: hostDlgRun answers result.
void hostDlgEnd(HostDlg* dlg, int result);
// The dialog's window while it runs (0 otherwise).
HostWnd hostDlgWindow(const HostDlg* dlg);

// What the command function is told.
enum HostDlgNotify {
  HOST_DLGN_INIT = 0,       // id 0: the dialog is about to show
  HOST_DLGN_CLICKED = 1,    // a button pressed, a check box toggled (already changed)
  HOST_DLGN_DBLCLK = 2,     // a list row double-clicked
  HOST_DLGN_SELCHANGE = 3,  // a list's selection moved
  HOST_DLGN_CANCEL = 4      // Escape or a close request (id 2)
};
// Answers 1 when it handled the notification. Unhandled, a pressed button
// ends the dialog with its id, and a cancel ends it with 2.
typedef int (*HostDlgCommandFn)(HostDlg* dlg, int id, int code, void* ctx);

// Runs the dialog modally over the owner's top-level window (owner 0: the
// focus window's, or a top-level window of its own): keys go to the dialog
// (Tab, Shift+Tab, Enter, Escape, Space, arrows, typing, Alt+mnemonic),
// pointer input to other windows is dropped, their paint requests and timers
// go on. Answers the id of the button that ended it, 2 when cancelled or
// when the program was asked to quit (the quit request is posted again),
// -1 when it could not be shown.
int hostDlgRun(HostDlg* dlg, HostWnd owner, HostDlgCommandFn fn, void* ctx);
