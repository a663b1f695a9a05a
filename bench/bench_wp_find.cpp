// Find and replace over a whole document against the shell's stream tools:
// the 10 MB document of the re-flow benchmark (bench_wpdoc.h), re-flowed
// once before the timing so its lines are the reformatter's, in the headless
// screen with the program's wiring and texts. Every case sets up the state
// it times itself (the start preferences with automatic pagination on or off
// as the case says, the page format, the find's own switches), so that its
// figure is the same run alone or after the others; each shows the load
// average beside its figure (load1). Every replace starts from that
// document, not paginated. Timed in-process, warm, one
// command each: replace-all of a short common word (the first of "the" and
// "ten" that the text holds 10,000 times: the text's words are dictionary
// words where a dictionary is installed, else made of syllables) by its
// upper-case form and by a longer word, with pagination by hand and with
// automatic pagination (the pagination step is the program's own: until
// pagination is built it does nothing), and a find of the last occurrence of
// a rarer word (the count of occurrences, at most 32767, as the option, from
// the top), also in the document given the page format a new document takes
// (54 lines a page: far fewer page breaks than the 4 lines a page of a
// document without one); both finds search the document as the start
// preferences leave it, paginated. sed and `grep -c -F` read the same text from a
// file in the same run, and wpDocReformat of the document (with automatic
// pagination) is timed beside them, to show what a paginating replace may
// owe to the re-flow. Each replace is checked against sed's output,
// word for word; a run whose words differ reports an error and is not counted.
// Both sides are timed by processor time, as the re-flow benchmark times
// them, so that a busy machine weighs on both alike: ours the thread's time
// in the command, a tool's its whole process (started directly, no shell,
// output to /dev/null, its start included).
// bench/wp_find_peers.sh prints the figures and the goals.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_wpdoc.h"
#include "bench/bench_wpscreen.h"
#include "core/bytes.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "wp/edit/find.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"

