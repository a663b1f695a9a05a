// Menu files: the text form written line for line, both forms read back,
// languages and user modes limiting a load, the kinds of files that are not
// menu files, and damaged files of both forms, which must give their result
// code and never read outside the file. python3 walks a binary file's index
// as an outside reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "menu_support.h"
#include "supervisor/menu/mnu.h"
#include "supervisor/menu/mnufile.h"
#include "tests/common/need_tool.h"

namespace {

class MenuFile : public ::testing::Test {
 protected:
  Scratch dir;
  void TearDown() override { mnuFreeAll(); }
  std::string path(const char* name) { return dir / name; }
  // Reads a file into a fresh root; the root is left for the test (or freed by TearDown).
  int load(const std::string& file, MnuMenu** out, const char* lang = nullptr, const char* mode = nullptr,
           MnuReadStatus* status = nullptr) {
    MnuReadStatus st{};
    *out = mnuCreate(1, nullptr);
    return mnuFileRead(*out, file.c_str(), lang, mode, status ? status : &st);
  }
  // The text form of a tree, as the writer makes it.
  std::string textForm(MnuMenu* m) {
    std::string f = path("form.mnu");
    EXPECT_EQ(mnuFileWrite(m, f.c_str(), 0), 0);
    return get(f);
  }
  // Loads source text written to a file; the reader's result.
  int loadText(const std::string& text, MnuReadStatus* status = nullptr, MnuMenu** out = nullptr) {
    std::string f = path("in.mnu");
    put(f, text);
    MnuMenu* m = nullptr;
    int rc = load(f, &m, nullptr, nullptr, status);
    if (out) *out = m;
    return rc;
  }
};

const char* const kExample =
    "mnuascii\r\n#\r\n#\tSID %W% - %E%\r\n#\r\n"
    "[LANGS]\r\n{\r\n$MNU_LANG_ID = DEFAULT DEFAULT\r\n}\r\n"
    "[USERMODES]\r\n{\r\n$MNU_UM_ID = DEV DEV\r\n}\r\n"
    "[ROOTMENU]\r\n{\r\n\t$MNU_UM_ID = DEV DEV\r\n\t$MNU_LANG_ID = DEFAULT DEFAULT\r\n}\r\n"
    "[ITEM]\r\n{\r\n\t$MNU_DESC = DEFAULT &Open\r\n\t$MNU_CH_KEY = 315\r\n}\r\n"
    "[SUBMENU]\r\n{\r\n\t[VALUES]\r\n\t{\r\n\t\t$MNU_DESC = DEFAULT Tools\r\n\t}\r\n"
    "\t[ITEM]\r\n\t{\r\n\t\t$MNU_DESC = DEFAULT Sort\r\n\t}\r\n\t[ENDITEMS]\r\n}\r\n"
    "[ENDITEMS]\r\n";

TEST_F(MenuFile, ExampleTreeIsWrittenLineForLineAndReadsBackEqual) {
  MnuMenu* root = exampleTree();
  EXPECT_EQ(textForm(root), kExample);
  MnuMenu* back = nullptr;
  ASSERT_EQ(load(path("form.mnu"), &back), 0);
  EXPECT_EQ(textForm(back), kExample);
  ASSERT_EQ(attrNum(back, -1, MNU_NUM_ITEMS), 2);
  EXPECT_EQ(attrNum(back, 0, MNU_CH_KEY), 315);
  EXPECT_EQ(attrNum(back, 1, MNU_CH_TYPE), 1);
  MnuValue sub;
  ASSERT_EQ(mnuAttrGet(back, 1, 0, 0, MNU_CH_MENU, &sub), MNU_OK);
  EXPECT_EQ(attrText(sub.menu, 0, MNU_DESC), "Sort");
  EXPECT_EQ(attrNum(sub.menu, 0, MNU_CH_KEY), 0);  // no key line: key 0
  EXPECT_EQ(attrNum(back, -1, MNU_TOT_NUM_ITEMS), 2);
}

// A tree using every attribute that files carry, with three languages and two
// user modes, read back from both forms.
TEST_F(MenuFile, EveryWrittenAttributeRoundTripsInBothForms) {
  MnuMenu* root = exampleTree();
  ASSERT_EQ(mnuLangAdd(root, 1, "A"), MNU_OK);
  ASSERT_EQ(mnuLangAdd(root, 2, "B"), MNU_OK);
  ASSERT_EQ(mnuUserModeAdd(root, 1, "USER"), MNU_OK);
  setText(root, -1, MNU_LTITLE, "Long title A", 0, 1);
  setText(root, -1, MNU_STITLE, "Short B", 0, 2);
  setNum(root, -1, MNU_MNU_TYPE, 3);
  setText(root, -1, MNU_HELP, "helpname");
  setNum(root, -1, MNU_TXT_FG, 14);
  setNum(root, -1, MNU_TOOLBAR_POS, 2);
  setText(root, -1, MNU_EXTRAS, "extra text with  two blanks ");
  setText(root, -1, MNU_UM_INFO, "for users", 1);
  setText(root, -1, MNU_LIBRARY, "lib");
  setNum(root, -1, MNU_BTN_DIM_SHA_FG, -3);
  setText(root, -1, MNU_MNU_PASSWORD, "tree secret");
  setText(root, 0, MNU_DESC, "Ouvrir A", 0, 1);
  setText(root, 0, MNU_DESC, "Open B", 0, 2);
  setText(root, 0, MNU_LINEHELP, "Opens a file", 0, 0);
  setText(root, 0, MNU_LINEHELP, "help in B", 0, 2);
  setText(root, 0, MNU_ACT, "act");
  setText(root, 0, MNU_OBJ, "object");
  setText(root, 0, MNU_PARAM, "param");
  setText(root, 0, MNU_CH_HELP, "chhelp");
  setText(root, 0, MNU_ICON, "open");
  setText(root, 0, MNU_PASSWORD, "pw of user", 1);
  setNum(root, 0, MNU_CH_BITS, 0x15);
  setNum(root, 0, MNU_CH_KEY, 0xF200);
  setText(root, 1, MNU_DESC, "Outils", 0, 1);
  for (int form : {0, 1}) {
    SCOPED_TRACE(form ? "binary" : "text");
    std::string f = path(form ? "all.bin" : "all.txt");
    ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), 0);
    EXPECT_EQ(mnuFileKind(f.c_str()), form);
    MnuMenu* back = nullptr;
    ASSERT_EQ(load(f, &back), 0);
    // Each language read is inserted after "DEFAULT": A and B come back as B, A.
    ASSERT_EQ(attrNum(back, -1, MNU_NUM_LANGS), 3);
    EXPECT_EQ(attrText(back, -1, MNU_LANG_ID, 0, 1), "B");
    EXPECT_EQ(attrText(back, -1, MNU_LANG_ID, 0, 2), "A");
    int a = 2, b = 1;
    EXPECT_EQ(attrText(back, -1, MNU_UM_ID, 1), "USER");
    EXPECT_EQ(attrText(back, -1, MNU_LTITLE, 0, a), "Long title A");
    EXPECT_EQ(attrText(back, -1, MNU_STITLE, 0, b), "Short B");
    EXPECT_EQ(attrNum(back, -1, MNU_MNU_TYPE), 3);
    EXPECT_EQ(attrText(back, -1, MNU_HELP), "helpname");
    EXPECT_EQ(attrNum(back, -1, MNU_TXT_FG), 14);
    EXPECT_EQ(attrNum(back, -1, MNU_TOOLBAR_POS), 2);
    EXPECT_EQ(attrText(back, -1, MNU_EXTRAS), "extra text with  two blanks ");
    EXPECT_EQ(attrText(back, -1, MNU_UM_INFO, 1), "for users");
    EXPECT_EQ(attrText(back, -1, MNU_LIBRARY), "lib");
    EXPECT_EQ(attrNum(back, -1, MNU_BTN_DIM_SHA_FG), -3);
    EXPECT_EQ(attrText(back, -1, MNU_MNU_PASSWORD), "tree secret");
    EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, 0), "&Open");
    EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, a), "Ouvrir A");
    EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, b), "Open B");
    EXPECT_EQ(attrText(back, 0, MNU_LINEHELP, 0, 0), "Opens a file");
    EXPECT_EQ(attrText(back, 0, MNU_LINEHELP, 0, a), "");
    EXPECT_EQ(attrText(back, 0, MNU_LINEHELP, 0, b), "help in B");
    EXPECT_EQ(attrText(back, 0, MNU_ACT), "act");
    EXPECT_EQ(attrText(back, 0, MNU_OBJ), "object");
    EXPECT_EQ(attrText(back, 0, MNU_PARAM), "param");
    EXPECT_EQ(attrText(back, 0, MNU_CH_HELP), "chhelp");
    EXPECT_EQ(attrText(back, 0, MNU_ICON), "open");
    EXPECT_EQ(attrText(back, 0, MNU_PASSWORD, 0), "");
    EXPECT_EQ(attrText(back, 0, MNU_PASSWORD, 1), "pw of user");
    EXPECT_EQ(attrNum(back, 0, MNU_CH_BITS), 0x15);
    EXPECT_EQ(attrNum(back, 0, MNU_CH_KEY), 61952);
    EXPECT_EQ(attrText(back, 1, MNU_DESC, 0, a), "Outils");
    mnuFree(back);
  }
}

