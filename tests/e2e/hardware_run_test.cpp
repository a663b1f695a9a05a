// The hardware preferences and the font map from the main menu, in the
// default look, headless and in a tmux pane: the sheet refuses a paper that
// is none, a plotter model not among the 18 and pen widths outside 0.1 to 2.0;
// F6 on the paper opens the paper dialog; F10 writes the file with the
// remembered printer and plotter lines, Escape leaves it as it was. Command
// 241 stores a font description in the printer's record of "fontmap.def".
// Every run works on a copy of the installation and a settings folder of its
// own: the choices are written to the user's copies there, the
// installation's files are left as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

// The file's text without the carriage returns the program writes.
std::string plain(const std::string& path) {
  std::string s = e2eSlurp(path);
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

const char kSystem[] = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\n";

// The run's environment: the installation, and the user's settings folder
// beside it (kept from run to run).
std::map<std::string, std::string> userEnv(const E2eDir& inst) {
  return {{"KORVE", inst.path}, {"XDG_CONFIG_HOME", inst.file("config")}};
}
std::string userFile(const E2eDir& inst, const char* name) { return inst.file(std::string("config/korvelune/") + name); }

TEST(HardwareRun, TheSheetChecksWritesAndRemembers) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  const std::string d = inst.path + "/";
  std::string keys = std::string(kSystem) + "h\n{idle}\n" +
                     // A typed printer that is none, as long as the field takes:
                     // the message keeps its words and gives up the value's middle.
                     std::string(70, 'Z') + "\n{Down}\n{idle}\n{dump " + d + "device.txt}\n{Enter}\n{idle}\n" +
                     // The printer from its list, then F6 again: its line is remembered.
                     "{F6}\n{idle}\n{Enter}\n{idle}\n{F6}\n{idle}\n{Esc}\n{idle}\n"
                     // A paper that is none, then the dialog: the automatic feed, A4.
                     "{Down}\n{idle}\nNowhere, Letter\n{Down}\n{idle}\n{dump " + d + "paper.txt}\n{Enter}\n{idle}\n"
                     "{F6}\n{idle}\n{dump " + d + "dialog.txt}\n{Enter}{Down}{Down}{Down}{Down}{Enter}\n{idle}\n"
                     // The plotter from its list; a model that is none.
                     "{Down}{Down}\n{idle}\n{F6}\n{idle}\n{Enter}\n{idle}\n{Down}\n{idle}\nNothing\n{Down}\n{idle}\n"
                     "{dump " + d + "model.txt}\n{Enter}\n{idle}\n"
                     "{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}\nGeneric\n{Down}\n{idle}\n"
                     // Pen widths: 2.001 refused, 1.50 kept as 1.5; 0.09 refused, 2 kept.
                     "2.001\n{Down}\n{idle}\n{dump " + d + "pen.txt}\n{Enter}\n{idle}\n"
                     "{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}\n1.50\n{Down}\n{idle}\n"
                     "0.09\n{Down}\n{idle}\n{Enter}\n{idle}\n{Backspace}{Backspace}{Backspace}{Backspace}\n2\n{Down}\n{idle}\n"
                     "{dump " + d + "pens.txt}\n"
                     // Back on the plotter, F6 remembers its line; F10 keeps it all.
                     "{Up}{Up}{Up}{Up}\n{idle}\n{F6}\n{idle}\n{Esc}\n{idle}\n{F10}\n{idle}\n{Right}\n{idle}\n"
                     "{dump " + d + "after.txt}\n{quit}\n";
  const std::string installed = e2eSlurp(inst.file("zqsys/hdwpref.def"));
  E2eResult r = e2eRun({}, userEnv(inst), keys, 90);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/hdwpref.def")), installed);
  {
    const std::vector<std::string> rows = e2eLines(e2eSlurp(d + "device.txt"));
    ASSERT_EQ(rows.size(), 25u) << e2eSlurp(d + "device.txt");
    std::string row = rows[21];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_LE(row.size(), 79u) << row;
    EXPECT_NE(row.find("ZZZ...ZZZ"), std::string::npos) << row;
    EXPECT_TRUE(row.ends_with("Z is not in the list of devices")) << row;
  }
  EXPECT_TRUE(has(e2eSlurp(d + "paper.txt"), "That is not a paper: give a tray and a size")) << e2eSlurp(d + "paper.txt");
  const std::string dialog = e2eSlurp(d + "dialog.txt");
  for (const char* t : {"Tray", "Paper size", "*Automatic", "*Letter", "(8.5 x 11)", "Default", "Esc leaves"})
    EXPECT_TRUE(has(dialog, t)) << t << "\n" << dialog;
  EXPECT_FALSE(has(dialog, "Preferred")) << "not offered for the preferences\n" << dialog;
  EXPECT_TRUE(has(e2eSlurp(d + "model.txt"), "That is not one of the plotter models")) << e2eSlurp(d + "model.txt");
  EXPECT_TRUE(has(e2eSlurp(d + "pen.txt"), "A pen width goes from 0.1 to 2.0")) << e2eSlurp(d + "pen.txt");
  const std::string pens = e2eSlurp(d + "pens.txt");
  EXPECT_TRUE(has(pens, "Pen 1 width 1.5")) << pens;
  EXPECT_TRUE(has(pens, "Pen 2 width 2 ")) << pens;
  EXPECT_TRUE(has(pens, "F10 Keep")) << "the key line is back\n" << pens;
  EXPECT_TRUE(has(e2eSlurp(d + "after.txt"), "KORVELUNE MAIN MENU")) << e2eSlurp(d + "after.txt");

  const std::string file = plain(userFile(inst, "hdwpref.def"));
  for (const char* t : {"p[301]Printer\nc 70\nCEPrint Connected to lp\n", "p[302]Printer key\nc 79\nCEPrint[lp]\n",
                        "p[317]Default paper\nc 70\nAutomatic, A4\n",
                        "p[399]Remembered printers\nc 250\n \"CEPrint Connected to lp\" \"CEPrint[lp]\" 1\n",
                        "p[411]Plotter model\nc 40\nGeneric\n", "p[421]Pen 1 width\nc 4\n1.5\n",
                        "p[422]Pen 2 width\nc 4\n2\n",
                        "\n \"CEPrint Connected to lp\" \"CEPrint\" Generic 1.5 2 0.3 ",
                        "u[300]\nhPrinter\n", "u[400]\nhPlotter\n", "u[1349]\nhSharing\n"})
    EXPECT_TRUE(has(file, t)) << t << "\n" << file;
  EXPECT_TRUE(file.size() >= 2 && file.compare(file.size() - 2, 2, "$\n") == 0);
}

