// Word-processor document commands from outside, given as the start command:
// the docket lists the open documents, and the file type command turns the
// untitled document into plain text (the status row's label follows). The
// program leaves through its own exit each time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace {

TEST(WordFilesRun, DocketAndFileTypeFromTheCommandLine) {
  E2eDir dir;
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\n{Esc}\n{idle}\nq\nm\n{Enter}\n{idle}\n{quit}\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  E2eResult r = e2eRun({"word", "-adocuments list"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 5u);
  EXPECT_EQ(shown[0].find("Open documents"), 0u) << e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown[4].find("untitled"), std::string::npos) << shown[4];
  EXPECT_NE(shown[4].find("document"), std::string::npos) << shown[4];

  r = e2eRun({"word", "-akind text"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 24u);
  EXPECT_EQ(shown[24].find("Text:"), 0u) << shown[24];
}

// Keys that pick the n-th word to the right in the command menu (it keeps the
// last word picked: Kind is word 10 from Font, Save word 8, and 18 go round).
std::string spaces(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{Space}\n";
  return out;
}

TEST(WordFilesRun, TextLoadedSavedAsDocumentAndBackAsText) {
  E2eDir dir;
  dir.write("note.txt", "Hello there\nSecond line of text\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};

  // Load the text, make it a document and save it under a new name.
  dir.write("keys.txt", "{idle}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Space}\n{Enter}\n{idle}\n" +
                            spaces(16) + "{Enter}\n{idle}\n" + dir.file("copy") + "\n{Enter}\n{idle}\n{quit}\n");
  E2eResult r = e2eRun({"word", "-aload \"" + dir.file("note.txt") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string doc = e2eSlurp(dir.file("copy.doc"));
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(e2eSlurp(dir.file("note.txt")), "Hello there\nSecond line of text\n");
  // Words are stored with their blanks folded into the word's end mark.
  EXPECT_NE(doc.find("Hello"), std::string::npos);
  EXPECT_NE(doc.find("Second"), std::string::npos);

  // Load the document again: its lines and its kind come back; then make it
  // plain text and save that under another name.
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Enter}\n{idle}\n" +
                            spaces(16) + "{Enter}\n{idle}\n" + dir.file("back") + "\n{Enter}\n{idle}\n{quit}\n");
  r = e2eRun({"word", "-aload \"" + dir.file("copy.doc") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 24u);
  // The lines inside the document window's frame (double: the current window).
  EXPECT_EQ(shown[1].rfind("\u2551Hello there ", 0), 0u) << shown[1];
  EXPECT_EQ(shown[2].rfind("\u2551Second line of text", 0), 0u) << shown[2];
  EXPECT_EQ(shown[24].rfind("Document: copy", 0), 0u) << shown[24];
  // A new text file: LF line ends, and no end-of-file mark (the shipped setting).
  EXPECT_EQ(e2eSlurp(dir.file("back.txt")), "Hello there\nSecond line of text\n");
  EXPECT_EQ(e2eSlurp(dir.file("copy.doc")), doc);
}

// Leaving with a changed document asks about it by its stem: the first letter
// asks a name (the document's own offered) and saves there, Escape at the
// name asks again, another letter leaves it unsaved, Escape at the question
// keeps the word processor running.
TEST(WordFilesRun, LeavingAsksAboutTheChangedDocument) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  struct Case {
    const char* what;
    std::string replies;  // key-script lines after the question
    bool saved;
    bool left;  // the word processor was left
  } cases[] = {
      {"the first letter saves under the name offered", "y\n{idle}\n{dump name.txt}\n{Enter}\n", true, true},
      {"Escape at the name asks again; another letter leaves it unsaved", "y\n{idle}\n{Esc}\n{idle}\nn\n", false,
       true},
      {"Escape keeps the word processor", "{Esc}\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("note.txt", "Hello there\nSecond line\n");
    std::remove(dir.file("note.doc").c_str());
    // Load a text, make it a document (changed, named note.doc), leave.
    dir.write("keys.txt", "{idle}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Space}\n{Enter}\n{idle}\nq\n{idle}\nm\n" +
                              "{idle}\n{dump asked.txt}\n" + c.replies + "{idle}\n{dump after.txt}\n{quit}\n");
    E2eResult r = e2eRun({"word", "-aload \"" + dir.file("note.txt") + "\""}, env, "", 30);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string asked = e2eSlurp(dir.file("asked.txt"));
    EXPECT_NE(asked.find("document note"), std::string::npos) << asked;  // message 77 with the stem
    const std::string doc = e2eSlurp(dir.file("note.doc"));
    EXPECT_EQ(!doc.empty(), c.saved);
    if (c.saved) {
      EXPECT_NE(e2eSlurp(dir.file("name.txt")).find(dir.file("note.doc")), std::string::npos);
      ASSERT_GT(doc.size(), 40u);
      const size_t head = 32 + (static_cast<uint8_t>(doc[4]) | static_cast<uint8_t>(doc[5]) << 8);
      EXPECT_EQ(doc.substr(head, 4), std::string("\x80\x1B\x05\x02", 4));
    }
    EXPECT_EQ(e2eSlurp(dir.file("note.txt")), "Hello there\nSecond line\n");
    const std::string after = e2eSlurp(dir.file("after.txt"));
    EXPECT_EQ(after.find("Window 1") == std::string::npos, c.left) << after;
  }
}

// A text saved back unchanged is the same file, byte for byte (cmp): a
// makefile's tab-indented lines, a line of 1,000 characters, a licence text of
// 984 KB with LF and with CR LF line ends, UTF-8 text, and UTF-8 with letters
// the program's character set lacks (they show as '?', and the load says so
// and waits for a key). One run loads each file from the menu and writes it
// under a new name; no end-of-file byte is added with the shipped settings.
TEST(WordFilesRun, ATextSavedUnchangedIsTheSameFile) {
  const std::string licence = e2eSlurp("/usr/share/common-licenses/GPL-3");
  if (licence.empty()) KORVE_MISSING("base-files");
  std::string lf;
  for (int i = 0; i < 28; ++i) lf += licence;
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string words;
  for (int i = 0; words.size() < 1000; ++i) words += std::string(i % 4 ? "text" : "plain") + (i % 7 ? " " : "  ");
  words.resize(1000);
  const struct {
    const char* name;
    std::string text;
    bool notice = false;  // the load tells of characters shown as '?'
  } files[] = {
      {"Makefile", "CC = cc\nall: prog\n\nprog: main.o util.o\n\t$(CC) -o $@ $^\n\t@echo built\n\nclean:\n\trm -f prog *.o\n"},
      {"long.txt", "before\n" + words + "\nafter\n"},
      {"licence.txt", lf},
      {"licence-crlf.txt", crlf},
      {"utf8.txt", "G\xC3\xB6teborg \xE2\x80\x93 \xC3\x85sa\xE2\x80\x99s caf\xC3\xA9, 5 \xE2\x82\xAC\nna\xC3\xAFve\n"},
      {"greek.txt", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 = \xE2\x88\x91 \xE4\xB8\xAD\n", true},
  };
  E2eDir dir;
  std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\n";
  // The copy of each file, named with an extension (a bare name would get .txt).
  auto out = [&](const char* name) { return dir.file(std::string("out-") + name + ".txt"); };
  for (const auto& f : files) {
    dir.write(f.name, f.text);
    // The menu stays after each command: load (l), then write (w).
    keys += "l\n{idle}\n" + dir.file(f.name) + "\n{Enter}\n{idle}\n";
    if (f.notice) keys += "{dump " + dir.file("notice.txt") + "}\n{Space}\n{idle}\n";
    keys += "w\n{idle}\n" + out(f.name) + "\n{Enter}\n{idle}\n";
  }
  dir.write("keys.txt", keys + "{quit}\n");
  const E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}}, "", 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(e2eSlurp(dir.file("notice.txt")).find("Characters shown as ? here: 7."), std::string::npos)
      << e2eSlurp(dir.file("notice.txt"));
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::system(("cmp -s '" + dir.file(f.name) + "' '" + out(f.name) + "'").c_str()), 0)
        << e2eSlurp(out(f.name)).size() << " bytes written of " << f.text.size();
  }
}

