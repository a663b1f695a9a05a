// Decoder of what a terminal sends: UTF-8 text, control characters, Escape as
// the Alt prefix, xterm-style cursor and function keys with their modifier
// parameter, SGR (and old X10) mouse reports, bracketed paste and focus
// reports. It keeps no state of its own beyond the paste flag the caller holds,
// so input split across reads is decoded the same once the rest has come.
#include "host/internal.h"
#include "host/terminal.h"

#include <cstring>

namespace {

const uint8_t ESC = 0x1B;

// Modifier parameter of xterm sequences: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint32_t termMods(long p) {
  if (p < 2 || p > 256) return 0;
  long b = p - 1;
  uint32_t m = 0;
  if (b & 1) m |= HOST_MOD_SHIFT;
  if (b & (2 | 8)) m |= HOST_MOD_ALT;
  if (b & 4) m |= HOST_MOD_CTRL;
  return m;
}

// CSI n ~ keys (VT220 and xterm numbering).
struct TildeKey {
  int n;
  uint32_t vk;
};
const TildeKey termTildeKeys[] = {
    {1, HOST_KEY_HOME},    {2, HOST_KEY_INSERT},  {3, HOST_KEY_DELETE},  {4, HOST_KEY_END},
    {5, HOST_KEY_PGUP},    {6, HOST_KEY_PGDN},    {7, HOST_KEY_HOME},    {8, HOST_KEY_END},
    {11, HOST_KEY_F1},     {12, HOST_KEY_F1 + 1}, {13, HOST_KEY_F1 + 2}, {14, HOST_KEY_F1 + 3},
    {15, HOST_KEY_F1 + 4}, {17, HOST_KEY_F1 + 5}, {18, HOST_KEY_F1 + 6}, {19, HOST_KEY_F1 + 7},
    {20, HOST_KEY_F1 + 8}, {21, HOST_KEY_F1 + 9}, {23, HOST_KEY_F1 + 10}, {24, HOST_KEY_F1 + 11},
};

// Final letters of CSI and SS3 key sequences.
struct LetterKey {
  uint8_t c;
  uint32_t vk;
};
const LetterKey termLetterKeys[] = {
    {'A', HOST_KEY_UP},   {'B', HOST_KEY_DOWN}, {'C', HOST_KEY_RIGHT},  {'D', HOST_KEY_LEFT},
    {'H', HOST_KEY_HOME}, {'F', HOST_KEY_END},  {'P', HOST_KEY_F1},     {'Q', HOST_KEY_F1 + 1},
    {'R', HOST_KEY_F1 + 2}, {'S', HOST_KEY_F1 + 3},
};

// The Linux console's F1..F5: ESC [ [ A .. E.
const uint32_t termConsoleF[5] = {HOST_KEY_F1, HOST_KEY_F1 + 1, HOST_KEY_F1 + 2, HOST_KEY_F1 + 3, HOST_KEY_F1 + 4};

void keyEv(TermEvent* ev, uint32_t vk, uint32_t mods) {
  ev->kind = TERM_EV_KEY;
  ev->vk = vk;
  ev->mods = mods;
  ev->ch = hostKeyChar(vk, mods);
}

// A character typed with modifiers: plain text stays a character; with Ctrl
// or Alt it becomes the key that types it, as the keyboard would give it.
void charEv(TermEvent* ev, uint32_t ch, uint32_t mods) {
  uint32_t shift = 0, vk = 0;
  switch (ch) {
    case 8: case 127: vk = HOST_KEY_BACK; break;
    case 9: vk = HOST_KEY_TAB; break;
    case 13: vk = HOST_KEY_RETURN; break;
    case 27: vk = HOST_KEY_ESCAPE; break;
    default: vk = hostCharKey(ch, &shift); break;
  }
  if (!(mods & (HOST_MOD_CTRL | HOST_MOD_ALT)) && vk != HOST_KEY_TAB && vk != HOST_KEY_RETURN &&
      vk != HOST_KEY_ESCAPE && vk != HOST_KEY_BACK) {
    ev->kind = TERM_EV_CHAR;
    ev->ch = ch;
    ev->mods = mods;
    return;
  }
  if (!vk) {  // no key of its own (a letter like "é" with Alt)
    ev->kind = TERM_EV_KEY;
    ev->vk = HOST_KEY_PACKET;
    ev->mods = mods;
    ev->ch = (mods & HOST_MOD_CTRL) ? 0 : ch;
    return;
  }
  keyEv(ev, vk, mods | shift);
}

