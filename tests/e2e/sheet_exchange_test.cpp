// Worksheets exchanged with other programs, from the menus: each text kind
// of import leaves the cursor on R1C1 ready for typing; a worksheet typed in
// and exported as DIF reads in gnumeric and LibreOffice as its own
// comma-separated export; their CSV, DIF and SYLK files of one sheet import
// into the rows, columns, texts and letters of their CSVs; the older DIF
// form, long lines in a file the program starts on, and the database's DIF
// in both its layouts; files python's csv module writes (every field quoted,
// blanks and tabs around texts, CR line ends, a quote that never closes) read
// as the peers read them; a DIF export's numbers and a Lotus export's letters
// reach both peers. Files are checked with python's csv module and the
// peers, never with our own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "core/bytes.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace sheet_exchange_test {

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

struct Played {
  E2eResult run;
  std::map<std::string, std::string> dumps;
};

// Plays keys from the spreadsheet's first screen ("@" is the folder); each
// name in dumps is a screen the keys wrote as NAME.txt.
Played play(const std::string& keys, const E2eDir& dir, const std::vector<std::string>& dumps,
            E2eDisplay d = HEADLESS) {
  const std::string all = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, dir.path) + "{quit}\n";
  Played p;
  p.run = d == TMUX ? e2eRunTmux({}, {{"KORVE", ""}}, all, dir) : e2eRun({}, {{"KORVE", ""}}, all, 120);
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  for (const std::string& name : dumps)
    p.dumps[name] = std::regex_replace(e2eSlurp(dir.file(name + ".txt")), clock, "<clock>");
  return p;
}

// The worksheet menu from the sheet, then its import and export words. The
// menu opens on the word chosen last; the first time it is four words on
// to "worksheet". after: keys for what the import shows before the menu
// goes (a notice to read and answer).
std::string importKeys(char kind, const std::string& file, bool first = true, const std::string& after = "") {
  return std::string("{Esc}\n{idle}\n") + (first ? "    \n" : "") + "{Enter}\n{idle}\ni\n{idle}\n" + kind +
         "\n{idle}\n@/" + file + "\n{Enter}\n{idle}\n" + after + "{Esc}\n{idle}\n";
}
// The menu opens on the word chosen last; the first time it is four words
// on to "worksheet".
std::string exportKeys(char kind, const std::string& file, bool first = false) {
  return std::string("{Esc}\n{idle}\n") + (first ? "    \n" : "") + "{Enter}\n{idle}\ne\n{idle}\ns\n{idle}\n" + kind +
         "\n{idle}\n@/" + file + "\n{Enter}\n{idle}\n{Esc}\n{idle}\n";
}

// The status row's cell address.
std::string statusCell(const std::string& screen) {
  std::string c = utf8Cells(utf8Rows(screen), 25, 19, 26);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

// Two CSV readings cell by cell: equal texts, or numbers within 1e-12 of
// each other relative to their size.
void expectSameCells(const std::string& got, const std::string& want, const std::string& who) {
  std::vector<std::string> a = e2eLines(got), b = e2eLines(want);
  while (!a.empty() && a.back().empty()) a.pop_back();
  while (!b.empty() && b.back().empty()) b.pop_back();
  ASSERT_EQ(a.size(), b.size()) << who << "\n" << got << "\n---\n" << want;
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<std::string> x, y;
    for (auto* row : {&a[i], &b[i]}) {
      std::vector<std::string>& v = row == &a[i] ? x : y;
      size_t from = 0;
      for (size_t bar; (bar = row->find('|', from)) != std::string::npos; from = bar + 1)
        v.push_back(row->substr(from, bar - from));
      v.push_back(row->substr(from));
    }
    ASSERT_EQ(x.size(), y.size()) << who << " row " << i + 1 << ": " << a[i] << " / " << b[i];
    for (size_t k = 0; k < x.size(); ++k) {
      char* e1 = nullptr;
      char* e2 = nullptr;
      double u = std::strtod(x[k].c_str(), &e1), v = std::strtod(y[k].c_str(), &e2);
      if (!x[k].empty() && !y[k].empty() && !*e1 && !*e2) {
        EXPECT_NEAR(u, v, 1e-12 * (1 + std::abs(v))) << who << " R" << i + 1 << "C" << k + 1;
      } else {
        EXPECT_EQ(x[k], y[k]) << who << " R" << i + 1 << "C" << k + 1;
      }
    }
  }
}

// ---- The cursor after an import --------------------------------------------------------