TEST_F(MenuFile, LabelsKeepAccessMarkerAndBlanksLeadingBlanksOnlyInBinary) {
  MnuMenu* root = mnuCreate(1, nullptr);
  ASSERT_EQ(mnuItemInsert(root, 0, "Save &as new", 0, 1, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "  Indented", 0, 2, nullptr), MNU_OK);
  for (int form : {0, 1}) {
    std::string f = path("labels");
    ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), 0);
    MnuMenu* back = nullptr;
    ASSERT_EQ(load(f, &back), 0);
    EXPECT_EQ(attrText(back, 0, MNU_DESC), "Save &as new");
    EXPECT_EQ(attrText(back, 1, MNU_DESC), form ? "  Indented" : "Indented");
    mnuFree(back);
  }
}

// What the writer writes reads back as it was, in both forms: a language or
// user-mode name is a word a text file carries (the model refuses others), a
// renamed first language or user mode keeps its place, a text a line cannot
// hold is refused by the text form rather than written, and a text of blanks
// alone reads back as the empty text it is written as.
TEST_F(MenuFile, WhatIsWrittenReadsBackTheSame) {
  struct Name {
    const char* name;
    bool taken;
  } names[] = {{"FR", true},         {"fr_CA2", true},     {"LANGUAGE10", true}, {"FR-CA", false},
               {"TWO WORDS", false}, {"", false},          {"\xC9T\xC9", false}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    MnuMenu* root = exampleTree();
    EXPECT_EQ(mnuLangAdd(root, 1, n.name) == MNU_OK, n.taken);
    EXPECT_EQ(mnuUserModeAdd(root, 1, n.name) == MNU_OK, n.taken);
    // Renaming a language or user mode follows the same rule, and may not
    // give it the name of another one.
    MnuMenu* other = exampleTree();
    MnuValue v;
    v.text = n.name;
    EXPECT_EQ(mnuAttrSet(other, -1, 0, 0, MNU_LANG_ID, &v) == MNU_OK, n.taken);
    EXPECT_EQ(mnuAttrSet(other, -1, 0, 0, MNU_UM_ID, &v) == MNU_OK, n.taken);
    ASSERT_EQ(mnuUserModeAdd(other, 1, "SECOND"), MNU_OK);
    v.text = "SECOND";
    EXPECT_EQ(mnuAttrSet(other, -1, 0, 0, MNU_UM_ID, &v), MNU_BAD);
    mnuFree(other);
    setText(root, 0, MNU_DESC, "Label", 0, root->tree->langCount - 1);
    for (int form : {0, 1}) {
      std::string f = path("names");
      ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), 0);
      MnuMenu* back = nullptr;
      ASSERT_EQ(load(f, &back), 0) << form;
      EXPECT_EQ(attrNum(back, -1, MNU_NUM_LANGS), attrNum(root, -1, MNU_NUM_LANGS)) << form;
      EXPECT_EQ(attrNum(back, -1, MNU_NUM_USERMODES), attrNum(root, -1, MNU_NUM_USERMODES)) << form;
      mnuFree(back);
    }
    mnuFree(root);
  }

  // A tree whose first language and user mode were renamed reads back with
  // those names in their place, not with "DEFAULT" and "DEV" added again.
  {
    MnuMenu* root = exampleTree();
    MnuValue v;
    v.text = "ENGLISH";
    ASSERT_EQ(mnuAttrSet(root, -1, 0, 0, MNU_LANG_ID, &v), MNU_OK);
    v.text = "ADMIN";
    ASSERT_EQ(mnuAttrSet(root, -1, 0, 0, MNU_UM_ID, &v), MNU_OK);
    ASSERT_EQ(mnuLangAdd(root, 1, "FR"), MNU_OK);
    for (int form : {0, 1}) {
      std::string f = path("renamed");
      ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), 0);
      MnuMenu* back = nullptr;
      ASSERT_EQ(load(f, &back), 0) << form;
      EXPECT_EQ(attrNum(back, -1, MNU_NUM_LANGS), 2) << form;
      EXPECT_EQ(attrNum(back, -1, MNU_NUM_USERMODES), 1) << form;
      EXPECT_EQ(attrText(back, -1, MNU_LANG_ID, 0, 0), "ENGLISH") << form;
      EXPECT_EQ(attrText(back, -1, MNU_UM_ID, 0, 0), "ADMIN") << form;
      EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, 0), "&Open") << form;
      mnuFree(back);
    }
    mnuFree(root);
  }

  struct Text {
    const char* what;
    int id;
    std::string text;
    int textForm, binaryForm;  // the writer's result
    const char* back;          // what each form reads back where it writes
  } texts[] = {
      {"a line end in a label", MNU_DESC, "two\nlines", MNU_R_BAD, 0, "two\nlines"},
      {"a carriage return in a label", MNU_DESC, "ends\r", 0, 0, "ends\r"},
      {"blanks alone", MNU_DESC, "   ", 0, 0, nullptr},
      {"a line help of 511", MNU_LINEHELP, std::string(480, 'h'), 0, 0, nullptr},
      {"a line longer than a text line holds", MNU_LINEHELP, std::string(500, 'h'), MNU_R_BAD, 0, nullptr},
      {"a language's text beyond 511", MNU_LINEHELP, std::string(600, 'h'), MNU_R_BAD, MNU_R_BAD, nullptr},
      {"an owned text of any length", MNU_UM_INFO, std::string(480, 'u'), 0, 0, nullptr},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.what);
    MnuMenu* root = exampleTree();
    MnuValue v;
    v.text = t.text.c_str();
    ASSERT_EQ(mnuAttrSet(root, t.id == MNU_UM_INFO ? 0 : 0, 0, 0, t.id, &v), MNU_OK);
    for (int form : {0, 1}) {
      std::string f = path("texts");
      std::remove(f.c_str());
      ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), form ? t.binaryForm : t.textForm) << form;
      if (form ? t.binaryForm : t.textForm) {
        EXPECT_EQ(mnuFileKind(f.c_str()), -2) << "nothing is written";
        continue;
      }
      MnuMenu* back = nullptr;
      ASSERT_EQ(load(f, &back), 0) << form;
      std::string want = t.back ? t.back : t.text;
      if (!form && t.text == "   ") want = "";  // the text form drops leading blanks
      EXPECT_EQ(attrText(back, t.id == MNU_UM_INFO ? -1 : 0, t.id), want) << form;
      // Written again, the same bytes.
      std::string g = path("again");
      ASSERT_EQ(mnuFileWrite(back, g.c_str(), form), 0);
      MnuMenu* third = nullptr;
      ASSERT_EQ(load(g, &third), 0);
      std::string h = path("third");
      ASSERT_EQ(mnuFileWrite(third, h.c_str(), form), 0);
      EXPECT_EQ(get(g), get(h)) << form;
      mnuFree(back);
      mnuFree(third);
    }
    mnuFree(root);
  }
}

