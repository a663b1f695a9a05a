// Worksheet files against other spreadsheets: the 99,990-formula worksheet of
// the recalculation benchmark (bench_sheet.h) saved in the program's own
// format and loaded again, plain and with a document password, beside
// gnumeric reading and writing its own format (ssconvert bench.gnumeric
// out.gnumeric) and LibreOffice turning the SYLK file of the same worksheet
// into its own (soffice --headless --convert-to ods bench.slk).
//
// What is timed: ours inside this process, the save (document header and
// records through the safe update: work file, sync, rename) and the load
// (the file read into a worksheet; it carries its values, so nothing is
// recalculated), each on its own; and ours as a whole program run (this
// executable started again: resources loaded, the file loaded and written
// to another file), the like of ssconvert's run. Peers are whole runs. Each
// runs `runs` times; medians are compared, the spread shown. Every loaded
// worksheet's last row is checked against the built one, and a peer's
// output is read back (untimed) and compared; a peer that differs gets no
// ratio.
//
// A peer that is not installed is skipped. scripts/deps.sh --bench brings
// LibreOffice Calc but not gnumeric: the fonts it pulls in change what
// fontconfig matches for the font tests, so it is installed by hand for a
// measurement and removed again.
//
//   build-bench/bench/bench_wsfile [rows [runs]]
#include <unistd.h>

#include "bench_sheet.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/sys.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "supervisor/keys/key.h"

