// Text leaving and entering documents, and the document settings commands:
// the write command (a block to a file of its own) with its refusals and its
// failures under a disk limit, the read command (a file in at the cursor),
// the preferences changed after the start, the password command, the send
// command's refusals and cancel, and the automatic save on the test clock.
// Files live in a folder of their own under /tmp; children hold disk limits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/timer.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "tests/common/keys.h"
#include "tests/common/test_clock.h"
#include "tests/wp/block_support.h"
#include "widgets/optlist.h"
#include "wp/files/autosave.h"
#include "wp/edit/blockdel.h"
#include "wp/files/docfile.h"
#include "wp/files/files.h"
#include "wp/ui/params.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/files/blockio.h"
#include "tests/common/need_tool.h"

namespace exchange_test {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
std::string shellOut(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

int autoReplyOn() { return 1; }

// The characters of a document's lines, "|" at a paragraph end.
std::string reads(const WpDocRec* doc) {
  std::string s;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) {
    const std::string b = wpTestBytes(l);
    for (size_t k = 0; k < b.size(); k += static_cast<size_t>(wpCodeLen(reinterpret_cast<const uint8_t*>(b.data() + k)))) {
      const uint8_t c = static_cast<uint8_t>(b[k]);
      if (c && c < TK_FIRST) s += static_cast<char>(c);
      else if (c == TK_BLANK) s += ' ';
      else if ((c == TK_EOL || c == TK_EOD) && (l->ln_flags & LN_PARA_END)) s += "|";
      else if (c == TK_EOL) s += " ";
    }
  }
  return s;
}

// Six lines, each its own paragraph.
const std::string kSix = WpBlockTest::fmt(60) +
                         "pf pe fmt=1 : one<eol>\n"
                         "pf pe fmt=1 : two<eol>\n"
                         "pf pe fmt=1 : three<eol>\n"
                         "pf pe fmt=1 : four<eol>\n"
                         "pf pe fmt=1 : five<eol>\n"
                         "pf pe fmt=1 : six<eod>\n";

class Exchange : public WpBlockTest {
 protected:
  std::string dir;
  char savedLetters[sizeof askStdLetters];
  void SetUp() override {
    WpBlockTest::SetUp();
    dir = "/tmp/korve-exchange-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir + "/sub").c_str()), 0);
    docUpcallsReset();
    docUp.module = [] { return 2; };
    pwRounds = 1000;
    wpTestPrinter.fonts = {{"Mono", 30, {}}};
    wpFileCallsReset();
    wpAutoPaginate = 0;
    uiUp.autoReply = autoReplyOn;
    msgBox.reply = 'Y';
    std::memcpy(savedLetters, askStdLetters, sizeof savedLetters);
    std::strcpy(askStdLetters, "YN");
    for (int n : {2004, 2007, 2008, 2009, 2017, 2050, 2125, 2141, 2239, 2240, 2252, 2145, 1004})
      wpTestMessageSet(n, ("m" + std::to_string(n)).c_str());
    for (int n : {34882, 34889, 34826, 34883, 34892, 34944})
      wpTestMessageSet(n | 0x8000, ("m" + std::to_string(n)).c_str());
    wpTestMessageSet(131, "=asv");
    wpTestMessageSet(1136, "untitled");
    wpTestMessageSet(1137, "snd");
    wpTestMessageSet(78, "document");
    wpTestMessageSet(79, "text");
    wpTestMessageSet(77, "Save %s %s?");
    wpTestMessageSet(76, "Save the untitled document?");
    msgLastText[0] = 0;
  }
  void TearDown() override {
    for (WpDocRec* d = wpDocList; d;) {
      WpDocRec* next = d->dc_next;
      bool ours = false;
      for (WpDocRec* o : docs) ours = ours || o == d;
      if (!ours) wpDocFree(d);
      d = next;
    }
    wpDocList = nullptr;
    superHandClearAll();
    uiUpcallsReset();
    msgBox.reply = 0;
    std::memcpy(askStdLetters, savedLetters, sizeof savedLetters);
    docUpcallsReset();
    wpFileCallsReset();
    wpPrefsReset();
    std::system(("rm -rf " + dir).c_str());
    WpBlockTest::TearDown();
  }
  std::string path(const std::string& name) { return dir + "/" + name; }
  // A character (or column, or line) block from line a column ca to line b column cb.
  void block(int a, int ca, int b, int cb, int kind = WP_SEL_CHAR) {
    wpSel.sl_start = wpTestLine(d, a);
    wpSel.sl_end = wpTestLine(d, b);
    wpSel.sl_startCol = static_cast<int16_t>(ca);
    wpSel.sl_endCol = static_cast<int16_t>(cb);
    wpSelKind = static_cast<int16_t>(kind);
  }
  // Runs a command on its text parameters (a block already marked is only
  // read from its range text).
  void command(void (*fn)(), const char* first, const char* second) {
    stream.clear();
    text(first);
    if (second) text(second);
    stream.push_back(0);
    cmdCursor = stream.data();
    msgLastText[0] = 0;
    fn();
    cmdCursor = nullptr;
  }
  // A document of the notation, in the fixed font, current, linked first in
  // the open-document list, named after name (its file, not opened).
  WpDocRec* open(const std::string& notation, const std::string& name) {
    doc(notation);
    std::snprintf(d->dc_name, sizeof d->dc_name, "%s", path(name).c_str());
    EXPECT_TRUE(fileBuildName(d->dc_name, FOLDER_AS_TYPED, nullptr, &d->dc_file));
    d->dc_ruler = wpRulerCopy(d->dc_rulers[1]);
    EXPECT_NE(wpDocTakePrefs(d), 0);
    wpCursorDocStart();
    d->dc_defLeft = 720;
    d->dc_defRight = 8640;
    d->dc_defSpacing = 2;
    d->dc_defPitch = 10;
    d->dc_attrText = 0x17;
    d->dc_next = wpDocList;
    wpDocList = d;
    return d;
  }
  void unlink(WpDocRec* doc) {
    for (WpDocRec** p = &wpDocList; *p; p = &(*p)->dc_next)
      if (*p == doc) {
        *p = doc->dc_next;
        return;
      }
  }
  // Runs the write command over the block (already marked) to name: the message.
  std::string write(const std::string& name) {
    command(wpCmdWrite, "x", name.c_str());
    return msgLastText;
  }
  // Loads a file into a new document kept for freeing; null when it fails.
  WpDocRec* load(const std::string& file) {
    FileRec f{};
    if (!fileBuildName(file.c_str(), FOLDER_AS_TYPED, nullptr, &f) || !fileOpen(&f, FM_READ)) return nullptr;
    WpDocRec* keep = wpCtx.cx_doc;
    WpDocRec* l = wpDocNew(file.c_str());
    const int flags = wpLoadFile(&f, l);
    fileClose(&f);
    wpCtx.cx_doc = keep;
    docs.push_back(l);
    return flags ? l : nullptr;
  }
};

// ---- write -------------------------------------------------------------------------------------
TEST_F(Exchange, WriteCommandTargetsAndRefusals) {
  struct Case {
    const char* what;
    int kind;                   // dc_kind of the source
    int a, ca, b, cb, sel;      // the block
    std::string name;           // typed name
    std::string file;           // the file expected
    const char* message;
    const char* text;           // what the file loads as ("" nothing written)
  } cases[] = {
      {"a character block over lines 3 to 5", 0, 3, 0, 5, 4, WP_SEL_CHAR, "part", "part.doc", "", "three|four|five |"},
      {"from a plain-text document, plain text", 1, 3, 0, 5, 4, WP_SEL_CHAR, "part", "part.txt", "", "three|four|five|"},
      {"an empty block", 0, 3, 2, 3, 2, WP_SEL_CHAR, "part", "part.doc", "m2141", ""},
      {"a line block writes nothing", 0, 3, 0, 5, 0, WP_SEL_LINE, "part", "part.doc", "", ""},
      {"the exact file of an open document", 0, 3, 0, 5, 4, WP_SEL_CHAR, "own", "own.doc", "m2008", ""},
      {"the stem of an open document in another folder", 0, 3, 0, 5, 4, WP_SEL_CHAR, "sub/own", "sub/own.doc", "",
       "three|four|five |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f " + dir + "/part.* " + dir + "/sub/*").c_str());
    WpDocRec* src = open(kSix, "own.doc");
    src->dc_kind = static_cast<int16_t>(c.kind);
    block(c.a, c.ca, c.b, c.cb, c.sel);
    put(1, 0);
    EXPECT_EQ(write(path(c.name)), c.message);
    EXPECT_EQ(src->dc_changed, 0);
    EXPECT_EQ(wpSel.sl_start, nullptr);  // the block is cleared
    EXPECT_EQ(wpCtx.cx_blockFile, 0);
    EXPECT_EQ(wpCtx.cx_doc, src);
    EXPECT_EQ(exists(path(c.file)), *c.text != 0);
    if (*c.text) {
      WpDocRec* back = load(path(c.file));
      ASSERT_NE(back, nullptr) << msgLastText;
      EXPECT_EQ(reads(back), c.text);
      EXPECT_EQ(back->dc_kind, c.kind);
      if (c.kind == 0) {
        // The source's default format and colours come with it.
        EXPECT_EQ(back->dc_defLeft, 720);
        EXPECT_EQ(back->dc_defRight, 8640);
        EXPECT_EQ(back->dc_attrText, 0x17);
      } else {
        EXPECT_EQ(readAll(path(c.file)).substr(0, 6), "three\n");  // a new text file: LF
      }
    }
    unlink(src);
  }
}

