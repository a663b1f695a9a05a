// What the parts of the resource builder share: readable source files split into
// lines and fields, the code-page conversion, error reports and the items of a
// container being built. Every error names "file:line" and makes the run fail;
// nothing is written when any source is refused.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One field of a source line. A quoted field ("...") may hold blanks and the
// escapes \" \\ \t \n and \xNN (one raw code-page byte).
struct RbField {
  std::string text;  // as written (UTF-8), escapes already resolved
  bool quoted;
};

struct RbLine {
  int number;  // 1-based line number in its file
  std::vector<RbField> fields;
};

// A source file: its lines that are neither blank nor comments ("#" first).
struct RbSource {
  std::string path;  // as named in errors
  std::vector<RbLine> lines;
  int lastLine;      // number of the file's last line, for errors about the whole file
};

// One item of a container: element size and the elements' bytes.
struct RbItem {
  uint32_t size;
  uint32_t count;
  std::vector<uint8_t> bytes;
};
using RbItems = std::map<int, RbItem>;

// Error reports: "file:line: message" on stderr; the run then fails.
void rbError(const std::string& file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int rbErrorCount();

// Reads and splits a source file; false (after the report) when it cannot.
bool rbReadSource(const std::string& path, RbSource& out);

// UTF-8 to Windows-1252. Escaped raw bytes (\xNN) pass unchanged: the reader
// marks them internally. False with a reason when a character has no code.
bool rbToCodePage(const std::string& utf8, std::string& out, std::string& why);
// Converts a field and reports a failure at the line: false after the report.
bool rbFieldText(const RbSource& src, const RbLine& ln, size_t field, std::string& out);

// Integers written in decimal or with 0x in hexadecimal, within [lo, hi].
bool rbParseInt(const std::string& text, long lo, long hi, long& out);
bool rbParseDouble(const std::string& text, double& out);

// Adds an item; refuses a number outside 0..99 or one already built.
bool rbAddItem(RbItems& items, int number, uint32_t size, std::vector<uint8_t> bytes,
               const std::string& file, int line);

// The kinds of table, one source file each. `dir` is the folder of the list
// that named the source; `args` are the list line's fields after the kind.
struct RbKindCall {
  const RbSource& list;    // the container's list file
  const RbLine& line;      // the line naming this kind
  std::string dir;         // folder of the list file, with a trailing "/"
};
bool rbBuildChars(const RbKindCall& call, RbItems& items);
bool rbBuildMessages(const RbKindCall& call, RbItems& items);
bool rbBuildPaper(const RbKindCall& call, RbItems& items);
bool rbBuildSymSets(const RbKindCall& call, RbItems& items);
bool rbBuildGraphOptions(const RbKindCall& call, RbItems& items);
bool rbBuildCipher(const RbKindCall& call, RbItems& items);
bool rbBuildSine(const RbKindCall& call, RbItems& items);
bool rbBuildSylkFunctions(const RbKindCall& call, RbItems& items);
bool rbBuildSylkEscapes(const RbKindCall& call, RbItems& items);
bool rbBuildLotusIn(const RbKindCall& call, RbItems& items);
bool rbBuildLotusOut(const RbKindCall& call, RbItems& items);
bool rbBuildLotusOlder(const RbKindCall& call, RbItems& items);
bool rbBuildLotusFormats(const RbKindCall& call, RbItems& items);
// Items 3 and 10: the form table and slot order of printer descriptions.
bool rbBuildDscItems(const RbKindCall& call, RbItems& items);
bool rbBuildDscSheet(const RbKindCall& call, RbItems& items);
// A printer description (or supplementary font set) from its text source,
// with the item table read from itemsPath.
bool rbCompilePrinter(const std::string& path, const std::string& itemsPath, std::vector<uint8_t>& out);

// Builds a whole container from its list file and writes it to `output`.
bool rbBuildContainer(const std::string& listPath, const std::string& output);
// Builds one graph definition file from its readable source.
bool rbBuildGraphDef(const std::string& sourcePath, const std::string& output);

// Writes a built file whole under a temporary name, then renames it over
// `output`; false after the report.
bool rbWriteFile(const std::vector<uint8_t>& file, const std::string& output);

// Reads the source a kind's list line names (field 1), relative to the list.
bool rbReadNamedSource(const RbKindCall& call, RbSource& out);

// ---- Overlays: the shared overlay and the module overlays ----

// One overlay message: its number inside the overlay (0..2999, bit 15 dropped),
// its text in the code page and what the text carries.
struct RbOvMsg {
  int line;
  int number;
  std::string text;
  long link;      // table 2: linked message number, -1 none
  long question;  // "{" prefix: question number, -1 none
  int reply;      // default reply byte of the prefix
  long skip;      // tables 0, 1: 16-bit value stored before the text, -1 none
};

// Reads a message source; `shared` numbers are 32768..35767, module ones
// 0..2999. Checks every fmt= against the text's conversions. False after reports.
bool rbReadOvMessages(const std::string& path, bool shared, std::vector<RbOvMsg>& out);
// The printf conversions of a text in canonical form ("ld", "s" ...), or false
// with a reason when a conversion is malformed.
bool rbFormatSignature(const std::string& text, std::vector<std::string>& out, std::string& why);

// Stored string table: 12-byte head, 256 bucket offsets, then the entry offsets.
enum : size_t { STR_HEAD_BYTES = 12 + 2 * 256 };
// A name and its data bytes, for a stored string table.
struct RbName {
  int line;
  std::string name;  // code page
  std::vector<uint8_t> data;
  int entry = -1;         // entry number; -1: its place in the list
  bool lookedUp = true;   // found by name, so no other looked-up name may equal it
};
// The stored form of a string table hashed with `perm`; false with a reason.
bool rbStrTableBytes(const std::vector<RbName>& names, const uint8_t* perm, std::vector<uint8_t>& out,
                     std::string& why, int& badLine);
// Reads a name source: each line a name, then its data fields (a number
// 0..255 is one byte, N:16 a 16-bit value).
bool rbReadNames(const std::string& path, std::vector<RbName>& out);
// A name folded to lower case as the program folds it (Windows-1252).
std::string rbFoldName(const std::string& name);
// Tab-separated name sources of a fixed form ("functions", "constants",
// "keywords", "dates", "keys"): each form sets the entry numbers and the data
// bytes its readers expect. False after the reports.
bool rbIsNameForm(const std::string& form);
bool rbReadNameForm(const std::string& form, const std::string& path, std::vector<RbName>& out);
// The generated hash permutation of every overlay.
std::vector<uint8_t> rbPermutation(uint32_t start);

// A menu table as stored in an overlay file: its number and its bytes (the
// 40-byte header, the six arrays, then its description records).
struct RbMenuTable {
  uint32_t number;
  std::vector<uint8_t> bytes;
};
// The folder part of a path, with its closing "/" ("" when there is none).
std::string rbDirOf(const std::string& path);
// The tree writer's seam: the menu tables of one overlay, from its list.
bool rbMenuTables(const RbSource& list, std::vector<RbMenuTable>& out);

// Reads a text expansion table ("base N", then one word a line) into its
// stored form: the 16-bit entry count, then the table.
bool rbReadExpansion(const std::string& path, std::vector<uint8_t>& out);

// Reads a help source into the stored help area (offsets from its start).
bool rbReadHelp(const std::string& path, std::vector<uint8_t>& area);

// Builds the language library (strings, menus, dialogs) from one source.
bool rbBuildLanguage(const std::string& sourcePath, const std::string& output);

// Builds every overlay named by the set file into `outDir`.
bool rbBuildOverlays(const std::string& setPath, const std::string& outDir);

// Builds one terminal key file from its readable source.
bool rbBuildKeyFile(const std::string& sourcePath, const std::string& output);
// Builds one graph definition file (a family template) from its readable source.
bool rbBuildGraphDef(const std::string& sourcePath, const std::string& output);

// Builds a resource library from its member list (name, type, kind, source);
// sources written "built:NAME" are read from the folder `built`.
bool rbBuildLibrary(const std::string& listPath, const std::string& output, const std::string& built);
// Compiles a CGM element listing into metafile elements; the names of its
// FONT LIST go to fonts. False after the reports.
// Modem definitions (tools/resbuild/modem.cpp) into the records of a member.
bool rbCompileModems(const std::string& path, std::vector<uint8_t>& out);
bool rbCompileCgm(const std::string& path, std::vector<uint8_t>& out, std::vector<std::string>& fonts);