// One control byte (below 0x20, or 127) as the key a terminal sends it for.
void controlEv(TermEvent* ev, uint8_t c, uint32_t mods) {
  switch (c) {
    case 9: keyEv(ev, HOST_KEY_TAB, mods); return;
    case 13: keyEv(ev, HOST_KEY_RETURN, mods); return;
    case 10: keyEv(ev, HOST_KEY_RETURN, mods | HOST_MOD_CTRL); return;    // Ctrl+Enter sends a line feed
    case 127: keyEv(ev, HOST_KEY_BACK, mods); return;                     // Backspace sends DEL
    case 8: keyEv(ev, HOST_KEY_BACK, mods | HOST_MOD_CTRL); return;       // Ctrl+Backspace sends BS
    case 0: keyEv(ev, HOST_KEY_SPACE, mods | HOST_MOD_CTRL); return;      // Ctrl+Space
    case 28: keyEv(ev, HOST_KEY_OEM_5, mods | HOST_MOD_CTRL); return;
    case 29: keyEv(ev, HOST_KEY_OEM_6, mods | HOST_MOD_CTRL); return;
    case 30: keyEv(ev, '6', mods | HOST_MOD_CTRL | HOST_MOD_SHIFT); return;
    case 31: keyEv(ev, HOST_KEY_OEM_MINUS, mods | HOST_MOD_CTRL | HOST_MOD_SHIFT); return;
    default: keyEv(ev, 'A' + c - 1u, mods | HOST_MOD_CTRL); return;        // Ctrl+A .. Ctrl+Z
  }
}

size_t utf8Length(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b >> 5) == 6) return 2;
  if ((b >> 4) == 14) return 3;
  if ((b >> 3) == 30) return 4;
  return 1;
}

// One UTF-8 character into Windows-1252 ("?" without a code there or when
// damaged). Answers the bytes used, 0 when incomplete and not final.
size_t utf8Char(const uint8_t* buf, size_t n, int final, uint32_t* ch) {
  size_t len = utf8Length(buf[0]);
  if (buf[0] >= 0x80 && len == 1) {
    *ch = '?';
    return 1;
  }
  if (n < len) {
    if (!final) return 0;
    *ch = '?';
    return 1;
  }
  for (size_t i = 1; i < len; ++i)
    if ((buf[i] & 0xC0) != 0x80) {
      *ch = '?';
      return 1;
    }
  char out[8];
  size_t m = hostFromUtf8(reinterpret_cast<const char*>(buf), len, out, sizeof out);
  *ch = m ? static_cast<uint8_t>(out[0]) : '?';
  return len;
}

// Parsed CSI: optional private marker, numbers, final byte.
struct Csi {
  uint8_t marker = 0;   // '<', '?', '>' or 0
  long p[8] = {0};
  int np = 0;
  uint8_t final = 0;
};

const size_t TERM_SEQ_MAX = 64;   // a longer sequence is dropped whole

// Parses ESC [ ... at buf (buf[0] ESC, buf[1] '['). Answers the bytes used, 0
// when incomplete; sets *bad for a sequence past the length limit.
size_t parseCsi(const uint8_t* buf, size_t n, Csi* c, int* bad) {
  size_t i = 2;
  if (i < n && (buf[i] == '<' || buf[i] == '?' || buf[i] == '>' || buf[i] == '=')) c->marker = buf[i++];
  c->np = 0;
  bool digits = false;
  for (; i < n; ++i) {
    uint8_t b = buf[i];
    if (i >= TERM_SEQ_MAX) {
      *bad = 1;
      return i;
    }
    if (b >= '0' && b <= '9') {
      if (c->np == 0) c->np = 1;
      if (c->p[c->np - 1] < 100000) c->p[c->np - 1] = c->p[c->np - 1] * 10 + (b - '0');
      digits = true;
      continue;
    }
    if (b == ';' || b == ':') {
      if (c->np == 0) c->np = 1;
      if (c->np < 8) ++c->np;
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) continue;   // intermediate bytes
    if (b >= 0x40 && b <= 0x7E) {
      c->final = b;
      (void)digits;
      return i + 1;
    }
    *bad = 1;   // not a sequence byte: drop what came so far
    return i;
  }
  return 0;
}

