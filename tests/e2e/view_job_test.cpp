// The whole job of a database view, typed from the main menu: a new view
// "people" over a new database made in the designer (six fields, a validity
// condition with its message, a formula, a colour condition, a choice list, a
// free text and a box), ended and filled with five records (one age first
// refused), the program left; a second start loads the view and exports the
// records in the comma and the quoted forms; a third opens the definition and
// ends it unchanged; a fourth deletes a field with its values, replicates an
// item, changes the entry order and moves an item. The files are read back by
// python3 and the readers of the stored layouts after every start. Headless,
// in a text terminal (tmux) and in a window (Xvfb; there the pictures are
// screenshots of the X screen, taken with ImageMagick's import). A record
// stored just before the program is killed outright is on disk at once and
// read back, in the three displays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/png_shot.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "../common/shell_out.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace view_job_test {

namespace fs = std::filesystem;

// The records typed, in order; the first age is typed as 200 first (a key
// takes the message away, and the refused text is edited again).
struct Person {
  const char* name;
  const char* age;
  const char* born;
  const char* city;
  const char* twice;  // the formula's value
};
const Person kPeople[] = {
    {"Ann", "30", "09/09/1995", "Oslo", "60"},
    {"Bob", "45", "06/06/1980", "Rome", "90"},
    {"Cy", "7", "01/01/2018", "Lima", "14"},
    {"Dee", "150", "07/07/1920", "Oslo", "300"},
    {"Evelyn Marguerite Yo", "0", "03/03/1963", "Rome", "0"},  // the name fills its 20 places
};

std::string k(std::initializer_list<std::string> keys) {
  std::string s;
  for (const std::string& key : keys) s += key + "\n";
  return s;
}

const std::string I = "{idle}";

std::string dump(const std::string& folder, const std::string& name) { return "{dump " + folder + "/" + name + ".txt}\n"; }

// A new field of people (or db) at the cursor: its kind stepped on line 1 of the
// options sheet, its width typed on line 2 when given.
std::string field(const std::string& name, int kindSteps, const std::string& width = "", const std::string& shot = "",
                  const std::string& db = "people") {
  std::string s = k({"c", I, "i", I, name, "{Enter}", I, "f", I, db, "{Enter}", I}) + shot;
  for (int i = 0; i < kindSteps; ++i) s += "{Right}\n";
  if (!width.empty()) s += k({"{Down}", width, "{Enter}"});
  return s + k({I, "{F10}", I});
}

// The choice of the city in the list that entry offers (Oslo, Rome, Lima).
std::string city(const char* c) {
  const std::string name = c;
  return name == "Rome" ? "{Right}\n" : name == "Lima" ? "{Right}{Right}\n" : "";
}

// First start: the view designed and ended, five records typed, the program left.
std::string keysDesignAndFill(const std::string& f) {
  std::string s = k({I, "d", I, "v", I, "d", I, "n", I, f + "/people", "{Enter}", I, "e", I, "o", I});
  s += k({"c", I, "d", I, f + "/people", "{Enter}", I, "o", I, "r", I, "o", I}) + dump(f, "created");
  // name 20, age, born, id, twice and city 15 down column 3, every second row.
  s += k({"{Down}{Right}{Right}", I}) + field("name", 0, "20");
  s += k({"{Down}{Down}", I}) + field("age", 1);
  s += k({"{Down}{Down}", I}) + field("born", 3);
  s += k({"{Down}{Down}", I}) + field("id", 2);
  s += k({"{Down}{Down}", I}) + field("twice", 1);
  s += k({"{Down}{Down}", I}) + field("city", 0, "15", dump(f, "sheet") + "{png " + f + "/sheet.png}\n");
  s += k({"c", I, "f", I, "twice", "{Enter}", I, "a", I, "[age]*2", "{F10}", I}) + dump(f, "formula");
  // The validity of age: a message condition.
  s += k({"c", I, "c", I, "age", "{Enter}", I, "{Right}", "{Down}", "0..150", "{Enter}", "{Down}",
          "Age must be 0 to 150", "{Enter}", I, "{F10}", I}) +
       dump(f, "condition");
  s += k({"c", I, "c", I, "twice", "{Enter}", I, "{Down}", "[twice]>100", "{Enter}", "{Down}", "15,1", "{Enter}",
          "{F10}", I});
  s += k({"c", I, "a", I, "city", "{Enter}", I, "l", I, "Oslo;Rome;Lima", "{F10}", I});
  // The cursor is on city's value (row 12, column 8): a note two rows down,
  // a box two rows further.
  s += k({"{Down}{Down}", I, "c", I, "n", I, "-1", "{Enter}", I, "Club of 1963 people", "{F10}", I});
  s += k({"{Down}{Down}", I, "c", I, "b", I, "s", I, "-1", "{Enter}", I,
          "{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Right}{Down}{Down}", I, "{Enter}", I}) +
       dump(f, "designed");
  s += k({"{F10}", I, "e", I, "a", I});
  bool first = true;
  for (const Person& p : kPeople) {
    s += k({p.name, "{Enter}"});
    if (first) s += k({"200", "{Enter}", I}) + dump(f, "refused") + k({"{Enter}", I, "{End}{Backspace}{Backspace}{Backspace}"});
    first = false;
    // twice, worked out always, holds the cursor until a key moves it on.
    s += k({p.age, "{Enter}", p.born, "{Enter}", I, "{Enter}", I}) + city(p.city) + k({"{Enter}", I});
  }
  return s + dump(f, "filled") + k({"{Esc}", I, "q", I, "p", I});
}

