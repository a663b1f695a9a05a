// Spawns the executable under test with posix_spawn and collects its results.
#include "run_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/bytes.h"

extern char** environ;

namespace fs = std::filesystem;

E2eDir::E2eDir() {
  // mkdtemp writes the final name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/korve-e2e-XXXXXX";
  path = mkdtemp(tmpl);
}
E2eDir::~E2eDir() {
  // With an error_code a failed removal is not thrown out of the destructor; what cannot be
  // removed stays behind.
  std::error_code ec;
  fs::remove_all(path, ec);
}
void E2eDir::write(const std::string& name, const std::string& text) const {
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before a program is started on it.
  std::ofstream(file(name), std::ios::binary) << text;
}

std::string e2eTmuxSocket(const E2eDir& dir) {
  // The counter is shared by the whole process: two calls on the same folder give tmux1.sock and
  // tmux2.sock. Keep the returned path to reach the same server again.
  static std::atomic<int> servers{0};
  return dir.file("tmux" + std::to_string(++servers) + ".sock");
}

std::string e2eBuildRoot() { return KORVE_BUILD_ROOT; }
std::string e2eProgram() { return std::string(KORVE_BUILD_ROOT) + "/bin/korvelune"; }

void e2eCopyInstallation(const E2eDir& dir) {
  // The folders keep their names from the build root. The executable is not copied: e2eProgram
  // still names the one in the build folder.
  for (const char* sub : {"resource", "zqsys", "dicts"})
    fs::copy(fs::path(e2eBuildRoot()) / sub, dir.file(sub), fs::copy_options::recursive);
  fs::create_directories(dir.file("bin"));
  fs::copy_file(fs::path(e2eBuildRoot()) / "bin/kleng.dll", dir.file("bin/kleng.dll"));
}

