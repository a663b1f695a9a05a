// The command menu line over small hand-made tables: words of a level with
// one visible keyword are added without a menu, Escape in a prompt goes back
// one level and cuts the line, key 746 takes the defaults, the line never
// passes 255 characters; hint parameters go to the module's picker, file
// names to the picker their prompt names, added words follow the module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/fti.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "ui_support.h"

namespace {

std::vector<int> keys;  // what keyGet hands out; Escape once used up
std::string promptRowSeen;  // the prompt row when the last key was handed out
int testKeys() {
  promptRowSeen = UiScreen::row(23);
  if (keyPushedBack()) return keyUngetTake();
  if (keys.empty()) return 763;
  int k = keys.front();
  keys.erase(keys.begin());
  return k;
}

struct Node {
  uint8_t flags;
  uint16_t link;
  uint16_t word;
};

// Levels: 0 {alpha, beta, gamma hidden}; under alpha {one, two hidden};
// under one {red, blue}; under red a number prompt, then an optional
// repeated one that ends the command.
const char* const kWords[] = {"alpha", "beta", "gamma", "one", "two", "red", "blue"};
const char* const kPrompts[] = {"Amount:", "More:"};
const Node kNodes[] = {
    {0x80, 3, 0 | 3 << 9},           // 0 alpha (level of 3)
    {0x90, 5, 1},                    // 1 beta, ends with opcode 5
    {0xD0, 6, 2},                    // 2 gamma, hidden
    {0x80, 5, 3 | 2 << 9},           // 3 one (level of 2)
    {0xD0, 7, 4},                    // 4 two, hidden
    {0x80, 7, 5 | 2 << 9},           // 5 red (level of 2)
    {0x90, 8, 6},                    // 6 blue, ends with opcode 8
    {0x00, 8 | 1 << 12, 0},          // 7 <expr "Amount:">
    {0x14, 9 | 1 << 12, 1},          // 8 <expr "More:"> opt, ends with opcode 9
};

void putArray(MenuTable& t, int which, const std::vector<uint8_t>& bytes) {
  t.array[which] = static_cast<uint8_t*>(memAllocZero(bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(t.array[which], bytes.data(), bytes.size());
  t.arraySize[which] = static_cast<uint32_t>(bytes.size());
}

void pool(MenuTable& t, int offs, int text, const char* const* items, int n) {
  std::vector<uint8_t> o, p;
  for (int i = 0; i < n; ++i) {
    o.push_back(static_cast<uint8_t>(p.size()));
    o.push_back(static_cast<uint8_t>(p.size() >> 8));
    p.insert(p.end(), items[i], items[i] + std::strlen(items[i]) + 1);
  }
  putArray(t, offs, o);
  putArray(t, text, p);
}

class CmdMenu : public UiScreen {
 protected:
  MenuTable table{};

  void SetUp() override {
    UiScreen::SetUp();
    superLayoutFromScreen(80, 25);
    load(kWords, 7, kPrompts, 2, kNodes, sizeof kNodes / sizeof kNodes[0], 3);
    keys.clear();
    keyModuleSource = testKeys;
    cmdLineBuffer[0] = '\0';
    cmdMenuUpcallsReset();
    filePromptUpcallsReset();
  }
  void load(const char* const* words, int nw, const char* const* prompts, int np, const Node* nodeList, int nn,
            int roots) {
    release();
    pool(table, MENU_WORD_OFFSETS, MENU_WORD_POOL, words, nw);
    pool(table, MENU_ARRAY_B, MENU_POOL_B, prompts, np);
    std::vector<uint8_t> nodes;
    for (int i = 0; i < nn; ++i) {
      const Node& n = nodeList[i];
      uint8_t b[8] = {0, 0, 0, n.flags};
      memPutShort(b + 4, static_cast<int16_t>(n.link));
      memPutShort(b + 6, static_cast<int16_t>(n.word));
      nodes.insert(nodes.end(), b, b + 8);
    }
    putArray(table, MENU_ITEMS, nodes);
    table.head[0] = static_cast<uint32_t>(nw);
    table.head[2] = static_cast<uint32_t>(np);
    table.head[5] = static_cast<uint32_t>(nn);
    table.head[9] = static_cast<uint32_t>(roots);
    ovTable = &table;
  }
  void release() {
    for (int i = 0; i < MENU_ARRAYS; ++i) memFree(&table.array[i]);
    table = MenuTable{};
  }
  void TearDown() override {
    ovTable = nullptr;
    release();
    keyModuleSource = keySourceDefault;
    cmdMenuUpcallsReset();
    filePromptUpcallsReset();
    superHooksInit();
    UiScreen::TearDown();
  }
};

// Enter on alpha; "one" is the only visible word of its level and is added
// without a menu; Enter on red; 12 and Enter for the amount; Enter leaves the
// optional list empty.
TEST_F(CmdMenu, WalksToATerminalAndBuildsTheLine) {
  keys = {749, 749, '1', '2', 749, 749};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one red 12");
  EXPECT_TRUE(keys.empty());
}

TEST_F(CmdMenu, EscapeInALevelThreePromptCutsBackToLevelTwo) {
  // In the prompt: 7, then Escape; level 2 is shown again, typing b takes blue.
  keys = {749, 749, '7', 763, 'b', 749};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one blue");
}

TEST_F(CmdMenu, KeyTakeDefaultAcceptsAndSkipsLaterOptionalParameters) {
  keys = {749, 749, '4', '2', 746};  // no key is left for the optional prompt
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "alpha one red 42");
}

TEST_F(CmdMenu, EscapeAtTheTopLeavesAndHiddenWordsAreNotOffered) {
  keys = {763};
  EXPECT_EQ(cmdMenuInput(), 0);
  EXPECT_EQ(cmdMenuLevel, 0);
  cmdMenuLevel = 0;
  cmdMenuLevels[0] = {0, 3, 0, 0, -1};
  EXPECT_EQ(cmdMenuIndex(0), 0);
  EXPECT_EQ(cmdMenuIndex(1), 1);
  EXPECT_EQ(cmdMenuIndex(2), -1);  // gamma is hidden
}

TEST_F(CmdMenu, TheLineNeverPassesItsBuffer) {
  std::strcpy(cmdLineBuffer, "say");
  EXPECT_EQ(cmdLineAppend("a \"b\"", 1, 1), 1);
  EXPECT_STREQ(cmdLineBuffer, "say \"a \"\"b\"\"\"");
  std::string full(250, 'x');
  std::strcpy(cmdLineBuffer, full.c_str());
  EXPECT_EQ(cmdLineAppend("abcd", 0, 1), 1);  // 255 characters exactly
  EXPECT_EQ(std::strlen(cmdLineBuffer), 255u);
  std::string before = cmdLineBuffer;
  EXPECT_EQ(cmdLineAppend("z", 0, 1), 0);
  EXPECT_EQ(before, cmdLineBuffer);
}

// A link past the node array ends the walk instead of reading beyond it.
TEST_F(CmdMenu, ADamagedLinkEndsTheWalk) {
  table.array[MENU_ITEMS][4] = 0xFF;  // alpha's first child: node 4095
  table.array[MENU_ITEMS][5] = 0x0F;
  keys = {749};
  EXPECT_EQ(cmdMenuInput(), 0);
}

// A typed line that stopped short: its steps are taken without asking, a
// parameter as it was typed, and the walk asks from where they end; a step
// that does not fit its level (or lies outside the line) drops the rest.
TEST_F(CmdMenu, ATypedLineThatStoppedShortGoesOnWhereItsWordsLeftOff) {
  struct Case {
    const char* what;
    const char* line;
    std::vector<CmdLineStep> steps;
    std::vector<int> keys;
    const char* built;
  } cases[] = {
      {"one word: red or blue is asked", "alpha", {{0, 0, 5}}, {749, '1', '2', 749, 749}, "alpha one red 12"},
      {"words and a parameter as typed", "ALPHA  one red 3+4", {{0, 0, 5}, {3, 7, 10}, {5, 11, 14}, {7, 15, 18}},
       {749}, "ALPHA one red 3+4"},
      {"a hidden word the compiler took", "alpha two", {{0, 0, 5}, {4, 6, 9}}, {}, "alpha two"},
      {"a step off its level is dropped", "alpha blue", {{0, 0, 5}, {6, 6, 10}}, {'b'}, "alpha one blue"},
      {"a step past the line's end", "alpha", {{0, 0, 9}}, {749, 'b'}, "alpha one blue"},
      {"a node outside the table", "alpha", {{40, 0, 5}}, {749, 'b'}, "alpha one blue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keys = c.keys;
    std::strcpy(cmdLineBuffer, c.line);
    EXPECT_EQ(cmdMenuContinue(c.line, c.steps.data(), static_cast<int>(c.steps.size())), 2);
    EXPECT_STREQ(cmdLineBuffer, c.built);
    EXPECT_TRUE(keys.empty());
  }
}

// Escape at the first level asked goes back to the level of the typed word,
// which is offered as a menu like any other (and the typed words are gone).
TEST_F(CmdMenu, EscapeGoesBackThroughTheTypedWords) {
  const char* const words[] = {"files", "macros", "copy", "list", "keep", "drop"};
  const Node nodes[] = {
      {0x80, 2, 0 | 2 << 9},  // 0 files (level of 2)
      {0x80, 4, 1},           // 1 macros
      {0x90, 5, 2 | 2 << 9},  // 2 copy, opcode 5 (level of 2)
      {0x90, 6, 3},           // 3 list, opcode 6
      {0x90, 7, 4 | 2 << 9},  // 4 keep, opcode 7 (level of 2)
      {0x90, 8, 5},           // 5 drop, opcode 8
  };
  load(words, 6, kPrompts, 2, nodes, 6, 2);
  const CmdLineStep typed[] = {{0, 0, 5}};
  keys = {763, 'm', 'd'};  // a letter takes its word
  EXPECT_EQ(cmdMenuContinue("files", typed, 1), 2);
  EXPECT_STREQ(cmdLineBuffer, "macros drop");
  // Escape at the top after that leaves, as it always does.
  keys = {763, 763};
  EXPECT_EQ(cmdMenuContinue("files", typed, 1), 0);
  EXPECT_STREQ(cmdLineBuffer, "");
}

// ---------------------------------------------------------------------------
// Parameters with pickers and added words. Root {open, save, added slot 3,
// added slot 5}; open asks for a file name and ends; save asks the module's
// picker (hint 211), then an optional count.
enum { P_FILE = 0, P_PICK = 1, P_COUNT = 2 };
const char* const kPWords[] = {"open", "save", "\x03", "\x05"};
const Node kPNodes[] = {
    {0x80, 4, 0 | 4 << 9},                     // 0 open (level of 4)
    {0x80, 5, 1},                              // 1 save
    {0x92, 7, 2},                              // 2 added word of slot 3, opcode 7
    {0x92, 8, 3},                              // 3 added word of slot 5, opcode 8
    {0x10, 1 | 6 << 12, P_FILE},               // 4 <file name>, opcode 1
    {0x08, 6 | 2 << 12, P_PICK | 211 << 8},    // 5 <quoted text, hint 211>
    {0x14, 9 | 1 << 12, P_COUNT},              // 6 <expr> optional, opcode 9
};
const int kPNodeCount = sizeof kPNodes / sizeof kPNodes[0];

// What the stand-in pickers saw and answer.
std::string pickerArg;
int pickerKey;
const char* pickerAnswer = "";
int paused;
uint16_t addedMask;
void answer(const char* text) { std::strcpy(filePromptUp.sharedText, text); }

class CmdMenuParams : public CmdMenu {
 protected:
  void SetUp() override {
    CmdMenu::SetUp();
    loadWithFilePrompt("Load:");
    pickerArg.clear();
    pickerKey = 0;
    pickerAnswer = "";
    paused = 0;
    addedMask = 0;
    cmdMenuUp.pausedForUser = [] { return paused; };
    cmdMenuUp.addedMask = [] { return addedMask; };
    sysFolders[0] = memStrDup("/nowhere/data/");
  }
  void TearDown() override {
    memFree(&sysFolders[0]);
    CmdMenu::TearDown();
  }
  void loadWithFilePrompt(const char* filePromptText) {
    const char* prompts[] = {filePromptText, "Pick:", "Count:"};
    load(kPWords, 4, prompts, 3, kPNodes, kPNodeCount, 4);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
  }
};

TEST_F(CmdMenuParams, AFileNameGoesToThePickerItsPromptNames) {
  cmdMenuUp.pickProcedure = [] { answer("tally"); };
  cmdMenuUp.pickServer = [] { answer("main@10"); };
  cmdMenuUp.pickServerFile = [](const char* arg, const char*, const char*) {
    pickerArg = arg;
    answer("/srv/a.db");
  };
  struct Case {
    const char* prompt;
    int paused;
    const char* typed;  // into the file chooser
    int result;
    const char* line;
    const char* arg;    // what the server-file picker was given
  } cases[] = {
      {"Load:", 0, "a.txt", 2, "open \"a.txt\"", ""},         // the chooser, inside the data folder
      {"#Procedure", 0, "", 2, "open \"tally\"", ""},
      {"@Server", 0, "", 2, "open \"main@10\"", ""},
      {"^db:Databases", 0, "", 2, "open \"/srv/a.db\"", "db:Databases"},
      {"!Nothing", 0, "", 2, "open \"\"", ""},               // offers nothing: an empty name
      {"|Name:", 1, "", 2, "open", ""},                      // a paused procedure goes on without it
      {"|Name:", 0, "b.txt", 2, "open \"b.txt\"", ""},         // otherwise the chooser
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    loadWithFilePrompt(c.prompt);
    paused = c.paused;
    pickerArg.clear();
    keys = {749};
    type(c.typed);
    if (*c.typed) keys.push_back(749);
    EXPECT_EQ(cmdMenuInput(), c.result);
    EXPECT_STREQ(cmdLineBuffer, c.line);
    EXPECT_EQ(pickerArg, c.arg);
    EXPECT_TRUE(keys.empty());
  }
}

// A file on a server: the server's picker, the user typed, the password
// typed masked, then the server-file picker, which is given that user and
// password to log on with; without a password just before it, none.
TEST_F(CmdMenuParams, TheServerFilePickerIsGivenTheLogOnAskedBeforeIt) {
  const char* const words[] = {"logon", "plain"};
  const char* const prompts[] = {"@Server:", "User:", "Password:", "^fdb:Database", "Note:"};
  const Node nodes[] = {
      {0x80, 2, 0 | 2 << 9},        // 0 logon (level of 2)
      {0x80, 6, 1},                 // 1 plain
      {0x00, 3 | 6 << 12, 0},       // 2 <file "@Server:">
      {0x00, 4 | 2 << 12, 1},       // 3 <quoted "User:">
      {0x00, 5 | 8 << 12, 2},       // 4 <secret "Password:">
      {0x10, 9 | 6 << 12, 3},       // 5 <file "^fdb:Database">, opcode 9
      {0x00, 7 | 2 << 12, 4},       // 6 <quoted "Note:">
      {0x10, 9 | 6 << 12, 3},       // 7 <file "^fdb:Database">, opcode 9
  };
  load(words, 2, prompts, 5, nodes, sizeof nodes / sizeof nodes[0], 2);
  static std::string user, password;
  static bool given;
  cmdMenuUp.pickServer = [] { answer("main@10"); };
  cmdMenuUp.pickServerFile = [](const char*, const char* u, const char* p) {
    given = u && p;
    user = u ? u : "";
    password = p ? p : "";
    answer("/srv/a.fdb");
  };
  struct Case {
    int word;
    const char* typed;  // the texts asked, each ended by Enter
    const char* line;
    bool given;
    const char* user;
    const char* password;
  } cases[] = {
      {'l', "ann\x01se\"cret", "logon \"main@10\" \"ann\" \"se\"\"cret\" \"/srv/a.fdb\"", true, "ann", "se\"cret"},
      {'p', "just a note", "plain \"just a note\" \"/srv/a.fdb\"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    given = false;
    user = password = "?";
    keys = {c.word};  // a letter takes its word
    for (const char* p = c.typed; *p; ++p) {
      if (*p == '\x01') {
        keys.push_back(749);
        continue;
      }
      keys.push_back(static_cast<unsigned char>(*p));
    }
    keys.push_back(749);
    EXPECT_EQ(cmdMenuInput(), 2);
    EXPECT_STREQ(cmdLineBuffer, c.line);
    EXPECT_EQ(given, c.given);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
    EXPECT_TRUE(keys.empty());
  }
  // Typed on the command line up to the database: the texts as typed, quotes
  // taken off and doubled ones made single.
  const char* line = "logon \"main@10\" \"ann\" \"se\"\"cret\"";
  const CmdLineStep typed[] = {{0, 0, 5}, {2, 6, 15}, {3, 16, 21}, {4, 22, 32}};
  keys.clear();
  given = false;
  EXPECT_EQ(cmdMenuContinue(line, typed, 4), 2);
  EXPECT_TRUE(given);
  EXPECT_EQ(user, "ann");
  EXPECT_EQ(password, "se\"cret");
}

// The stand-in procedure picker only beeps: nothing is chosen, so the menu
// backs up to the root, where save is taken instead.
TEST_F(CmdMenuParams, APickerLeftWithoutAChoiceBacksUpOneLevel) {
  loadWithFilePrompt("#Procedure");
  keys = {749, 's', 749};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "save \"\"");  // the default slot 11 chooses nothing
  EXPECT_TRUE(keys.empty());
}

TEST_F(CmdMenuParams, AHintParameterAsksTheModulesPicker) {
  moduleHooks.request = [](int item, char* buffer) -> int {
    pickerKey = item;
    pickerArg = buffer;
    answer(pickerAnswer);
    return item;
  };
  struct Case {
    int hint;
    bool quiet;  // the picker's answer is not echoed on the prompt row
  } cases[] = {{211, true}, {40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint);
    table.array[MENU_ITEMS][5 * 8 + 7] = static_cast<uint8_t>(c.hint);
    pickerAnswer = "say \"hi\"";
    keys = {'s', '5', 749};  // the prompt row is read as each key is handed out
    EXPECT_EQ(cmdMenuInput(), 2);
    EXPECT_EQ(pickerKey, c.hint);
    EXPECT_EQ(pickerArg, "Pick:");
    EXPECT_STREQ(cmdLineBuffer, "save \"say \"\"hi\"\"\" 5");
    EXPECT_EQ(promptRowSeen.find("say") == std::string::npos, c.quiet) << promptRowSeen;
    EXPECT_EQ(cmdPromptQuiet, 0);  // only for the rest of the call
  }
}

// The module's picker answers through the request of slot 11: its cancel word
// counts as Escape (the menu backs up), and an answer longer than a command
// line can hold is refused with 34976 and asked for again, never cut.
int pickerCalls;
TEST_F(CmdMenuParams, TheModulesCancelWordAndOverlongAnswers) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int errors;
  } cases[] = {
      {"cancelled, then answered", {'s', 's', '5', 749}, 0},
      {"too long, then answered", {'s', ' ', '5', 749}, 1},  // the blank answers the error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static bool cancelFirst;
    cancelFirst = c.errors == 0;
    pickerCalls = 0;
    moduleHooks.request = [](int, char*) -> int {
      EXPECT_EQ(superReplyText()[0], '\0');  // the request cleared the reply and words
      EXPECT_EQ(superReplyCancel, 0);
      if (++pickerCalls == 1 && cancelFirst) {
        superReplySet("ignored");
        superReplyCancel = 1;
      } else if (pickerCalls == 1) {
        EXPECT_EQ(superReplySet(std::string(300, 'w').c_str()), 1);
      } else {
        superReplySet("kept");
      }
      return 99;  // the menu line does not use the result
    };
    keys = c.keys;
    int errorsBefore = msgErrorCount;
    EXPECT_EQ(cmdMenuInput(), 2);
    EXPECT_STREQ(cmdLineBuffer, "save \"kept\" 5");
    EXPECT_EQ(pickerCalls, 2);
    EXPECT_EQ(msgErrorCount - errorsBefore, c.errors);
    EXPECT_TRUE(keys.empty());
  }
}

// Key 746 on the menu takes the defaults: the module's picker finds an Enter
// waiting, and the optional count is not asked for.
TEST_F(CmdMenuParams, TakingTheDefaultsPushesEnterForTheModulesPicker) {
  moduleHooks.request = [](int item, char*) -> int {
    pickerKey = keyGet();
    answer("x");
    return item;
  };
  keys = {' ', 746};  // the blank moves to save
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_EQ(pickerKey, 749);
  EXPECT_STREQ(cmdLineBuffer, "save \"x\"");
  EXPECT_TRUE(keys.empty());
}

TEST_F(CmdMenuParams, AddedWordsFollowTheModulesSlots) {
  cmdMenuUp.addedWord = [](int slot) -> const char* { return slot == 3 ? "report" : nullptr; };
  cmdMenuUp.addedDescription = [] { return "Print the report"; };
  cmdMenuLevel = 0;
  cmdMenuLevels[0] = {0, 4, 0, 0, -1};
  // Slot 3 unset: neither added word is offered.
  EXPECT_EQ(cmdmItemWord(ovTable, 2), nullptr);
  EXPECT_EQ(cmdMenuIndex(2), -1);

  addedMask = 1u << (16 - 3) | 1u << (16 - 5);
  EXPECT_STREQ(cmdmItemWord(ovTable, 2), "report");
  EXPECT_STREQ(cmdmItemWord(ovTable, 3), "?");  // a slot set without a word
  EXPECT_EQ(cmdMenuIndex(2), 2);
  cmdMenuActive = 1;
  cmdMenuSelect(2);
  char text[132];
  int help = -1;
  EXPECT_EQ(cmdMenuDescription(text, sizeof text, &help), 1);
  EXPECT_STREQ(text, "Print the report");
  EXPECT_EQ(help, 0);
  cmdMenuActive = 0;
  EXPECT_EQ(cmdMenuDescription(text, sizeof text, &help), 0);  // no menu, no text

  addedMask = 1u << (16 - 3);
  keys = {'r'};
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "report");
  EXPECT_TRUE(keys.empty());
}