struct ImportCase {
  char kind;  // the menu word's letter
  const char* file;
  const char* data;
  const char* rows;  // the comma-separated export after 77 is typed, read by python
};
const ImportCase kImports[] = {
    {'t', "in.csv", "Sum,22,,12.825\n,a,b\n", "77|22||12.825\n|a|b\n"},
    {'d', "in.dif",
     "TABLE\n0,1\n\"in\"\nVECTORS\n0,3\n\"\"\nTUPLES\n0,2\n\"\"\nDATA\n0,0\n\"\"\n"
     "-1,0\nBOT\n1,0\n\"Sum\"\n0,22\nV\n0,12.825\nV\n-1,0\nBOT\n1,0\n\"\"\n1,0\n\"a\"\n1,0\n\"b\"\n-1,0\nEOD\n",
     "77|22|12.825\n|a|b\n"},
    {'s', "in.slk", "ID;PKORVE\nC;Y1;X1;K\"Sum\"\nC;Y1;X2;K22\nC;Y2;X3;K\"b\"\nE\n", "77|22\n||b\n"},
};

std::string cursorKeys(const ImportCase& c) {
  return importKeys(c.kind, c.file) + "{dump @/imported.txt}\n77\n{Enter}\n{idle}\n{dump @/typed.txt}\n" +
         exportKeys('c', "out");
}

TEST(SheetExchange, EveryImportLeavesTheCursorOnR1C1ForTyping) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  for (const ImportCase& c : kImports) {
    SCOPED_TRACE(c.file);
    E2eDir dir;
    dir.write(c.file, c.data);
    Played p = play(cursorKeys(c), dir, {"imported", "typed"});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(statusCell(p.dumps["imported"]), "R1C1") << p.dumps["imported"];
    EXPECT_EQ(statusCell(p.dumps["typed"]), "R1C1") << p.dumps["typed"];
    EXPECT_EQ(e2eCsvRows(dir.file("out.asc")), c.rows);
  }
}

// The text import played in a tmux pane leaves the screens of the headless
// run and the same file.
TEST(SheetExchange, TheTextImportPlaysAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  const ImportCase& c = kImports[0];
  E2eDir hd, td;
  hd.write(c.file, c.data);
  td.write(c.file, c.data);
  Played h = play(cursorKeys(c), hd, {"imported", "typed"});
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  Played t = play(cursorKeys(c), td, {"imported", "typed"}, TMUX);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  for (const auto& [name, screen] : h.dumps) EXPECT_EQ(t.dumps[name], screen) << name;
  EXPECT_EQ(statusCell(t.dumps["imported"]), "R1C1");
  EXPECT_EQ(e2eSlurp(td.file("out.asc")), e2eSlurp(hd.file("out.asc")));
}

// ---- DIF read by the peers ----------------------------------------------------------

// Seven rows of four columns typed in: labels, a text with a comma,
// negative and small numbers, an empty cell inside a row, formulas.
std::string typedSheet() {
  const char* rows[7][4] = {
      {"Item", "Qty", "Price", "Note"},
      {"North, east", "12", "-3.5", "ok"},
      {"South", "7", "0.000125", ""},
      {"West", "", "250", "late"},
      {"East", "-4", "1.5", "x"},
      {"Total", "=sum(R2:5C2)", "=sum(R2:5C3)", "done"},
      {"Mean", "=R6C2/3", "=R6C3*2", "end"},
  };
  std::string k;
  for (auto& row : rows) {
    for (int c = 0; c < 4; ++c) {
      // Enter ends the entry (an arrow key would point from a formula).
      if (*row[c]) k += std::string(row[c]) + "\n{Enter}\n{idle}\n";
      k += "{Right}\n{idle}\n";
    }
    k += "{Down}\n{Left}{Left}{Left}{Left}\n{idle}\n";
  }
  return k;
}

TEST(SheetExchange, ADifTypedInReadsInThePeersAsItsCommaExport) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  const bool gnumeric = have("ssconvert"), office = have("soffice");
  if (!gnumeric) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!office) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  E2eDir dir;
  Played p = play(typedSheet() + "{dump @/typed.txt}\n" + exportKeys('d', "x", true) + exportKeys('c', "x"), dir, {"typed"});
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const std::string ours = e2eCsvRows(dir.file("x.asc"));
  ASSERT_EQ(e2eLines(ours).size(), 7u) << ours << p.dumps["typed"];
  EXPECT_EQ(e2eLines(ours)[1], "North, east|12|-3.5|ok");
  EXPECT_EQ(e2eLines(ours)[3], "West||250|late");
  std::string cmd = "cd '" + dir.path + "' && ssconvert x.dif g.csv >ssconvert.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("ssconvert.log"));
  expectSameCells(e2eCsvRows(dir.file("g.csv")), ours, "ssconvert");
  cmd = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
        "/profile' --convert-to csv --outdir lo x.dif >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("soffice.log"));
  expectSameCells(e2eCsvRows(dir.file("lo/x.csv")), ours, "soffice");
}

// ---- The peers' DIF and SYLK read by us --------------------------------------------