size_t decodeMouseSgr(const Csi& c, TermEvent* ev) {
  if (c.np < 3) {
    ev->kind = TERM_EV_IGNORED;
    return 0;
  }
  long b = c.p[0];
  ev->kind = TERM_EV_MOUSE;
  ev->mods = ((b & 4) ? uint32_t{HOST_MOD_SHIFT} : 0u) | ((b & 8) ? uint32_t{HOST_MOD_ALT} : 0u) | ((b & 16) ? uint32_t{HOST_MOD_CTRL} : 0u);
  ev->col = static_cast<int>(c.p[1]);
  ev->row = static_cast<int>(c.p[2]);
  if (b & 64) {
    if ((b & 3) > 1) {
      ev->kind = TERM_EV_IGNORED;   // sideways wheel
      return 0;
    }
    ev->button = (b & 3) == 0 ? TERM_MOUSE_WHEEL_UP : TERM_MOUSE_WHEEL_DOWN;
    ev->action = TERM_MOUSE_PRESS;
  } else if (b & 32) {
    ev->button = static_cast<int>(b & 3);
    ev->action = TERM_MOUSE_MOVE;
  } else {
    ev->button = static_cast<int>(b & 3);
    ev->action = c.final == 'M' ? TERM_MOUSE_PRESS : TERM_MOUSE_RELEASE;
  }
  return 0;
}

// After ESC [ ... final: the event the sequence stands for.
void decodeCsi(const Csi& c, TermEvent* ev) {
  long p0 = c.np > 0 ? c.p[0] : 0;
  uint32_t mods = c.np > 1 ? termMods(c.p[1]) : 0;
  ev->kind = TERM_EV_IGNORED;
  if (c.marker == '<') {
    if (c.final == 'M' || c.final == 'm') decodeMouseSgr(c, ev);
    return;
  }
  if (c.marker) return;
  switch (c.final) {
    case '~':
      if (p0 == 200) ev->kind = TERM_EV_PASTE_BEGIN;
      else if (p0 == 27 && c.np >= 3) charEv(ev, static_cast<uint32_t>(c.p[2] & 0xFF), mods);  // modifyOtherKeys
      else
        for (const TildeKey& k : termTildeKeys)
          if (k.n == p0) keyEv(ev, k.vk, mods);
      return;
    case 'u':   // CSI code ; mods u
      if (c.np >= 1 && p0 > 0 && p0 < 256) charEv(ev, static_cast<uint32_t>(p0), mods);
      return;
    case 'I': ev->kind = TERM_EV_FOCUS; ev->focus = 1; return;
    case 'O': ev->kind = TERM_EV_FOCUS; ev->focus = 0; return;
    case 'Z': keyEv(ev, HOST_KEY_TAB, mods | HOST_MOD_SHIFT); return;
    default: break;
  }
  for (const LetterKey& k : termLetterKeys)
    if (k.c == c.final) {
      // CSI 1 ; m X carries the modifiers in the second number.
      keyEv(ev, k.vk, mods);
      return;
    }
}

