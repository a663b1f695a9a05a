// The headless backend: the framebuffer lives in memory and input comes from
// a key script (KORVE_INPUT, format in host/README.md). One script step is fed
// each time the program blocks for messages with nothing queued, so a step
// always meets a program that has finished with the previous one.
#include "host/internal.h"

#include <png.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum StepKind { STEP_KEY, STEP_CHAR, STEP_DUMP, STEP_PNG, STEP_IDLE, STEP_QUIT, STEP_WAIT, STEP_MOUSE, STEP_CLIP, STEP_UNTIL, STEP_GATE };
enum MouseAct { MOUSE_CLICK, MOUSE_PRESS, MOUSE_RELEASE, MOUSE_DOUBLE, MOUSE_MOVE };

struct Step {
  int kind = STEP_KEY;
  uint32_t vk = 0, mods = 0, ch = 0;
  std::string name;     // file of {dump} / {png} / {gate}; the text of {until}
  int ms = 0;           // {wait}
  int act = 0, button = 0, pixel = 0, a = 0, b = 0;   // mouse: row,col or x,y
  bool ahead = false;   // {ahead KEY}: queued with the step before it
};

struct Script {
  bool loaded = false;
  std::vector<Step> steps;
  size_t next = 0;
  std::string baseDir;
  uint64_t holdUntil = 0;   // {wait}: no input before this tick
  uint64_t idleSpent = 0;   // ms blocked since the script ran out
  // {until}: the screen text when the last input step went in (kept only by
  // scripts that hold an {until}), the text awaited and the tick it is given up.
  bool watches = false;
  std::string beforeInput;
  std::string awaited;
  std::string gate;         // {gate}: the file awaited
  uint64_t awaitEnd = 0;
};
Script hostScript;

HostScreenTextFn hostScreenHook = nullptr;
std::string hostScreenLast;   // the text when the hook was taken away
HostCellToPixelFn hostCellHook = nullptr;
bool hostScreenWritten = false;

struct KeyName {
  const char* name;
  uint32_t vk;
};
const KeyName hostKeyNames[] = {
    {"enter", HOST_KEY_RETURN},   {"return", HOST_KEY_RETURN}, {"esc", HOST_KEY_ESCAPE},
    {"escape", HOST_KEY_ESCAPE},  {"tab", HOST_KEY_TAB},       {"backspace", HOST_KEY_BACK},
    {"bs", HOST_KEY_BACK},        {"up", HOST_KEY_UP},         {"down", HOST_KEY_DOWN},
    {"left", HOST_KEY_LEFT},      {"right", HOST_KEY_RIGHT},   {"home", HOST_KEY_HOME},
    {"end", HOST_KEY_END},        {"pgup", HOST_KEY_PGUP},     {"pgdn", HOST_KEY_PGDN},
    {"ins", HOST_KEY_INSERT},     {"insert", HOST_KEY_INSERT}, {"del", HOST_KEY_DELETE},
    {"delete", HOST_KEY_DELETE},  {"space", HOST_KEY_SPACE},   {"kpminus", HOST_KEY_SUBTRACT},
    {"kpplus", HOST_KEY_ADD},     {"kpstar", HOST_KEY_MULTIPLY}, {"kpslash", HOST_KEY_DIVIDE},
};

const struct { const char* name; int act; } hostMouseNames[] = {
    {"click", MOUSE_CLICK}, {"press", MOUSE_PRESS}, {"release", MOUSE_RELEASE},
    {"double", MOUSE_DOUBLE}, {"move", MOUSE_MOVE}};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool startsWith(const std::string& s, const char* p) { return s.compare(0, strlen(p), p) == 0; }

// "R,C" or "@X,Y" into the step.
bool parsePlace(const std::string& t, Step* st) {
  std::string s = t;
  st->pixel = 0;
  if (!s.empty() && s[0] == '@') {
    st->pixel = 1;
    s.erase(0, 1);
  }
  char* end = nullptr;
  long a = strtol(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != ',') return false;
  const char* second = end + 1;
  long b = strtol(second, &end, 10);
  if (end == second || *end) return false;
  if (a < 0 || b < 0 || a > 100000 || b > 100000) return false;
  st->a = static_cast<int>(a);
  st->b = static_cast<int>(b);
  return true;
}

