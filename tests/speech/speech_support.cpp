// Scripted parameter stream and a plain definition reader for the speech tests.
#include "speech_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "supervisor/speech/tts.h"

// Plays a list of typed items back through the callbacks from which statement code reads its
// parameters. prmScript stores the list, rewinds it and installs the readers; a reader takes the
// item at the cursor only when its kind matches. A read of the wrong kind gives zero or null and
// leaves the cursor in place, so prmLeft still counts that item.
PrmItem pByte(int b) { return {PrmItem::Byte, b, ""}; }
PrmItem pText(const std::string& t) { return {PrmItem::Text, 0, t}; }
PrmItem pInt(long n) { return {PrmItem::Int, n, ""}; }
PrmItem pName(const std::string& path) { return {PrmItem::Name, 0, path}; }

static std::vector<PrmItem> script;
static size_t at;
// Keeps the text alive after sText returns; the next text read overwrites it.
static std::string held;

static const PrmItem* next(PrmItem::Kind k) {
  if (at >= script.size() || script[at].kind != k) return nullptr;
  return &script[at++];
}
static int sByte() {
  const PrmItem* i = next(PrmItem::Byte);
  return i ? static_cast<int>(i->number) : 0;
}
static const char* sText() {
  const PrmItem* i = next(PrmItem::Text);
  if (!i) return nullptr;
  held = i->text;
  return held.c_str();
}
static long sInt() {
  const PrmItem* i = next(PrmItem::Int);
  return i ? i->number : 0;
}
static int sName(const char* ext, FileRec* f) {
  const PrmItem* i = next(PrmItem::Name);
  if (!i || i->text.empty()) return 0;
  return fileBuildName(i->text.c_str(), 3, ext, f) ? 1 : 0;
}

void prmScript(const std::vector<PrmItem>& items) {
  script = items;
  at = 0;
  speechPrm = {sByte, sText, sInt, sName};
}
size_t prmLeft() { return script.size() - at; }

static int loadLines(const char* path, TtsOptionFn each, void* ctx) {
  std::ifstream in(path);
  if (!in) return 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Without a blank sp is npos, so the whole line becomes the key and the value is empty.
    size_t sp = line.find(' ');
    int key = std::atoi(line.substr(0, sp).c_str());
    each(ctx, key, sp == std::string::npos ? "" : line.c_str() + sp + 1);
  }
  return 1;
}

void ttsTestLoader() { ttsUp.optLoad = loadLines; }