// The binary form from outside: the index (high byte first) at the end of the
// file, every token inside the file, in the order of the elements.
TEST_F(MenuFile, PythonWalksTheBinaryIndex) {
  MnuMenu* root = mnuCreate(1, nullptr);
  std::string f = path("empty.bin");
  ASSERT_EQ(mnuFileWrite(root, f.c_str(), 1), 0);
  std::string bytes = get(f);
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(bytes.substr(0, 8), "mnubinar");
  std::string script = path("walk.py");
  put(script,
      "import struct, sys\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "size, = struct.unpack('>I', d[-4:])\n"
      "at = len(d) - 4 - size\n"
      "n, = struct.unpack('>I', d[at:at + 4])\n"
      "assert size == 4 + 8 * n, 'index size'\n"
      "out = []\n"
      "for k in range(n):\n"
      "    off, ln = struct.unpack('>II', d[at + 4 + 8 * k: at + 12 + 8 * k])\n"
      "    assert 8 + off + ln <= at, 'token outside the elements'\n"
      "    code, = struct.unpack('>h', d[8 + off: 10 + off])\n"
      "    out.append(str(code))\n"
      "print(' '.join(out))\n");
  // The system's own interpreter when there is one (a version manager's shim
  // is slow to start), else whatever python3 the path finds.
  std::string python = exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::string cmd = python + " " + script + " " + f + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = "";
  bool got = fgets(line, sizeof line, p) != nullptr;
  int status = pclose(p);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) KORVE_MISSING("python3 is not installed (package python3)");
  ASSERT_TRUE(got);
  EXPECT_EQ(status, 0) << line;
  // Languages (ordinal 15), user modes (14), the tree's values, an empty item list.
  EXPECT_EQ(std::string(line), "-9 -4 15 -5 -10 -4 14 -5 -1 -4 14 15 -5 -3\n");
  size_t n = 14;
  uint32_t last = (uint8_t(bytes[bytes.size() - 4]) << 24) | (uint8_t(bytes[bytes.size() - 3]) << 16) |
                  (uint8_t(bytes[bytes.size() - 2]) << 8) | uint8_t(bytes[bytes.size() - 1]);
  EXPECT_EQ(last, 4 + 8 * n);
}

