// Record printing from the database's command menu: a database of 12 records
// with its standard view, printed as labelled lines to the system printer
// (PostScript read back by Ghostscript: every record on one page, a page
// opened only before a record that would pass its end), the picture of the
// whole form printed, a table shown in the paced box on the screen, the
// window's frame toggled, the list of open views and the file description
// shown. One script, headless, in a terminal (tmux) and in a window (Xvfb).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../common/xvfb.h"
#include "core/bytes.h"
#include "db/storage/db.h"
#include "db_support.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_print_e2e {

// A note long enough to wrap on the printed page.
std::string note(int r) {
  std::string s = "note" + std::to_string(r);
  if (r % 3 == 0)
    for (int w = 0; w < 14; ++w) s += " word" + std::to_string(w);
  return s;
}

// The database "parts" (NAME, QTY, NOTE) of 12 records, with its standard view.
bool makeParts(const std::string& stem) {
  DbHandle* h = e2eDbCreate(stem, {{"NAME", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 120}});
  if (!h) return false;
  bool ok = true;
  for (int r = 1; ok && r <= 12; ++r) {
    dbRecBufClear(h);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), 11, "part%d", r);
    memPutDouble(h->curBuf->data + h->fields[1].offset, r * 10.0);
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[2].offset), 121, "%s", note(r).c_str());
    h->curBuf->states[0] = h->curBuf->states[2] = DB_V_TEXT;
    h->curBuf->states[1] = DB_V_NUMBER;
    ok = dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

std::string letters(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string(1, c) + "\n{idle}\n";
  return out;
}

// Into the database, the view loaded; the list print of three fields to the
// printer; the whole form to the printer; a table in the screen box, which
// waits for a key at its end; the frame toggled off and on; the list of open
// views; the file description, closed with Escape; out.
std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  return "{idle}\nd\n{idle}\n" + letters("vl") + folder + "/parts\n{Enter}\n{idle}\n" + dump("loaded") +
         letters("rpl") + "[NAME;QTY;NOTE]\n{Enter}\n{idle}\np\n{idle}\n" + letters("rpfw") +
         letters("rpt") + "[QTY;NAME]\n{Enter}\n{idle}\ns\n{idle}\n" + dump("screen") + "{Enter}\n{idle}\n" +
         dump("after") + letters("wft") + dump("unframed") + letters("wft") + dump("framed") + letters("vf") +
         dump("views") + "{Enter}\n{idle}\n" + letters("vi") + dump("specs") + "{Esc}\n{idle}\n" + dump("closed") +
         letters("qm") + "{quit}\n";
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The lines a record prints: its caption, a line a field, the note's words
// going on under itself.
std::vector<PsLine> recordLines(int r) {
  std::vector<PsLine> lines = {{"Record", std::to_string(r), "(Y)"},
                               {"NAME:", "part" + std::to_string(r)},
                               {"QTY:", std::to_string(r * 10)}};
  PsLine words = {"NOTE:"};
  std::string n = note(r);
  for (size_t at = 0; at < n.size();) {
    size_t end = n.find(' ', at);
    if (end == std::string::npos) end = n.size();
    words.push_back(n.substr(at, end - at));
    at = end + 1;
  }
  lines.push_back(words);
  return lines;
}