namespace {

// Occurrences of a word in the text.
long countIn(const std::string& text, const std::string& word) {
  long n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// The words the benchmarks replace and find, chosen from the text.
struct Words {
  std::string common, upper, longer, rare;
  Words() {
    const std::string& text = benchText().file;
    // A smoke run's token text holds each word about a five-hundredth as often.
    const long scale = benchSmoke() ? 1000 : 1;
    common = countIn(text, "the") >= 10000 / scale ? "the" : "ten";
    for (char c : common) upper += static_cast<char>(c - 32);
    longer = common + "xy";
    for (const char* w : {"the", "then", "tenka", "kamiro", "dorval", "lusen"}) {
      const long n = countIn(text, w);
      if (n >= 1000 / scale && n <= 32767) {
        rare = w;
        break;
      }
    }
  }
};

Words& words() {
  static Words w;
  return w;
}

// The headless screen, the word processor's wiring and the built texts.
struct Program {
  Overlay shared{}, word{};
  bool texts = false;
  Program() {
    benchWpScreen([](int) { return 763; });  // a question is answered as with Escape
    const std::string root = KORVE_BUILD_ROOT;
    msgSetResFile((root + "/resource/kp_res.qrf").c_str());
    if (ovOpen(&shared, (root + "/zqsys/korve.qif").c_str()) && ovLoad(&shared, 1) == 1) {
      ovSetShared(&shared);
      ovBindStringTables(&shared);
      const char* name = strTabName(&strTabModuleLibs, 2);
      if (name && ovOpen(&word, (root + "/zqsys/" + name).c_str()) && ovLoad(&word, 1) == 1) {
        ovSetModule(&word);
        texts = true;
      }
    }
  }
};

Program& program() {
  static Program p;
  return p;
}

// The document re-flowed (and paginated with autoPaginate), the cursor at
// its start, a window on it, the start preferences and the find's switches
// at their start values. With paged, it first takes the page format a new
// document takes from the preferences (letter paper, one-inch margins: 54
// lines a page) instead of none (pagination then falls back to 4 lines a
// page).
WpDocRec* benchFindDoc(int autoPaginate, int paged = 0) {
  benchWpPrefs(autoPaginate);
  wpFindPassLines = 1;
  wpFindWideLook = 1;
  WpDocRec* doc = benchDoc(benchText(), 1);
  if (paged) benchLetterPages(doc);
  wpDocList = doc;
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_number = 1;
  w.wr_top = 2, w.wr_bottom = 20, w.wr_left = 2, w.wr_right = 79;
  w.wr_doc = doc;
  wpDocReformat(0, 0);
  wpCursorDocStart();
  return doc;
}

void benchFree(WpDocRec* doc) {
  wpDocList = nullptr;
  wpCtx.cx_doc = nullptr;
  wpDocFree(doc);
}

// Processor time of this thread.
double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs a find or replace with its texts as compiled parameters.
std::vector<uint8_t> benchStream;
void benchRun(void (*command)(), std::initializer_list<std::string> texts) {
  benchStream.clear();
  for (const std::string& t : texts) {
    benchStream.push_back(CP_TEXT);
    benchStream.insert(benchStream.end(), t.begin(), t.end());
    benchStream.push_back(0);
  }
  benchStream.push_back(0);  // no range
  benchStream.push_back(0);
  cmdCursor = benchStream.data();
  msgLastText[0] = 0;
  command();
  cmdCursor = nullptr;
}

// The words of a text (blank-like codes part them, filler unseen).
std::vector<std::string> docWords(const WpDocRec* doc) {
  std::vector<std::string> words(1);
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        const int b = c->ck_text[i];
        if (b && b < TK_FIRST) words.back() += static_cast<char>(b);
        else if (b == TK_BLANK || b == TK_JUSTBLANK || wpIsLineEnd(b) || b == TK_SOFT_END) {
          if (!words.back().empty()) words.emplace_back();
        }
      }
  if (words.back().empty()) words.pop_back();
  return words;
}

std::vector<std::string> textWords(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

std::string shellOut(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

void replaceAll(benchmark::State& state, int longer, int autoPaginate) {
  Program& p = program();
  if (!p.texts) {
    state.SkipWithError("the built texts are missing: build korvelune's resources first");
    return;
  }
  BenchText& t = benchText();
  const Words& w = words();
  const std::string& repl = longer ? w.longer : w.upper;
  WpDocRec* doc = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) benchFree(doc);
    // Every run starts from the same document: re-flowed, not paginated.
    doc = benchFindDoc(0);
    wpAutoPaginate = static_cast<int16_t>(autoPaginate);
    state.ResumeTiming();
    const double start = threadCpu();
    benchRun(wpReplaceCmd, {w.common, repl, "t"});
    state.SetIterationTime(threadCpu() - start);
  }
  const std::vector<std::string> want = textWords(shellOut("LC_ALL=C sed 's/" + w.common + "/" + repl + "/g' " + t.path));
  state.counters["replaced"] = static_cast<double>(countIn(t.file, w.common));
  state.counters["load1"] = benchLoad1();
  if (msgLastText[0] || docWords(doc) != want) state.SkipWithError("the replaced text differs from sed's");
  benchFree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_ReplaceEqualByHand(benchmark::State& state) { replaceAll(state, 0, 0); }
BENCHMARK(BM_ReplaceEqualByHand)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_ReplaceLongerByHand(benchmark::State& state) { replaceAll(state, 1, 0); }
BENCHMARK(BM_ReplaceLongerByHand)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_ReplaceEqualPaginating(benchmark::State& state) { replaceAll(state, 0, 1); }
BENCHMARK(BM_ReplaceEqualPaginating)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_ReplaceLongerPaginating(benchmark::State& state) { replaceAll(state, 1, 1); }
BENCHMARK(BM_ReplaceLongerPaginating)->Unit(benchmark::kMillisecond)->UseManualTime();

void findLast(benchmark::State& state, int paged) {
  Program& p = program();
  if (!p.texts) {
    state.SkipWithError("the built texts are missing: build korvelune's resources first");
    return;
  }
  BenchText& t = benchText();
  const std::string& rare = words().rare;
  if (rare.empty()) {
    state.SkipWithError("no word of the text occurs 1000 to 32767 times");
    return;
  }
  WpDocRec* doc = benchFindDoc(1, paged);
  const long k = std::atol(shellOut("grep -o -F " + rare + " " + t.path + " | wc -l").c_str());
  const std::string opts = std::string("t").append(std::to_string(k));
  for (auto _ : state) {
    state.PauseTiming();
    wpCursorDocStart();
    state.ResumeTiming();
    const double start = threadCpu();
    benchRun(wpFindCmd, {rare, opts});
    state.SetIterationTime(threadCpu() - start);
  }
  // The k-th is the last: from the cursor on, the text holds it once.
  std::string rest;
  bool started = false;
  for (WpLineNode* l = wpCtx.cx_cur.cu_line; l != doc->dc_head; l = l->ln_next)
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; ++i) {
        started = started || c->ck_text + i == wpCtx.cx_cur.cu_pos;
        const int b = c->ck_text[i];
        if (started) rest += b && b < TK_FIRST ? static_cast<char>(b) : ' ';
      }
  if (k <= 0 || k > 32767 || countIn(rest, rare) != 1 || rest.compare(0, rare.size(), rare) != 0)
    state.SkipWithError("the last occurrence was not where grep counts it");
  state.counters["occurrences"] = static_cast<double>(k);
  int pageBreaks = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
    pageBreaks += (l->ln_kind & LK_PAGE_ANY) != 0;
  state.counters["page_breaks"] = pageBreaks;
  state.counters["load1"] = benchLoad1();
  benchFree(doc);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}
void BM_FindLast(benchmark::State& state) { findLast(state, 0); }
BENCHMARK(BM_FindLast)->Unit(benchmark::kMillisecond)->UseManualTime();
// The same with the page format of a new document.
void BM_FindLastPaged(benchmark::State& state) { findLast(state, 1); }
BENCHMARK(BM_FindLastPaged)->Unit(benchmark::kMillisecond)->UseManualTime();

// One re-flow of the whole document with automatic pagination, as the start
// preferences have it: what a replace that paginates may add to sed's time.
void BM_DocReformat(benchmark::State& state) {
  program();
  BenchText& t = benchText();
  WpDocRec* doc = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    if (doc) benchFree(doc);
    benchWpPrefs(1);
    doc = benchDoc(t, 1);
    state.ResumeTiming();
    const double start = threadCpu();
    wpDocReformat(0, 0);
    state.SetIterationTime(threadCpu() - start);
  }
  benchFree(doc);
  state.counters["load1"] = benchLoad1();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}
