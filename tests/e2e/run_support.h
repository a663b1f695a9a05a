// Runs the real korvelune executable for end-to-end tests: with a chosen
// environment, a key script and a time limit; captures stderr, the screen dump
// and the exit status.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

struct E2eResult {
  int status = -1;      // exit status, or 128 + signal
  std::string err;      // what the program wrote to stderr
  std::string screen;   // KORVE_SCREEN contents (empty when none was written)
};

// A fresh temporary folder, removed by the destructor.
struct E2eDir {
  std::string path;
  E2eDir();
  ~E2eDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
};

// Copies the build tree's installed files (texts, start-up data, the language
// library) into dir, so that a test can change or remove one of them there and
// run the program with KORVE=dir.path.
void e2eCopyInstallation(const E2eDir& dir);

// The displays a script is played in: headless, in a pseudo terminal, in a
// window under Xvfb, in a tmux pane (one list for every file of the folder,
// since its files are compiled together in batches).
enum E2eDisplay { HEADLESS, TERMINAL, WINDOW, TMUX };

// A recording spooler: an "lp" in dir/spool that adds its arguments to
// dir/lp.args (one a line) and keeps each file it is given as dir/lp1.ps,
// dir/lp2.ps ... Answers the PATH that finds it first.
std::string e2eRecordingSpooler(const E2eDir& dir);

// A tmux socket in dir that no run before used: a server ended with
// kill-server may still be going when the next run starts, and a new
// session on its socket would reach it and end with it.
std::string e2eTmuxSocket(const E2eDir& dir);

// Waits until done() holds, at most limitMs; whether it held. For what the
// program leaves outside its screen (a file written, a process ended).
bool e2eWaitUntil(const std::function<bool()>& done, int limitMs = 30000);
// Waits until the file is there (e2eWaitUntil's limit); whether it is.
bool e2eWaitForFile(const std::string& path);
// A whole file's bytes (empty when it cannot be read).
std::string e2eSlurp(const std::string& path);
// A CSV file read by python's csv module: one line per row, fields joined
// by "|", a line break inside a field written as "\\n", empty fields at the
// ends of rows and empty rows at the end left out. The file is UTF-8, or
// Windows-1252 when it is not. A text file may end with byte 26 where the
// system setting asks for it, which is no row of a sheet: it is left out first.
std::string e2eCsvRows(const std::string& path);
// A text's lines without their line ends (a last line without its end too).
std::vector<std::string> e2eLines(const std::string& text);
// key written n times over.
std::string e2eRepeat(const std::string& key, int n);
// A key script with every '@' replaced by the folder.
std::string e2eInFolder(std::string keys, const std::string& folder);

// The process of the executable under test whose environment holds entry
// ("NAME=value"), as when a tmux pane started it; 0 when there is none.
int e2eProgramWithEnv(const std::string& entry);

// The executable under test and the build tree that holds its installed files.
std::string e2eProgram();
std::string e2eBuildRoot();

// Runs the program headless with the given arguments and extra environment
// (a value of "" unsets the variable). keys, when not empty, is written as the
// key script. Kills the program after limitSeconds.
E2eResult e2eRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const std::string& keys = "", int limitSeconds = 30);
// The same, calling during(pid) once the program has started (to signal it,
// or to look at its files); then the run is waited for as usual.
E2eResult e2eRunWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     const std::string& keys, int limitSeconds, const std::function<void(int pid)>& during);
// The same in a text terminal: standard input and output are a pseudo
// terminal of rows x cols (TERM xterm-256color unless env gives one), whose
// output is read and dropped; KORVE_DISPLAY=terminal.
E2eResult e2eRunTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& keys, int limitSeconds, int rows = 25, int cols = 80);
// The same with the program's files limited to fileSizeLimit bytes (through
// prlimit, RLIMIT_FSIZE); false in *ran when prlimit is not there.
E2eResult e2eRunLimited(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& keys, int limitSeconds, long fileSizeLimit, bool* ran);

// What else a run as another user takes: the working folder (the user's
// folder when empty), folders put on the PATH before /usr/bin:/bin, and
// more variables ("NAME=value").
struct E2eAsUser {
  std::string cwd;
  std::string pathFirst;
  std::vector<std::string> env;
};
// Runs the program as "nobody" (through setpriv, so the test must run as
// root) with the whole key script keys (written to user/keys.txt), HOME the
// user's folder, XDG_CONFIG_HOME its "config" and KORVE the installation:
// headless, in a window on xDisplay, or in a tmux pane (the tmux server runs
// as the tester, only the program in its pane as "nobody"). stderr goes to
// user/err.txt. The exit status; -1 when the pane's program did not end.
int e2eRunAsNobody(const E2eDir& inst, const E2eDir& user, const std::string& keys, E2eDisplay display, int xDisplay,
                   const E2eAsUser& more = {});

// An option-list file (a definition or preference file as installed) with the
// values of some keys replaced: a choice's number, a text's value.
std::string e2eOptionListWith(const std::string& installed, const std::map<int, std::string>& values);

// A dBASE III file of three records, NAME C(10) and QTY N(8,2): Ann 12.50,
// the second name given with a blank amount (a missing one), Cy -3.00.
std::string e2eDbaseNameQty(const std::string& second);