TEST_F(Exchange, WriteAsksBeforeReplacingAndRefusesALockedDocument) {
  WpDocRec* src = open(kSix, "own.doc");
  writeAll(path("old.doc"), "old contents");
  for (int reply : {static_cast<int>('N')}) {
    msgBox.reply = reply;
    block(3, 0, 5, 4);
    write(path("old"));
    EXPECT_EQ(readAll(path("old.doc")), "old contents") << reply;
  }
  msgBox.reply = 'Y';
  block(3, 0, 5, 4);
  EXPECT_EQ(write(path("old")), "");
  WpDocRec* back = load(path("old.doc"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(reads(back), "three|four|five |");
  // Locked before it was opened: nothing is read or written.
  src->dc_lock[0] = 1;
  block(3, 0, 5, 4);
  EXPECT_EQ(write(path("locked")), "m2125");
  EXPECT_FALSE(exists(path("locked.doc")));
  src->dc_lockSet = 1;  // locked in this run: it may be written
  block(3, 0, 5, 4);
  EXPECT_EQ(write(path("locked")), "");
  EXPECT_TRUE(exists(path("locked.doc")));
}

// Under a disk limit below the block's size the write fails with 2007 and
// the target is as it was: an existing file keeps its contents, a new one is
// not left behind.
TEST_F(Exchange, AFailedWriteLeavesTheTargetAsItWas) {
  std::string big = fmt(60);
  for (int i = 0; i < 300; ++i) big += "pf pe fmt=1 : " + std::string(50, static_cast<char>('a' + i % 26)) + "<eol>\n";
  big += "pf pe fmt=1 : end<eod>\n";
  open(big, "own.doc");
  writeAll(path("old.doc"), "old contents");
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    block(1, 0, 299, 10);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &lim);
      const std::string m = write(path(name));
      _exit(m == "m2007" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readAll(path("old.doc")), "old contents");
  EXPECT_FALSE(exists(path("new.doc")));
}

// A column block of a plain-text document written as text: each line holds
// the block's columns, as cut takes them from the source, padded to width.
TEST_F(Exchange, AColumnBlockWrittenAsTextMatchesCut) {
  std::string src;
  const char* lines[] = {"Alpha beta gamma delta epsilon", "short", "0123456789abcdefghijklmnopqrstuvwxyz",
                         "    indented line of text here", "twelve chars"};
  for (const char* l : lines) src += std::string(l) + "\n";
  writeAll(path("src.txt"), src);
  WpDocRec* t = wpTestLoadText(path("src.txt"), docs);
  ASSERT_NE(t, nullptr);
  use(t);
  d = t;
  wpTestFixedFont(t, C);
  t->dc_next = wpDocList;
  wpDocList = t;
  wpCursorDocStart();
  block(1, 10, 5, 19, WP_SEL_COLUMN);
  EXPECT_EQ(write(path("cols")), "");
  const char* clean = std::system("command -v dos2unix >/dev/null") == 0 ? "dos2unix" : "tr -d '\\r'";
  const std::string got = shellOut(std::string(clean) + " < '" + path("cols.txt") + "' | head -5");
  const std::string want = shellOut("cut -c11-20 '" + path("src.txt") + "' | awk '{printf \"%-10s\\n\", $0}'");
  EXPECT_EQ(got, want);
  unlink(t);
}

// ---- read --------------------------------------------------------------------------------------
TEST_F(Exchange, ReadFindsTheFileAndInsertsItAtTheCursor) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text contents
    const char* message;
    const char* after;  // the document's text after the read
  } cases[] = {
      {"x.doc comes first", {{"x.txt", "from txt\n"}, {"x", "bare\n"}}, "", nullptr},
      {"then x.txt", {{"x.txt", "from txt\n"}, {"x", "bare\n"}}, "", "one|twfrom txto|"},
      {"then x itself", {{"x", "bare\n"}}, "", "one|twbareo|"},
      {"none", {}, "m2004", "one|two|"},
      {"an empty file inserts one line end", {{"x.txt", ""}}, "", "one|tw|o|"},
      {"a last line ending a paragraph runs on", {{"x.txt", "a\n\nb\n"}}, "", "one|twa||bo|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f " + dir + "/x*").c_str());
    for (const auto& [n, text] : c.files) writeAll(path(n), text);
    WpDocRec* x = nullptr;
    if (!c.after) {
      // A document file of one line, written by the program.
      x = open(fmt(60) + "pf pe fmt=1 : from<blank>doc<eod>\n", "x.doc");
      FileRec f{};
      ASSERT_TRUE(fileBuildName(path("x.doc").c_str(), FOLDER_AS_TYPED, nullptr, &f));
      ASSERT_TRUE(fileCreate(&f));
      ASSERT_EQ(wpDocWrite(&f), 1);
      fileClose(&f);
      unlink(x);
    }
    WpDocRec* doc = open(fmt(60) + "pf pe fmt=1 : one<eol>\npf pe fmt=1 : two<eod>\n", "own.doc");
    WpDocRec* before = wpDocList;
    put(2, 2);
    command(wpCmdRead, path("x").c_str(), nullptr);
    EXPECT_EQ(msgLastText, std::string(c.message));
    EXPECT_EQ(reads(doc), c.after ? c.after : "one|twfrom doco|");
    EXPECT_EQ(doc->dc_changed, *c.message ? 0 : WP_CHANGED);
    EXPECT_EQ(wpCtx.cx_doc, doc);
    EXPECT_EQ(wpDocList, before);  // the loaded document is gone
    EXPECT_EQ(wpDocList->dc_next == nullptr || wpDocList->dc_next != wpDocList, true);
    unlink(doc);
  }
}