// An installation whose word-processor preferences save automatically every
// minute into data.
void autosaveEveryMinute(const E2eDir &inst, const E2eDir &data) {
  e2eCopyInstallation(inst);
  const std::string prefs = inst.file("zqsys/wppref.def");
  std::string s = e2eSlurp(prefs);
  auto setValue = [&](const std::string &item, const std::string &value, int skip) {
    size_t at = s.find(item);
    ASSERT_NE(at, std::string::npos) << item;
    for (int i = 0; i < skip; ++i) at = s.find('\n', at) + 1;
    const size_t end = s.find('\n', at);
    s.replace(at, end - at, value);
  };
  setValue("m[1]Save automatically", "1", 1);
  setValue("m[3]Minutes between", "1", 1);
  setValue("p[7]Data folder", data.path, 2);
  std::ofstream(prefs, std::ios::binary) << s;
}

// Waits (at most 150 s) for the automatic-save file while the program waits
// for a key; whether it came.
bool autosaveCame(const std::string &saved) {
  struct stat st;
  for (int i = 0; i < 1500; ++i) {
    if (stat(saved.c_str(), &st) == 0 && st.st_size > 0) return true;
    usleep(100000);
  }
  return false;
}

// The automatic-save file loads back to the typed line (copied to a document
// name of its own, as a user recovers it: the untitled document that starts
// with the program has its stem).
void expectRecovered(const std::string &saved) {
  E2eDir dir;
  dir.write("recovered.doc", e2eSlurp(saved));
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{quit}\n");
  const E2eResult r = e2eRun({"word", "-aload \"" + dir.file("recovered.doc") + "\""}, env, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 2u);
  EXPECT_NE(shown[1].find("Typed while away"), std::string::npos) << shown[1];
}

