// Ending the running program from outside: SIGTERM and SIGHUP end it in order
// in every display, as the Leave command does but with no question that would
// wait for an answer; the window's close button ends it as the Leave command
// does, questions included. A handler only notes the signal (and wakes the
// display's wait): the message pump acts on it between messages. A second
// signal gives the terminal back and ends the process at once; so does the
// watchdog, when the pump has not taken the signal within a second or the
// clean-up after it hangs.
// SIGXFSZ is ignored: a file-size limit reaches the file services as a full
// disk, which they report, instead of killing the program.
#include <signal.h>
#include <unistd.h>

#include "app/glue.h"
#include "core/sys.h"
#include "host/host.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/startup.h"

namespace {

enum : unsigned {
  APP_TAKE_SECONDS = 1,     // from the signal until the pump takes it
  APP_CLEANUP_SECONDS = 5,  // for the shutdown steps and the orderly end
};

volatile sig_atomic_t appSignal;

// Ends the process by the signal itself, the terminal given back first.
void appEndAtOnce(int sig) {
  hostRestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

void appOnEndSignal(int sig) {
  if (appSignal) appEndAtOnce(sig);
  appSignal = sig;
  hostNoteSignal(sig);
  alarm(APP_TAKE_SECONDS);
}

void appOnWatchdog(int) { appEndAtOnce(appSignal ? static_cast<int>(appSignal) : SIGTERM); }

// Every key read while the program ends on a signal: Escape.
int appNoKeys(int) { return 763; }

}  // namespace

void appSignalsInstall() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = appOnEndSignal;  // no SA_RESTART: a blocking wait returns to the pump
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = appOnWatchdog;
  sigaction(SIGALRM, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void appEndRequest(int sig) {
  static int ending;
  if (ending) return;
  ending = 1;
  if (sig) {
    // Nobody is there to answer: messages are not shown and every key read
    // is Escape, so no step of the end can wait.
    msgEnabled = 0;
    // The signal is taken: the clean-up has a bound of its own (writing
    // recovery copies of large documents may take a moment), and only a
    // clean-up that hangs meets the watchdog.
    alarm(APP_CLEANUP_SECONDS);
    keyPlayClear();
    keyQueueClear();
    keySource = appNoKeys;
  }
  // The modules' shutdown steps, knowing whether anyone can answer; the
  // orderly end that follows finds them done.
  superShutdownRun(sig != 0);
  sysTempRemoveAll();
  superShutdown();
}
