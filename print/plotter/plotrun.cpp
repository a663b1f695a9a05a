// The program machine of the plotter: a stack machine over the compiled byte
// code of a description's programs. Every operand and every jump is checked
// against the program's length, the stacks against their sizes; a program
// that breaks a rule fails with message 35126 and stops the plot's output.
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "print/plotter/plotter.h"
#include "print/base/port.h"
#include "supervisor/keys/msgshow.h"

// Executes byte code one instruction at a time, with operands and results on a value stack. Stack,
// variables, loop counters and capture buffer live in one static machine and carry over between
// runs until plotMachineReset clears them; the call list starts empty with each run. Output bytes
// pass through plotOut, which sends them to the port or, during capture, into the buffer that
// programs can read, change and replay. Once plotStopFlag is set, plotRun does nothing and reports
// success until a caller clears the flag.
int16_t plotStopFlag;
int16_t plotPosLost;
void (*plotPutByte)(int byte) = prOutByte;

namespace {

// What a return needs: the calling program, the position after the call code, and the number of
// loops open at the call, so that loops the called program left open are dropped.
struct CallFrame {
  const PlotProgram* program;
  int pc;
  int loops;
};

struct Machine {
  int32_t stack[PLOT_STACK_MAX];
  int depth;
  int32_t vars[PLOT_VARS];
  // Counters of the open loops, innermost at index loops - 1.
  int32_t counters[PLOT_COUNTERS];
  int loops;
  CallFrame calls[PLOT_CALLS];
  int calls_open;
  uint8_t capture[256];  // byte 0: the length
  int capturing;
};
Machine mc;

// Arithmetic that wraps as the machine's 32-bit words do.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

void plotMachineReset() {
  std::memset(&mc, 0, sizeof mc);
  plotStopFlag = 0;
}

int plotStackDepth() { return mc.depth; }
// An index outside the filled part of the stack gives 0.
int32_t plotStackAt(int i) { return i >= 0 && i < mc.depth ? mc.stack[i] : 0; }

void plotOut(int byte) {
  if (mc.capturing) {
    // Byte 0 holds the length, so at most 255 bytes fit; further ones are dropped without failing
    // the program.
    if (mc.capture[0] < 255) mc.capture[++mc.capture[0]] = static_cast<uint8_t>(byte);
    return;
  }
  plotPutByte(byte & 0xFF);
}

int plotRun(const PlotProgram* program, int n, int32_t p1, int32_t p2) {
  if (!program || plotStopFlag) return 1;
  const PlotProgram* prog = program;
  int pc = 0;
  mc.calls_open = 0;
  // Loops opened during this run are dropped at its end, however it ends, by going back to this
  // count.
  const int loopsAtStart = mc.loops;
  auto fail = [&]() {
    msgError(PLOT_MSG_PROGRAM);
    // Later programs of the plot do nothing from here on. The value stack stays as the failing
    // program left it.
    plotStopFlag = 1;
    mc.loops = loopsAtStart;
    mc.calls_open = 0;
    return 0;
  };
  int32_t* st = mc.stack;
  auto need = [&](int k) { return mc.depth >= k; };
  auto push = [&](int32_t v) {
    if (mc.depth >= PLOT_STACK_MAX) return false;
    st[mc.depth++] = v;
    return true;
  };
  // The 16-bit offset after the code at pc: its position and value.
  auto offset = [&](int* at, int* value) {
    // The offset is two bytes, low byte first, read as 0 to 65535; the direction comes from the
    // code itself. Jumps count from the first offset byte: a forward jump at 10 with offset 5 goes
    // to 16.
    if (pc + 2 >= prog->length) return false;
    *at = pc + 1;
    *value = prog->code[pc + 1] | (prog->code[pc + 2] << 8);
    return true;
  };
  auto jumpTo = [&](int target) {
    if (target < 0 || target >= prog->length) return false;
    pc = target;
    return true;
  };
  // A description's program may loop for ever; it then fails as a damaged
  // one does, with the plot stopped, instead of hanging the program.
  long steps = 0;
  for (;;) {
    // Steps are counted over the whole run, called programs included, so recursion cannot escape
    // the limit. Running past the end without an end code fails too.
    if (pc < 0 || pc >= prog->length || ++steps > PLOT_STEPS_MAX) return fail();
    const int b = prog->code[pc];
    // Literal bytes: codes 0xC0 to 0xFF send the next 1 to 64 bytes as they are.
    if (b >= 0xC0) {
      const int count = b - 0xBF;
      if (pc + count >= prog->length) return fail();
      for (int i = 1; i <= count; ++i) plotOut(prog->code[pc + i]);
      pc += count + 1;
      continue;
    }
    // A constant. Without bit 0x10 the low four bits are the value; with it the low three bits
    // give the number of bytes that follow, high byte first. Bit 0x20 negates. So 0x85 pushes 5,
    // 0xA5 pushes -5, and 0x92 0x01 0x2C pushes 300.
    if (b >= 0x80) {
      uint32_t m = 0;
      int used = 1;
      if (b & 0x10) {
        const int k = b & 0x07;
        if (pc + k >= prog->length) return fail();
        for (int i = 1; i <= k; ++i) m = (m << 8) | prog->code[pc + i];
        used += k;
      } else {
        m = static_cast<uint32_t>(b & 0x0F);
      }
      int32_t v = static_cast<int32_t>(m);
      if (b & 0x20) v = wrap(-static_cast<int64_t>(v));
      if (!push(v)) return fail();
      pc += used;
      continue;
    }
    if (b > 46) return fail();
    int at = 0, off = 0;
    switch (b) {
      case 0:
      case 1:
        // Ends the run, or returns from a called program to the code after the call.
        if (mc.calls_open == 0) {
          mc.loops = loopsAtStart;
          return 1;
        }
        --mc.calls_open;
        prog = mc.calls[mc.calls_open].program;
        pc = mc.calls[mc.calls_open].pc;
        mc.loops = mc.calls[mc.calls_open].loops;
        continue;
      case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      case 30: case 31: case 32: case 33: case 34: case 35: {
        if (!need(2)) return fail();
        // The right operand is on top. Both are widened to 64 bits so that the operations cannot
        // overflow before wrap cuts the result back.
        const int64_t x = st[mc.depth - 2], y = st[mc.depth - 1];
        int32_t r = 0;
        switch (b) {
          case 2: r = wrap(x + y); break;
          case 3: r = wrap(x - y); break;
          case 4: r = wrap(x * y); break;
          // Division by zero does not fail the program: the quotient becomes 16777216 and the
          // remainder 0.
          case 5: r = y == 0 ? 16777216 : wrap(x / y); break;
          case 6: r = y == 0 ? 0 : static_cast<int32_t>(x % y); break;
          case 7: r = x < y; break;
          case 8: r = x > y; break;
          case 9: r = static_cast<int32_t>(x & y); break;
          case 10: r = static_cast<int32_t>(x | y); break;
          case 11: r = static_cast<int32_t>(x ^ y); break;
          case 30: r = x == y; break;
          case 31: r = x != y; break;
          case 32: r = x >= y; break;
          case 33: r = x <= y; break;
          case 34: {
            // Only the low 8 bits of the shift count matter. Counts of 32 and more are caught
            // because C++ leaves such shifts of a 32-bit value undefined; the result is 0 to the
            // left, and 0 or -1 by sign to the right.
            const int k = static_cast<int>(y & 255);
            r = k >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(x) << k);
            break;
          }
          case 35: {
            const int k = static_cast<int>(y & 255);
            r = static_cast<int32_t>(x >> (k >= 32 ? 31 : k));
            break;
          }
        }
        --mc.depth;
        st[mc.depth - 1] = r;
        ++pc;
        continue;
      }
      case 12:
      case 13:
      case 36:
        if (!need(1)) return fail();
        if (b == 12) st[mc.depth - 1] = ~st[mc.depth - 1];
        else if (b == 13) st[mc.depth - 1] = st[mc.depth - 1] < 0 ? wrap(-static_cast<int64_t>(st[mc.depth - 1])) : st[mc.depth - 1];
        else st[mc.depth - 1] = wrap(-static_cast<int64_t>(st[mc.depth - 1]));
        ++pc;
        continue;
      // Takes the top value and jumps forward when it is 0; otherwise it steps over the code and
      // its two offset bytes.
      case 14:
        if (!need(1) || !offset(&at, &off)) return fail();
        if (st[--mc.depth] == 0) {
          if (!jumpTo(at + off)) return fail();
        } else {
          pc += 3;
        }
        continue;
      case 15:
        if (!offset(&at, &off) || !jumpTo(at + off)) return fail();
        continue;
      case 16:
      case 20:
        return fail();
      case 17: {
        if (!need(1)) return fail();
        const int32_t k = st[mc.depth - 1];
        // A parameter number above n gives 0, so a program run with one parameter does not see p2.
        st[mc.depth - 1] = k < 0 || k > n ? 0 : k == 1 ? p1 : p2;
        ++pc;
        continue;
      }
      // Writes a whole number with a decimal point put in: 1234 with 2 places gives 12.34. Padding
      // to places + 1 digits keeps a digit before the point, so 5 with 2 places gives 0.05.
      case 18: {
        if (!need(2)) return fail();
        const int64_t a = st[mc.depth - 2];
        int32_t places = st[mc.depth - 1];
        if (places > PLOT_DECIMALS_MAX) return fail();
        if (places < 0) places = 0;
        mc.depth -= 2;
        char digits[32];
        uint64_t m = static_cast<uint64_t>(a < 0 ? -a : a);
        int len = std::snprintf(digits, sizeof digits, "%0*llu", places + 1, static_cast<unsigned long long>(m));
        if (a < 0) plotOut('-');
        for (int i = 0; i < len; ++i) {
          if (places > 0 && i == len - places) plotOut('.');
          plotOut(digits[i]);
        }
        ++pc;
        continue;
      }
      case 19:
        if (!need(1)) return fail();
        plotOut(st[--mc.depth] & 0xFF);
        ++pc;
        continue;
      // The backward jump, counted like the forward one: at position 20 with offset 10 it goes to
      // 11.
      case 21:
        if (!offset(&at, &off) || !jumpTo(at - off)) return fail();
        continue;
      case 22:
        if (!need(2)) return fail();
        // The variable number is on top and the value below it. A number outside the table stores
        // nothing, but both values still leave the stack.
        if (st[mc.depth - 1] >= 0 && st[mc.depth - 1] < PLOT_VARS) mc.vars[st[mc.depth - 1]] = st[mc.depth - 2];
        mc.depth -= 2;
        ++pc;
        continue;
      case 23: {
        if (!need(1)) return fail();
        const int32_t k = st[mc.depth - 1];
        if (k >= 0 && k < PLOT_VARS) st[mc.depth - 1] = mc.vars[k];
        else if (k == -1) st[mc.depth - 1] = plotPosLost;
        ++pc;
        continue;
      }
      case 24:
        if (!need(2)) return fail();
        // Index 0 is the length byte, so a program can shorten or empty the captured text through
        // this code.
        mc.capture[st[mc.depth - 1] & 255] = static_cast<uint8_t>(st[mc.depth - 2]);
        mc.depth -= 2;
        ++pc;
        continue;
      case 25:
        if (!need(1) || !push(st[mc.depth - 1])) return fail();
        ++pc;
        continue;
      case 26:
      // k counts from the top, 1 being the top value once k itself is taken off. On 7 8 9 with k =
      // 3, code 26 leaves 7 8 9 7 and code 29 leaves 9 8 7. The copy needs no room check, as it
      // takes the place of k.
      case 29: {
        if (!need(2)) return fail();
        const int32_t k = st[mc.depth - 1];
        if (k < 1 || k > mc.depth - 1) return fail();
        --mc.depth;
        if (b == 26) {
          st[mc.depth] = st[mc.depth - k];
          ++mc.depth;
        } else {
          int32_t t = st[mc.depth - 1];
          st[mc.depth - 1] = st[mc.depth - k];
          st[mc.depth - k] = t;
        }
        ++pc;
        continue;
      }
      case 27:
        if (!push(mc.depth)) return fail();
        ++pc;
        continue;
      case 28:
        if (!need(1)) return fail();
        --mc.depth;
        ++pc;
        continue;
      // Calls one of the description's numbered functions. They share stack and variables with the
      // caller and may call each other, up to PLOT_CALLS deep.
      case 37: {
        if (!need(1)) return fail();
        const int32_t k = st[--mc.depth];
        if (k < 0 || k >= PLOT_FNS || !plotDesc || !plotDesc->pld_fn[k] || mc.calls_open >= PLOT_CALLS) return fail();
        mc.calls[mc.calls_open++] = {prog, pc + 1, mc.loops};
        prog = plotDesc->pld_fn[k];
        pc = 0;
        continue;
      }
      // Leaves the innermost loop early: its counter is dropped and the jump goes forward.
      case 38:
        if (mc.loops < 1 || !offset(&at, &off) || !jumpTo(at + off)) return fail();
        --mc.loops;
        continue;
      case 39:
        if (!need(1) || mc.loops >= PLOT_COUNTERS) return fail();
        mc.counters[mc.loops++] = st[--mc.depth];
        ++pc;
        continue;
      // The test at a loop's end: a nonzero value jumps back to the start. On 0 the loop is over,
      // and if its start is a counted loop's code 46, the counter opened for it must be dropped
      // too, or enclosing loops would use the wrong one.
      case 40: {
        if (!need(1) || !offset(&at, &off)) return fail();
        if (st[--mc.depth] != 0) {
          if (!jumpTo(at - off)) return fail();
        } else {
          const int start = at - off;
          if (start >= 0 && start < prog->length && prog->code[start] == 46) {
            if (mc.loops < 1) return fail();
            --mc.loops;
          }
          pc += 3;
        }
        continue;
      }
      case 41:
        mc.capturing = 1;
        mc.capture[0] = 0;
        ++pc;
        continue;
      case 42:
        if (!need(1)) return fail();
        st[mc.depth - 1] = mc.capture[st[mc.depth - 1] & 255];
        ++pc;
        continue;
      case 43:
        mc.capturing = 0;
        ++pc;
        continue;
      case 44: {
        // Replays from a copy because plotOut appends to the same buffer while capture is on, and
        // the length would then grow during the loop.
        uint8_t copy[256];
        std::memcpy(copy, mc.capture, sizeof copy);
        for (int i = 1; i <= copy[0]; ++i) plotOut(copy[i]);
        ++pc;
        continue;
      }
      case 45: {
        if (!need(1)) return fail();
        char text[256];
        // The length byte is at most 255, so the text and its closing zero fit in 256 bytes.
        std::memcpy(text, mc.capture + 1, mc.capture[0]);
        text[mc.capture[0]] = '\0';
        msgErrorf("%s", text);
        msgInfo(PLOT_MSG_BUSY);
        // A nonzero value under the message stops the plot and returns 0 without the message of a
        // damaged program; with 0 the program goes on.
        if (st[mc.depth - 1] != 0) {
          plotStopFlag = 1;
          mc.loops = loopsAtStart;
          return 0;
        }
        --mc.depth;
        ++pc;
        continue;
      }
      case 46:
        // The head of a counted loop. It pushes the counter and then lowers it, so a start value
        // of 3 runs the body with 3, 2 and 1; at 0 it drops the counter and jumps past the loop.
        if (mc.loops < 1 || !offset(&at, &off)) return fail();
        if (mc.counters[mc.loops - 1] == 0) {
          --mc.loops;
          if (!jumpTo(at + off)) return fail();
        } else {
          const int32_t v = mc.counters[mc.loops - 1]--;
          if (!push(v)) return fail();
          pc += 3;
        }
        continue;
      default:
        return fail();
    }
  }
}