TEST(SheetExchange, ThePeersDifAndSylkImportIntoTheRowsOfTheirCsv) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  E2eDir dir;
  dir.write("small.csv", "Name,Qty,Price,Sum\n\"a, b\",3,-1.25,=B2*C2\nplain,,0.5,=SUM(B2:C3)\nlast,4,2,=AVERAGE($B$2:B4)\n");
  const std::string office = "soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                             "/profile' --infilter=CSV:44,34,76,1 ";
  std::string cmd = "cd '" + dir.path + "' && ssconvert small.csv small.ods >peer.log 2>&1 && ssconvert small.ods g.dif >>peer.log 2>&1 && ssconvert small.ods g.csv >>peer.log 2>&1 && " +
                    office + "--convert-to dif --outdir lo small.csv >>peer.log 2>&1 && " + office +
                    "--convert-to slk --outdir lo small.csv >>peer.log 2>&1 && " + office +
                    "--convert-to csv --outdir lo small.csv >>peer.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("peer.log"));
  const std::string gcsv = e2eCsvRows(dir.file("g.csv")), lcsv = e2eCsvRows(dir.file("lo/small.csv"));
  ASSERT_NE(e2eSlurp(dir.file("lo/small.slk")).find(";EB2*C2"), std::string::npos) << "A1 formulas";
  struct Case {
    char kind;
    std::string file, want, who;
  } cases[] = {
      {'d', "g.dif", gcsv, "gnumeric's DIF"},
      {'d', "lo/small.dif", lcsv, "LibreOffice's DIF"},
      {'s', "lo/small.slk", lcsv, "LibreOffice's SYLK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string out = c.kind == 's' ? "fromslk" : c.file[0] == 'g' ? "fromg" : "fromlo";
    Played p = play(importKeys(c.kind, c.file) + "{dump @/in.txt}\n" + exportKeys('c', out), dir, {"in"});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.dumps["in"].find("cannot be read"), std::string::npos) << p.dumps["in"];
    expectSameCells(e2eCsvRows(dir.file(out + ".asc")), c.want, c.who);
  }
}

// ---- One sheet through every peer file, with every line and letter --------------

// The source sheet, in UTF-8: a text with a blank, quotes inside a text, a
// semicolon, a letter past ASCII, a line break in a text, an empty cell in
// the middle of a row, a small and a large number, and formulas with
// relative and absolute references.
const char kPeerSource[] =
    "Name,Note,Value,Formula\n"
    "New York,\"say \"\"hi\"\"\",-0.000125,=C2*2\n"
    "a;b,,1E+20,=$C$2+C3\n"
    "\"two\nlines\",Caf\xC3\xA9,3,=SUM(C$2:C4)\n";

