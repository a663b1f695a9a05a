// Graph option information (item 13): per option key (family + element) the
// validation class and the prompt kind of the graph option sheets. Records of
// four 16-bit words (key, class, prompt kind, 0), sorted by key so the sheet
// finds a key by binary search.
#include <algorithm>
#include <array>

#include "core/bytes.h"
#include "resbuild.h"

enum : int { RB_GOPT_SIZE = 8, RB_GOPT_CLASSES = 28, RB_GOPT_PROMPTS = 7 };

bool rbBuildGraphOptions(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<std::array<long, 4>> rows;  // key, class, prompt, line
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long key, cls, prompt;
    if (ln.fields.size() != 3) {
      rbError(src.path, ln.number, "a graph option line is a key, a validation class and a prompt kind");
      ok = false;
      continue;
    }
    if (!rbParseInt(ln.fields[0].text, 1, 32767, key) || !rbParseInt(ln.fields[1].text, 0, RB_GOPT_CLASSES, cls) ||
        !rbParseInt(ln.fields[2].text, 0, RB_GOPT_PROMPTS, prompt)) {
      rbError(src.path, ln.number, "key 1..32767, class 0..%d, prompt kind 0..%d", RB_GOPT_CLASSES, RB_GOPT_PROMPTS);
      ok = false;
      continue;
    }
    rows.push_back({key, cls, prompt, ln.number});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i][0] == rows[i - 1][0]) {
      rbError(src.path, int(rows[i][3]), "key %ld is given twice (first at line %ld)", rows[i][0], rows[i - 1][3]);
      ok = false;
    }
  std::vector<uint8_t> bytes(rows.size() * RB_GOPT_SIZE, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    uint8_t* r = bytes.data() + i * RB_GOPT_SIZE;
    memPutShort(r, int(rows[i][0]));
    memPutShort(r + 2, int(rows[i][1]));
    memPutShort(r + 4, int(rows[i][2]));
  }
  return ok && rbAddItem(items, 13, RB_GOPT_SIZE, std::move(bytes), call.list.path, call.line.number);
}