TEST_F(MenuFile, FilesThatAreNotMenuFiles) {
  struct Case {
    const char* name;
    const char* bytes;  // null: no such file
    int kind, read;
  };
  const Case cases[] = {
      {"short.mnu", "mnuasci", -5, 3},
      {"caps.mnu", "MNUASCII\n[LANGS]\n", -1, 1},
      {"other.mnu", "hello, world\n", -1, 1},
      {"missing.mnu", nullptr, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = path(c.name);
    if (c.bytes) put(f, c.bytes);
    EXPECT_EQ(mnuFileKind(f.c_str()), c.kind);
    MnuMenu* m = mnuCreate(1, nullptr);
    MnuReadStatus st{};
    EXPECT_EQ(mnuFileRead(m, f.c_str(), nullptr, nullptr, &st), c.read);
    EXPECT_EQ(st.kind, c.kind);
    mnuFree(m);
  }
  EXPECT_EQ(mnuFileKind(""), -3);
  EXPECT_EQ(mnuFileKind(nullptr), -3);
  MnuReadStatus st{};
  EXPECT_EQ(mnuFileRead(nullptr, "x", nullptr, nullptr, &st), 3);
  MnuMenu* m = mnuCreate(1, nullptr);
  EXPECT_EQ(mnuFileRead(m, "", nullptr, nullptr, &st), 3);
  EXPECT_EQ(mnuFileWrite(m, path("x").c_str(), 2), 3);
  EXPECT_EQ(mnuFileWrite(nullptr, path("x").c_str(), 0), 3);
  EXPECT_EQ(mnuFileWrite(m, path("no/such/folder/x.mnu").c_str(), 0), 2);
  EXPECT_FALSE(exists(path("x")));
}

// Comments, blank lines, indentation and bare LF line ends change nothing.
TEST_F(MenuFile, CommentsBlankLinesAndLineEndsAreSkipped) {
  std::string loose;
  std::string example = kExample;
  size_t at = 0;
  int line = 0;
  while (at < example.size()) {
    size_t end = example.find("\r\n", at);
    std::string l = example.substr(at, end - at);
    at = end + 2;
    if (++line == 1) {
      loose += l + "\n";
      continue;
    }
    loose += "\n   # a note " + std::to_string(line) + "\n\t\n  " + l + (line % 2 ? "\r\n" : "\n");
  }
  MnuMenu* m = nullptr;
  ASSERT_EQ(loadText(loose, nullptr, &m), 0);
  EXPECT_EQ(textForm(m), kExample);
}

TEST_F(MenuFile, ARequestedLanguageReplacesTheDefaultTexts) {
  MnuMenu* root = exampleTree();
  ASSERT_EQ(mnuLangAdd(root, 1, "A"), MNU_OK);
  ASSERT_EQ(mnuLangAdd(root, 2, "B"), MNU_OK);
  ASSERT_EQ(mnuUserModeAdd(root, 1, "GUEST"), MNU_OK);
  setText(root, 0, MNU_DESC, "Ouvrir", 0, 1);
  setText(root, 0, MNU_DESC, "Offnen", 0, 2);
  setText(root, 0, MNU_PASSWORD, "dev pw", 0);
  setText(root, 0, MNU_PASSWORD, "guest pw", 1);
  std::string f = path("langs.mnu");
  ASSERT_EQ(mnuFileWrite(root, f.c_str(), 0), 0);
  MnuMenu* back = nullptr;
  ASSERT_EQ(load(f, &back, "A", "GUEST"), 0);
  ASSERT_EQ(attrNum(back, -1, MNU_NUM_LANGS), 2);
  int a = mnuLangFind(back, "A");
  ASSERT_EQ(a, 1);
  EXPECT_EQ(mnuLangFind(back, "B"), -1);
  EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, a), "Ouvrir");  // A's text, under A
  EXPECT_EQ(attrText(back, 0, MNU_DESC, 0, 0), "");
  EXPECT_EQ(attrText(back, 1, MNU_DESC, 0, 0), "Tools");   // no A text: the default one
  EXPECT_EQ(attrText(back, 1, MNU_DESC, 0, a), "");
  ASSERT_EQ(attrNum(back, -1, MNU_NUM_USERMODES), 2);
  int guest = mnuUserModeFind(back, "GUEST");
  EXPECT_EQ(attrText(back, 0, MNU_PASSWORD, guest), "guest pw");
  EXPECT_EQ(attrText(back, 0, MNU_PASSWORD, 0), "");  // another mode's value is skipped
}