// A shell command run in dir with the peers' locale fixed: true when it
// ended well (its output goes to peer.log).
bool peerRun(const E2eDir& dir, const std::string& command) {
  const std::string cmd = "cd '" + dir.path + "' && LC_ALL=C.UTF-8 " + command + " >>peer.log 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The peer files of one sheet: gnumeric makes the sheet (src.xlsx) from the
// source and writes its CSV and DIF; LibreOffice writes DIF and SYLK of the
// sheet, then in one more run its CSV of the sheet and of its own DIF and
// SYLK (each peer's reading of its files). Each file to import gets a name
// of its own, so that each import makes a worksheet of its own.
struct PeerFile {
  char kind;         // the import word's letter
  const char* file;  // the file imported
  const char* csv;   // the peer's CSV of the same data
  const char* who;
};
const PeerFile kPeerFiles[] = {
    {'t', "locsv.csv", "lo/src.csv", "LibreOffice's CSV"},
    {'d', "lodif.dif", "lo/lodif.csv", "LibreOffice's DIF"},
    {'s', "loslk.slk", "lo/loslk.csv", "LibreOffice's SYLK"},
    {'t', "gcsv.csv", "g.csv", "gnumeric's CSV"},
    // gnumeric reads its own DIF as Latin-1 and ends a text at a line break
    // in it, so its CSV of the sheet is the one to match.
    {'d', "gdif.dif", "g.csv", "gnumeric's DIF"},
};

bool makePeerFiles(const E2eDir& dir) {
  const std::string office = "soffice --headless --norestore -env:UserInstallation='file://" + dir.path + "/profile' ";
  return peerRun(dir, "ssconvert src.csv src.xlsx") && peerRun(dir, "ssconvert src.xlsx g.csv") &&
         peerRun(dir, "ssconvert src.xlsx gdif.dif") && peerRun(dir, "cp g.csv gcsv.csv") &&
         peerRun(dir, office + "--convert-to dif --outdir lo src.xlsx") &&
         peerRun(dir, office + "--convert-to slk --outdir lo src.xlsx") &&
         peerRun(dir, "cp lo/src.dif lodif.dif && cp lo/src.slk loslk.slk") &&
         peerRun(dir, office + "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir lo " +
                          "src.xlsx lodif.dif loslk.slk") &&
         peerRun(dir, "cp lo/src.csv locsv.csv");
}

// Every peer file imports from the menus, in one run of the program, into
// the rows and columns, texts and values of the peer's CSV, read back from
// the worksheet's comma-separated export.
TEST(SheetExchange, EveryPeerFileOfOneSheetImportsWithEveryLineAndLetter) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  E2eDir dir;
  dir.write("src.csv", kPeerSource);
  ASSERT_TRUE(makePeerFiles(dir)) << e2eSlurp(dir.file("peer.log"));
  // The files hold what the cases are about: LibreOffice's DIF a quote
  // doubled and a line break, its SYLK the line break as an escape, and
  // gnumeric's DIF a quote left single and its letters in UTF-8.
  EXPECT_NE(e2eSlurp(dir.file("lodif.dif")).find("\"say \"\"hi\"\"\"\n"), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("lodif.dif")).find("\"two\nlines\""), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("loslk.slk")).find("two\x1b :lines"), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("gdif.dif")).find("\"say \"hi\"\"\n"), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("gdif.dif")).find("Caf\xC3\xA9"), std::string::npos);
  std::string keys;
  for (size_t i = 0; i < std::size(kPeerFiles); ++i) {
    const PeerFile& f = kPeerFiles[i];
    keys += importKeys(f.kind, f.file, i == 0) + exportKeys('c', "out" + std::to_string(i));
  }
  Played p = play(keys + "{dump @/last.txt}\n", dir, {"last"});
  ASSERT_EQ(p.run.status, 0) << p.run.err << p.dumps["last"];
  for (size_t i = 0; i < std::size(kPeerFiles); ++i) {
    const PeerFile& f = kPeerFiles[i];
    SCOPED_TRACE(f.who);
    const std::string want = e2eCsvRows(dir.file(f.csv));
    ASSERT_EQ(e2eLines(want).size(), 4u) << want;
    EXPECT_NE(want.find("say \"hi\""), std::string::npos) << want;
    EXPECT_NE(want.find("a;b"), std::string::npos) << want;
    EXPECT_NE(want.find("Caf\xC3\xA9"), std::string::npos) << want;
    expectSameCells(e2eCsvRows(dir.file("out" + std::to_string(i) + ".asc")), want, f.who);
  }
}

// ---- The older column form --------------------------------------------------------

// A DIF file of the older form reads as the range it was written from when
// the user asks for the older form, in each display; the same file through
// the ordinary word is read in rows, as every other reader reads it.
TEST(SheetExchange, TheOlderColumnFormImportsByItsOwnWord) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  const std::string fixture = e2eSlurp(KORVE_SOURCE_ROOT "/tests/e2e/data/older_columns.dif");
  ASSERT_FALSE(fixture.empty());
  const std::string keys = importKeys('c', "old.dif", true) + exportKeys('c', "cols") +
                           importKeys('d', "plain.dif", false) + exportKeys('c', "rows");
  Xvfb x;
  const bool window = xvfbOnPath("Xvfb") && x.start();
  for (E2eDisplay d : {HEADLESS, TMUX, WINDOW}) {
    if (!e2eDisplayReady(d, window)) continue;
    SCOPED_TRACE(d);
    E2eDir dir;
    dir.write("old.dif", fixture);
    dir.write("plain.dif", fixture);
    const std::string all = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, dir.path) + "{quit}\n";
    E2eResult r = e2eRunIn(d, x.display, dir, {{"KORVE", ""}}, all);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2eCsvRows(dir.file("cols.asc")), "1|2|x y\n4|2.5\n");
    EXPECT_EQ(e2eCsvRows(dir.file("rows.asc")), "1|4\n2|2.5\nx y\n");
  }
}

// ---- Long lines through the real file reader ----------------------------------------