TEST_F(Exchange, HiddenTextReadComesInInline) {
  WpDocRec* x = open(fmt(60) + "pf pe fmt=1 : seen<hide>veiled<unhide><eod>\n", "x.doc");
  x->dc_optBits |= WP_OPT_HIDDEN;
  FileRec f{};
  ASSERT_TRUE(fileBuildName(path("x.doc").c_str(), FOLDER_AS_TYPED, nullptr, &f));
  ASSERT_TRUE(fileCreate(&f));
  ASSERT_EQ(wpDocWrite(&f), 1);
  fileClose(&f);
  unlink(x);
  wpHiddenCollapsed = 1;
  WpDocRec* doc = open(fmt(60) + "pf pe fmt=1 : one<eod>\n", "own.doc");
  put(1, 0);
  command(wpCmdRead, path("x").c_str(), nullptr);
  EXPECT_STREQ(msgLastText, "");
  const std::string codes = wpTestBytes(wpTestLine(doc, 1));
  const size_t on = codes.find(static_cast<char>(TK_HIDE_ON)), off = codes.find(static_cast<char>(TK_HIDE_OFF));
  ASSERT_NE(on, std::string::npos) << wpTestDump(doc);
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(codes.substr(on, off - on).find("veiled"), std::string::npos);
  EXPECT_EQ(wpHiddenCollapsed, 1);
  unlink(doc);
}

