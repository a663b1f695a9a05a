// The output port every printer and plotter writes its bytes to. A job's bytes
// collect in a buffer and, once they outgrow it or the job is delivered, in a
// new file of the program's private temporary folder; the close delivers them
// by the destination: the spooler ("lp" or "lp:QUEUE") gets the file and it is
// removed (without an "lp" to start, the job is refused at once, nothing
// written and nothing started); a character device (a printer line, a
// terminal) is written as the bytes come; any other path gets the finished
// file put in its place, so a cancelled or failed job leaves an existing file
// as it was. A write that fails cancels the job (prAbortFlag).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum : int {
  PR_MSG_PORT = 33870,     // the port (a file or device) could not be opened or written: its name
  PR_MSG_SPOOLER = 35602,  // the spooler refused the job: its exit status
  PR_MSG_NO_SPOOLER = 35603,  // there is no spooler program to hand the job to
};

// Opens the port for a job to dest (a destination of the device list). raw
// asks the spooler to pass the bytes through unchanged. device names the
// device, the queue of a bare "lp"; the default printer's name (or none)
// leaves the queue to the spooler. 1 when open, 0 (message shown) otherwise.
int prOutOpen(const char* dest, int raw, const char* device = nullptr);
// 1 while a port is open.
int prOutIsOpen();
// One byte to the open port; nothing without one.
void prOutByte(int byte);
// n bytes to the open port, as n calls of prOutByte.
void prOutBytes(const uint8_t* bytes, int n);
// Ends the job: deliver 1 hands the bytes on as above, 0 drops them. 1 when
// delivered (or dropped), 0 after a failure (message shown).
int prOutClose(int deliver);

// The system spooler's queues as `lpstat -e` lists them, each once, the
// default queue (`lpstat -d`) first; none when lpstat is missing or answers
// nothing. Each is started with an argument array, never through a shell,
// and both together get prSpoolerWaitMs: a spooler that takes longer is
// given up (answer PR_SPOOLER_LATE, the programs killed) and no queue is
// listed.
enum : int { PR_SPOOLER_ANSWERED = 0, PR_SPOOLER_LATE = 1 };
extern int prSpoolerWaitMs;  // 3000; tests shorten it
std::vector<std::string> prSpoolerQueues(int* answer = nullptr);
// Whether a queue name may go to the spooler: printable characters and
// whole UTF-8 characters, no control character. The name is put into shown
// with every other byte escaped ("\x1B").
bool prQueueNameSound(const std::string& name, std::string* shown = nullptr);