// The program started on a file: a line of 40,000 bytes between two short
// ones arrives with the rest, its text cut to what a cell holds and the cut
// said; a file whose first line has 1,200 fields, imported from the menu,
// fills 999 columns and says how many values were left out.
TEST(SheetExchange, LongLinesKeepEveryRowAndSayWhatTheyLeftOut) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  E2eDir dir;
  dir.write("long.csv", "first,1\n\"" + std::string(40000, 'w') + "\",2\nlast,3\n");
  std::string wide;
  for (int k = 1; k <= 1200; ++k) wide += (k > 1 ? "," : "") + std::to_string(1000000000 + k);
  dir.write("wide.csv", wide + "\nsecond\nthird\n");
  const std::string keys = "{idle}\n{dump @/started.txt}\n{Enter}\n{idle}\n" + exportKeys('c', "long", true) +
                           importKeys('t', "wide.csv", false, "{dump @/wide.txt}\n{Enter}\n{idle}\n") +
                           exportKeys('c', "wide") + "{quit}\n";
  E2eResult r = e2eRun({"S", "-I" + dir.file("long.csv")}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string started = e2eSlurp(dir.file("started.txt")), wideScreen = e2eSlurp(dir.file("wide.txt"));
  EXPECT_NE(started.find("Texts longer than 240 characters were cut: 1 (the first in R2C1)."), std::string::npos)
      << started;
  EXPECT_NE(wideScreen.find("Values past row 9999 or column 999 were left out: 201 (the first in line 1)."),
            std::string::npos)
      << wideScreen;
  EXPECT_EQ(e2eCsvRows(dir.file("long.asc")), "first|1\n" + std::string(240, 'w') + "|2\nlast|3\n");
  const std::vector<std::string> rows = e2eLines(e2eCsvRows(dir.file("wide.asc")));
  ASSERT_EQ(rows.size(), 3u);
  std::string first;
  for (int k = 1; k <= 999; ++k) first += (k > 1 ? "|" : "") + std::to_string(1000000000 + k);
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1], "second");
  EXPECT_EQ(rows[2], "third");
}

// ---- The database's DIF in both its layouts ---------------------------------------

// A dBASE III file: NAME C(10), QTY N(8,2); Ann 12.50, Bob Stone with no
// amount, Cy -3.00.
std::string dbaseOfThree() { return e2eDbaseNameQty("Bob Stone"); }

// Three records of a dBASE file imported in the database, exported as DIF
// with a record in each group and with a field in each group, then imported
// in the spreadsheet: records are rows in the first, fields in the second,
// as gnumeric reads each file.
TEST(SheetExchange, TheDatabasesDifReadsAsItsRecordsOrItsFields) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  E2eDir dir;
  dir.write("people.dbf", dbaseOfThree());
  auto cmd = [](const std::string& letters) {
    std::string k;
    for (char c : letters) k += std::string(1, c) + "\n{idle}\n";
    return k;
  };
  const std::string fields = "[NAME;QTY]\n{Enter}\n{idle}\n";
  const std::string keys = "{idle}\nd\n{idle}\n" + cmd("vtid") + "@/people\n{Enter}\n{idle}\n" + cmd("s") +
                           cmd("vedr") + fields + "@/recs.dif\n{Enter}\n{idle}\n" + cmd("vedf") + fields +
                           "@/flds.dif\n{Enter}\n{idle}\n" + cmd("qs") + "{idle}\n" +
                           importKeys('d', "recs.dif", true) + exportKeys('c', "recs") +
                           importKeys('d', "flds.dif", false) + exportKeys('c', "flds") + "{quit}\n";
  // The database and its view go to the data folder: the program works in dir.
  E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(e2eCsvRows(dir.file("recs.asc")), "Ann|12.5\nBob Stone\nCy|-3\n");
  EXPECT_EQ(e2eCsvRows(dir.file("flds.asc")), "Ann|Bob Stone|Cy\n12.5||-3\n");
  for (const char* name : {"recs", "flds"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(peerRun(dir, std::string("ssconvert ") + name + ".dif " + name + "-g.csv"))
        << e2eSlurp(dir.file("peer.log"));
    expectSameCells(e2eCsvRows(dir.file(std::string(name) + ".asc")), e2eCsvRows(dir.file(std::string(name) + "-g.csv")),
                    name);
  }
}

// ---- Files python writes, read as the peers read them ------------------------------

// A python script run in dir (its output goes to peer.log): true when it ran.
bool pythonRun(const E2eDir& dir, const std::string& script) {
  dir.write("make.py", script);
  return peerRun(dir, "python3 make.py");
}

// The peers' readings of a CSV file as CSV rows of their cell values:
// gnumeric's (ssconvert) and LibreOffice's (--infilter CSV, values written
// as held, not as shown, except that a percentage keeps its sign, which is
// taken off here: "12.5%" is 0.125).
std::string gnumericRows(const E2eDir& dir, const std::string& file) {
  const std::string out = "g-" + file;
  if (!peerRun(dir, "ssconvert '" + file + "' '" + out + "'")) return "(ssconvert failed)";
  return e2eCsvRows(dir.file(out));
}
std::string officeRows(const E2eDir& dir, const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& f : files) list += " '" + f + "'";
  peerRun(dir, "soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                   "/profile' --infilter=CSV:44,34,76,1 --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,"
                   "true,false' --outdir lo" + list);
  return "";
}
std::string officeRowsOf(const E2eDir& dir, const std::string& file) {
  std::string out;
  for (const std::string& line : e2eLines(e2eCsvRows(dir.file("lo/" + file)))) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '|');) fields.push_back(f);
    if (!line.empty() && line.back() == '|') fields.push_back("");
    std::string l;
    for (size_t k = 0; k < fields.size(); ++k) {
      std::string f = fields[k];
      char* end = nullptr;
      const double v = std::strtod(f.c_str(), &end);
      if (!f.empty() && f.back() == '%' && end && *end == '%' && end + 1 == f.c_str() + f.size()) {
        char g[40];
        std::snprintf(g, sizeof g, "%.15g", v / 100);
        f = g;
      }
      l += (k ? "|" : "") + f;
    }
    out += l + "\n";
  }
  return out;
}