// Second start: the view loaded, the last record shown (and pictured), both
// exports. In a window the program waits after each picture until the test
// has taken the X screen's own (it opens the gate NAME-shot.txt).
std::string keysExport(const std::string& f, bool window = false) {
  const std::string fields = "[name;age;born;id;twice;city]";
  auto picture = [&](const std::string& name) {
    return "{png " + f + "/" + name + ".png}\n" +
           (window ? "{dump " + f + "/" + name + "-ready.txt}\n{gate " + f + "/" + name + "-shot.txt}\n" : std::string());
  };
  return k({I, "d", I, "v", I, "l", I, f + "/people.vw", "{Enter}", I, "v", I, "b", I, "a", I}) + dump(f, "table") +
         picture("table") + k({"v", I, "b", I, "b", I, "{Ctrl+End}", I}) + dump(f, "last") + picture("last") +
         k({"v", I, "e", I, "c", I, "r", I, fields, "{Enter}", I, f + "/people.csv", "{Enter}", I}) +
         k({"v", I, "e", I, "q", I, "r", I, fields, "{Enter}", I, f + "/people.prn", "{Enter}", I}) +
         k({"q", I, "p", I});
}

// Third start: the definition opened and ended without a change.
std::string keysResave(const std::string& f) {
  return k({I, "d", I, "v", I, "d", I, "f", I, f + "/people.vw", "{Enter}", I}) + dump(f, "reopened") +
         k({"{F10}", I, "q", I, "p", I});
}

// Fourth start: city deleted with its field, age replicated as a new field
// age2 where city was, name made second in the entry order and moved down.
std::string keysChange(const std::string& f) {
  return k({I, "d", I, "v", I, "d", I, "f", I, f + "/people.vw", "{Enter}", I}) +
         k({"d", I, "i", I, "city", "{Enter}", I, "f", I}) + dump(f, "warned") + k({"{Enter}", I}) +
         k({"{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Right}{Right}", I}) +
         k({"r", I, "i", I, "age", "{Enter}", I, "age2", "{Enter}", I, "f", I, "people", "{Enter}", I}) +
         k({"o", I, "2", "{Enter}", I, "{F10}", I}) +
         k({"{Ctrl+Home}", I, "m", I, "i", I, "name", "{Enter}", I, e2eRepeat("{Down}", 18), I, "{Enter}", I}) +
         dump(f, "changed") + k({"{F10}", I, "q", I, "p", I});
}

std::string reader(const std::string& script, const std::string& args) {
  int status = -1;
  const std::string out = pythonOut(std::string(KORVE_SOURCE_ROOT "/tests/db/data/") + script + " " + args, &status);
  EXPECT_EQ(status, 0) << script << " " << args << "\n" << out;
  return out;
}

// The view file's record stream: what follows the document header.
std::string viewStream(const std::string& path) {
  const std::string bytes = e2eSlurp(path);
  if (bytes.size() < 32) return std::string();
  const size_t area = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
  return 32 + area <= bytes.size() ? bytes.substr(32 + area) : std::string();
}

std::vector<std::string> rows(const std::string& folder, const std::string& name) {
  return e2eLines(e2eSlurp(folder + "/" + name + ".txt"));
}