// One {...} token (without braces) into a step; false when it is not one.
bool parseToken(const std::string& raw, Step* st) {
  std::string t = raw;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t[0] == ' ') t.erase(0, 1);
  std::string lt = lower(t);
  auto argOf = [&](size_t len) {
    std::string a = t.substr(len);
    while (!a.empty() && a[0] == ' ') a.erase(0, 1);
    return a;
  };
  if (startsWith(lt, "dump ") || startsWith(lt, "png ")) {
    st->kind = lt[0] == 'd' ? STEP_DUMP : STEP_PNG;
    st->name = argOf(lt[0] == 'd' ? 5 : 4);
    return !st->name.empty();
  }
  if (startsWith(lt, "clip ")) {  // a BMP file copied onto the clipboard by another program
    st->kind = STEP_CLIP;
    st->name = argOf(5);
    return !st->name.empty();
  }
  if (startsWith(lt, "ahead ")) {  // a key typed ahead: queued at once with the step before
    if (!parseToken(argOf(6), st) || st->kind != STEP_KEY || st->ahead) return false;
    st->ahead = true;
    return true;
  }
  if (lt == "idle") { st->kind = STEP_IDLE; return true; }
  if (startsWith(lt, "gate ")) {
    st->kind = STEP_GATE;
    st->name = argOf(5);
    return !st->name.empty();
  }
  if (startsWith(lt, "until ")) {  // the line came in as Windows-1252; the screen text is UTF-8
    st->kind = STEP_UNTIL;
    std::string a = argOf(6);
    st->name.assign(a.size() * 3 + 1, '\0');
    st->name.resize(hostToUtf8(a.data(), a.size(), st->name.data(), st->name.size()));
    return !st->name.empty();
  }
  if (lt == "quit") { st->kind = STEP_QUIT; return true; }
  if (startsWith(lt, "wait ")) {
    char* end = nullptr;
    std::string a = argOf(5);
    long ms = strtol(a.c_str(), &end, 10);
    if (a.empty() || *end || ms < 0 || ms > 600000) return false;
    st->kind = STEP_WAIT;
    st->ms = static_cast<int>(ms);
    return true;
  }
  // Modifier prefixes, then a key name or a mouse action.
  uint32_t mods = 0;
  for (;;) {
    if (startsWith(lt, "shift+")) { mods |= HOST_MOD_SHIFT; lt.erase(0, 6); }
    else if (startsWith(lt, "ctrl+")) { mods |= HOST_MOD_CTRL; lt.erase(0, 5); }
    else if (startsWith(lt, "alt+")) { mods |= HOST_MOD_ALT; lt.erase(0, 4); }
    else break;
  }
  st->mods = mods;
  for (const auto& m : hostMouseNames) {
    size_t n = strlen(m.name);
    if (lt.compare(0, n, m.name) != 0 || lt.size() <= n || lt[n] != ' ') continue;
    std::string rest = lt.substr(n + 1);
    st->button = 0;
    if (startsWith(rest, "right ")) { st->button = 1; rest.erase(0, 6); }
    else if (startsWith(rest, "middle ")) { st->button = 2; rest.erase(0, 7); }
    else if (startsWith(rest, "left ")) rest.erase(0, 5);
    st->kind = STEP_MOUSE;
    st->act = m.act;
    return parsePlace(rest, st);
  }
  st->kind = STEP_KEY;
  if (lt.size() == 1 && isalnum(static_cast<unsigned char>(lt[0]))) {
    st->vk = static_cast<uint32_t>(toupper(static_cast<unsigned char>(lt[0])));
    return true;
  }
  if (lt.size() >= 2 && lt[0] == 'f' && isdigit(static_cast<unsigned char>(lt[1]))) {
    char* end = nullptr;
    long n = strtol(lt.c_str() + 1, &end, 10);
    if (*end || n < 1 || n > 12) return false;
    st->vk = HOST_KEY_F1 + static_cast<uint32_t>(n - 1);
    return true;
  }
  for (const auto& k : hostKeyNames)
    if (lt == k.name) {
      st->vk = k.vk;
      return true;
    }
  return false;
}

// Sleeps, waking early when the watched descriptor (a serial line) has bytes
// or an ending signal came.
void pollSleep(int ms) {
  if (ms <= 0) return;
  pollfd p[2] = {{hostWakeFd(), POLLIN, 0}, {hostWatchFd, POLLIN, 0}};
  poll(p, 2, ms);
}

std::string resolve(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return hostScript.baseDir.empty() ? name : hostScript.baseDir + "/" + name;
}