// The files of the table: python's csv module writes them, or a line of
// them by hand where csv itself never writes one (blanks around numbers).
const char kPythonFiles[] = R"(import csv
with open('quoted.csv', 'w', newline='') as f:
    w = csv.writer(f, quoting=csv.QUOTE_ALL)
    w.writerow(['Item', 'Qty', 'Rate', 'Share', 'Big', 'Cash'])
    w.writerow(['apple', 12, 12.5, '12.5%', '1.5e3', '-3'])
    w.writerow(['pear', '007', -0.25, '3%', '2E-2', '+4'])
with open('blanks.csv', 'w', newline='') as f:
    w = csv.writer(f)
    w.writerow(['  Sales EU', 'trail  ', 'tab\tinside', ' both '])
    f.write('1 , 2,  3\r\n')
    w.writerow(['a', '  ', 'b'])
with open('mac.csv', 'w', newline='') as f:
    w = csv.writer(f, lineterminator='\r')
    for r in [['Name', 'Qty'], ['apple', 1], ['pear', 2], ['a "quoted" word', 3], ['two\nlines', 4]]:
        w.writerow(r)
with open('stray.csv', 'w', newline='') as f:
    f.write('"opened and never closed,1\n')
    w = csv.writer(f)
    for i in range(1000):
        w.writerow(['row%d' % i, i])
)";

// Each file imported from the menu (the first one by starting the program on
// it) and written back with the comma export reads, cell by cell, as
// gnumeric and LibreOffice read the file itself; the stray quote as
// LibreOffice reads it (gnumeric runs the quote to the file's end). The
// numbers of the file that quotes every field are numbers: a sum typed
// under them adds them. The program's own comma export of the label 007
// and the number 7 reads back as the label and the number.
TEST(SheetExchange, FilesPythonWritesImportAsThePeersReadThem) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  E2eDir dir;
  ASSERT_TRUE(pythonRun(dir, kPythonFiles)) << e2eSlurp(dir.file("peer.log"));
  const std::string quoted = e2eSlurp(dir.file("quoted.csv"));
  ASSERT_NE(quoted.find("\"apple\",\"12\",\"12.5\""), std::string::npos) << quoted;
  ASSERT_EQ(e2eSlurp(dir.file("mac.csv")).find("\n\"a"), std::string::npos);
  officeRows(dir, {"quoted.csv", "blanks.csv", "mac.csv", "stray.csv"});
  // The program starts on the file with CR line ends; the rest come through
  // the menu. The sum goes under the quoted numbers (R4C2).
  const std::string keys =
      "{idle}\n" + exportKeys('c', "mac", true) + importKeys('t', "quoted.csv", false) +
      "{Down}\n{Down}\n{Down}\n{Right}\n{idle}\n=sum(R2:3C2:5)\n{Enter}\n{idle}\n" + exportKeys('c', "quoted") +
      importKeys('t', "blanks.csv", false) + exportKeys('c', "blanks") + importKeys('t', "stray.csv", false) +
      exportKeys('c', "stray") +
      // A label and a number typed, exported, imported and exported again.
      importKeys('t', "empty.csv", false) + "\"007\n{Enter}\n{idle}\n{Right}\n{idle}\n7\n{Enter}\n{idle}\n" +
      exportKeys('c', "own") + importKeys('t', "own.asc", false) + exportKeys('c', "ownback") + "{quit}\n";
  dir.write("empty.csv", "");
  E2eResult r = e2eRun({"S", "-I" + dir.file("mac.csv")}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 180);
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    const char* file;
    const char* out;
    bool gnumeric;
  } cases[] = {{"quoted.csv", "quoted", true},
               {"blanks.csv", "blanks", true},
               {"mac.csv", "mac", true},
               {"stray.csv", "stray", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string ours = e2eCsvRows(dir.file(std::string(c.out) + ".asc"));
    if (c.file == std::string("quoted.csv")) {
      // The typed sum: 12 + 12.5 + 0.125 + 1500 + 7 - 0.25 + 0.03 + 0.02.
      std::vector<std::string> rows = e2eLines(ours);
      ASSERT_EQ(rows.size(), 4u) << ours;
      EXPECT_EQ(rows[3], "|1531.425") << ours;
      rows.pop_back();
      ours.clear();
      for (const std::string& l : rows) ours += l + "\n";
    }
    expectSameCells(ours, officeRowsOf(dir, c.file), std::string("LibreOffice, ") + c.file);
    if (c.gnumeric) expectSameCells(ours, gnumericRows(dir, c.file), std::string("gnumeric, ") + c.file);
  }
  // What the cases are about, read by python.
  const std::vector<std::string> blanks = e2eLines(e2eCsvRows(dir.file("blanks.asc")));
  ASSERT_EQ(blanks.size(), 3u);
  EXPECT_EQ(blanks[0], "  Sales EU|trail  |tab\tinside| both ");
  EXPECT_EQ(blanks[1], "1|2|3");
  EXPECT_EQ(blanks[2], "a|  |b");
  EXPECT_EQ(e2eLines(e2eCsvRows(dir.file("stray.asc"))).size(), 1001u);
  EXPECT_EQ(e2eLines(e2eCsvRows(dir.file("stray.asc")))[0], "\"opened and never closed|1");
  EXPECT_EQ(e2eCsvRows(dir.file("mac.asc")), "Name|Qty\napple|1\npear|2\na \"quoted\" word|3\ntwo\nlines|4\n");
  // The label stays a label (quoted by the export), the number a number.
  EXPECT_EQ(e2eSlurp(dir.file("own.asc")), "\"007\",7\n");
  EXPECT_EQ(e2eSlurp(dir.file("ownback.asc")), "\"007\",7\n");
}