void show(const std::string& folder, const std::string& name) {
  const std::vector<std::string> r = rows(folder, name);
  std::printf("%s:\n", name.c_str());
  for (size_t i = 0; i < r.size(); ++i) std::printf("%2zu|%s\n", i + 1, r[i].c_str());
}

// The designer's frame after a sheet or an editor: its title on row 1 and a
// whole bottom line on row 21.
void checkFrame(const std::string& folder, const std::string& name) {
  const std::vector<std::string> r = rows(folder, name);
  ASSERT_GE(r.size(), 21u) << name;
  EXPECT_EQ(r[0].rfind("╔Design 1 (people.vw)", 0), 0u) << name << "\n" << r[0];
  std::string bottom = "╚";
  for (int i = 0; i < 78; ++i) bottom += "═";
  EXPECT_EQ(r[20], bottom + "╝") << name;
  if (::testing::Test::HasFailure()) show(folder, name);
}

// What the view file holds after the definition was ended.
void checkViewFile(const std::string& folder) {
  const std::string v = reader("view_read.py", folder + "/people.vw");
  for (const char* name : {"name", "age", "born", "id", "twice", "city"}) {
    std::string hex;
    for (const char* c = name; *c; ++c) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(*c));
      hex += b;
    }
    EXPECT_NE(v.find(" " + hex + "00 "), std::string::npos) << name << "\n" << v;
  }
  EXPECT_NE(v.find("cond 1 "), std::string::npos) << v;                       // the validity message
  EXPECT_NE(v.find(" Age must be 0 to 150 "), std::string::npos) << v;
  EXPECT_NE(v.find("cond 0 12 31 "), std::string::npos) << v;                 // colour 15,1 on twice
  EXPECT_NE(v.find("185b6167655d"), std::string::npos) << v;                  // the formula reads [age]
  EXPECT_NE(v.find(" 4f736c6f3b526f6d653b4c696d61\n"), std::string::npos) << v;  // exactly "Oslo;Rome;Lima"
  EXPECT_NE(v.find("text 0 0 19 Club of 1963 people 1"), std::string::npos) << v;
  EXPECT_NE(v.find("pos 16 8 18 18 1 1 0"), std::string::npos) << v;          // the box, 3 rows by 11
}

void checkNoLeftovers(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    const bool ours = ext == ".txt" || ext == ".db" || ext == ".pix" || ext == ".vw" || ext == ".vws" ||
                      ext == ".csv" || ext == ".prn" || ext == ".png";
    EXPECT_TRUE(ours) << "left in the folder: " << n;
  }
}

void checkSheetChoices(const std::string& f);

void checkDesignAndFill(const std::string& f) {
  checkFrame(f, "created");
  checkFrame(f, "formula");
  checkFrame(f, "condition");
  checkFrame(f, "designed");
  if (e2eSlurp(f + "/sheet.png").size()) checkSheetChoices(f);  // a text terminal has no picture
  const std::string refused = e2eSlurp(f + "/refused.txt");
  EXPECT_NE(refused.find("Age must be 0 to 150"), std::string::npos) << refused;
  checkViewFile(f);
  const std::string recs = reader("record_read.py", f + "/people.db " + f + "/people.pix");
  EXPECT_NE(recs.find("header 5 "), std::string::npos) << recs;
  int n = 1;
  for (const Person& p : kPeople) {
    const std::string line = std::to_string(n) + "|" + p.twice + ".0|" + p.city + "\n";
    EXPECT_NE(recs.find(std::string(" ") + p.name + "|" + p.age + ".0|"), std::string::npos) << p.name << "\n" << recs;
    EXPECT_NE(recs.find("|" + std::to_string(n) + ".0|" + p.twice + ".0|" + p.city + "\n"), std::string::npos)
        << p.name << "\n" << recs;
    ++n;
  }
  EXPECT_EQ(recs.find("200.0"), std::string::npos) << recs;  // the refused age is nowhere
  checkNoLeftovers(f);
}