TEST(HardwareRun, EscapeLeavesTheFileAsItWas) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  const std::string before = e2eSlurp(inst.file("zqsys/hdwpref.def"));
  std::string keys = std::string(kSystem) + "h\n{idle}\n{Down}\n{idle}\n{F6}\n{idle}\n{Enter}{Down}{Down}{Enter}\n{idle}\n"
                     "{Esc}\n{idle}\ny\n{idle}\n{Right}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, userEnv(inst), keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/hdwpref.def")), before);
  EXPECT_FALSE(std::filesystem::exists(userFile(inst, "hdwpref.def")));
  EXPECT_TRUE(has(r.screen, "KORVELUNE MAIN MENU")) << r.screen;
}

// A fresh home: the empty printer option names the printer jobs go to, and
// the printer list offers the printers of korve.ini but not its plotter,
// which the plotter's list still has; once it is chosen, the rows of the
// chart colours say which colour each sets.
TEST(HardwareRun, TheSheetNamesThePrinterInUseAndListsNoPlotterAsAPrinter) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  std::filesystem::create_directories(inst.file("config/korvelune"));
  std::ofstream(inst.file("config/korvelune/korve.ini")) << "[devices]\nhpgl=plotter," << inst.file("out.plt") << "\nLaser=pcl300,"
                                        << inst.file("out.prn") << "\n";
  const std::string d = inst.path + "/";
  std::string keys = std::string(kSystem) + "h\n{idle}\n{dump " + d + "fresh.txt}\n{F6}\n{idle}\n{dump " + d +
                     "printers.txt}\n{Esc}\n{idle}\n{Down}{Down}{Down}\n{idle}\n{F6}\n{idle}\n{dump " + d +
                     "plotters.txt}\n{Enter}\n{idle}\n{PgDn}{PgDn}\n{idle}\n{dump " + d +
                     "colours.txt}\n{Esc}\n{idle}\ny\n{idle}\n{Right}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, userEnv(inst), keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fresh = e2eSlurp(d + "fresh.txt"), printers = e2eSlurp(d + "printers.txt"),
                    plotters = e2eSlurp(d + "plotters.txt");
  EXPECT_TRUE(has(fresh, "Printer CEPrint Connected to lp")) << fresh;
  EXPECT_TRUE(has(printers, "Laser Connected to")) << printers;
  EXPECT_FALSE(has(printers, "hpgl")) << printers;
  EXPECT_TRUE(has(plotters, "hpgl Connected to")) << plotters;
  // With the plotter chosen, each pen row names the chart colour it sets.
  const std::string colours = e2eSlurp(d + "colours.txt");
  for (const char* row : {"Colour 0 (black) drawn by  Pen 1  Pen 2  Pen 3  Pen 4  No pen", "Colour 9 (blue) drawn by",
                          "Colour 15 (white) drawn by"})
    EXPECT_TRUE(has(colours, row)) << row << "\n" << colours;
  EXPECT_FALSE(std::filesystem::exists(userFile(inst, "hdwpref.def"))) << "Escape keeps nothing";
}