// The file that quotes every field, imported in a tmux pane, gives the
// headless run's numbers.
TEST(SheetExchange, QuotedNumbersImportAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  E2eDir dir;
  ASSERT_TRUE(pythonRun(dir, kPythonFiles)) << e2eSlurp(dir.file("peer.log"));
  const std::string keys = importKeys('t', "quoted.csv") + "{Down}\n{Down}\n{Down}\n{Right}\n{idle}\n=sum(R2:3C2:5)\n{Enter}\n{idle}\n" +
                           exportKeys('c', "quoted");
  Played t = play(keys, dir, {}, TMUX);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  EXPECT_EQ(e2eCsvRows(dir.file("quoted.asc")),
            "Item|Qty|Rate|Share|Big|Cash\napple|12|12.5|0.125|1500|-3\npear|7|-0.25|0.03|0.02|4\n|1531.425\n");
}

// ---- DIF numbers ------------------------------------------------------------------

// A general, a fixed, a currency and a percent number and a date, exported
// as DIF: LibreOffice and gnumeric read four numbers, the values the comma
// export writes, and the date as the comma export's text.
TEST(SheetExchange, ADifExportCarriesEveryNumberAsANumber) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  E2eDir dir;
  auto cmd = [](std::initializer_list<const char*> keys) {
    std::string k;
    for (const char* key : keys) k += std::string(key) + "\n{idle}\n";
    return k;
  };
  const std::string keys = "1234.5\n{Enter}\n{idle}\n{Right}\n{idle}\n1234.5\n{Enter}\n{idle}\n{Right}\n{idle}\n"
                           "-1234.5\n{Enter}\n{idle}\n{Right}\n{idle}\n0.125\n{Enter}\n{idle}\n{Right}\n{idle}\n"
                           "#18/12/2026\n{Enter}\n{idle}\n{Esc}\n{idle}\n" +
                           cmd({"b", "n", "a", "R1C2\n{Enter}", "f", "2\n{Enter}"}) +
                           cmd({"b", "n", "a", "R1C3\n{Enter}", "c", "2\n{Enter}"}) +
                           cmd({"b", "n", "a", "R1C4\n{Enter}", "p", "1\n{Enter}"}) + "{Esc}\n{idle}\n{dump @/typed.txt}\n" +
                           "{Esc}\n{idle}\n" + cmd({"s", "e", "s", "d", "@/x.dif\n{Enter}"}) + "{Esc}\n{idle}\n{Esc}\n{idle}\n" +
                           cmd({"s", "e", "s", "c", "@/x.asc\n{Enter}"});
  Played p = play(keys, dir, {"typed"});
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const std::string ours = e2eCsvRows(dir.file("x.asc"));
  std::vector<std::string> fields;
  {
    std::stringstream in(e2eLines(ours).empty() ? "" : e2eLines(ours)[0]);
    for (std::string f; std::getline(in, f, '|');) fields.push_back(f);
  }
  ASSERT_EQ(fields.size(), 5u) << ours << p.dumps["typed"];
  EXPECT_EQ(fields[0], "1234.5");
  EXPECT_EQ(fields[2], "-1234.5");
  EXPECT_EQ(fields[3], "0.125");
  EXPECT_EQ(e2eSlurp(dir.file("x.dif")).find("$"), std::string::npos) << e2eSlurp(dir.file("x.dif"));
  ASSERT_TRUE(peerRun(dir, "ssconvert x.dif g.csv")) << e2eSlurp(dir.file("peer.log"));
  expectSameCells(e2eCsvRows(dir.file("g.csv")), ours, "ssconvert");
  ASSERT_TRUE(peerRun(dir, "soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                               "/profile' --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false' "
                               "--outdir lo x.dif"))
      << e2eSlurp(dir.file("peer.log"));
  expectSameCells(officeRowsOf(dir, "x.csv"), ours, "soffice");
}

