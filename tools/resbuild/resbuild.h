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
bool rbBuildCipher(const RbKindCall& call, RbItems& items);

// Builds a whole container from its list file and writes it to `output`.
bool rbBuildContainer(const std::string& listPath, const std::string& output);

// Reads the source a kind's list line names (field 1), relative to the list.
bool rbReadNamedSource(const RbKindCall& call, RbSource& out);
