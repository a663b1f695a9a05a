// Ending the program from outside while it runs headless: SIGTERM or SIGHUP
// ends it in order (status 0), never hanging, and the temporary files it
// holds are gone afterwards. The bound is loose: a loaded machine delays the
// end, while a hang would never end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;

// Running, and not only waiting to be collected.
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Entries of a folder; 0 while it does not exist.
int filesIn(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// The macro list is shown from a temporary file; the signal comes while it
// is on the screen.
TEST(SignalRun, EndsInOrderAndRemovesItsTemporaryFiles) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    E2eDir tmp;
    std::string own = tmp.path + "/korvelune";  // the program's temporary folder
    std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nm\n{idle}\nv\n{idle}\n{wait 30000}\n";
    double took = -1;
    bool seen = false;
    E2eResult r = e2eRunWith({}, {{"XDG_RUNTIME_DIR", tmp.path}, {"ASAN_OPTIONS", "detect_leaks=0"}}, keys, 40,
                             [&](int pid) {
                               for (int i = 0; i < 1500 && !seen; ++i) {
                                 seen = filesIn(own) > 0;
                                 if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               }
                               auto sent = std::chrono::steady_clock::now();
                               kill(pid, sig);
                               while (running(pid) && std::chrono::steady_clock::now() - sent < std::chrono::seconds(15))
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                               took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
                             });
    EXPECT_TRUE(seen) << "the macro list's file never appeared";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took, 10.0);
    EXPECT_EQ(filesIn(own), 0);
  }
}

// A print job cut short: Files Print of a 10 MB text file through the
// system printer, the signal sent once the job has a file of its own in the
// temporary folder. The program ends in order, the job is not handed to the
// spooler, and the temporary folder goes with the program.
TEST(SignalRun, APrintJobCutShortLeavesNoFile) {
  std::string text;
  for (int i = 0; text.size() < 10u * 1024 * 1024; ++i) text += "line " + std::to_string(i) + " of a long file to print\n";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    E2eDir tmp;
    tmp.write("big.txt", text);
    const std::string own = tmp.path + "/korvelune";
    const std::string path = e2eRecordingSpooler(tmp);
    const std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Down}{Enter}\n{idle}\np\n{idle}\n" + tmp.file("big.txt") +
                             "\n{Enter}\n{wait 30000}\n";
    bool seen = false;
    E2eResult r = e2eRunWith({}, {{"XDG_RUNTIME_DIR", tmp.path}, {"PATH", path}, {"ASAN_OPTIONS", "detect_leaks=0"}}, keys,
                             60, [&](int pid) {
                               for (int i = 0; i < 3000 && !seen; ++i) {
                                 std::error_code ec;
                                 for (auto it = fs::directory_iterator(own, ec); !ec && it != fs::directory_iterator();
                                      it.increment(ec))
                                   seen = seen || it->path().filename().string().rfind("job", 0) == 0;
                                 if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                               kill(pid, sig);
                             });
    EXPECT_TRUE(seen) << "the job's file never appeared";
    EXPECT_EQ(r.status, 0) << r.err;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(own, ec)) << "the temporary folder stayed";
    EXPECT_FALSE(fs::exists(tmp.file("lp.args"))) << "the cut job was spooled";
  }
}

// The recovery copy that stderr names ("... are kept in PATH"), or "".
std::string keptIn(const std::string& err) {
  const std::string mark = " are kept in ";
  size_t at = err.find(mark);
  if (at == std::string::npos) return "";
  size_t end = err.find('\n', at);
  return err.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

// The word processor with typed text in its untitled document: the signal
// ends the run in order, and the typed text is in the recovery copy that
// stderr names.
TEST(SignalRun, TheWordProcessorKeepsTheTypedTextInARecoveryCopy) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    E2eDir tmp;
    std::string own = tmp.path + "/korvelune";
    std::string typed = tmp.path + "/typed.txt";
    std::string keys = "{idle}\nw\n{idle}\nKept by the signal\n{idle}\n{dump " + typed + "}\n{wait 30000}\n";
    E2eResult r = e2eRunWith({}, {{"XDG_RUNTIME_DIR", tmp.path}, {"ASAN_OPTIONS", "detect_leaks=0"}}, keys, 40,
                             [&](int pid) {
                               for (int i = 0; i < 1500 && e2eSlurp(typed).empty(); ++i)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               kill(pid, sig);
                             });
    EXPECT_NE(e2eSlurp(typed).find("Kept by the signal"), std::string::npos);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string copy = keptIn(r.err);
    ASSERT_FALSE(copy.empty()) << r.err;
    std::string kept = e2eSlurp(copy);
    std::replace(kept.begin(), kept.end(), '\xE4', ' ');  // the document's blank code
    EXPECT_NE(kept.find("Kept by the signal"), std::string::npos) << copy;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(own, ec));  // the temporary folder went with the program
    fs::remove(copy, ec);
  }
}

// The spreadsheet with a worksheet saved as t.ws and changed after: the
// signal ends the run in order, t.ws stays as saved, and the recovery copy
// t.ws.save beside it is a worksheet file holding the change.
TEST(SignalRun, TheSpreadsheetKeepsAChangedWorksheetBesideItsFile) {
  auto holds = [](const std::string& bytes, double v) {
    return bytes.find(std::string(reinterpret_cast<const char*>(&v), sizeof v)) != std::string::npos;
  };
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    E2eDir tmp;
    std::string typed = tmp.path + "/typed.txt", file = tmp.path + "/t.ws";
    // "worksheet" is four steps right in the command menu; its save asks the
    // name, and Escape puts the menu away after it.
    std::string keys = "{idle}\ns\n{Enter}\n{idle}\n1234.5\n{Enter}\n{idle}\n{Esc}\n{idle}\n    \n{Enter}\n{idle}\n"
                       "s\n{idle}\n" + tmp.path + "/t\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Down}\n{idle}\n6789.25\n{Enter}\n{idle}\n"
                       "{dump " + typed + "}\n{wait 30000}\n";
    E2eResult r = e2eRunWith({}, {{"XDG_RUNTIME_DIR", tmp.path}, {"ASAN_OPTIONS", "detect_leaks=0"}}, keys, 40,
                             [&](int pid) {
                               for (int i = 0; i < 1500 && e2eSlurp(typed).empty(); ++i)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               kill(pid, sig);
                             });
    EXPECT_EQ(r.status, 0) << r.err;
    std::string saved = e2eSlurp(file);
    ASSERT_TRUE(holds(saved, 1234.5)) << r.err;
    EXPECT_FALSE(holds(saved, 6789.25));
    EXPECT_EQ(keptIn(r.err), file + ".save") << r.err;
    std::string kept = e2eSlurp(file + ".save");
    EXPECT_EQ(kept.substr(0, saved.size() > 8 ? 8 : 0), saved.substr(0, saved.size() > 8 ? 8 : 0));
    EXPECT_TRUE(holds(kept, 1234.5));
    EXPECT_TRUE(holds(kept, 6789.25));
  }
}

}  // namespace