// Automatic save on at one minute: a line typed, then no key; once the
// automatic-save file is there the program is killed (-9), and the file loads
// back. The wait is real: the timer must fall due while the program waits
// for a key. Headless, in a window and in a tmux pane, the three at once.
TEST(WordFilesRun, TheAutomaticSaveComesWhileTheUserIsAway) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux (package tmux)");
  const auto start = std::chrono::steady_clock::now();
  const std::string keys = "{idle}\nw\n{idle}\nTyped while away\n{idle}\n{wait 150000}\n{quit}\n";
  // Headless or in a window: the key script types the line.
  auto scripted = [&](std::map<std::string, std::string> env, const char *where) {
    SCOPED_TRACE(where);
    E2eDir inst, data;
    autosaveEveryMinute(inst, data);
    env["KORVE"] = inst.path;
    const std::string saved = data.file("untitled.asv");
    bool seen = false;
    const E2eResult r = e2eRunWith({}, env, keys, 180, [&](int pid) {
      seen = autosaveCame(saved);
      kill(pid, SIGKILL);
    });
    ASSERT_TRUE(seen) << r.err;
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "one interval";
    expectRecovered(saved);
  };
  std::vector<std::thread> runs;
  runs.emplace_back(scripted, std::map<std::string, std::string>{}, "headless");
  Xvfb x;
  if (xvfbOnPath("Xvfb") && x.start())
    runs.emplace_back(
        scripted,
        std::map<std::string, std::string>{
            {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)}, {"SDL_VIDEODRIVER", "x11"}},
        "window");
  else
    needLeftOut("Xvfb (package xvfb)", "the window run");
  // In a tmux pane the keys are sent as a user types them.
  runs.emplace_back([&] {
    SCOPED_TRACE("tmux");
    E2eDir inst, data;
    autosaveEveryMinute(inst, data);
    TmuxRun t({{"KORVE", inst.path}});
    ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
    ASSERT_TRUE(t.press("w", "Window 1")) << t.text();
    ASSERT_TRUE(t.press("-l 'Typed while away'", "Typed while away")) << t.text();
    const std::string saved = data.file("untitled.asv");
    ASSERT_TRUE(autosaveCame(saved)) << t.text();
    const int pid = e2eProgramWithEnv("HOME=" + t.dir);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(t.exitStatus(), 128 + SIGKILL);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "one interval";
    expectRecovered(saved);
  });
  for (std::thread& t : runs) t.join();
}

// The first footnote of a new document: added from the command line, its
// text typed and kept with F10; the letter typed next goes into the text, and
// no message about the footnote numbers' font was shown.
TEST(WordFilesRun, TheFirstFootnoteOfANewDocumentNeedsNoFont) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  dir.write("keys.txt",
            "{idle}\nw\n{idle}\nSee\n{idle}\n{Alt+X}\n{idle}\ntypeset footnote add\n{Enter}\n{idle}\n"
            "Note text\n{F10}\n{idle}\n{dump kept.txt}\nX\n{idle}\n{dump typed.txt}\n{quit}\n");
  E2eResult r = e2eRun({}, env, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string kept = e2eSlurp(dir.file("kept.txt"));
  EXPECT_EQ(kept.find("not defined"), std::string::npos) << kept;
  const std::vector<std::string> typed = e2eLines(e2eSlurp(dir.file("typed.txt")));
  ASSERT_GT(typed.size(), 2u);
  EXPECT_NE(typed[1].find("See1X"), std::string::npos) << typed[1];
}