// ---- preferences after the start ---------------------------------------------------------------
// An option list of records (key, choice, text), every one marked changed.
struct Opts {
  std::vector<OptRec> recs;
  std::vector<std::string> texts;
  explicit Opts(std::initializer_list<std::tuple<int, int, const char*>> list) {
    recs.resize(list.size() + 1);
    texts.reserve(list.size());
    size_t i = 1;
    for (const auto& [key, choice, text] : list) {
      texts.emplace_back(text);
      OptRec& r = recs[i];
      r.opt_key = static_cast<uint16_t>(key);
      r.opt_value = static_cast<int16_t>(choice);
      r.opt_text = texts.back().data();
      r.opt_changed = 1;
      recs[i - 1].opt_next = &r;
      ++i;
    }
  }
  OptRec* list() { return recs.data(); }
};

TEST_F(Exchange, SwitchesChangedAfterTheStartTakeEffect) {
  open(kSix, "own.doc");
  put(3, 0);
  WpWinRec& w = wpCtx.cx_winCopy;
  const int top = w.wr_top;
  const int row = cu.cu_row;
  Opts ruler{{40, 1, ""}};
  wpPrefsApply(0, ruler.list());
  EXPECT_EQ(w.wr_top, top + 1);
  EXPECT_EQ(w.wr_rulerRows, 1);
  Opts noRuler{{40, 2, ""}};
  wpPrefsApply(0, noRuler.list());
  EXPECT_EQ(w.wr_top, top);
  EXPECT_EQ(cu.cu_row, row);
  const int left = cu.cu_leftCol;
  Opts inText{{41, 1, ""}};
  wpPrefsApply(0, inText.list());
  EXPECT_EQ(cu.cu_leftCol, left - 3);
  EXPECT_EQ(wpCtx.cx_rulerInText, 1);
  Opts noInText{{41, 2, ""}};
  wpPrefsApply(0, noInText.list());
  EXPECT_EQ(cu.cu_leftCol, left);
  // Automatic save off: no timer listed, a request left over is cleared.
  Opts on{{1, 1, ""}, {3, 1, ""}};
  wpPrefsApply(0, on.list());
  EXPECT_EQ(timerList, &wpAutosaveTimerRec);
  EXPECT_EQ(wpAutosaveTimerRec.interval, 6000);
  wpCtx.cx_autosaveDue = 1;
  Opts off{{1, 2, ""}};
  wpPrefsApply(0, off.list());
  EXPECT_EQ(timerList, nullptr);
  EXPECT_EQ(wpCtx.cx_autosaveDue, 0);
}