void checkExport(const std::string& f) {
  const std::vector<std::string> last = rows(f, "last");
  ASSERT_GE(last.size(), 25u);
  EXPECT_NE(last[2].find("name Evelyn Marguerite Yo"), std::string::npos) << last[2];
  EXPECT_NE(last[24].find("Record 5"), std::string::npos) << last[24];
  // The files a user expects from the values typed: texts and dates in
  // quotes, numbers bare, LF line ends and no end byte.
  std::string comma, quoted = "\"name\" \"age\" \"born\" \"id\" \"twice\" \"city\" \n";
  int n = 1;
  for (const Person& p : kPeople) {
    const std::string id = std::to_string(n++);
    comma += std::string("\"") + p.name + "\"," + p.age + ",\"" + p.born + "\"," + id + "," + p.twice + ",\"" +
             p.city + "\"\n";
    quoted += std::string("\"") + p.name + "\" " + p.age + " \"" + p.born + "\" " + id + " " + p.twice + " \"" +
              p.city + "\"\n";
  }
  EXPECT_EQ(e2eSlurp(f + "/people.csv"), comma);
  EXPECT_EQ(e2eSlurp(f + "/people.prn"), quoted);
  int status = -1;
  const std::string out = pythonOut(
      "-c \"import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=''))); "
      "print(len(r), sorted(set(len(x) for x in r)), r[4][0], r[3][4])\" " + f + "/people.csv",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "5 [6] Evelyn Marguerite Yo 300\n");
}

// A cell's ink: the pixels darker than halfway between the cell's lightest
// and darkest pixel, over the rows inside a value frame's top and bottom
// lines (a blank cell has none).
std::vector<bool> ink(const Shot& shot, int row, int col, int cw, int ch) {
  const int x0 = (col - 1) * cw, y0 = (row - 1) * ch;
  auto grey = [&](int x, int y) {
    const uint32_t c = shot.at(x, y);
    return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
  };
  int lo = 3 * 255, hi = 0;
  for (int y = y0 + 1; y < y0 + ch - 1; ++y)
    for (int x = x0; x < x0 + cw; ++x) lo = std::min(lo, grey(x, y)), hi = std::max(hi, grey(x, y));
  std::vector<bool> m;
  for (int y = y0 + 1; y < y0 + ch - 1; ++y)
    for (int x = x0; x < x0 + cw; ++x) m.push_back(hi - lo > 60 && grey(x, y) < (lo + hi) / 2);
  return m;
}

// The (row, column) of the first cell of text in the dump, 1-based; 0 when absent.
std::pair<int, int> cellOf(const std::vector<std::u32string>& rows, const std::string& text) {
  for (size_t r = 0; r < rows.size(); ++r) {
    const size_t at = utf8Ascii(rows[r]).find(text);
    if (at != std::string::npos) return {static_cast<int>(r) + 1, static_cast<int>(at) + 1};
  }
  return {0, 0};
}

// In the picture of record 5, the last character of the 20-letter name and
// of the date lies whole inside its value's frame: the frame's colour is
// nowhere in the character's cell but where the character itself is inked,
// and the cell shows the same ink as that character in the free text.
void checkValueCells(const std::string& f, const std::string& picture) {
  const Shot shot = readPng(f + "/" + picture);
  const std::vector<std::u32string> rows = utf8Rows(e2eSlurp(f + "/last.txt"));
  ASSERT_GT(shot.width, 0);
  ASSERT_EQ(shot.width % 80, 0);
  ASSERT_EQ(shot.height % 25, 0);
  const int cw = shot.width / 80, ch = shot.height / 25;
  const auto note = cellOf(rows, "Club of 1963 people");
  ASSERT_GT(note.first, 0);
  const struct {
    const char* value;
    int last;       // its last character's offset
    int reference;  // the same character's offset in the note
  } values[] = {{"Evelyn Marguerite Yo", 19, 5}, {"03/03/1963", 9, 11}};
  for (const auto& v : values) {
    const auto at = cellOf(rows, v.value);
    ASSERT_GT(at.first, 0) << v.value;
    const uint32_t frame = shot.at((at.second - 1) * cw, (at.first - 1) * ch);  // the frame's top left corner
    const int col = at.second + v.last;
    const std::vector<bool> cell = ink(shot, at.first, col, cw, ch);
    const std::vector<bool> alone = ink(shot, note.first, note.second + v.reference, cw, ch);
    EXPECT_EQ(cell, alone) << v.value << ": its last character differs from the one drawn alone";
    int framed = 0;
    size_t i = 0;
    for (int y = (at.first - 1) * ch + 1; y < at.first * ch - 1; ++y)
      for (int x = (col - 1) * cw; x < col * cw; ++x, ++i)
        if (shot.at(x, y) == frame && !alone[i]) ++framed;
    EXPECT_EQ(framed, 0) << v.value << ": the frame's colour in its last cell";
  }
}