// Decodes a sequence or key after a leading ESC; answers the bytes used.
size_t decodeEscape(const uint8_t* buf, size_t n, int final, int* pasting, TermEvent* ev) {
  if (n < 2) {
    if (!final) return 0;
    keyEv(ev, HOST_KEY_ESCAPE, 0);
    return 1;
  }
  uint8_t b = buf[1];
  if (b == '[') {
    if (n >= 3 && buf[2] == '[') {   // Linux console F1..F5
      if (n < 4) {
        if (!final) return 0;
        ev->kind = TERM_EV_IGNORED;
        return 3;
      }
      if (buf[3] >= 'A' && buf[3] <= 'E') keyEv(ev, termConsoleF[buf[3] - 'A'], 0);
      else ev->kind = TERM_EV_IGNORED;
      return 4;
    }
    if (n >= 3 && buf[2] == 'M') {   // X10 mouse: three bytes follow
      if (n < 6) {
        if (!final) return 0;
        ev->kind = TERM_EV_IGNORED;
        return n;
      }
      int mb = buf[3] - 32;
      ev->kind = TERM_EV_MOUSE;
      ev->col = buf[4] - 32;
      ev->row = buf[5] - 32;
      ev->mods = ((mb & 4) ? uint32_t{HOST_MOD_SHIFT} : 0u) | ((mb & 8) ? uint32_t{HOST_MOD_ALT} : 0u) | ((mb & 16) ? uint32_t{HOST_MOD_CTRL} : 0u);
      if (mb & 64) {
        ev->button = (mb & 1) ? TERM_MOUSE_WHEEL_DOWN : TERM_MOUSE_WHEEL_UP;
        ev->action = TERM_MOUSE_PRESS;
      } else if (mb & 32) {
        ev->button = mb & 3;
        ev->action = TERM_MOUSE_MOVE;
      } else {
        ev->button = mb & 3;
        ev->action = (mb & 3) == 3 ? TERM_MOUSE_RELEASE : TERM_MOUSE_PRESS;
      }
      return 6;
    }
    Csi c;
    int bad = 0;
    size_t used = parseCsi(buf, n, &c, &bad);
    if (bad) {
      ev->kind = TERM_EV_IGNORED;
      return used;
    }
    if (used == 0) {
      if (!final) return 0;
      if (n == 2) {   // ESC [ alone: Alt+[
        charEv(ev, '[', HOST_MOD_ALT);
        return 2;
      }
      ev->kind = TERM_EV_IGNORED;
      return n;
    }
    decodeCsi(c, ev);
    if (ev->kind == TERM_EV_PASTE_BEGIN) *pasting = 1;
    return used;
  }
  if (b == 'O') {   // SS3: application cursor keys and F1..F4
    size_t i = 2;
    while (i < n && buf[i] >= '0' && buf[i] <= '9' && i < 4) ++i;
    if (i >= n) {
      if (!final) return 0;
      charEv(ev, 'O', HOST_MOD_ALT | HOST_MOD_SHIFT);
      return 2;
    }
    uint32_t mods = i > 2 ? termMods(buf[i - 1] - '0') : 0;
    ev->kind = TERM_EV_IGNORED;
    for (const LetterKey& k : termLetterKeys)
      if (k.c == buf[i]) keyEv(ev, k.vk, mods);
    return i + 1;
  }
  if (b == ESC) {
    // ESC ESC [ ... : the sequence with Alt (some terminals send Alt so).
    if (n >= 3 && (buf[2] == '[' || buf[2] == 'O')) {
      size_t used = decodeEscape(buf + 1, n - 1, final, pasting, ev);
      if (used == 0) return 0;
      if (ev->kind == TERM_EV_KEY) keyEv(ev, ev->vk, ev->mods | HOST_MOD_ALT);
      return used + 1;
    }
    if (n < 3 && !final) return 0;
    keyEv(ev, HOST_KEY_ESCAPE, HOST_MOD_ALT);
    return 2;
  }
  // Alt with a character.
  if (b < 0x20 || b == 127) {
    controlEv(ev, b, HOST_MOD_ALT);
    return 2;
  }
  uint32_t ch = 0;
  size_t len = utf8Char(buf + 1, n - 1, final, &ch);
  if (len == 0) return 0;
  charEv(ev, ch, HOST_MOD_ALT);
  return len + 1;
}

const uint8_t termPasteEnd[] = {ESC, '[', '2', '0', '1', '~'};

}  // namespace

size_t termDecode(const uint8_t* buf, size_t n, int final, int* pasting, TermEvent* ev) {
  *ev = TermEvent{};
  if (!buf || n == 0) return 0;
  if (*pasting) {
    if (buf[0] == ESC) {
      size_t k = n < sizeof termPasteEnd ? n : sizeof termPasteEnd;
      if (std::memcmp(buf, termPasteEnd, k) == 0) {
        if (k < sizeof termPasteEnd) {
          if (!final) return 0;
        } else {
          *pasting = 0;
          ev->kind = TERM_EV_PASTE_END;
          return sizeof termPasteEnd;
        }
      }
    }
    uint32_t ch = 0;
    size_t used = utf8Char(buf, n, final, &ch);
    if (used) {
      ev->kind = TERM_EV_CHAR;
      ev->ch = ch;
    }
    return used;
  }
  uint8_t b = buf[0];
  if (b == ESC) return decodeEscape(buf, n, final, pasting, ev);
  if (b < 0x20 || b == 127) {
    controlEv(ev, b, 0);
    return 1;
  }
  uint32_t ch = 0;
  size_t used = utf8Char(buf, n, final, &ch);
  if (used) charEv(ev, ch, 0);
  return used;
}