TEST_F(Exchange, HiddenTextFollowsOption39AndTheCursorRowStays) {
  WpDocRec* doc = open(fmt(60) + "hidden pf pe fmt=1 : a<hide>bbb<unhide>c<eol>\npf pe fmt=1 : two<eod>\n", "own.doc");
  doc->dc_optBits |= WP_OPT_HIDDEN;
  wpHiddenCollapsed = 0;
  doc->dc_hiddenMode = 0;
  put(2, 1);
  const int row = cu.cu_row;
  Opts collapse{{39, 2, ""}};
  wpPrefsApply(0, collapse.list());
  EXPECT_EQ(wpHiddenCollapsed, 1);
  EXPECT_EQ(wpTestBytes(wpTestLine(doc, 1)).find("bbb"), std::string::npos) << wpTestDump(doc);
  EXPECT_EQ(cu.cu_row, row);
  Opts expand{{39, 1, ""}};
  wpPrefsApply(0, expand.list());
  EXPECT_EQ(wpHiddenCollapsed, 0);
  EXPECT_NE(wpTestBytes(wpTestLine(doc, 1)).find("bbb"), std::string::npos) << wpTestDump(doc);
  EXPECT_EQ(cu.cu_row, row);
}

// ---- password ------------------------------------------------------------------------------------
TEST_F(Exchange, PasswordSetAndRemoved) {
  if (std::system("test -f " KORVE_BUILD_ROOT "/resource/kp_res.qrf") != 0) KORVE_MISSING("no resource file");
  const char* savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  WpDocRec* doc = open(kSix, "own.doc");
  auto save = [&](const char* name) {
    FileRec f{};
    EXPECT_TRUE(fileBuildName(path(name).c_str(), FOLDER_AS_TYPED, nullptr, &f));
    EXPECT_TRUE(fileCreate(&f));
    EXPECT_EQ(wpDocWrite(&f), 1) << msgLastText;
    fileClose(&f);
    const std::string file = readAll(path(name));
    return file.substr(DOC_FIXED + memGetUShort(file.data() + 4));
  };
  const std::string clear = save("clear.doc");
  // Plain text has none.
  doc->dc_kind = 1;
  stream = {0, 0};
  cmdCursor = stream.data();
  wpPasswordCommand();
  EXPECT_STREQ(msgLastText, "m2017");
  doc->dc_kind = 0;
  // Typed twice.
  wpTestKeys({'s', 'e', 'c', 'r', 'e', 't', ENTER, 's', 'e', 'c', 'r', 'e', 't', ENTER});
  doc->dc_changed = 0;
  stream = {0, 0};
  cmdCursor = stream.data();
  wpPasswordCommand();
  EXPECT_EQ(doc->dc_changed, WP_CHANGED);
  EXPECT_NE(doc->dc_cipher.method, 0);
  const std::string secret = save("secret.doc");
  EXPECT_EQ(secret.size(), clear.size());
  EXPECT_NE(secret.substr(0, 27), clear.substr(0, 27));
  EXPECT_EQ(secret.find("three"), std::string::npos);
  EXPECT_EQ(readAll(path("secret.doc")).find("secret"), std::string::npos);
  // Removed: changed, and the next save is in clear.
  doc->dc_changed = 0;
  stream = {1, 0};
  cmdCursor = stream.data();
  wpPasswordCommand();
  cmdCursor = nullptr;
  EXPECT_EQ(doc->dc_changed, WP_CHANGED);
  EXPECT_EQ(doc->dc_cipher.method, 0);
  EXPECT_EQ(save("again.doc"), clear);
  sysInstallPath = savedInstall;
}