// In the picture of the item options sheet, the first letter of every choice
// word whose letter the sheet also shows alone (in a line's label) has the
// same ink as that letter, and differs from the check box in the cell before.
void checkSheetChoices(const std::string& f) {
  const Shot shot = readPng(f + "/sheet.png");
  const std::vector<std::u32string> rows = utf8Rows(e2eSlurp(f + "/sheet.txt"));
  ASSERT_GT(shot.width, 0);
  const int cw = shot.width / 80, ch = shot.height / 25;
  // The letters alone: the labels of the sheet's lines.
  std::map<char, std::pair<int, int>> alone;
  for (const char* label : {"Type ", "Label ", "Name "}) {
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string text = utf8Ascii(rows[r]);
      const size_t at = text.find(label);
      if (at != std::string::npos && text.find_first_not_of(" ?", 0) == at) {
        alone.emplace(label[0], std::make_pair(static_cast<int>(r) + 1, static_cast<int>(at) + 1));
        break;
      }
    }
  }
  ASSERT_EQ(alone.size(), 3u) << e2eSlurp(f + "/sheet.txt");
  int checked = 0;
  for (const char* word : {"Name", "Text", "Number", "Time", "None", "Left"}) {
    const auto at = cellOf(rows, std::string("  ") + word + " ");
    ASSERT_GT(at.first, 0) << word;
    const int col = at.second + 2;  // the word's first letter; its box is in the cell before
    const auto ref = alone.at(word[0]);
    const std::vector<bool> letter = ink(shot, at.first, col, cw, ch);
    EXPECT_EQ(letter, ink(shot, ref.first, ref.second, cw, ch)) << word << ": its first letter is covered";
    EXPECT_NE(letter, ink(shot, at.first, col - 1, cw, ch)) << word;
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

// The same in the records shown as a table: the last characters of the full
// name and of the date (record 5's row) match the same characters whole in
// other cells of the table (a city's "o", the date's first "3").
void checkTableCells(const std::string& f, const std::string& picture) {
  const Shot shot = readPng(f + "/" + picture);
  const std::vector<std::u32string> rows = utf8Rows(e2eSlurp(f + "/table.txt"));
  ASSERT_GT(shot.width, 0);
  const int cw = shot.width / 80, ch = shot.height / 25;
  const auto name = cellOf(rows, "Evelyn Marguerite Yo"), date = cellOf(rows, "03/03/1963"), oslo = cellOf(rows, "Dee");
  ASSERT_GT(name.first, 0);
  ASSERT_GT(date.first, 0);
  ASSERT_GT(oslo.first, 0);
  const size_t city = utf8Ascii(rows[static_cast<size_t>(oslo.first - 1)]).find("Oslo");
  ASSERT_NE(city, std::string::npos);
  EXPECT_EQ(ink(shot, name.first, name.second + 19, cw, ch), ink(shot, oslo.first, static_cast<int>(city) + 4, cw, ch))
      << "the name's last character in the table";
  EXPECT_EQ(ink(shot, date.first, date.second + 9, cw, ch), ink(shot, date.first, date.second + 1, cw, ch))
      << "the date's last character in the table";
}

void checkChange(const std::string& f, const std::string& recordsBefore) {
  const std::string def = reader("dbdef_read.py", f + "/people.db");
  EXPECT_EQ(def.find("field city "), std::string::npos) << def;
  EXPECT_NE(def.find("field age2 3 "), std::string::npos) << def;
  const std::string recs = reader("record_read.py", f + "/people.db " + f + "/people.pix");
  // Every record keeps its other values; the new field is empty.
  std::vector<std::string> before = e2eLines(recordsBefore), after = e2eLines(recs);
  ASSERT_EQ(before.size(), after.size()) << recs;
  for (size_t i = 1; i < before.size(); ++i) {
    const std::string& b = before[i];
    const std::string values = b.substr(b.rfind(' ') + 1);
    const std::string kept = values.substr(0, values.rfind('|'));  // without the city
    EXPECT_NE(after[i].find(" " + kept + "|-"), std::string::npos) << b << "\n" << after[i];
  }
  // The warning that values may be lost asks for a key once, on one row.
  EXPECT_NE(e2eSlurp(f + "/warned.txt").find("may cut or lose values. Press any key"), std::string::npos)
      << e2eSlurp(f + "/warned.txt");
  for (const std::string& row : rows(f, "warned")) {
    if (row.find("may cut or lose values") == std::string::npos) continue;
    EXPECT_EQ(row.find("Press a key"), row.rfind("Press a key")) << row;
    EXPECT_LE(utf8Rows(row)[0].size(), 79u) << row;
  }
  const std::string v = reader("view_read.py", f + "/people.vw");
  EXPECT_EQ(v.find(" 6369747900 "), std::string::npos) << v;  // city is gone
  EXPECT_NE(v.find(" 6167653200 "), std::string::npos) << v;  // age2 is there
  EXPECT_NE(v.find("pos 20 3 20 27 "), std::string::npos) << v;  // name, moved down to row 20
  checkNoLeftovers(f);
}

// The program's window on the X screen as a person sees it, written to
// out by ImageMagick's import once the X screen shows the picture the
// program wrote of the moment (name.png, whole once name-ready.txt is
// there); the program goes on when the gate name-shot.txt opens. Whether it
// was taken.
bool shootWindow(int xDisplay, const std::string& name, const std::string& out) {
  struct Opens {
    std::string gate;
    ~Opens() { std::ofstream(gate) << ""; }
  } opens{name + "-shot.txt"};
  if (!e2eWaitForFile(name + "-ready.txt")) return false;
  const Shot own = readPng(name + ".png");
  if (own.width == 0) return false;
  // The window lies at the screen's top left corner (no window manager).
  const bool shown = xvfbWaitPicture(xDisplay, [&](const XwdPicture& p) {
    for (int y = 0; y < own.height; ++y)
      for (int x = 0; x < own.width; ++x)
        if (p.at(x, y) != own.at(x, y)) return false;
    return true;
  });
  const std::string cmd = "import -display :" + std::to_string(xDisplay) + " -window Korvelune PNG24:'" + out + "'";
  return shown && std::system(cmd.c_str()) == 0;
}

// Plays the export start in a window; the screenshots of the table and of
// the last record go to xtable.png and xlast.png.
E2eResult exportInAWindow(int xDisplay, const E2eDir& dir, const std::string& f) {
  std::map<std::string, std::string> env{{"KORVE", ""},
                                         {"KORVE_DISPLAY", "window"},
                                         {"DISPLAY", ":" + std::to_string(xDisplay)},
                                         {"SDL_VIDEODRIVER", "x11"}};
  char here[4096];
  E2eResult r;
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) return r;
  r = e2eRunWith({}, env, keysExport(f, true), 90, [&](int) {
    EXPECT_TRUE(shootWindow(xDisplay, f + "/table", f + "/xtable.png")) << "no screenshot of the table";
    EXPECT_TRUE(shootWindow(xDisplay, f + "/last", f + "/xlast.png")) << "no screenshot of the record";
  });
  if (chdir(here) != 0) r.status = -2;
  return r;
}

