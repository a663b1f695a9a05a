// Worksheets exchanged with other programs, from the menus: each text kind
// of import leaves the cursor on R1C1 ready for typing; a worksheet typed in
// and exported as DIF reads in gnumeric and LibreOffice as its own
// comma-separated export; their DIF and SYLK files import into the rows and
// columns of their CSVs. Files are checked with python's csv module and the
// peers, never with our own reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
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

// The worksheet menu from the sheet, then its import and export words.
std::string importKeys(char kind, const std::string& file) {
  return std::string("{Esc}\n{idle}\n    \n{Enter}\n{idle}\ni\n{idle}\n") + kind + "\n{idle}\n@/" + file +
         "\n{Enter}\n{idle}\n{Esc}\n{idle}\n";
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

// A CSV file read by python's csv module: one line per row, fields joined
// by "|". The system setting of this build ends text files with byte 26,
// which is no row of the sheet: it is left out first.
std::string csvRows(const std::string& path) {
  std::string cmd =
      "python3 -c \"import csv,sys\n"
      "t=open(sys.argv[1],newline='',encoding='cp1252').read()\n"
      "t=t[:-1] if t.endswith(chr(26)) else t\n"
      "for r in csv.reader(t.splitlines()):\n"
      "  while r and r[-1]=='': r.pop()\n"
      "  print('|'.join(r))\n\" '" +
      path + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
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
    EXPECT_EQ(csvRows(dir.file("out.asc")), c.rows);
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
  const std::string ours = csvRows(dir.file("x.asc"));
  ASSERT_EQ(e2eLines(ours).size(), 7u) << ours << p.dumps["typed"];
  EXPECT_EQ(e2eLines(ours)[1], "North, east|12|-3.5|ok");
  EXPECT_EQ(e2eLines(ours)[3], "West||250|late");
  std::string cmd = "cd '" + dir.path + "' && ssconvert x.dif g.csv >ssconvert.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("ssconvert.log"));
  expectSameCells(csvRows(dir.file("g.csv")), ours, "ssconvert");
  cmd = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
        "/profile' --convert-to csv --outdir lo x.dif >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("soffice.log"));
  expectSameCells(csvRows(dir.file("lo/x.csv")), ours, "soffice");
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
  const std::string gcsv = csvRows(dir.file("g.csv")), lcsv = csvRows(dir.file("lo/small.csv"));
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
    expectSameCells(csvRows(dir.file(out + ".asc")), c.want, c.who);
  }
}

}  // namespace sheet_exchange_test