// ---- send ----------------------------------------------------------------------------------------
TEST_F(Exchange, SendRefusalsChangeNothing) {
  WpDocRec* doc = open(kSix, "own.doc");
  doc->dc_changed = WP_CHANGED;
  struct Case {
    const char* what;
    int target;
    std::string name, proc;
    const char* message;
    int locked;
  } cases[] = {
      {"no such target", 5, "", "p", "", 0},
      {"no target", 0, "", "p", "", 0},
      {"a 522-character name", 3, std::string(522, 'n'), "p", "m2004", 0},
      {"a 521-character procedure", 3, "", std::string(521, 'p'), "m2239", 0},
      {"an unknown document", 3, "nowhere", "p", "m2004", 0},
      {"a locked document", 3, "", "p", "m2240", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->dc_lock[0] = static_cast<uint8_t>(c.locked);
    msgLastText[0] = 0;
    stream.clear();
    stream.push_back(static_cast<uint8_t>(c.target));
    text(c.name);
    text(c.proc);
    stream.push_back(0);
    cmdCursor = stream.data();
    superQuit = 0;
    wpSendCommand();
    cmdCursor = nullptr;
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(superQuit, 0);
    EXPECT_EQ(superHandTake(HAND_FILE), nullptr);
    EXPECT_EQ(superHandTake(HAND_PROC), nullptr);
    EXPECT_EQ(sysSendMode, 0);
    EXPECT_EQ(doc->dc_changed, WP_CHANGED);
  }
  doc->dc_lock[0] = 0;
}

// Escape at the exit question: the module stays, the document keeps its
// name, kind and changed word, and nothing is left handed over.
TEST_F(Exchange, SendCancelledAtTheExitQuestionKeepsTheDocument) {
  WpDocRec* doc = open(kSix, "own.doc");
  doc->dc_changed = WP_CHANGED;
  const std::string name = doc->dc_name;
  uiUpcallsReset();
  wpTestKeys({ESC});
  stream = {3};
  text("");
  text("proc");
  stream.push_back(0);
  cmdCursor = stream.data();
  superQuit = 0;
  wpSendCommand();
  cmdCursor = nullptr;
  EXPECT_EQ(superQuit, 0);
  EXPECT_EQ(std::string(doc->dc_name), name);
  EXPECT_EQ(doc->dc_kind, 0);
  EXPECT_EQ(doc->dc_changed, WP_CHANGED);
  EXPECT_EQ(superHandTake(HAND_FILE), nullptr);
  EXPECT_EQ(superHandTake(HAND_PROC), nullptr);
  EXPECT_EQ(wpDocList, doc);
}

// ---- automatic save ------------------------------------------------------------------------------
class Autosave : public Exchange {
 protected:
  TestClock clock;
  void SetUp() override {
    Exchange::SetUp();
    Opts on{{1, 1, ""}, {3, 1, ""}};
    wpPrefsApply(1, on.list());
    wpStart.autosave = wpAutosave;
  }
  void TearDown() override {
    wpStartCallsReset();
    Exchange::TearDown();
  }
  // The interval passes and the timer fires; the editing loop's waiting point runs the pass.
  void tick() {
    TestClock::advance(61000);  // the clock the timers read moves by whole seconds
    timerPoll();
    ASSERT_EQ(wpCtx.cx_autosaveDue, 1) << "the timer fired";
    wpStart.autosave();
  }
};

TEST_F(Autosave, ChangedDocumentsAreWrittenToTheirOwnFiles) {
  WpDocRec* a = open(kSix, "a.doc");
  writeAll(path("a.doc"), "the user's a");
  WpDocRec* t = open(fmt(60) + "pf pe fmt=1 : plain<eod>\n", "t.txt");
  t->dc_kind = 1;
  writeAll(path("t.txt"), "the user's t");
  WpDocRec* locked = open(kSix, "l.doc");
  locked->dc_lock[0] = 1;
  WpDocRec* same = open(kSix, "s.asv");  // its own file has the automatic kind
  WpDocRec* b = open(kSix, "b.doc");
  for (WpDocRec* x : {a, t, locked, same}) x->dc_changed = WP_CHANGED;
  b->dc_changed = 0;
  put(4, 2);
  const int row = cu.cu_row, col = cu.cu_col;
  const WpLineNode* line = cu.cu_line;
  const std::string before = wpTestDumpLine(b, wpTestLine(b, 4));
  std::strcpy(cmdLineBuffer, "a command line");
  const int history = CmdHistory.index;
  updKeepBackup = 1;
  tick();
  // The current document, its cursor on its character and row.
  EXPECT_EQ(wpCtx.cx_doc, b);
  EXPECT_EQ(cu.cu_line, line);
  EXPECT_EQ(cu.cu_line, wpTestLine(b, 4));
  EXPECT_EQ(cu.cu_col, col);
  EXPECT_EQ(cu.cu_row, row);
  // Written: a and t, in the document format; the user's files as they were.
  for (const char* n : {"a", "t"}) {
    const std::string file = readAll(path(std::string(n) + ".asv"));
    ASSERT_GT(file.size(), 40u) << n;
    WpDocRec* back = load(path(std::string(n) + ".asv"));
    ASSERT_NE(back, nullptr) << n;
    EXPECT_EQ(back->dc_kind, 0);
  }
  EXPECT_EQ(reads(load(path("a.asv"))), reads(a));
  EXPECT_EQ(readAll(path("a.doc")), "the user's a");
  EXPECT_EQ(readAll(path("t.txt")), "the user's t");
  EXPECT_FALSE(exists(path("l.asv")));
  EXPECT_FALSE(exists(path("b.asv")));
  EXPECT_EQ(t->dc_kind, 1);
  EXPECT_EQ(a->dc_changed, 1);
  EXPECT_EQ(same->dc_changed, WP_CHANGED);  // passed by, never onto its own file
  // Its text, the command line, the history and the backup switch as they were.

  EXPECT_EQ(wpTestDumpLine(b, wpTestLine(b, 4)), before);
  EXPECT_STREQ(cmdLineBuffer, "a command line");
  EXPECT_EQ(CmdHistory.index, history);
  EXPECT_EQ(updKeepBackup, 1);
  EXPECT_EQ(wpCtx.cx_autosaveDue, 0);
  EXPECT_EQ(timerList, &wpAutosaveTimerRec);
  // Unchanged since: not written again.
  std::remove(path("a.asv").c_str());
  tick();
  EXPECT_FALSE(exists(path("a.asv")));
  updKeepBackup = 0;
}

// The timer runs the pass itself wherever the word processor waits for input
// (its editing loop, a menu, the command line), so a user who walks away gets
// the file without pressing a key; anywhere else it only raises the request.
TEST_F(Autosave, TheTimerSavesAtOnceWhereTheProgramWaitsForInput) {
  struct Case {
    const char* what;
    int module, editWait, menuWait;
    bool written;
  } cases[] = {
      {"the editing loop waits for a key", 2, 1, 0, true},
      {"a menu or the command line waits", 2, 0, 1, true},
      {"a command is under way", 2, 0, 0, false},
      {"another module has the screen", 1, 0, 1, false},
  };
  WpDocRec* a = open(kSix, "a.doc");
  const int16_t module = superModule;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path("a.asv").c_str());
    a->dc_changed = WP_CHANGED;
    wpCtx.cx_autosaveDue = 0;
    superModule = static_cast<int16_t>(c.module);
    wpCtx.cx_waitingKey = static_cast<int16_t>(c.editWait);
    superMenuWaiting = static_cast<int16_t>(c.menuWait);
    TestClock::advance(61000);
    timerPoll();
    EXPECT_EQ(exists(path("a.asv")), c.written);
    EXPECT_EQ(wpCtx.cx_autosaveDue, c.written ? 0 : 1);
    EXPECT_EQ(a->dc_changed, c.written ? 1 : WP_CHANGED);
    if (!c.written) {
      // The request waits for the editing loop or the after-command hook.
      wpStart.autosave();
      EXPECT_TRUE(exists(path("a.asv")));
    }
  }
  superModule = module;
  wpCtx.cx_waitingKey = 0;
  superMenuWaiting = 0;
}

// A write that fails (a disk limit) keeps the old automatic-save file and the
// document's request, so the next tick writes it.
TEST_F(Autosave, AFailedWriteIsTriedAgain) {
  std::string big = fmt(60);
  for (int i = 0; i < 300; ++i) big += "pf pe fmt=1 : " + std::string(50, 'q') + "<eol>\n";
  big += "pf pe fmt=1 : end<eod>\n";
  WpDocRec* a = open(big, "a.doc");
  a->dc_changed = WP_CHANGED;
  writeAll(path("a.asv"), "previous");
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    wpAutosaveTimerRec.callback(&wpAutosaveTimerRec);
    wpAutosave();
    _exit(a->dc_changed == WP_CHANGED && readAll(path("a.asv")) == "previous" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readAll(path("a.asv")), "previous");
  tick();
  EXPECT_EQ(a->dc_changed, 1);
  WpDocRec* back = load(path("a.asv"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(reads(back), reads(a));
}

}  // namespace exchange_test
