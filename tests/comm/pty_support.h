// A pseudo-terminal pair for the serial line tests: the program opens the
// slave as COM1 (through a registry of its own in a scratch folder), the test
// writes and reads the master as the far end of the line.
#pragma once

#include <termios.h>

#include <string>

struct PtyLine {
  int master = -1;
  std::string slave;
  std::string configDir;

  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Writes all of text to the line.
  void send(const std::string& text) const;
  // What the far end has received within waitMs (stops early at want bytes).
  std::string receive(size_t want, int waitMs = 500) const;
};

// The termios the serial layer last asked for, when ptyRecordSetattr stands in
// for its tcsetattr (hostSerialTcsetattr).
extern termios ptyLastAsked;
int ptyRecordSetattr(int fd, int action, const termios* t);