TEST(HardwareRun, TheFontMapCommandStoresASlot) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  ASSERT_EQ(e2eSlurp(inst.file("zqsys/fontmap.def")), "$\n");
  // The text form stores without the sheet; the sheet form, left with
  // Escape, changes nothing; a size typed in the sheet and kept with F10 is
  // stored in the slot.
  std::string keys = std::string(kSystem) + "f\n{idle}\nt\n{idle}\nc\n{idle}\nRoman 12pt bold\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, userEnv(inst), keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string stored = "u[999] \"CEPrint\" \"\" \"\" \"Roman 12pt bold\" \"\"\n$\n";
  EXPECT_EQ(plain(userFile(inst, "fontmap.def")), stored);
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/fontmap.def")), "$\n");
  r = e2eRun({}, userEnv(inst), std::string(kSystem) + "f\n{idle}\nn\n{idle}\n{Esc}\n{idle}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(plain(userFile(inst, "fontmap.def")), stored);
  r = e2eRun({}, userEnv(inst),
             std::string(kSystem) + "f\n{idle}\nn\n{idle}\n{Down}{Down}{F3}\n{idle}\n14{Enter}\n{idle}\n{F10}\n{idle}\n{quit}\n",
             60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string changed = plain(userFile(inst, "fontmap.def"));
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/fontmap.def")), "$\n");
  EXPECT_NE(changed.find("Roman 12pt bold"), std::string::npos) << changed;
  EXPECT_NE(changed.find("14pt"), std::string::npos) << changed;
}

// The same paths in a text terminal: the dialog's rows, the saved paper, and
// command 241 typed through the command menu.
TEST(HardwareRun, InATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir inst;
  e2eCopyInstallation(inst);
  TmuxRun t(userEnv(inst));
  ASSERT_FALSE(t.dir.empty());
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Down Enter", "Hardware")) << t.text();
  ASSERT_TRUE(t.press("h", "Hardware preferences")) << t.text();
  ASSERT_TRUE(t.press("Down F6", "Paper size")) << t.text();
  EXPECT_TRUE(t.waitFor("Envelope Monarch")) << t.text();
  EXPECT_TRUE(t.waitFor("Esc leaves")) << t.text();
  ASSERT_TRUE(t.press("Enter Down Down Down Down Enter", "Default paper Automatic, A4")) << t.text();
  ASSERT_TRUE(t.press("F10", "MAIN MENU")) << t.text();
  EXPECT_TRUE(has(plain(userFile(inst, "hdwpref.def")), "p[317]Default paper\nc 70\nAutomatic, A4\n"));
  // Command 241 with its text: system (the highlight stays on it after a
  // command), font-map, text, wide.
  ASSERT_TRUE(t.press("Enter", "Hardware")) << t.text();
  ASSERT_TRUE(t.press("f t w", "Font for expanded width")) << t.text();
  t.keys("-l 'Roman 10pt'");
  // The command clears its prompt and the menus when it is done.
  ASSERT_TRUE(t.pressRow("Enter", 22, "")) << t.text();
  EXPECT_TRUE(e2eWaitUntil([&] { return has(plain(userFile(inst, "fontmap.def")), "\"Roman 10pt\"\n$\n"); }));
  EXPECT_EQ(plain(userFile(inst, "fontmap.def")), "u[999] \"CEPrint\" \"\" \"\" \"\" \"Roman 10pt\"\n$\n");
  // The main menu comes back with Escape, taken before the letter after it.
  ASSERT_TRUE(t.pressRow("Escape", 25, "Settings of the whole program and the accessories")) << t.text();
  t.keys("l Enter");
  EXPECT_EQ(t.exitStatus(), 0) << t.text();
}

// The make-font command from the menus: the data folder set through the
// files menu, then system, fonts (the last word), build, upright; the sheet
// takes the outline font and 12 points, and the store question keeps the
// bitmap font as a file there: one size of 12 points, 100 dots high at the
// platform printer's 600 dots an inch.
void makeFontFromTheMenus(E2eDisplay d, int xDisplay = 0) {
  E2eDir inst, data;
  e2eCopyInstallation(inst);
  const std::string keys = e2eInFolder(
      "{idle}\nf\n{idle}\nd\n{idle}\n@\n{Enter}\n{idle}\n"
      "{Up}{Enter}\n{idle}\n{Backspace}\n{idle}\n{Enter}\n{idle}\nu\n{idle}\n"
      "Korve Sans\n{Enter}\n{idle}\n{Down}\n{idle}\n12\n{Enter}\n{idle}\n{F10}\n{idle}\nd\n{idle}\n{quit}\n",
      data.path);
  std::map<std::string, std::string> env = {{"KORVE", inst.path}};
  E2eResult r;
  switch (d) {
    case TMUX: r = e2eRunTmux({}, env, keys, inst); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      r = e2eRun({}, env, keys, 120);
      break;
    default: r = e2eRun({}, env, keys, 120); break;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(e2eWaitForFile(data.file("f600h600.003")));
  const std::string f = e2eSlurp(data.file("f600h600.003"));
  ASSERT_GT(f.size(), 416u);
  auto word = [&](size_t at) { return static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8; };
  EXPECT_EQ(word(0), 1);
  EXPECT_EQ(word(126), 1) << "one size";
  EXPECT_EQ(word(384), 120) << "12 points";
  EXPECT_EQ(f.substr(88, 10), "Korve Sans");
}

TEST(HardwareRun, TheMakeFontCommandKeepsABitmapFont) { makeFontFromTheMenus(HEADLESS); }

TEST(HardwareRun, TheMakeFontCommandInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  makeFontFromTheMenus(TMUX);
}

TEST(HardwareRun, TheMakeFontCommandInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  makeFontFromTheMenus(WINDOW, x.display);
}

// An unprivileged user on an installation owned by root (folders 0755,
// files 0644): choosing a printer and keeping it with F10 writes only the
// user's own copy of the preferences; the installation's file stays byte for
// byte as it was and nothing asks for a missing file. The program runs as
// "nobody" (tests run as root in CI) through setpriv.
TEST(HardwareRun, AnUnprivilegedUserWritesOnlyTheirOwnPreferences) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  E2eDir inst, user;
  e2eCopyInstallation(inst);
  const std::string installed = e2eSlurp(inst.file("zqsys/hdwpref.def"));
  ASSERT_FALSE(installed.empty());
  std::filesystem::permissions(inst.path, std::filesystem::perms(0755));
  std::filesystem::permissions(user.path, std::filesystem::perms(0777));
  user.write("keys.txt", std::string(kSystem) + "h\n{idle}\n{F6}\n{idle}\n{Enter}\n{idle}\n{F10}\n{idle}\n{quit}\n");
  const std::string cmd = "cd '" + user.path + "' && setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin"
                          " HOME='" + user.path + "' XDG_CONFIG_HOME='" + user.file("config") + "' KORVE='" + inst.path +
                          "' KORVE_DISPLAY=headless KORVE_INPUT='" + user.file("keys.txt") + "' ASAN_OPTIONS=detect_leaks=0 '" +
                          e2eProgram() + "' > '" + user.file("out.txt") + "' 2> '" + user.file("err.txt") + "'";
  const int status = std::system(cmd.c_str());
  const std::string err = e2eSlurp(user.file("err.txt"));
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/hdwpref.def")), installed);
  const std::string own = user.file("config/korvelune/hdwpref.def");
  EXPECT_TRUE(has(plain(own), "p[302]Printer key\nc 79\nCEPrint[lp]\n")) << plain(own);
  EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
  EXPECT_EQ(err.find("There is no preference file yet"), std::string::npos) << err;
  // Nothing else was written into the installation or the working folder.
  EXPECT_FALSE(std::filesystem::exists(user.file("hdwpref.def")));
}

}  // namespace
