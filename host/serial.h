// Serial lines: a port opened by device path, its line settings, polled reads
// and writes, the modem lines, break and purge. The only code that knows
// termios. Every call returns at once: reads take what has arrived.
// A handle is a small number > 0; 0 is none.
#pragma once

#include <cstddef>
#include <cstdint>

struct termios;

// Line settings. parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
// stopBits: 0 one, 1 one and a half (given as two with 5 data bits, the way
// the line hardware does it), 2 two. flow: 0 none, 1 XON/XOFF, 2 RTS/CTS.
// direct: 1 ignores the modem lines (CLOCAL).
struct HostSerialLine {
  uint32_t baud;
  int dataBits;
  int parity;
  int stopBits;
  int flow;
  int direct;
};

enum : uint32_t { HOST_SERIAL_CD = 0x80 };   // carrier detect in the modem status

// The device of port n (counted from 0): the registry value "COM<n+1>" under
// the key "Serial", else /dev/ttyS<n>. Length written (with a zero), 0 when
// it does not fit.
size_t hostSerialPath(int n, char* out, size_t cap);
// Opens the device raw, non-blocking, not as a controlling terminal and for
// this program alone (TIOCEXCL and an exclusive lock). Handle, or 0.
int hostSerialOpen(const char* path);
void hostSerialClose(int h);
// Puts the line settings on the port; 1, or 0 when refused (an unknown speed
// or a bad handle).
int hostSerialSetLine(int h, const HostSerialLine* line);
// The answer of a read or write on a line that is gone: the far end hung up
// (the other side of a pseudo-terminal closed, the carrier of a modem line
// dropped) or the device went away. Nothing comes on that handle again.
enum : int { HOST_SERIAL_HUNGUP = -2 };
// Up to n bytes that have arrived: the count, 0 when none, -1 on an error,
// HOST_SERIAL_HUNGUP when the line is gone.
int hostSerialRead(int h, uint8_t* buf, size_t n);
// Writes what the port takes now: the count, -1 on an error,
// HOST_SERIAL_HUNGUP when the line is gone.
int hostSerialWrite(int h, const uint8_t* buf, size_t n);
// The modem status bits (HOST_SERIAL_CD); 1, or 0 when they cannot be read.
int hostSerialModemStatus(int h, uint32_t* bits);
int hostSerialSetDtr(int h, int on);
int hostSerialSetBreak(int h, int on);
// Discards data received (rx) and data not yet sent (tx).
int hostSerialPurge(int h, int rx, int tx);
// The descriptor a wait can watch, -1 for none.
int hostSerialFd(int h);

// Test seam: every tcsetattr of this layer goes through it (a pseudo-terminal
// forces 8 bits without parity, so tests read what was asked here).
extern int (*hostSerialTcsetattr)(int fd, int action, const termios* t);
// Test seams of the modem lines (a pseudo-terminal has none): the read of the
// line bits (TIOCM_* into *lines; 0, or -1 on failure) and the DTR change
// (0, or -1).
extern int (*hostSerialModemLines)(int fd, int* lines);
extern int (*hostSerialDtr)(int fd, int on);
void hostSerialSeamReset();