void writeText(const std::string& path, const std::string& text) {
  HostFile f(fopen(path.c_str(), "wb"));
  if (!f || fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
    fprintf(stderr, "korvelune: cannot write %s\n", path.c_str());
    return;
  }
}

std::string screenText() {
  // Room for any screen; left unfilled, since the text is written over it.
  // Kept from call to call: an {until} reads the screen at every wait of a
  // program busy with a line, and a megabyte asked for and given back each
  // time costs the system calls of a fresh mapping. Never freed: the
  // screen file is written at exit, after static objects are gone.
  constexpr size_t cap = size_t{1} << 20;
  static char* const buf = new char[cap];
  size_t n = hostScreenText(buf, cap);
  return std::string(buf, n);
}

void mouseStep(const Step& st) {
  int x = st.a, y = st.b;
  if (!st.pixel) hostCellToPixel(st.a, st.b, &x, &y);
  static const uint32_t down[3] = {HOST_MSG_LBUTTONDOWN, HOST_MSG_RBUTTONDOWN, HOST_MSG_MBUTTONDOWN};
  static const uint32_t dbl[3] = {HOST_MSG_LBUTTONDBLCLK, HOST_MSG_RBUTTONDBLCLK, HOST_MSG_MBUTTONDBLCLK};
  int b = st.button;
  hostInjectMouse(HOST_MSG_MOUSEMOVE, x, y, st.mods);
  switch (st.act) {
    case MOUSE_PRESS: hostInjectMouse(down[b], x, y, st.mods); break;
    case MOUSE_RELEASE: hostInjectMouse(down[b] + 1, x, y, st.mods); break;
    case MOUSE_CLICK:
      hostInjectMouse(down[b], x, y, st.mods);
      hostInjectMouse(down[b] + 1, x, y, st.mods);
      break;
    case MOUSE_DOUBLE:
      hostInjectMouse(down[b], x, y, st.mods);
      hostInjectMouse(down[b] + 1, x, y, st.mods);
      hostInjectMouse(dbl[b], x, y, st.mods);
      hostInjectMouse(down[b] + 1, x, y, st.mods);
      break;
    default: break;
  }
}

// The file's bytes become the desktop clipboard's picture.
void clipStep(const std::string& path) {
  HostFile f(fopen(path.c_str(), "rb"));
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got = 0;
  while (f && (got = fread(buf, 1, sizeof buf, f.get())) > 0) bytes.insert(bytes.end(), buf, buf + got);
  if (!f || bytes.empty() || !hostClipSetDesktopImage(bytes.data(), bytes.size()))
    fprintf(stderr, "korvelune: cannot put %s on the clipboard\n", path.c_str());
}

// Keys typed ahead right after the step just fed join the queue at once, so
// the program meets them while it is still busy (its break poll sees them).
void feedAhead() {
  while (hostScript.next < hostScript.steps.size() && hostScript.steps[hostScript.next].ahead) {
    const Step& st = hostScript.steps[hostScript.next++];
    hostInjectKey(st.vk, st.mods, hostKeyChar(st.vk, st.mods));
  }
}

// An {until} waits for a screen that differs from the one the input before
// it met, so the screen is noted as each input step goes in.
void noteBeforeInput() {
  if (hostScript.watches) hostScript.beforeInput = screenText();
}

// Runs steps until one gives the program input or something to wait for.
// 1 when something happened, 0 when the script is used up.
int feed() {
  while (hostScript.next < hostScript.steps.size()) {
    const Step& st = hostScript.steps[hostScript.next++];
    hostScript.idleSpent = 0;
    if (st.kind == STEP_KEY || st.kind == STEP_CHAR || st.kind == STEP_MOUSE) noteBeforeInput();
    switch (st.kind) {
      case STEP_KEY: {
        uint32_t ch = hostKeyChar(st.vk, st.mods);
        hostInjectKey(st.vk, st.mods, ch);
        feedAhead();
        return 1;
      }
      case STEP_CHAR: {
        uint32_t mods = 0;
        uint32_t vk = hostCharKey(st.ch, &mods);
        hostInjectKey(vk ? vk : HOST_KEY_PACKET, mods, st.ch);
        feedAhead();
        return 1;
      }
      case STEP_DUMP: writeText(resolve(st.name), screenText()); break;
      case STEP_PNG:
        if (!hostWritePng(resolve(st.name).c_str())) fprintf(stderr, "korvelune: cannot write %s\n", st.name.c_str());
        break;
      case STEP_CLIP: clipStep(resolve(st.name)); break;
      case STEP_IDLE: return 1;
      case STEP_QUIT: hostExit(0);
      case STEP_WAIT: hostScript.holdUntil = hostTicks() + static_cast<uint64_t>(st.ms); return 1;
      case STEP_UNTIL:
        hostScript.awaited = st.name;
        hostScript.awaitEnd = hostTicks() + 60000;
        return 1;
      case STEP_GATE:
        hostScript.gate = resolve(st.name);
        hostScript.awaitEnd = hostTicks() + 60000;
        return 1;
      case STEP_MOUSE: mouseStep(st); feedAhead(); return 1;
    }
  }
  return 0;
}