// Damaged text files: each gives its result code, with the line it stopped at.
TEST_F(MenuFile, DamagedTextFilesGiveTheirResult) {
  const std::string head = "mnuascii\n[LANGS]\n{\n$MNU_LANG_ID = DEFAULT DEFAULT\n}\n";
  const std::string modes = "[USERMODES]\n{\n$MNU_UM_ID = DEV DEV\n}\n";
  const std::string tree = "[ROOTMENU]\n{\n}\n";
  struct Case {
    const char* what;
    std::string text;
    int result;
    int line;
  };
  const Case cases[] = {
      {"no languages first", "mnuascii\n" + modes, 6, 2},
      {"no user modes", head + tree, 7, 6},
      {"no root values", head + modes + "[ITEM]\n", 9, 10},
      {"no brace after a keyword", head + modes + "[ROOTMENU]\n}\n", 13, 11},
      {"unknown keyword", head + modes + tree + "[ITEMS]\n", 10, 13},
      {"keyword without its bracket", head + modes + tree + "[ITEM\n", 9, 13},
      {"brace, blank, word", head + modes + "[ROOTMENU]\n{ word\n}\n[ENDITEMS]\n", 9, 11},
      {"brace with a word", head + modes + "[ROOTMENU]\n{word\n}word  \n[ENDITEMS]\n", 0, 13},
      {"unknown attribute", head + modes + "[ROOTMENU]\n{\n$MNU_NOPE = 1\n", -7, 12},
      {"no equals sign", head + modes + "[ROOTMENU]\n{\n$MNU_MODULE 1\n", 9, 12},
      {"no number", head + modes + "[ROOTMENU]\n{\n$MNU_MODULE = x\n", 9, 12},
      {"empty text", head + modes + "[ROOTMENU]\n{\n$MNU_EXTRAS =   \n", 9, 12},
      {"no qualifier", head + modes + "[ROOTMENU]\n{\n$MNU_LTITLE = \n", 9, 12},
      {"qualifier over 31", head + modes + "[ROOTMENU]\n{\n$MNU_LTITLE = " + std::string(32, 'Q') + " x\n", 9, 12},
      {"qualifier of 31", head + modes + "[ROOTMENU]\n{\n$MNU_LTITLE = " + std::string(31, 'Q') + " x\n}\n", 3, 13},
      {"line over 510", head + modes + "[ROOTMENU]\n{\n$MNU_EXTRAS = " + std::string(500, 'e') + "\n", 9, 12},
      {"line of 510", head + modes + "[ROOTMENU]\n{\n$MNU_EXTRAS = " + std::string(496, 'e') + "\n}\n[ENDITEMS]\n", 0, 14},
      {"item value in the root", head + modes + "[ROOTMENU]\n{\n$MNU_CH_KEY = 1\n", 8, 12},
      {"run-time value", head + modes + "[ROOTMENU]\n{\n$MNU_NUM_ITEMS = 1\n", 8, 12},
      {"ends inside the items", head + modes + tree + "[ITEM]\n{\n$MNU_CH_KEY = 1\n}\n", 8, 16},
      {"menu value in an item", head + modes + tree + "[ITEM]\n{\n$MNU_MODULE = 1\n", 8, 15},
      {"value before any item", head + modes + tree + "$MNU_CH_KEY = 1\n", 8, 13},
      {"menu value in a submenu's values", head + modes + tree + "[SUBMENU]\n{\n[VALUES]\n{\n$MNU_AUDIT = 1\n", 8, 17},
      {"submenu values missing", head + modes + tree + "[SUBMENU]\n{\n[ITEM]\n", 9, 15},
      {"submenu not closed", head + modes + tree + "[SUBMENU]\n{\n[VALUES]\n{\n}\n[ENDITEMS]\n[ENDITEMS]\n", 12, 19},
      {"other element in the language list", "mnuascii\n[LANGS]\n{\n$MNU_UM_ID = DEV DEV\n", 8, 4},
      {"ends inside the language list", "mnuascii\n[LANGS]\n{\n", 8, 3},
      {"not a line form", head + modes + tree + "ITEM\n", 9, 13},
      {"value for an unknown language", head + modes + "[ROOTMENU]\n{\n$MNU_LTITLE = XX title\n}\n", 3, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MnuReadStatus st{};
    EXPECT_EQ(loadText(c.text, &st), c.result);
    EXPECT_EQ(st.position, c.line);
    EXPECT_EQ(st.kind, 0);
    mnuFreeAll();
  }
  MnuReadStatus st{};
  ASSERT_EQ(loadText(head + modes + "[ROOTMENU]\n    {   \n$MNU_NOPE_IS_A_VERY_LONG_ATTRIBUTE_NAME = 1\n", &st), -7);
  EXPECT_STREQ(st.text, "$MNU_NOPE_IS_A_VERY_LONG_ATTRIBU");  // 32 characters, after the blanks
}

// The binary index is checked against the file before any token is read;
// elements that run out where more are needed are an error.
TEST_F(MenuFile, DamagedBinaryFilesGiveTheirResult) {
  MnuMenu* root = exampleTree();
  std::string f = path("good.bin");
  ASSERT_EQ(mnuFileWrite(root, f.c_str(), 1), 0);
  const std::string good = get(f);
  size_t size = good.size();
  uint32_t indexSize = (uint8_t(good[size - 4]) << 24) | (uint8_t(good[size - 3]) << 16) |
                       (uint8_t(good[size - 2]) << 8) | uint8_t(good[size - 1]);
  size_t index = size - 4 - indexSize;
  auto putU32 = [](std::string* s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) (*s)[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  std::vector<Case> cases;
  std::string s = good;
  putU32(&s, size - 4, static_cast<uint32_t>(size));  // index larger than the file
  cases.push_back({"index size past the file", s, 5});
  s = good;
  putU32(&s, index, (indexSize - 4) / 8 + 1);  // count disagrees with the size
  cases.push_back({"count and size disagree", s, 5});
  s = good;
  putU32(&s, index + 4, static_cast<uint32_t>(index));  // first token's offset past the elements
  cases.push_back({"offset past the elements", s, 5});
  s = good;
  putU32(&s, index + 8, 0xFFFFFFF0u);  // a length that wraps
  cases.push_back({"huge length", s, 5});
  s = good;
  putU32(&s, index + 8, 1);
  cases.push_back({"token shorter than its code", s, 5});
  cases.push_back({"magic only", std::string("mnubinar"), 5});
  // The same tokens with the index cut after the first 20: elements run out.
  s = good.substr(0, index);
  std::string idx = good.substr(index + 4, 8 * 20);
  s += std::string("\0\0\0\x14", 4) + idx;
  std::string trailer(4, '\0');
  putU32(&trailer, 0, 4 + 8 * 20);
  cases.push_back({"elements run out", s + trailer, 8});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = path("bad.bin");
    put(bad, c.bytes);
    MnuMenu* m = nullptr;
    EXPECT_EQ(load(bad, &m), c.result);
    mnuFreeAll();
  }
}

// Every single-byte change and every cut of a good file of each form: the
// reader answers (any code) and never reads outside the bytes (the sanitizer
// build checks that), and leaves nothing behind once the root is freed.
TEST_F(MenuFile, MutatedFilesNeverBreakTheReader) {
  MnuMenu* root = exampleTree();
  setText(root, 0, MNU_LINEHELP, "help");
  setText(root, 0, MNU_PASSWORD, "pw");
  for (int form : {0, 1}) {
    std::string f = path("m.mnu");
    ASSERT_EQ(mnuFileWrite(root, f.c_str(), form), 0);
    const std::string good = get(f);
    auto read = [](const std::string& bytes) {
      MnuMenu* m = mnuCreate(1, nullptr);
      MnuReadStatus st{};
      int rc = mnuFileReadBytes(m, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, nullptr, &st);
      mnuFree(m);
      return rc;
    };
    ASSERT_EQ(read(good), 0);
    int failures = 0;
    for (size_t at = 8; at < good.size(); ++at) {
      for (uint8_t x : {0x01, 0x80, 0xFF}) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ x);
        if (read(s) != 0) ++failures;
      }
      int rc = read(good.substr(0, at));
      // A text file cut right after its last line end still reads whole.
      if (form == 1 || at < good.size() - 2) {
        EXPECT_NE(rc, 0) << "cut at " << at;
      }
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(mnuCount(), 2);  // nothing left behind but the tree and its submenu
  }
}

}  // namespace