namespace {

const char kPassword[] = "bench-pw";
std::string typed;

int passwordKeys() {
  if (typed.empty()) return 763;
  char c = typed[0];
  typed.erase(0, 1);
  return c == '\r' ? 749 : static_cast<unsigned char>(c);
}

// Ours set up for files: the data folder, the cipher's table, the password
// typed when asked.
void filesReady(const std::string& dir) {
  // The password prompt writes on a (headless) screen.
  static bool screen = false;
  if (!screen) {
    screen = true;
    unsetenv("KORVE_INPUT");
    unsetenv("KORVE_SCREEN");
    if (hostInitBackend(HOST_BACKEND_HEADLESS) == HOST_BACKEND_HEADLESS && gioAppCreate(nullptr, 1, nullptr) == 1) {
      gioRegisterClasses(nullptr);
      scrInit();
    }
  }
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s/", dir.c_str());
  sysInstallPath = KORVE_BUILD_ROOT "/";
  keyModuleSource = passwordKeys;
  std::strcpy(ssDefaultName, "Untitled");
}

SheetRec* sheetNamed(const char* name) {
  for (SheetRec* s = ssSheetList; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

void closeAll() {
  while (ssSheetList) {
    SheetRec* s = ssSheetList;
    ssSheetClose(s);
    ssSheetUnlink(s);
  }
  ssCurSheet = nullptr;
}

std::vector<double> lastOf(SheetRec* s, int rows) {
  std::vector<double> v;
  for (int c = 1; c <= 11; ++c) v.push_back(cellValue(s, rows, c));
  return v;
}

// Loads name (read-only allowed, nothing shown) and gives the worksheet, null
// when it failed; a password is typed when asked.
SheetRec* loadNamed(const char* name, bool password) {
  typed = password ? std::string(kPassword) + "\r" : "";
  if (!ssLoadRun(name, 0x05)) return nullptr;
  return sheetNamed(name);
}

// The child run: load a file, write it under another name.
int oursCopy(const char* dir, const char* from, const char* to) {
  if (!openOurs()) return 1;
  filesReady(dir);
  SheetRec* s = loadNamed(from, false);
  if (!s) return 1;
  ssCurSheet = s;
  if (!ssSheetOpen(to, SO_CREATE | SO_REBIND, nullptr) || !ssFileWrite()) return 1;
  s->created = 0;  // written: closing keeps it
  closeAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--ours-copy") == 0) return oursCopy(argv[2], argv[3], argv[4]);
  int rows, runs;
  std::string d;
  if (!benchStart(argc, argv, "korve_bench_wsfile", &rows, &runs, &d)) return 1;
  filesReady(d);
  std::printf("workload: %d rows x 11 columns, %d formulas; %d runs of each program\n", rows, rows * 10, runs);

  SheetRec* built = benchSheetBuild(rows, nullptr, nullptr);
  if (!built) {
    std::fprintf(stderr, "building the worksheet failed\n");
    return 1;
  }
  std::vector<double> want = lastOf(built, rows);

  // Saves and loads in-process, plain and with a password.
  Times save[2], load[2];
  bool same = true;
  for (int locked = 0; locked < 2; ++locked) {
    const char* name = locked ? "locked" : "plain";
    ssCurSheet = built;
    if (locked) {
      built->cipher.routine = enCipher;
      if (!enPasswordSet(&built->cipher, kPassword)) return 1;
      built->cipher.method = 1;
    }
    if (!ssSheetOpen(name, SO_CREATE | SO_REBIND, nullptr)) return 1;
    for (int i = 0; i < runs; ++i) {
      ssCurSheet = built;
      auto a = Clock::now();
      if (!ssFileWrite()) {
        std::fprintf(stderr, "saving failed\n");
        return 1;
      }
      save[locked].runs.push_back(seconds(a, Clock::now()));
    }
    built->created = 0;  // written: the next rebind keeps the file (as the save command does)
    // Loaded beside the built worksheet, which keeps its name: under a copy's.
    std::string copy = std::string(name) + "_in";
    fs::copy_file(d + "/" + name + ".ws", d + "/" + copy + ".ws", fs::copy_options::overwrite_existing);
    for (int i = 0; i < runs; ++i) {
      auto a = Clock::now();
      SheetRec* s = loadNamed(copy.c_str(), locked);
      double t = seconds(a, Clock::now());
      if (!s) {
        std::fprintf(stderr, "loading failed\n");
        return 1;
      }
      load[locked].runs.push_back(t);
      same = same && sameRow(want, lastOf(s, rows));
      ssSheetClose(s);
      ssSheetUnlink(s);
    }
  }
  std::error_code ec;
  std::printf("our file: %ju bytes plain, %ju with a password\n",
              static_cast<uintmax_t>(fs::file_size(d + "/plain.ws", ec)),
              static_cast<uintmax_t>(fs::file_size(d + "/locked.ws", ec)));
  printTimes("ours in-process: save", save[0]);
  printTimes("ours in-process: load", load[0]);
  printTimes("ours in-process: save, password", save[1]);
  printTimes("ours in-process: load, password", load[1]);
  if (!same) std::printf("ours: a loaded worksheet DIFFERS from the one saved\n");

  // Ours as a whole program: load plain.ws, write it as whole.ws.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  Times whole;
  for (int i = 0; i < runs; ++i) {
    fs::remove(d + "/whole.ws");
    double t = timed(d, "'" + std::string(self) + "' --ours-copy '" + d + "' plain_in whole", "whole.ws");
    if (t < 0) {
      std::fprintf(stderr, "the whole-program run of ours failed\n");
      return 1;
    }
    whole.runs.push_back(t);
  }
  printTimes("ours, whole program: load and save", whole);
  SheetRec* check = loadNamed("whole", false);
  bool wholeSame = check && sameRow(want, lastOf(check, rows));
  if (!wholeSame) std::printf("ours, whole program: the file written DIFFERS\n");

  // The peers read the same worksheet from a SYLK file that carries the
  // formulas and their values (LibreOffice keeps the values it reads).
  writeSylk(d + "/bench.slk", rows, built);
  struct Peer {
    const char* name;
    Times times;
    bool ran = false, same = false;
  };
  std::vector<Peer> peers;
  if (onPath("ssconvert")) {
    Peer p{"gnumeric: ssconvert bench.gnumeric out.gnumeric", {}, true, false};
    // Its own file made once, untimed.
    if (timed(d, "ssconvert --recalc bench.slk bench.gnumeric >/dev/null", "bench.gnumeric") < 0) p.ran = false;
    for (int i = 0; i < runs && p.ran; ++i) {
      fs::remove(d + "/out.gnumeric");
      double t = timed(d, "ssconvert bench.gnumeric out.gnumeric >/dev/null", "out.gnumeric");
      if (t < 0) p.ran = false;
      else p.times.runs.push_back(t);
    }
    p.same = p.ran && timed(d, "ssconvert out.gnumeric check.csv >/dev/null", "check.csv") >= 0 &&
             sameRow(want, lastRow(d + "/check.csv", ','));
    peers.push_back(p);
  } else {
    std::printf("gnumeric (ssconvert): not installed, skipped\n");
  }
  if (benchSmoke()) {
    std::printf("LibreOffice (soffice): left out of a smoke run\n");
  } else if (onPath("soffice")) {
    Peer p{"LibreOffice: soffice --convert-to ods bench.slk", {}, true, false};
    fs::create_directories(d + "/lo");
    std::string env = "HOME='" + d + "/lo' ";
    for (int i = 0; i < runs && p.ran; ++i) {
      fs::remove(d + "/bench.ods");
      double t = timed(d, env + "soffice --headless --convert-to ods bench.slk >/dev/null", "bench.ods");
      if (t < 0) p.ran = false;
      else p.times.runs.push_back(t);
    }
    p.same = p.ran &&
             timed(d, env + "soffice --headless --convert-to csv --outdir lo bench.ods >/dev/null", "lo/bench.csv") >=
                 0 &&
             sameRow(want, lastRow(d + "/lo/bench.csv", ','));
    peers.push_back(p);
  } else {
    std::printf("LibreOffice (soffice): not installed, skipped\n");
  }
  double ourSave = save[0].median(), ourLoad = load[0].median();
  for (const Peer& p : peers) {
    if (!p.ran) {
      std::printf("%s: failed to run or wrote nothing\n", p.name);
      continue;
    }
    printTimes(p.name, p.times);
    std::printf("  its file read back: %s\n", p.same ? "the same last row as ours" : "DIFFERS from ours: no ratio");
    if (!p.same) continue;
    double t = p.times.median();
    std::printf("  ratios ours/peer: load %.3f, save %.3f, load with password %.3f, save with password %.3f, "
                "whole program %.3f\n",
                ourLoad / t, ourSave / t, load[1].median() / t, save[1].median() / t, whole.median() / t);
  }
  closeAll();
  if (!std::getenv("KORVE_BENCH_KEEP")) fs::remove_all(d);
  else std::printf("files kept in %s\n", d.c_str());
  return 0;
}