int headlessOpen() { return hostScriptOpen(); }

void headlessClose() {}

void headlessPump(int timeoutMs) {
  if (hostScript.loaded) hostScriptPump(timeoutMs);
  else pollSleep(timeoutMs < 0 ? 100 : timeoutMs);
}

}  // namespace

const HostBackendOps hostHeadlessOps = {
    HOST_BACKEND_HEADLESS, headlessOpen, headlessClose, headlessPump, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr};

void hostScriptReset() {
  hostScript = Script{};
}

int hostScriptOpen() {
  static bool atexitDone = false;
  if (!atexitDone) {
    atexitDone = true;
    atexit(hostWriteScreenFile);
  }
  hostScreenWritten = false;
  const char* input = getenv("KORVE_INPUT");
  if (input && *input && !hostScript.loaded) {
    HostFile f(fopen(input, "rb"));
    if (!f) {
      fprintf(stderr, "korvelune: cannot read the key script %s\n", input);
      return 0;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.get())) > 0 && text.size() < (64u << 20)) text.append(buf, n);
    std::string dir = input;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    if (!hostScriptLoad(text.c_str(), dir.c_str())) return 0;
  }
  return 1;
}

int hostScriptActive() { return hostScript.loaded ? 1 : 0; }

void hostScriptPump(int timeoutMs) {
  uint64_t now = hostTicks();
  if (hostScript.holdUntil > now) {
    uint64_t left = hostScript.holdUntil - now;
    pollSleep(timeoutMs < 0 ? static_cast<int>(left) : static_cast<int>(std::min<uint64_t>(left, static_cast<uint64_t>(timeoutMs))));
    return;
  }
  hostScript.holdUntil = 0;
  if (timeoutMs == 0) return;
  if (!hostScript.awaited.empty()) {
    // {until}: the program runs on (timers, lines) until the screen shows
    // the text in a state the last input did not meet.
    std::string shown = screenText();
    if (shown == hostScript.beforeInput || shown.find(hostScript.awaited) == std::string::npos) {
      if (now >= hostScript.awaitEnd) {
        fprintf(stderr, "korvelune: the screen never showed \"%s\"\n", hostScript.awaited.c_str());
        hostExit(3);
      }
      pollSleep(timeoutMs < 0 ? 50 : std::min(timeoutMs, 50));
      return;
    }
    hostScript.awaited.clear();
  }
  if (!hostScript.gate.empty()) {
    // {gate}: the run goes on once the test's other party has made the file.
    if (access(hostScript.gate.c_str(), F_OK) != 0) {
      if (now >= hostScript.awaitEnd) {
        fprintf(stderr, "korvelune: the gate %s was never opened\n", hostScript.gate.c_str());
        hostExit(3);
      }
      pollSleep(timeoutMs < 0 ? 50 : std::min(timeoutMs, 50));
      return;
    }
    hostScript.gate.clear();
  }
  if (feed()) return;
  // The script is used up and the program waits: end the run after 5 s.
  int slice = timeoutMs < 0 ? 100 : std::min(timeoutMs, 100);
  pollSleep(slice);
  hostScript.idleSpent += static_cast<uint64_t>(slice);
  if (hostScript.idleSpent >= 5000) {
    fprintf(stderr, "korvelune: the key script ran out\n");
    hostExit(3);
  }
}