std::string e2eRecordingSpooler(const E2eDir& dir) {
  fs::create_directories(dir.file("spool"));
  const std::string lp = dir.file("spool/lp");
  std::ofstream(lp) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << dir.file("lp.args") << "'\n"
                    << "for a; do last=$a; done\nn=1\nwhile [ -e '" << dir.path << "/lp'$n.ps ]; do n=$((n+1)); done\n"
                    << "cat \"$last\" > '" << dir.path << "/lp'$n.ps\n";
  fs::permissions(lp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The spool folder comes first in the returned PATH, so lp is found there before the system's
  // own.
  const char* path = std::getenv("PATH");
  return dir.file("spool") + ":" + (path ? path : "/usr/bin:/bin");
}

std::string e2eSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool e2eWaitUntil(const std::function<bool()>& done, int limitMs) {
  // The condition is tested before the clock, so one that already holds gives true even with a
  // limit of 0.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool e2eWaitForFile(const std::string& path) {
  // Five seconds were too few for a sanitized program on a busy machine.
  return e2eWaitUntil([&] { return std::filesystem::exists(path); });
}

std::vector<std::string> e2eLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string e2eCsvRows(const std::string& path) {
  // Brings a CSV file to one comparable form: a final byte 26 is dropped, text that is not UTF-8
  // is read as cp1252, and empty cells at a row's end and empty rows at the file's end go. Cells
  // are joined with |, and a line break inside one becomes a backslash and n. Python's errors land
  // in the result too, through 2>&1. The path stands in single quotes and must not hold one.
  std::string cmd =
      "python3 -c \"import csv,io,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "b=b[:-1] if b.endswith(bytes([26])) else b\n"
      "try: t=b.decode('utf-8')\n"
      "except UnicodeDecodeError: t=b.decode('cp1252')\n"
      "rows=[]\n"
      "for r in csv.reader(io.StringIO(t,newline='')):\n"
      "  while r and r[-1]=='': r.pop()\n"
      "  rows.append('|'.join(f.replace(chr(13)+chr(10),chr(10)).replace(chr(10),chr(92)+'n') for f in r))\n"
      "while rows and not rows[-1]: rows.pop()\n"
      "for r in rows: print(r)\n\" '" +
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

std::string e2eRepeat(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// The search goes on behind the inserted folder, so an @ in the folder's own name is not replaced
// again. Keys cannot contain an @ meant as itself.
std::string e2eInFolder(std::string keys, const std::string& folder) {
  for (size_t at = keys.find('@'); at != std::string::npos; at = keys.find('@', at + folder.size()))
    keys.replace(at, 1, folder);
  return keys;
}

// A pseudo terminal for the program's standard input and output (rows 0: none).
struct E2ePty {
  int rows = 0, cols = 0;
};

static E2eResult e2eSpawn(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& keys, int limitSeconds,
                          const std::function<void(int)>& during = nullptr, E2ePty pty = {});

E2eResult e2eRunTerminal(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                         const std::string& keys, int limitSeconds, int rows, int cols) {
  // emplace leaves an entry the caller gave as it is, so the display and TERM here are defaults.
  std::map<std::string, std::string> vars = env;
  vars.emplace("KORVE_DISPLAY", "terminal");
  vars.emplace("TERM", "xterm-256color");
  return e2eSpawn({}, args, vars, keys, limitSeconds, nullptr, E2ePty{rows, cols});
}

E2eResult e2eRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const std::string& keys, int limitSeconds) {
  return e2eSpawn({}, args, env, keys, limitSeconds);
}

E2eResult e2eRunWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     const std::string& keys, int limitSeconds, const std::function<void(int pid)>& during) {
  return e2eSpawn({}, args, env, keys, limitSeconds, during);
}

E2eResult e2eRunLimited(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& keys, int limitSeconds, long fileSizeLimit, bool* ran) {
  const char* prlimit = "/usr/bin/prlimit";
  *ran = access(prlimit, X_OK) == 0;
  // Without prlimit nothing is started; the caller must look at *ran before it reads the result.
  if (!*ran) return E2eResult{};
  // prlimit replaces itself with the program, so the limit, in bytes, holds for the program and
  // the process waited for is the program. The -- keeps the program's arguments from being read as
  // prlimit's options.
  return e2eSpawn({prlimit, "--fsize=" + std::to_string(fileSizeLimit), "--"}, args, env, keys, limitSeconds);
}

// Runs the program (behind the prefix's program, when one is given).
static E2eResult e2eSpawn(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& keys, int limitSeconds,
                          const std::function<void(int)>& during, E2ePty pty) {
  // This folder is deleted on return, so whatever the caller needs from the run must be copied
  // into the result first.
  E2eDir dir;
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Three layers, later ones winning: the inherited environment, these settings, then the caller's
  // env. HOME and XDG_CONFIG_HOME point into the run's folder, which keeps the user's own settings
  // out of it.
  vars["KORVE_DISPLAY"] = "headless";
  vars["KORVE_SCREEN"] = dir.file("screen.txt");
  vars["HOME"] = dir.path;
  vars["XDG_CONFIG_HOME"] = dir.file("config");
  if (!keys.empty()) {
    dir.write("keys.txt", keys);
    vars["KORVE_INPUT"] = dir.file("keys.txt");
  }
  for (const auto& [k, v] : env) {
    // An empty value removes the variable: {"KORVE", ""} starts the program with no KORVE at all.
    // A variable that is set but empty cannot be passed this way.
    if (v.empty()) vars.erase(k);
    else vars[k] = v;
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // The pointers lead into envStrings, so it must be complete by now: a vector that grows can move
  // its strings. The same holds for argStrings and argv below, and both arrays must end in a null
  // pointer.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // posix_spawn does not search PATH, so this must be a path. With a prefix, its first word is
  // started and the program becomes one of its arguments: prlimit --fsize=N -- program args.
  std::string prog = prefix.empty() ? e2eProgram() : prefix[0];
  std::vector<std::string> argStrings = prefix.empty() ? std::vector<std::string>{prog} : prefix;
  if (!prefix.empty()) argStrings.push_back(e2eProgram());
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int master = -1, slave = -1;
  if (pty.rows > 0) {
    struct winsize ws{};
    ws.ws_row = static_cast<unsigned short>(pty.rows);
    ws.ws_col = static_cast<unsigned short>(pty.cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      E2eResult r;
      r.err = "cannot open a pseudo terminal";
      return r;
    }
    // Without O_NONBLOCK the draining read below would wait for output, and the time limit would
    // not be checked. The close-on-exec flag keeps the master out of the child.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // No keys are typed into either kind of input; they reach the program through the file in
  // KORVE_INPUT.
  if (slave >= 0) {
    posix_spawn_file_actions_adddup2(&fa, slave, 0);
    posix_spawn_file_actions_adddup2(&fa, slave, 1);
    posix_spawn_file_actions_addclose(&fa, slave);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Standard error goes to a file even with a pseudo terminal, so messages do not mix with the
  // screen output.
  posix_spawn_file_actions_addopen(&fa, 2, dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  E2eResult r;
  int spawned = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (slave >= 0) close(slave);
  if (spawned != 0) {
    if (master >= 0) close(master);
    r.err = "cannot start " + prog;
    return r;
  }
  // The callback runs before the deadline is set, so its time does not count against limitSeconds.
  // The child has not been waited for yet, so pid stays valid even if the program has already
  // ended.
  if (during) during(pid);
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  char drain[4096];
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    // The terminal's output is read as it comes, so that the program never
    // blocks on a full pseudo terminal.
    while (master >= 0 && read(master, drain, sizeof drain) > 0) {
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // This second wait blocks until the killed child is gone, which leaves no zombie and fills
      // wstatus for the status below.
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (master >= 0) close(master);
  // A signal is reported the shell's way: a program killed at the deadline gives 128 + 9 = 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.err = e2eSlurp(dir.file("err.txt"));
  r.screen = e2eSlurp(dir.file("screen.txt"));
  return r;
}

int e2eProgramWithEnv(const std::string& entry) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  char exe[4096];
  while (dirent* e = readdir(proc)) {
    // atoi gives 0 for names such as self or meminfo, so just the process folders go on.
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    // readlink adds no terminating zero, so one byte is kept free for it. It fails for a process
    // whose link may not be read, and that one is passed over.
    const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = 0;
    if (e2eProgram() != exe) continue;
    const std::string environ = e2eSlurp(base + "/environ");
    // The entries are separated by zero bytes and compared whole, so A=1 does not match A=12. They
    // show the environment the process was started with, not later changes.
    for (size_t at = 0; at < environ.size();) {
      const size_t z = environ.find('\0', at);
      if (environ.compare(at, (z == std::string::npos ? environ.size() : z) - at, entry) == 0) found = pid;
      if (z == std::string::npos) break;
      at = z + 1;
    }
    if (found) break;
  }
  closedir(proc);
  return found;
}

int e2eRunAsNobody(const E2eDir& inst, const E2eDir& user, const std::string& keys, E2eDisplay display, int xDisplay,
                   const E2eAsUser& more) {
  // setpriv needs the test to run as root. An E2eDir is open to its owner alone when made, so the
  // caller must first give nobody access to the user folder.
  user.write("keys.txt", keys);
  std::string shown = " KORVE_DISPLAY=headless";
  if (display == WINDOW) shown = " KORVE_DISPLAY=window SDL_VIDEODRIVER=x11 DISPLAY=:" + std::to_string(xDisplay);
  if (display == TMUX) shown = " KORVE_DISPLAY=terminal TERM=xterm-256color LANG=C.UTF-8";
  // The quotes keep spaces in an entry together; an entry must not hold a single quote itself.
  // Because of env -i, the program gets no variables beyond those on this command line.
  for (const std::string& e : more.env) shown += " '" + e + "'";
  const std::string path = (more.pathFirst.empty() ? "" : more.pathFirst + ":") + "/usr/bin:/bin";
  // In a pane the program must stay in the terminal's foreground group, so
  // timeout does not give it a group of its own there.
  const std::string cmd = "cd '" + (more.cwd.empty() ? user.path : more.cwd) +
                          "' && setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH='" + path + "'"
                          " HOME='" + user.path + "' XDG_CONFIG_HOME='" + user.file("config") + "' KORVE='" + inst.path + "'" +
                          shown + " KORVE_INPUT='" + user.file("keys.txt") + "' ASAN_OPTIONS=detect_leaks=0 timeout" +
                          (display == TMUX ? " --foreground" : "") + " 120 '" + e2eProgram() + "'";
  if (display != TMUX) {
    // The outer shell opens both output files before setpriv changes the user, so nobody needs no
    // right to write them. A run stopped after 120 seconds returns timeout's 124.
    const int status = std::system((cmd + " > '" + user.file("out.txt") + "' 2> '" + user.file("err.txt") + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The pane's shell writes the exit status when it ends.
  std::remove(user.file("status.txt").c_str());
  user.write("run.sh", "(" + cmd + ") 2>'" + user.file("err.txt") + "'; echo $? >'" + user.file("status.txt") + "'\n");
  const std::string tmux = "tmux -S '" + e2eTmuxSocket(user) + "' -f /dev/null ";
  if (std::system((tmux + "new-session -d -x 80 -y 25 'sh " + user.file("run.sh") + "'").c_str()) != 0) return -1;
  // 3000 waits of 50 ms make 150 seconds, more than timeout's 120, so a hanging program is ended
  // and its status written before this gives up. The shell creates the file before echo fills it,
  // so the content is awaited, not the file.
  for (int i = 0; i < 3000 && e2eSlurp(user.file("status.txt")).empty(); ++i) usleep(50000);
  const std::string status = e2eSlurp(user.file("status.txt"));
  (void)!std::system((tmux + "kill-server 2>/dev/null").c_str());
  return status.empty() ? -1 : std::atoi(status.c_str());
}

std::string e2eOptionListWith(const std::string& installed, const std::map<int, std::string>& values) {
  std::vector<std::string> lines;
  std::stringstream in(installed);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // An option's heading looks like m[12]: a kind, a bracket and the number, where atoi stops at
    // the first character that is no digit. Four characters are the shortest possible.
    if (l.size() < 4 || l[1] != '[') continue;
    auto v = values.find(std::atoi(l.c_str() + 2));
    if (v == values.end()) continue;
    if (l[0] == 'm' && i + 1 < lines.size()) {
      lines[i + 1] = v->second;
    } else if (l[0] == 'p' && i + 2 < lines.size()) {
      lines[i + 2] = v->second;
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::string e2eDbaseNameQty(const std::string& second) {
  std::string h(32, '\0');
  h[0] = 3;
  memPutLong(&h[4], 3);
  // The header length counts the 32 opening bytes, two field descriptors of 32 and the closing
  // 0x0D: 97. A record is its deletion mark and the widths 10 and 8: 19. A change to the fields
  // below must be carried into both.
  memPutShort(&h[8], 32 + 2 * 32 + 1);
  memPutShort(&h[10], 1 + 10 + 8);
  const struct {
    const char* name;
    char type;
    int width, dec;
  } fields[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 8, 2}};
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.dec);
    h += d;
  }
  h += '\x0D';
  auto row = [](std::string name, std::string qty) {
    name.resize(10, ' ');
    // The leading space marks a record that is not deleted. The amount is set to the right, 12.50
    // behind three spaces, and an empty one becomes eight spaces, a blank number. It must not be
    // longer than 8 characters, as the subtraction is unsigned.
    return " " + name + std::string(8 - qty.size(), ' ') + qty;
  };
  return h + row("Ann", "12.50") + row(second, "") + row("Cy", "-3.00") + "\x1A";
}