// A word's description is its record after the table's arrays; a node
// without one shows its parent's.
TEST_F(CmdMenuParams, TheDescriptionLineReadsTheNodesRecord) {
  std::vector<uint8_t> file(40, 0);
  const uint8_t rec[] = {0x34, 0x12, 'O', 'p', 'e', 'n', ' ', 'a', ' ', 'f', 'i', 'l', 'e', 0};
  std::memcpy(file.data() + 20 + 3, rec, sizeof rec);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  Overlay ov{};
  ov.file = f;
  table.overlay = &ov;
  table.endPos = 20;
  table.array[MENU_ITEMS][0] = 3;      // open: record at 3, 11 characters
  table.array[MENU_ITEMS][2] = 11;
  cmdMenuActive = 1;
  cmdMenuLevel = 0;
  cmdMenuLevels[0] = {0, 4, 0, 0, 0};
  cmdMenuSelect(0);
  char text[132];
  int help = 0;
  EXPECT_EQ(cmdMenuDescription(text, sizeof text, &help), 1);
  EXPECT_STREQ(text, "Open a file");
  EXPECT_EQ(help, 0x1234);
  cmdMenuLevel = 1;                    // the file-name node has none of its own
  cmdMenuLevels[1] = {4, 1, 4, 0, 4};
  cmdMenuItem = 4;
  EXPECT_EQ(cmdMenuDescription(text, sizeof text, &help), 1);
  EXPECT_STREQ(text, "Open a file");
  cmdMenuActive = 0;
  table.overlay = nullptr;
  fclose(f);
}

// A line of 255 characters leaves no room for the next parameter: message
// 34976, and the walk starts again at the root.
TEST_F(CmdMenu, NoRoomForAParameterRestartsTheWalk) {
  int errorsBefore = msgErrorCount;
  keys = {749, 749};
  keys.insert(keys.end(), 245, 'x');  // the field takes 241 of them
  keys.push_back(749);
  keys.push_back(' ');  // read by the error
  keys.push_back('b');  // a letter takes its word at once
  EXPECT_EQ(cmdMenuInput(), 2);
  EXPECT_STREQ(cmdLineBuffer, "beta");
  EXPECT_EQ(msgErrorCount, errorsBefore + 1);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