int hostScriptLoad(const char* text, const char* baseDir) {
  Script sc;
  sc.loaded = true;
  sc.baseDir = baseDir ? baseDir : "";
  int lineNo = 0;
  const char* p = text ? text : "";
  while (*p) {
    const char* e = strchr(p, '\n');
    std::string line = e ? std::string(p, e) : std::string(p);
    p = e ? e + 1 : p + line.size();
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The line is UTF-8; typed characters go in as Windows-1252.
    std::string cp(line.size() + 1, '\0');
    cp.resize(hostFromUtf8(line.data(), line.size(), cp.data(), cp.size()));
    for (size_t i = 0; i < cp.size();) {
      if (cp[i] == '{' && i + 1 < cp.size() && cp[i + 1] == '{') {  // "{{" types "{"
        Step st;
        st.kind = STEP_CHAR;
        st.ch = '{';
        sc.steps.push_back(st);
        i += 2;
        continue;
      }
      if (cp[i] == '{') {
        size_t close = cp.find('}', i + 1);
        Step st;
        if (close == std::string::npos || !parseToken(cp.substr(i + 1, close - i - 1), &st)) {
          fprintf(stderr, "korvelune: key script line %d: not a key or command: %s\n", lineNo, line.c_str());
          return 0;
        }
        if (st.kind == STEP_UNTIL) sc.watches = true;
        sc.steps.push_back(st);
        i = close + 1;
        continue;
      }
      Step st;
      st.kind = STEP_CHAR;
      st.ch = static_cast<uint8_t>(cp[i]);
      sc.steps.push_back(st);
      ++i;
    }
  }
  hostScript = std::move(sc);
  return 1;
}

// Lets tests look at a parsed script: the count of steps; with an index, the
// step's kind, key, modifiers and character.
int hostScriptStep(size_t index, int* kind, uint32_t* vk, uint32_t* mods, uint32_t* ch) {
  if (index >= hostScript.steps.size()) return static_cast<int>(hostScript.steps.size());
  const Step& s = hostScript.steps[index];
  if (kind) *kind = s.kind;
  if (vk) *vk = s.vk;
  if (mods) *mods = s.mods;
  if (ch) *ch = s.ch;
  return static_cast<int>(hostScript.steps.size());
}

void hostSetScreenTextHook(HostScreenTextFn fn) {
  // A display that closes takes its hook away before the process ends: what
  // it showed last stays the screen text of the run.
  if (hostScreenHook && !fn) hostScreenLast = screenText();
  if (fn) hostScreenLast.clear();
  hostScreenHook = fn;
}
void hostSetCellToPixelHook(HostCellToPixelFn fn) { hostCellHook = fn; }

size_t hostScreenText(char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (!hostScreenHook) {
    size_t n = std::min(hostScreenLast.size(), cap - 1);
    std::memcpy(out, hostScreenLast.data(), n);
    out[n] = 0;
    return n;
  }
  size_t n = hostScreenHook(out, cap);
  if (n >= cap) n = cap - 1;
  out[n] = 0;
  return n;
}

void hostWriteScreenFile() {
  if (hostScreenWritten) return;
  const char* path = getenv("KORVE_SCREEN");
  if (!path || !*path || (hostBackend() != HOST_BACKEND_HEADLESS && !hostScript.loaded)) return;
  hostScreenWritten = true;
  writeText(path, screenText());
}

int hostCellToPixel(int row, int col, int* x, int* y) {
  if (hostCellHook && hostCellHook(row, col, x, y)) return 1;
  *x = (col - 1) * 8 + 4;
  *y = (row - 1) * 16 + 8;
  return 1;
}

// ---------------------------------------------------------------------------
// PNG

namespace {
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* f = nullptr;
  ~PngWriter() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) fclose(f);
  }
};
}  // namespace

int hostPngWrite(const char* path, const uint32_t* px, int width, int height) {
  if (!path || !px || width < 1 || height < 1) return 0;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(px[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(px[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(px[i]);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = &rgb[static_cast<size_t>(y) * width * 3];
  PngWriter w;
  w.f = fopen(path, "wb");
  if (!w.f) return 0;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!w.png) return 0;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return 0;
  if (setjmp(png_jmpbuf(w.png))) return 0;
  png_init_io(w.png, w.f);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows.data());
  png_write_end(w.png, nullptr);
  int ok = fflush(w.f) == 0;
  return ok;
}

int hostWritePng(const char* path) {
  if (hostS.fb.px.empty()) return 0;
  std::vector<uint32_t> copy = hostS.fb.px;
  hostCaretOverlay(copy.data(), hostS.fb.width, hostS.fb.height);
  return hostPngWrite(path, copy.data(), hostS.fb.width, hostS.fb.height);
}