BENCHMARK(BM_DocReformat)->Unit(benchmark::kMillisecond)->UseManualTime();

// The tool's processor time on the text (named last on its command line).
double toolCpu(std::vector<std::string> argv, const std::string& in, int okStatus) {
  argv.push_back(in);
  return benchToolCpu(argv, nullptr, okStatus);
}

void peer(benchmark::State& state, const std::vector<std::string>& tool) {
  BenchText& t = benchText();
  for (auto _ : state) {
    const double cpu = toolCpu(tool, t.path, 0);
    if (cpu < 0) {
      state.SkipWithError((tool[0] + " could not be run").c_str());
      break;
    }
    state.SetIterationTime(cpu);
  }
  state.counters["load1"] = benchLoad1();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.file.size()));
}

void BM_SedEqual(benchmark::State& state) { peer(state, {"sed", "s/" + words().common + "/" + words().upper + "/g"}); }
BENCHMARK(BM_SedEqual)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_SedLonger(benchmark::State& state) { peer(state, {"sed", "s/" + words().common + "/" + words().longer + "/g"}); }
BENCHMARK(BM_SedLonger)->Unit(benchmark::kMillisecond)->UseManualTime();
// grep answers 1 when it finds nothing: the rare word is in the text.
void BM_GrepCount(benchmark::State& state) { peer(state, {"grep", "-c", "-F", words().rare}); }
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