void wholeJob(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  const std::string f = dir.file("data");  // the tmux runner keeps its own files in dir
  fs::create_directories(f);
  const std::map<std::string, std::string> env{{"KORVE", ""}};
  E2eResult r = e2eRunIn(d, xDisplay, dir, env, keysDesignAndFill(f), 120);
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status == 0) checkDesignAndFill(f);
  if (::testing::Test::HasFailure()) {
    for (const char* name : {"created", "formula", "condition", "designed", "refused", "filled"}) show(f, name);
    return;
  }
  r = d == WINDOW ? exportInAWindow(xDisplay, dir, f) : e2eRunIn(d, xDisplay, dir, env, keysExport(f), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkExport(f);
  if (d == HEADLESS) {
    checkValueCells(f, "last.png");
    checkTableCells(f, "table.png");
  } else if (d == WINDOW) {
    checkValueCells(f, "xlast.png");
    checkTableCells(f, "xtable.png");
  }
  const std::string stream = viewStream(f + "/people.vw");
  ASSERT_FALSE(stream.empty());
  r = e2eRunIn(d, xDisplay, dir, env, keysResave(f), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkViewFile(f);
  EXPECT_EQ(viewStream(f + "/people.vw"), stream) << "an unchanged definition is saved as it was";
  const std::string records = reader("record_read.py", f + "/people.db " + f + "/people.pix");
  r = e2eRunIn(d, xDisplay, dir, env, keysChange(f), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  checkChange(f, records);
  if (::testing::Test::HasFailure()) show(f, "changed");
}

TEST(ViewJob, DesignedFilledExportedAndChanged) { wholeJob(HEADLESS, 0); }

TEST(ViewJob, TheSameInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  wholeJob(TMUX, 0);
}

TEST(ViewJob, TheSameInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  KORVE_NEED(xvfbOnPath("import"), "import (package imagemagick)");
  wholeJob(WINDOW, x.display);
}

// A lookup from the menu: "towns" (a text field of 12, Bergen and Tromso
// typed) is made and filled in a first start; in a second a new view "trip"
// gets an item dest of a new database, and a lookup into towns defined with
// Enter at both field pickers and at the window's place. In entry, Alt-F5
// lists the towns whole; Down and Enter take Tromso into dest, which the
// record stores as it goes on to a new one.
std::string keysTowns(const std::string& f) {
  return k({I, "d", I, "v", I, "d", I, "n", I, f + "/towns", "{Enter}", I, "e", I, "o", I}) +
         k({"c", I, "d", I, f + "/towns", "{Enter}", I, "o", I, "r", I, "o", I, "{Down}{Right}{Right}", I}) +
         field("town", 0, "12", "", "towns") + k({"{F10}", I, "e", I, "a", I, "Bergen", "{Enter}", I, "Tromso", "{Enter}", I}) +
         k({"{Esc}", I, "q", I, "p", I});
}

std::string keysTrip(const std::string& f) {
  return k({I, "d", I, "v", I, "d", I, "n", I, f + "/trip", "{Enter}", I, "e", I, "o", I}) +
         k({"c", I, "d", I, f + "/trips", "{Enter}", I, "o", I, "r", I, "o", I, "{Down}{Right}{Right}", I}) +
         field("dest", 0, "12", "", "trips") +
         k({"f", I, "a", I, f + "/towns", "{Enter}", I}) +
         k({"c", I, "a", I, "dest", "{Enter}", I, "t", I, "towns", "{Enter}", I, "{Enter}", I, "{Enter}", I,
            "{Enter}", I}) +
         dump(f, "defined") + k({"{F10}", I, "e", I, "a", I, "{Alt+F5}", I}) + dump(f, "listed") +
         k({"{Down}", I, "{Enter}", I}) + dump(f, "taken") + k({"{Esc}", I}) + dump(f, "left") + k({"q", I, "p", I});
}

void lookupWhole(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  const std::string f = dir.file("data");
  fs::create_directories(f);
  const std::map<std::string, std::string> env{{"KORVE", ""}};
  E2eResult r = e2eRunIn(d, xDisplay, dir, env, keysTowns(f), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  r = e2eRunIn(d, xDisplay, dir, env, keysTrip(f), 60);
  ASSERT_EQ(r.status, 0) << r.err << r.screen;
  const std::string defined = e2eSlurp(f + "/defined.txt");
  EXPECT_NE(defined.find("Aid lookup"), std::string::npos) << defined;
  const std::vector<std::string> listed = rows(f, "listed");
  int whole = 0;
  for (const std::string& row : listed) {
    if (row.find(" Bergen ") != std::string::npos) ++whole;
    if (row.find(" Tromso ") != std::string::npos) ++whole;
  }
  EXPECT_EQ(whole, 2) << e2eSlurp(f + "/listed.txt");
  // The value taken is stored, and shown whole on the form the entry leaves.
  const std::string taken = e2eSlurp(f + "/taken.txt");
  EXPECT_NE(taken.find("Record 2  new"), std::string::npos) << taken;
  const std::string recs = reader("record_read.py", f + "/trips.db " + f + "/trips.pix");
  EXPECT_NE(recs.find("header 1 "), std::string::npos) << recs;
  EXPECT_NE(recs.find(" Tromso\n"), std::string::npos) << recs;
  EXPECT_NE(e2eSlurp(f + "/left.txt").find("dest Tromso "), std::string::npos) << e2eSlurp(f + "/left.txt");
  // The stored lookup shows the field it takes, in a window of 12 and its frame.
  const std::string v = reader("view_read.py", f + "/trip.vw");
  size_t at = v.find("expr 40,");
  ASSERT_NE(at, std::string::npos) << v;
  const std::string words = v.substr(at + 5, v.find(' ', at + 5) - at - 5);
  int w[10] = {};
  ASSERT_EQ(std::sscanf(words.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &w[0], &w[1], &w[2], &w[3], &w[4], &w[5],
                        &w[6], &w[7], &w[8], &w[9]),
            10)
      << v;
  EXPECT_GE(w[8] - w[3] + 1, 12 + 2) << v;  // right - left + 1
}

TEST(ViewJob, ALookupListsItsValuesWhole) { lookupWhole(HEADLESS, 0); }

TEST(ViewJob, ALookupInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  lookupWhole(TMUX, 0);
}

TEST(ViewJob, ALookupInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  lookupWhole(WINDOW, x.display);
}

// The record count in the data file's header, as record_read.py shows it.
int storedRecords(const std::string& f) {
  int status = -1;
  const std::string out =
      pythonOut(std::string(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py ") + f + "/people.db " + f + "/people.pix",
             &status);
  if (status != 0 || out.rfind("header ", 0) != 0) return -1;
  return std::atoi(out.c_str() + 7);
}

// A sixth record is stored by going on to the next one; then the program
// waits for keys that never come, and is killed outright (SIGKILL) once the
// data file holds it. The five before were typed in a first start in the
// same display.
void killedAfterAStore(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  const std::string f = dir.file("data");
  std::filesystem::create_directories(f);
  const std::map<std::string, std::string> env{{"KORVE", ""}};
  E2eResult r = e2eRunIn(d, xDisplay, dir, env, keysDesignAndFill(f), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(storedRecords(f), 5);
  const std::string keys = k({I, "d", I, "v", I, "l", I, f + "/people.vw", "{Enter}", I, "e", I, "a", I, "Flo",
                              "{Enter}", "64", "{Enter}", "02/02/1962", "{Enter}", I, "{Enter}", I, "{Right}{Right}",
                              "{Enter}", I, "{wait 60000}"});
  int seen = -1;
  auto killWhenStored = [&](int pid) {
    for (int i = 0; i < 1200 && seen != 6; ++i) {
      seen = storedRecords(f);
      if (seen != 6) usleep(50000);
    }
    // In tmux the program is the pane's: found by the key script it reads.
    if (pid <= 0) pid = e2eProgramWithEnv("KORVE_INPUT=" + dir.file("keys.txt"));
    if (pid > 0) kill(pid, SIGKILL);
  };
  if (d == TMUX) {
    std::thread killer(killWhenStored, 0);
    r = e2eRunIn(d, xDisplay, dir, env, keys, 90);
    killer.join();
  } else {
    std::map<std::string, std::string> runEnv = env;
    if (d == WINDOW) {
      runEnv["KORVE_DISPLAY"] = "window";
      runEnv["DISPLAY"] = ":" + std::to_string(xDisplay);
      runEnv["SDL_VIDEODRIVER"] = "x11";
    }
    r = e2eRunWith({}, runEnv, keys, 90, killWhenStored);
  }
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
  ASSERT_EQ(seen, 6);
  const std::string recs = reader("record_read.py", f + "/people.db " + f + "/people.pix");
  EXPECT_NE(recs.find(" Flo|64.0|"), std::string::npos) << recs;
  EXPECT_NE(recs.find("|6.0|128.0|Lima\n"), std::string::npos) << recs;
  // A new start shows it as the last record.
  r = e2eRunIn(d, xDisplay, dir, env,
               k({I, "d", I, "v", I, "l", I, f + "/people.vw", "{Enter}", I, "{Ctrl+End}", I}) + dump(f, "again") +
                   k({"q", I, "p", I}),
               60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> again = rows(f, "again");
  ASSERT_GE(again.size(), 25u) << e2eSlurp(f + "/again.txt");
  EXPECT_NE(again[2].find("name Flo"), std::string::npos) << again[2];
  EXPECT_NE(again[24].find("Record 6"), std::string::npos) << again[24];
}

TEST(ViewJob, ARecordStoredBeforeAKillIsKept) { killedAfterAStore(HEADLESS, 0); }

TEST(ViewJob, ARecordStoredBeforeAKillIsKeptInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  killedAfterAStore(TMUX, 0);
}

TEST(ViewJob, ARecordStoredBeforeAKillIsKeptInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  killedAfterAStore(WINDOW, x.display);
}

}  // namespace view_job_test
