// The macro command through its real prompts, parameters and editor: the
// sub-command and file name come from a compiled command, keys are typed
// into the ring (recorded keys must come through the event source) or fed
// ahead to the editor and the questions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "../supervisor/btn_fixture.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "app/macconnect.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/keys.h"
#include "widgets/editfield.h"
#include "widgets/macroui.h"
#include "widgets/textedit.h"

namespace {

class MacroUi : public BtnScreen {
 protected:
  void SetUp() override {
    BtnScreen::SetUp();
    macUiInstall();
    macConnectInstall();
    macChanged = 0;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    macCaptureState = 0;
    macUndefineAll();
    BtnScreen::TearDown();
  }
  // Runs the macro command on a compiled stream: the sub-command byte, then
  // a text parameter when one is given.
  static int command(int sub, const char* param = nullptr) {
    static std::vector<uint8_t> code;
    code.assign(1, static_cast<uint8_t>(sub));
    if (param) {
      code.push_back(CP_TEXT);
      code.insert(code.end(), param, param + std::strlen(param) + 1);
    }
    cmdCursor = code.data();
    return macCommand(0, nullptr);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
  static std::vector<int> keysOf(int key) {
    std::vector<int> out;
    MacroNode* n = macFind(key);
    if (!n) return {-1};
    MacroNode reader{};
    reader.text = n->text;
    for (int k = macKeyNext(&reader); k; k = macKeyNext(&reader)) out.push_back(k);
    return out;
  }
  static void define(int key, const char* list) {
    int line = 0, col = 0;
    ASSERT_EQ(macEditParse(key, list, &line, &col), 1) << list;
  }
};

// Sub-command 1 asks for the key (read straight from the events), records
// what is typed until sub-command 7; the key then plays the recording.
TEST_F(MacroUi, RecordingThenEndingDefinesTheKey) {
  post('r');  // the key asked for
  ASSERT_EQ(command(1), 1);
  EXPECT_EQ(macCaptureState, 1);
  EXPECT_EQ(rowText(uiMessageRow()), "");  // the prompt is gone once the key was taken
  for (int k : {int{'h'}, int{'i'}, int{F2}}) {
    post(k);
    EXPECT_EQ(keyGet(), k);
  }
  ASSERT_EQ(command(7), 1);
  EXPECT_EQ(macCaptureState, 0);
  EXPECT_EQ(keysOf('r'), (std::vector<int>{'h', 'i', F2}));
  EXPECT_EQ(macChanged, 1);
  post('r');
  EXPECT_EQ(keyGet(), 'h');
  EXPECT_EQ(keyGet(), 'i');
  EXPECT_EQ(keyGet(), F2);
  // A second definition while one records is refused.
  post('s');
  ASSERT_EQ(command(1), 1);
  feed(' ');  // answers the error
  EXPECT_EQ(command(1), 0);
  EXPECT_EQ(macCaptureState, 1);
  // Delete (sub-command 0) asks for the key the same way.
  macCaptureState = 0;
  post('r');
  EXPECT_EQ(command(0), 1);
  EXPECT_EQ(macFind('r'), nullptr);
}

// A password typed in a hidden field while a macro records stays out of it.
TEST_F(MacroUi, PasswordTypingIsNotRecorded) {
  post('p');
  ASSERT_EQ(command(1), 1);
  post('a');
  EXPECT_EQ(keyGet(), 'a');
  for (int k : {int{'s'}, int{'e'}, int{'c'}, int{ENTER}}) post(k);
  EXPECT_EQ(edLineEnterEx("Password:", "", 20), 1);
  EXPECT_STREQ(edSharedText, "sec");
  post('b');
  EXPECT_EQ(keyGet(), 'b');
  command(7);
  EXPECT_EQ(keysOf('p'), (std::vector<int>{'a', 'b'}));
}

// Editing: the macro's key list in the editor; a list that does not read
// shows where, and the editor runs again with the cursor there.
TEST_F(MacroUi, EditingShowsTheErrorAndEditsAgainAtIt) {
  define('e', "\"ab\"");
  post('e');
  static std::string firstLine, error;
  firstLine.clear();
  error.clear();
  onRead = [](int k) {
    if (k == F10 && firstLine.empty()) firstLine = rowText(2);
    if (k == ' ') error = rowText(uiMessageRow());
  };
  // Round one: the list becomes "ab",nosuch (the cursor starts at column 1).
  feed(335);  // End: the window's last line, column 1 (one line: the same)
  for (int i = 0; i < 4; ++i) feed(333);
  type(",nosuch");
  feed(F10);
  feed(' ');  // answers the error
  // Round two: the cursor stands on column 6, where "nosuch" starts.
  for (int i = 0; i < 6; ++i) feed(DEL);
  type("f2");
  feed(F10);
  ASSERT_EQ(command(6), 1);
  onRead = nullptr;
  EXPECT_EQ(firstLine.substr(1, 11), "\"ab\",nosuch") << firstLine;
  EXPECT_NE(error.find("Line 1, column 6"), std::string::npos) << error;
  EXPECT_EQ(keysOf('e'), (std::vector<int>{'a', 'b', F2}));
}

// F6 switches the key-name mode: keys are typed as their names with a comma.
TEST_F(MacroUi, KeyNameModeTypesKeyNames) {
  post('n');
  type("y");  // the key has no macro: create one
  feed('"');
  feed('x');
  feed('"');
  feed(',');
  feed(F6);
  feed(F2);
  feed(ENTER);
  feed(F6);
  feed(744);  // the comma after the last name
  feed(F10);
  ASSERT_EQ(command(6), 1);
  EXPECT_EQ(keysOf('n'), (std::vector<int>{'x', F2, ENTER}));
  // Escape from the editor leaves the macro as it was.
  post('n');
  type("z");
  feed(ESC);
  type("y");  // leave without keeping the change
  ASSERT_EQ(command(6), 1);
  EXPECT_EQ(keysOf('n'), (std::vector<int>{'x', F2, ENTER}));
}

// The list goes to a file of the program's temporary folder, shown read-only
// and deleted afterwards; only the moving keys and Escape reach the editor,
// F10 leaves like Escape.
TEST_F(MacroUi, ViewingShowsTheListAndDeletesItsFile) {
  Scratch tmp;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", tmp.path.c_str(), 1);
  // The file services report through the message row, as in the program.
  fileUp.message = [](int number, int, const char*) { msgError(number); };
  define('v', "\"hi\",f2");
  static std::string shown, title, help;
  static int files;
  onRead = [](int k) {
    if (k != F10) return;
    shown = rowText(2);
    title = rowText(1);
    help = rowText(uiMenuRow());
    files = 0;
    for (auto& e : std::filesystem::directory_iterator(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/korvelune"))
      files += e.is_regular_file();
  };
  type("zz");  // ignored: the view changes nothing
  feed(DEL);
  feed(F10);
  EXPECT_EQ(command(5), 1);
  onRead = nullptr;
  const std::string line = "v          = \"hi\",f2";
  EXPECT_EQ(shown.substr(1, line.size() + 1), line + " ") << shown;
  EXPECT_NE(title.find(" Keyboard macros "), std::string::npos) << title;
  EXPECT_EQ(help, "Press Esc to leave the list of macros.");
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "korvelune"));
  // No temporary folder can be made: its error, and no editor.
  setenv("XDG_RUNTIME_DIR", (tmp / "missing").c_str(), 1);
  feed(' ');  // answers the error
  EXPECT_EQ(command(5), 1);
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  fileUpcallsReset();
  EXPECT_STREQ(msgLastText, "A temporary file could not be created");
}

// The plain prompt of the key layer (keystroke files, help search): the
// reply comes back within the caller's buffer; Escape answers 0.
TEST_F(MacroUi, ThePromptSlotsEditOnTheMessageRow) {
  char buf[5] = "ab";
  type("cdefg");
  feed(ENTER);
  EXPECT_EQ(keyUp.askLine(34174, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "cdab");  // typed at the start; four characters and the zero
  char name[64] = "";
  type("x");
  feed(ESC);
  EXPECT_EQ(keyUp.askEnter(33789, name, sizeof name), 0);
  EXPECT_STREQ(name, "");  // left: the buffer as it was
  type("keys");
  feed(ENTER);
  EXPECT_EQ(keyUp.askEnter(33789, name, sizeof name), 1);
  EXPECT_STREQ(name, "keys");
}

// Sub-command 4: the file name parameter gets ".mac"; an existing file is
// replaced only after the question's first reply.
TEST_F(MacroUi, SavingAsksBeforeReplacing) {
  Scratch dir;
  std::string target = dir / "keys.mac";
  put(target, "old");
  define('s', "\"q\"");
  type("n");
  EXPECT_EQ(command(4, (dir / "keys").c_str()), 0);
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(macChanged, 1);
  type("y");
  EXPECT_EQ(command(4, (dir / "keys").c_str()), 1);
  EXPECT_EQ(get(target), "s          = \"q\"\n\n");
  EXPECT_EQ(macChanged, 0);
  // Loaded back by sub-command 2.
  macUndefineAll();
  EXPECT_EQ(command(2, target.c_str()), 1);
  EXPECT_EQ(keysOf('s'), (std::vector<int>{'q'}));
  // A name that cannot be a file name.
  feed(' ');  // answers the error
  EXPECT_EQ(command(4, (dir.path).c_str()), 0);
}

// Leaving with changed macros: Escape and discard end at once; save asks a
// file name (Escape there asks again) and ends when the file is written.
TEST_F(MacroUi, OfferToSaveOnLeaving) {
  Scratch dir;
  define(F2, "\"k\"");  // on a key the typed file name does not use
  struct Case {
    const char* what;
    std::vector<int> ks;
    bool written;
  } cases[] = {
      {"Escape", {ESC}, false},
      {"discard", {'n'}, false},
      {"save, cancel the name, then Escape", {'y', ESC, ESC}, false},
      {"save", {'y'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = dir / "offer";
    std::remove((name + ".mac").c_str());
    macChanged = 1;
    for (int k : c.ks) feed(k);
    if (c.written) {
      type(name.c_str());
      feed(ENTER);
    }
    macOfferSave();
    EXPECT_EQ(macChanged, 0);
    EXPECT_EQ(std::filesystem::exists(name + ".mac"), c.written);
  }
  EXPECT_EQ(get(dir / "offer.mac"), "f2         = \"k\"\n\n");
}
// The keystroke-file prompt stands on the third row from the bottom, with the
// field after its text; the rows it covered come back when it is done.
TEST_F(MacroUi, ARowPromptKeepsTheRowsItCovers) {
  int row = scrScreenRows - 2;
  scrPutString("underneath", scrColorRoles[ROLE_STANDARD], row, 1);
  keyUp.rowsSave(1);
  type("keys.txt");
  feed(749);
  char name[64] = "";
  EXPECT_EQ(keyUp.askLineAt(3, 34174, name, sizeof name), 1);
  EXPECT_STREQ(name, "keys.txt");
  std::string shown = rowText(row);
  EXPECT_EQ(shown.rfind(msgGetText(34174, nullptr), 0), 0u) << shown;
  EXPECT_NE(shown.find("keys.txt"), std::string::npos) << shown;
  keyUp.rowsSave(0);
  EXPECT_EQ(rowText(row), "underneath");

  feed(763);
  EXPECT_EQ(keyUp.askLineAt(3, 34174, name, sizeof name), 0);
  EXPECT_STREQ(name, "keys.txt");  // Escape leaves the caller's text
}

}  // namespace