void check(const E2eDir& dir) {
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  ASSERT_TRUE(has(loaded, "part1")) << loaded;
  const std::string list = e2eSlurp(dir.file("lp1.ps")), form = e2eSlurp(dir.file("lp2.ps"));
  ASSERT_EQ(list.rfind("%!PS-Adobe-3.0\n", 0), 0u) << list.substr(0, 200);
  ASSERT_EQ(form.rfind("%!PS-Adobe-3.0\n", 0), 0u) << form.substr(0, 200);
  if (psToolsInstalled()) {
    // Every page begins with a record, no record is split, and the words of
    // each record come in order; the note's continuation joins its line.
    const std::vector<PsPage> pages = psPagesByGhostscript(dir.path, "lp1.ps");
    ASSERT_GE(pages.size(), 2u);
    int r = 0;
    for (const PsPage& page : pages) {
      ASSERT_FALSE(page.empty());
      EXPECT_EQ(page[0].at(0), "Record") << psPageText(page);
      for (size_t i = 0; i < page.size();) {
        ++r;
        std::vector<PsLine> want = recordLines(r);
        PsLine joined;
        size_t k = i;
        for (size_t w = 0; w < want.size() && k < page.size(); ++w, ++k) {
          PsLine got = page[k];
          // The wrapped note's second line.
          while (w == 3 && k + 1 < page.size() && page[k + 1].at(0) != "Record") {
            ++k;
            got.insert(got.end(), page[k].begin(), page[k].end());
          }
          EXPECT_EQ(got, want[w]) << psPageText(page);
        }
        i = k;
      }
    }
    EXPECT_EQ(r, 12);
    // A folder of its own: the reading leaves a file a page behind it.
    const std::string formDir = dir.file("form");
    const std::string copy = "mkdir '" + formDir + "' && cp '" + dir.file("lp2.ps") + "' '" + formDir + "/'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::vector<PsPage> formPages = psPagesByGhostscript(formDir, "lp2.ps");
    ASSERT_EQ(formPages.size(), 1u);
    EXPECT_EQ(formPages[0].at(0), (PsLine{"NAME", "QTY"})) << psPageText(formPages[0]);
    EXPECT_EQ(formPages[0].back(), (PsLine{"part12", "120"})) << psPageText(formPages[0]);
  }
  // The screen box: a frame of its own, the names, the dashes and the rows,
  // then the question for a key; afterwards the window shows its view again.
  const std::vector<std::string> screen = e2eLines(e2eSlurp(dir.file("screen.txt")));
  ASSERT_GE(screen.size(), 22u);
  EXPECT_FALSE(has(screen[0], "Window 1")) << screen[0];
  std::string all;
  for (const auto& l : screen) all += l + "\n";
  EXPECT_TRUE(has(all, "║QTY      NAME")) << all;
  EXPECT_TRUE(has(all, "║-------------------")) << all;
  EXPECT_TRUE(has(all, "║120      part12")) << all;
  EXPECT_TRUE(has(all, "Paused")) << all;
  const std::vector<std::string> after = e2eLines(e2eSlurp(dir.file("after.txt")));
  ASSERT_GE(after.size(), 3u);
  EXPECT_TRUE(has(after[0], "Window 1")) << after[0];
  EXPECT_TRUE(has(after[1], "NAME       QTY")) << after[1];
  // The frame toggled off and on again.
  const std::vector<std::string> unframed = e2eLines(e2eSlurp(dir.file("unframed.txt")));
  const std::vector<std::string> framed = e2eLines(e2eSlurp(dir.file("framed.txt")));
  ASSERT_FALSE(unframed.empty());
  ASSERT_FALSE(framed.empty());
  EXPECT_FALSE(has(unframed[0], "╔")) << unframed[0];
  EXPECT_TRUE(has(unframed[0], "NAME")) << unframed[0];
  EXPECT_EQ(framed[0].rfind("╔Window 1", 0), 0u) << framed[0];
  EXPECT_TRUE(has(framed[1], "NAME")) << framed[1];
  // The list of open views and the file description.
  const std::string views = e2eSlurp(dir.file("views.txt"));
  EXPECT_TRUE(has(views, "Open views and their files")) << views;
  EXPECT_TRUE(has(views, "parts")) << views;
  EXPECT_TRUE(has(views, "Natural")) << views;
  EXPECT_TRUE(has(views, "       12")) << views;
  const std::string specs = e2eSlurp(dir.file("specs.txt"));
  EXPECT_TRUE(has(specs, "File description")) << specs;
  EXPECT_TRUE(has(specs, "THE VIEW")) << specs;
  EXPECT_TRUE(has(specs, "Record count:           12")) << specs;
  EXPECT_FALSE(has(e2eSlurp(dir.file("closed.txt")), "THE VIEW"));
}

enum Display { HEADLESS_RUN, TMUX_RUN, WINDOW_RUN };

void runPrint(Display how) {
  E2eDir dir;
  ASSERT_TRUE(makeParts(dir.file("parts")));
  const std::string keys = script(dir.path);
  const std::string spoolPath = e2eRecordingSpooler(dir);
  E2eResult r;
  if (how == TMUX_RUN) {
    r = e2eRunTmux({}, {{"KORVE", ""}, {"PATH", spoolPath}}, keys, dir);
  } else if (how == WINDOW_RUN) {
    Xvfb x;
    if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
    r = e2eRun({}, {{"KORVE", ""}, {"KORVE_DISPLAY", "window"}, {"DISPLAY", ":" + std::to_string(x.display)},
                    {"SDL_VIDEODRIVER", "x11"}, {"PATH", spoolPath}},
               keys, 90);
  } else {
    r = e2eRun({}, {{"KORVE", ""}, {"PATH", spoolPath}}, keys, 90);
  }
  ASSERT_EQ(r.status, 0) << r.err;
  check(dir);
}

TEST(DataPrintRun, RecordsFormsFramesAndListsHeadless) { runPrint(HEADLESS_RUN); }

TEST(DataPrintRun, RecordsFormsFramesAndListsInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  runPrint(TMUX_RUN);
}

TEST(DataPrintRun, RecordsFormsFramesAndListsInAWindow) { runPrint(WINDOW_RUN); }

}  // namespace data_print_e2e
