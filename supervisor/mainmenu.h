// The main menu, the program's "module" while no module runs: its command
// dispatcher, command-mode keys, repaint and information query, and the
// opening screen. Its menus are the words of the shared overlay's table
// 0x8001; commands of services not built yet answer with the error beep.
#pragma once

enum : int {
  MNU_MSG_TITLE = 34172,      // the title row
  MNU_MSG_INTRO_FIRST = 34166,  // the five lines of the opening screen
  MNU_INTRO_LINES = 5,
  MNU_MSG_EDIT_PROMPT = 32834,  // prompt of the last-command edit
  MNU_KEY_F8 = 322, MNU_KEY_F9 = 323, MNU_KEY_F10 = 324,
  MNU_KEY_INFO = 350, MNU_KEY_SHELL = 751, MNU_KEY_EDIT_LAST = 301,
  MNU_PICTURE_ID = 300,       // the built-in opening picture
  MNU_PIC_MAX = 256,          // largest side of the built-in picture's source
};
// The built-in picture's source among the program's files ("resource").
inline constexpr const char* MNU_PIC_FILE = "intro300.pic";

// Installs the hooks; start 0 also runs what start-up left to do (the start
// procedure and the start command). The supervisor's mainMenuStart.
void mnuMainMenu(int start);
void mnuCommand(int command);
int mnuKeys(int key);
int mnuRepaint();
// Queries 1 and 2 answer 1; query 6 leaves the preference paper's text in
// buffer (SUPER_LINE bytes; empty when it has none); the others answer 0.
int mnuInfo(int query, char* buffer);

// The opening screen: five centred lines at the bottom and the picture, then
// the bottom rows cleared again for the menu rows.
void introShow(int unused);
// The drawing part of introShow, without the final clear.
void introDraw();
// The five texts of the opening screen (messages 34166..34170).
const char* introLines(int i);
struct GioDib;
// Reads the built-in picture's text source into a new 24-bit picture; null
// when the text is damaged (tests feed it directly).
GioDib* introPictureParse(const char* text);
// Where introShow placed the picture, in cells (tests read it).
struct IntroRect {
  int top, left, rows, cols;
  int builtIn;  // 1 when the built-in picture with the product name was drawn
};
extern IntroRect introLast;

// Calls into layers above the supervisor; plain fallbacks, filled by the
// executable's entry.
struct MnuUpcalls {
  // Today's date in the first date pattern of the preferences (fallback:
  // day/month/year); the length.
  int (*formatToday)(char* out, int cap);
  // The next text parameter of the command being run (fallback none).
  const char* (*paramText)();
  // Runs the procedure of the user's menu entry just chosen with the flag of
  // the start-up and closing procedures; none while the procedure language is
  // absent (the command then beeps).
  void (*runMenuEntryProc)(int flag);
  // The text editor on the file the command names, and the calculator
  // (fallback: the error beep).
  void (*editor)();
  void (*calculator)();
  // The screen-form command (design, run, delete) on the compiled command's
  // further bytes; none until the forms are installed (the command then beeps).
  void (*formCommand)();
  // The procedure-file command on the compiled command's further bytes; none
  // until procedures are installed (the command then beeps).
  void (*pfFileCommand)();
};
extern MnuUpcalls mnuUp;
void mnuUpcallsReset();

// Installs the main menu as the supervisor's main-menu start and the opening
// screen of the start-up screens (start-up calls it).
void mnuInstall();