// A document with bold words, an index entry, a contents heading, a
// footnote and a table, its index and contents generated, written as
// @/a.doc; loaded by a new run and written as @/b.doc; loaded by a third and
// written as @/c.doc. Each command is left with Escape back to the text.
std::string richDocumentKeys() {
  return "{idle}\nw\n{idle}\nStrong words\n{idle}\n{Esc}\n{idle}\nb\n{idle}\nb\n{idle}\no\n{idle}\n{Home}\n{idle}\n{Enter}\n"
         "{idle}\n{Esc}\n{idle}\n{Ctrl+End}\n{Enter}\nIndexed entry\n{idle}\n{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\nm\n{idle}\n"
         "{Ctrl+Left}\n{idle}\n{Enter}\n{idle}\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Ctrl+End}\n{Enter}\nA heading\n{idle}\n{Esc}\n"
         "{idle}\nt\n{idle}\nc\n{idle}\nm\n{idle}\n{Ctrl+Left}\n{idle}\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
         "{Ctrl+End}\n{Enter}\nWith a note\n{idle}\n{Esc}\n{idle}\nt\n{idle}\nf\n{idle}\na\n{idle}\nThe note\n{F10}\n{idle}\n"
         "{Esc}\n{idle}\n{Ctrl+End}\n{Enter}\nUnder the table.\n{idle}\n{Esc}\n{idle}\nt\n{idle}\n{Esc}\n{idle}\n{Space}\n"
         "{Space}\n{Enter}\n{idle}\nd\n{idle}\nr\n{idle}\ns\n{idle}\n1\n{Enter}\n2\n{Enter}\n3\n{Enter}\n4\n{Enter}\n{F10}\n"
         "{idle}\n{Esc}\n{idle}\nAlpha\n{Right}\nBeta\n{idle}\n{Ctrl+End}\n{idle}\n{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\ng\n"
         "{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\nt\n{idle}\nc\n{idle}\ng\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\nw\n{idle}\n"
         "@/a\n{Enter}\n{idle}\n{quit}\n";
}

std::string reloadKeys(const std::string& from, const std::string& to) {
  return "{idle}\nw\n{idle}\n{Esc}\n{idle}\nl\n{idle}\n@/" + from + ".doc\n{Enter}\n{idle}\nw\n{idle}\n@/" + to +
         "\n{Enter}\n{idle}\n{quit}\n";
}

// The offsets at which two files differ (files of unequal length differ
// from the shorter one's end on).
std::vector<size_t> differingOffsets(const std::string& a, const std::string& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  return at;
}

// The offsets of the 8 bytes of the header's write stamp: the area of items
// after the 32 fixed bytes and the prefix, each item a type, a length (one
// byte below type 128, two from it) and its data; type 2 is the stamp.
std::vector<size_t> writeStampOffsets(const std::string& file) {
  std::vector<size_t> at;
  if (file.size() < 32) return at;
  auto u16 = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1]) << 8); };
  const size_t total = u16(4), prefix = u16(6);
  for (size_t i = 32 + prefix; i < 32 + total && i < file.size();) {
    const int type = static_cast<uint8_t>(file[i]);
    if (type == 0) {
      ++i;
      continue;
    }
    const size_t head = type < 0x80 ? 2 : 3;
    if (i + head > file.size()) break;
    const size_t n = type < 0x80 ? static_cast<uint8_t>(file[i + 1]) : u16(i + 1);
    if (type == 2)
      for (size_t k = 0; k < 8 && k < n; ++k) at.push_back(i + head + k);
    i += head + n;
  }
  return at;
}

// Save, reload, save, reload, save: the three files differ only in the
// header's write stamp and in the fixed header's checksum and protection
// bytes (which a write fills with fresh random bytes), the stamp at the same
// offsets in each; the text and every code after the header are the same.
TEST(WordFilesRun, ARichDocumentSavedReloadedAndSavedAgainKeepsItsBytes) {
  auto job = [](E2eDisplay d, int xDisplay) {
    E2eDir dir;
    e2eCopyInstallation(dir);
    const std::map<std::string, std::string> env = {{"KORVE", dir.path}};
    for (const std::string& keys : {richDocumentKeys(), reloadKeys("a", "b"), reloadKeys("b", "c")}) {
      const E2eResult r = e2eRunIn(d, xDisplay, dir, env, e2eInFolder(keys, dir.path), 90);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string a = e2eSlurp(dir.file("a.doc")), b = e2eSlurp(dir.file("b.doc")), c = e2eSlurp(dir.file("c.doc"));
    ASSERT_GT(a.size(), 400u);
    for (const char* text : {"Strong", "Indexed entry", "The note", "Alpha", "Beta", "........1"})
      EXPECT_NE(a.find(text), std::string::npos) << text;
    const std::vector<size_t> stamp = writeStampOffsets(a);
    ASSERT_EQ(stamp.size(), 8u);
    EXPECT_EQ(writeStampOffsets(b), stamp);
    EXPECT_EQ(writeStampOffsets(c), stamp);
    for (const auto& [name, later] : {std::pair<const char*, const std::string*>{"b.doc", &b}, {"c.doc", &c}})
      for (size_t at : differingOffsets(a, *later)) {
        const bool fixed = at >= 8 && at < 32;  // checksum and protection bytes
        const bool stamped = std::find(stamp.begin(), stamp.end(), at) != stamp.end();
        EXPECT_TRUE(fixed || stamped) << name << " differs from a.doc at offset " << at;
      }
  };
  {
    SCOPED_TRACE("headless");
    job(HEADLESS, 0);
  }
  if (!TmuxRun::available()) KORVE_MISSING("tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    job(TMUX, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  job(WINDOW, x.display);
}

}  // namespace