// ---- Letters of Lotus files ---------------------------------------------------------

// Accented letters and a euro sign typed into a worksheet, exported as WK1
// (lotus) and WKS (old-lotus): gnumeric and LibreOffice read the letters
// (the euro sign, which the file's page lacks, as "?"), the screen shows
// the notice counting it, and the import of each file gives the letters
// again. A WKS file with the letters that an older version of the program
// wrote (Latin-1) imports with its letters too.
TEST(SheetExchange, LotusExportsCarryTheirLettersToBothPeers) {
  if (!have("python3")) KORVE_MISSING("python3 is not installed (package python3)");
  if (!have("ssconvert")) KORVE_MISSING("ssconvert is not installed (package gnumeric)");
  if (!have("soffice")) KORVE_MISSING("soffice is not installed (package libreoffice-calc)");
  const std::vector<std::string> words = {"Caf\xC3\xA9", "Z\xC3\xBCrich Stra\xC3\x9F" "e", "na\xC3\xAFve",
                                          "\xC3\x85ngstr\xC3\xB6m", "\xE2\x82\xAC" "100"};
  E2eDir dir;
  const std::string older = e2eSlurp(KORVE_SOURCE_ROOT "/tests/e2e/data/older_letters.wks");
  ASSERT_FALSE(older.empty());
  dir.write("older.wks", older);
  // The words typed as labels down column 1; each export ends with its
  // notice, read and answered.
  std::string keys;
  for (const std::string& w : words) keys += "\"" + w + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
  auto exportNotice = [](char kind, const std::string& file, bool first) {
    return std::string("{Esc}\n{idle}\n") + (first ? "    \n" : "") + "{Enter}\n{idle}\ne\n{idle}\ns\n{idle}\n" + kind +
           "\n{idle}\n@/" + file + "\n{Enter}\n{idle}\n{dump @/" + file + ".txt}\n{Enter}\n{idle}\n{Esc}\n{idle}\n";
  };
  keys += exportNotice('l', "x.wk1", true) + exportNotice('o', "y.wks", false);
  keys += importKeys('l', "x.wk1", false) + exportKeys('c', "fromwk1") + importKeys('o', "y.wks", false) +
          exportKeys('c', "fromwks") + importKeys('o', "older.wks", false) + exportKeys('c', "fromolder");
  Played p = play(keys, dir, {"x.wk1", "y.wks"});
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  const std::string notice = "Characters a Lotus file cannot hold were written as ?: 1.";
  EXPECT_NE(p.dumps["x.wk1"].find(notice), std::string::npos) << p.dumps["x.wk1"];
  EXPECT_NE(p.dumps["y.wks"].find(notice), std::string::npos) << p.dumps["y.wks"];
  std::string want;
  for (const std::string& w : words) want += (w.rfind("\xE2\x82\xAC", 0) == 0 ? "?100" : w) + "\n";
  for (const char* file : {"x.wk1", "y.wks"}) {
    SCOPED_TRACE(file);
    const std::string stem = std::string(file).substr(0, 1);
    ASSERT_TRUE(peerRun(dir, std::string("ssconvert ") + file + " g" + stem + ".csv")) << e2eSlurp(dir.file("peer.log"));
    EXPECT_EQ(e2eCsvRows(dir.file("g" + stem + ".csv")), want) << "gnumeric";
    ASSERT_TRUE(peerRun(dir, "soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                                 "/profile' --convert-to csv:'Text - txt - csv (StarCalc)':44,34,76 --outdir lo " + file))
        << e2eSlurp(dir.file("peer.log"));
    EXPECT_EQ(e2eCsvRows(dir.file("lo/" + stem + ".csv")), want) << "LibreOffice";
  }
  EXPECT_EQ(e2eCsvRows(dir.file("fromwk1.asc")), want);
  EXPECT_EQ(e2eCsvRows(dir.file("fromwks.asc")), want);
  EXPECT_EQ(e2eCsvRows(dir.file("fromolder.asc")), "Caf\xC3\xA9\nK\xC3\xB6ln\nStra\xC3\x9F" "e\n");
}

}  // namespace sheet_exchange_test
