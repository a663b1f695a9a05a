// The host layer: Korvelune's own small window system, used by platform/ in
// place of a desktop window library. Every window is a rectangle in one 32-bit
// RGB framebuffer; messages, device contexts, fonts, clipboard, registry and
// the other system services are reached only through these functions.
// Text crossing this interface is 8-bit Windows-1252 (see host/README.md for the
// one code-page rule of glyphs); never pass UTF-8 to the drawing calls.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Start and backends
// ---------------------------------------------------------------------------

enum HostBackend { HOST_BACKEND_NONE = 0, HOST_BACKEND_HEADLESS = 1, HOST_BACKEND_WINDOW = 2, HOST_BACKEND_TERMINAL = 3 };

// Chooses the backend from KORVE_DISPLAY ("headless", "window", "terminal";
// unset: window when DISPLAY or WAYLAND_DISPLAY is set, else terminal) and
// starts it. The terminal backend needs standard input and output to be a
// terminal. Returns the backend, or HOST_BACKEND_NONE after writing the
// reason to stderr (the caller then exits with 1). A second call returns the
// running backend.
int hostInit();
// Like hostInit with an explicit backend (tests).
int hostInitBackend(int backend);
// Closes every window and the backend and forgets the classes; the layer can
// be started again.
void hostShutdown();
int hostBackend();
// While a picture is shown in a window (on 1), the main window takes the
// window's whole size in screen pixels at the whole scale its own size fits,
// and follows the window when the user sizes it, so that the picture can be
// drawn again at the size it is seen; 0 gives the main window back the size
// it had. Nothing in the other backends.
void hostPictureFill(int on);
// The terminal backend hands the terminal to a program started in it: 1 when
// it did (the caller waits for the program, then calls hostTerminalBack), 0
// in the other backends.
int hostTerminalLeave();
void hostTerminalBack();

// Ends the process: writes KORVE_SCREEN (headless) and calls exit(code).
[[noreturn]] void hostExit(int code);

// ---------------------------------------------------------------------------
// Geometry and colours
// ---------------------------------------------------------------------------

struct HostRect { int32_t left, top, right, bottom; };  // right and bottom exclusive
struct HostPoint { int32_t x, y; };

// A colour is 0x00RRGGBB.
typedef uint32_t HostColour;
inline constexpr HostColour hostRgb(unsigned r, unsigned g, unsigned b) {
  return ((r & 255u) << 16) | ((g & 255u) << 8) | (b & 255u);
}
inline constexpr unsigned hostRed(HostColour c) { return (c >> 16) & 255u; }
inline constexpr unsigned hostGreen(HostColour c) { return (c >> 8) & 255u; }
inline constexpr unsigned hostBlue(HostColour c) { return c & 255u; }

// System colours answered by hostSysColour.
enum HostSysColour {
  HOST_COLOUR_DESKTOP = 0, HOST_COLOUR_BUTTON_FACE, HOST_COLOUR_BUTTON_SHADOW, HOST_COLOUR_BUTTON_TEXT,
  HOST_COLOUR_HIGHLIGHT, HOST_COLOUR_HIGHLIGHT_TEXT, HOST_COLOUR_WINDOW, HOST_COLOUR_WINDOW_TEXT,
  HOST_COLOUR_BUTTON_LIGHT, HOST_COLOUR_COUNT
};
HostColour hostSysColour(int which);

// System metrics answered by hostMetric.
enum HostMetric {
  HOST_METRIC_SCREEN_WIDTH = 0,  // the whole framebuffer / desktop
  HOST_METRIC_SCREEN_HEIGHT,
  HOST_METRIC_WORK_LEFT,          // work area (the desktop less panels)
  HOST_METRIC_WORK_TOP,
  HOST_METRIC_WORK_WIDTH,
  HOST_METRIC_WORK_HEIGHT,
  HOST_METRIC_BORDER_X,           // window border: 0 here, windows have no frame
  HOST_METRIC_BORDER_Y,
  HOST_METRIC_CAPTION_HEIGHT,     // 0: the title bar belongs to the desktop, outside the framebuffer
  HOST_METRIC_MENU_HEIGHT,        // 0: a command bar lies above the client area (host/menu.h)
  HOST_METRIC_HSCROLL_HEIGHT,     // 16
  HOST_METRIC_VSCROLL_WIDTH,      // 16
  HOST_METRIC_DPI_X,              // pixels per inch, 96
  HOST_METRIC_DPI_Y,
  HOST_METRIC_SCREEN_MM_X,        // screen size in millimetres (from the dpi)
  HOST_METRIC_SCREEN_MM_Y,
  HOST_METRIC_MOUSE_PRESENT,      // 1
  HOST_METRIC_BITS_PER_PIXEL,     // 32
  HOST_METRIC_DOUBLE_CLICK_MS,    // 500
  HOST_METRIC_COUNT
};
int hostMetric(int which);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
// Message numbers. Parameters: wparam / lparam as listed.

enum HostMsgId : uint32_t {
  HOST_MSG_NULL         = 0,
  HOST_MSG_CREATE       = 1,    // sent by hostCreateWindow after the window exists
  HOST_MSG_DESTROY      = 2,    // sent by hostDestroyWindow before the window goes
  HOST_MSG_MOVE         = 3,    // sent when the position changes; lparam = x | y << 16
  HOST_MSG_SIZE         = 5,    // sent when the size changes; lparam = width | height << 16
  HOST_MSG_ACTIVATE     = 6,    // top-level window activated (wparam 1) or not (0)
  HOST_MSG_SETFOCUS     = 7,    // sent: the window got the keyboard focus
  HOST_MSG_KILLFOCUS    = 8,    // sent: the window lost the keyboard focus
  HOST_MSG_PAINT        = 15,   // made by the queue when a window has an invalid area
  HOST_MSG_CLOSE        = 16,   // posted to the top-level window on a close request
  HOST_MSG_QUIT         = 18,   // posted by hostPostQuit; wparam = exit code
  HOST_MSG_ERASEBKGND   = 20,   // sent by hostBeginPaint when erasing was asked; wparam = HostDc*
  HOST_MSG_KEYDOWN      = 256,  // wparam = HostKey, lparam = key data (below)
  HOST_MSG_KEYUP        = 257,
  HOST_MSG_CHAR         = 258,  // wparam = Windows-1252 character, lparam = key data
  HOST_MSG_SYSKEYDOWN   = 260,  // key pressed with Alt held
  HOST_MSG_SYSKEYUP     = 261,
  HOST_MSG_SYSCHAR      = 262,  // character typed with Alt held
  HOST_MSG_COMMAND      = 273,  // wparam = command number, lparam = 0
  HOST_MSG_TIMER        = 275,  // wparam = timer id
  HOST_MSG_HSCROLL      = 276,  // from a scroll bar to its parent: wparam = request |
  HOST_MSG_VSCROLL      = 277,  //   position << 16, lparam = the bar (see below)
  HOST_MSG_MOUSEMOVE    = 512,  // pointer messages: wparam = HostButtons word,
  HOST_MSG_LBUTTONDOWN  = 513,  //   lparam = x | y << 16 in the window's client
  HOST_MSG_LBUTTONUP    = 514,  //   coordinates, each as an unsigned 16-bit value
  HOST_MSG_LBUTTONDBLCLK= 515,  //   (negative positions wrap: -1 is 65535)
  HOST_MSG_RBUTTONDOWN  = 516,
  HOST_MSG_RBUTTONUP    = 517,
  HOST_MSG_RBUTTONDBLCLK= 518,
  HOST_MSG_MBUTTONDOWN  = 519,
  HOST_MSG_MBUTTONUP    = 520,
  HOST_MSG_MBUTTONDBLCLK= 521,
  HOST_MSG_MOUSEWHEEL   = 522,  // wparam = HostButtons | (signed delta, 120 a notch) << 16
  HOST_MSG_USER         = 1024  // first number free for the program's own messages
};

// The button-and-modifier word of pointer messages.
enum HostButtons : uint32_t {
  HOST_MK_LBUTTON = 0x01,
  HOST_MK_RBUTTON = 0x02,
  HOST_MK_SHIFT   = 0x04,
  HOST_MK_CONTROL = 0x08,
  HOST_MK_MBUTTON = 0x10
};

// Modifier state carried by every message (HostMsg.mods) and by hostModifiers().
enum HostMods : uint32_t {
  HOST_MOD_SHIFT = 0x01,
  HOST_MOD_CTRL  = 0x02,
  HOST_MOD_ALT   = 0x04
};

// Key data (lparam of key and character messages): bits 0-15 the repeat count
// (at least 1), bit 29 Alt held, bit 31 key released (up messages).
enum : int64_t { HOST_KEYDATA_ALT = 1LL << 29, HOST_KEYDATA_UP = 1LL << 31 };

// Virtual key codes (HOST_MSG_KEYDOWN wparam). Letters and digits are their
// upper-case ASCII codes ('A' = 65 .. 'Z' = 90, '0' = 48 .. '9' = 57).
//
//   code      key               code      key
//   8         Backspace         45        Insert
//   9         Tab               46        Delete
//   13        Enter             48..57    digits 0..9
//   16,17,18  Shift, Ctrl, Alt  65..90    letters A..Z
//   27        Escape            96..105   keypad 0..9
//   32        Space             106,107   keypad * +
//   33, 34    Page Up, Down     109..111  keypad - . /
//   35, 36    End, Home         112..123  F1..F12
//   37..40    Left Up Right Down
//   186..192, 219..222  punctuation of the US layout (; = , - . / ` [ \ ] ')
//   0xE5      "packet": a character without a key of its own (typed text
//             like "é"); its character comes through HostMsg.ch
enum HostKey : uint32_t {
  HOST_KEY_BACK = 8, HOST_KEY_TAB = 9, HOST_KEY_RETURN = 13,
  HOST_KEY_SHIFT = 16, HOST_KEY_CONTROL = 17, HOST_KEY_ALT = 18,
  HOST_KEY_ESCAPE = 27, HOST_KEY_SPACE = 32,
  HOST_KEY_PGUP = 33, HOST_KEY_PGDN = 34, HOST_KEY_END = 35, HOST_KEY_HOME = 36,
  HOST_KEY_LEFT = 37, HOST_KEY_UP = 38, HOST_KEY_RIGHT = 39, HOST_KEY_DOWN = 40,
  HOST_KEY_INSERT = 45, HOST_KEY_DELETE = 46,
  HOST_KEY_0 = 48, HOST_KEY_A = 65,
  HOST_KEY_NUMPAD0 = 96, HOST_KEY_MULTIPLY = 106, HOST_KEY_ADD = 107,
  HOST_KEY_SUBTRACT = 109, HOST_KEY_DECIMAL = 110, HOST_KEY_DIVIDE = 111,
  HOST_KEY_F1 = 112, HOST_KEY_F12 = 123,
  HOST_KEY_OEM_1 = 186, HOST_KEY_OEM_PLUS = 187, HOST_KEY_OEM_COMMA = 188,
  HOST_KEY_OEM_MINUS = 189, HOST_KEY_OEM_PERIOD = 190, HOST_KEY_OEM_2 = 191,
  HOST_KEY_OEM_3 = 192, HOST_KEY_OEM_4 = 219, HOST_KEY_OEM_5 = 220,
  HOST_KEY_OEM_6 = 221, HOST_KEY_OEM_7 = 222,
  HOST_KEY_PACKET = 0xE5
};

typedef uint32_t HostWnd;   // window handle, 0 = none

struct HostMsg {
  HostWnd  wnd;      // target window (0: a thread message such as quit)
  uint32_t msg;      // HostMsgId
  uint64_t wparam;
  int64_t  lparam;
  uint64_t time;     // tick count (ms) when the message was made
  HostPoint pt;      // pointer position in framebuffer pixels at that time
  uint32_t mods;     // HostMods held when the message was made
  uint32_t ch;       // key-down: the Windows-1252 character the key types with
                     // these modifiers (0 none); hostTranslate posts it
};

// Wake mask of hostWaitMessage.
enum HostWake : uint32_t {
  HOST_WAKE_KEY = 0x01, HOST_WAKE_MOUSEMOVE = 0x02, HOST_WAKE_MOUSEBUTTON = 0x04,
  HOST_WAKE_POSTED = 0x08, HOST_WAKE_TIMER = 0x10, HOST_WAKE_PAINT = 0x20,
  HOST_WAKE_ALL = 0x3F
};

// Waits at most timeoutMs (-1: no limit) until a message of a kind in the
// mask is queued (already queued ones count). 1 when one is, 0 on time-out.
// Blocks without using the processor.
int hostWaitMessage(int timeoutMs, uint32_t wakeMask);
// The same wait that also ends when the descriptor fd has bytes to read (a
// serial line): 2 then, 1 for a message, 0 on time-out. The headless display
// counts it as a wait for a key; a display that cannot watch the descriptor
// looks at it every 10 ms.
int hostWaitInput(int fd, int timeoutMs, uint32_t wakeMask);
// Removes the next message (posted first, then input, then paint, then due
// timers) and fills msg; blocks until there is one. 0 when it was
// HOST_MSG_QUIT, else 1.
int hostGetMessage(HostMsg* msg);
// Looks at the next message without blocking: 1 and msg filled when there is
// one (removed when remove is 1), else 0.
int hostPeekMessage(HostMsg* msg, int remove);
// Removes the first queued keyboard message (key down or up, character, and
// their Alt forms) and fills msg, leaving every other message queued in its
// order; brings the display's input first without blocking. 1 when one was
// taken, else 0. A break poll in the middle of drawing uses it, so that no
// paint or timer of another window runs under the drawing.
int hostTakeKeyMessage(HostMsg* msg);
// Key-down and sys-key-down with a character (msg->ch) post HOST_MSG_CHAR or,
// with Alt and without Ctrl, HOST_MSG_SYSCHAR; 1 when something was posted.
int hostTranslateMessage(const HostMsg* msg);
// Calls the window procedure of msg->wnd; the procedure's result, 0 without one.
int64_t hostDispatchMessage(const HostMsg* msg);
// Posts to the window's queue (wnd 0: a thread message). 1, 0 for an unknown window.
int hostPostMessage(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam);
// Calls the window procedure at once; its result (0 for an unknown window).
int64_t hostSendMessage(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam);
void hostPostQuit(int code);
// An ending signal, noted by the program's signal handler (this call only
// sets a flag, so a handler may make it): from then on no wait of the host
// blocks (hostGetMessage answers 0 as for a quit), and hostSignalNoted
// answers the signal, so that the program can end in order between messages.
void hostNoteSignal(int sig);
int hostSignalNoted();
// Gives the terminal back at once, when the terminal display is open (the
// other displays have nothing to give back). Only write and tcsetattr: a
// signal handler may call it. The display is not usable afterwards.
void hostRestoreFromSignal();
// Modifiers of the message last taken by hostGetMessage/hostPeekMessage (or,
// between messages, as the backend knows them now).
uint32_t hostModifiers();
// Buttons held now (HOST_MK_LBUTTON, _RBUTTON, _MBUTTON) and the pointer's
// framebuffer position.
uint32_t hostButtons();
HostPoint hostPointer();

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

typedef int64_t (*HostWndProc)(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam);

enum HostClassStyle : uint32_t {
  HOST_CS_DBLCLKS = 0x0008,  // double clicks arrive as *BUTTONDBLCLK messages
  HOST_CS_NOCLOSE = 0x0200   // the top-level window offers no close box
};

// Registers a class; 1, or 0 when the name is taken or the table is full.
int hostRegisterClass(const char* name, uint32_t style, HostWndProc proc, HostColour background);
int hostUnregisterClass(const char* name);

enum HostWindowStyle : uint32_t {
  HOST_WS_VISIBLE = 0x10000000,  // shown at creation
  HOST_WS_CHILD   = 0x40000000   // informational: a parent makes a child
};

// Creates a window of a registered class. A top-level window (parent 0) has
// its client area at (0, 0) of the framebuffer; x, y are kept as its desktop
// position. A child is placed at (x, y) of its parent's client area. Sends
// HOST_MSG_CREATE. Returns the handle, 0 when the class or parent is unknown
// or the size is negative or above 16384.
HostWnd hostCreateWindow(const char* className, const char* title, uint32_t style,
                         int x, int y, int width, int height, HostWnd parent);
// Destroys the window and its children (children first, each sent
// HOST_MSG_DESTROY); the focus and capture leave it. 1, 0 unknown.
int hostDestroyWindow(HostWnd wnd);
int hostIsWindow(HostWnd wnd);
HostWnd hostParent(HostWnd wnd);
// Children of wnd in creation order; writes at most max handles, returns the count.
int hostChildren(HostWnd wnd, HostWnd* out, int max);
int hostShowWindow(HostWnd wnd, int show);   // 1 show, 0 hide; the previous visibility
int hostIsVisible(HostWnd wnd);              // visible itself and every ancestor
// Moves and sizes the window (client size; no frame). Sends HOST_MSG_MOVE and
// HOST_MSG_SIZE when they change. A top-level window also resizes the
// framebuffer (window backend: the desktop window). repaint 1 invalidates the
// uncovered areas. 1, 0 unknown window, negative size, size above 16384 or
// no memory for the framebuffer.
int hostMoveWindow(HostWnd wnd, int x, int y, int width, int height, int repaint);
// Client rectangle (0, 0, width, height).
int hostClientRect(HostWnd wnd, HostRect* r);
// Window rectangle in framebuffer coordinates (for a top-level window: its
// desktop position and size).
int hostWindowRect(HostWnd wnd, HostRect* r);
// Framebuffer position of a client point.
int hostClientToScreen(HostWnd wnd, HostPoint* p);
int hostScreenToClient(HostWnd wnd, HostPoint* p);
int hostSetTitle(HostWnd wnd, const char* title);
// The deepest visible window at a framebuffer point; 0 none.
HostWnd hostWindowAt(int x, int y);
// One pointer-sized value the caller keeps with each window.
int hostSetUserData(HostWnd wnd, void* data);
void* hostUserData(HostWnd wnd);

// Keyboard focus: keys go to the focus window. hostSetFocus sends
// HOST_MSG_KILLFOCUS to the old and HOST_MSG_SETFOCUS to the new one and
// returns the old focus.
HostWnd hostSetFocus(HostWnd wnd);
HostWnd hostFocus();
// Pointer capture: while set, pointer messages go to this window.
HostWnd hostSetCapture(HostWnd wnd);
void hostReleaseCapture();
HostWnd hostCapture();

// Invalidation: rect none = the whole client area. erase 1 makes the next
// hostBeginPaint send HOST_MSG_ERASEBKGND.
int hostInvalidate(HostWnd wnd, const HostRect* r, int erase);
int hostValidate(HostWnd wnd);
// Sends HOST_MSG_PAINT at once when the window has an invalid area.
int hostUpdateWindow(HostWnd wnd);

struct HostPaint {
  struct HostDc* dc;   // the window's device context, clipped to the update area
  HostRect update;     // the area to paint, client coordinates
  int erased;          // 1 when the background was erased by HOST_MSG_ERASEBKGND
};
// Inside HOST_MSG_PAINT: takes the update area (validating it) and a context.
int hostBeginPaint(HostWnd wnd, HostPaint* ps);
void hostEndPaint(HostWnd wnd, HostPaint* ps);

// The built-in scroll-bar control: a window of this class (any parent),
// horizontal, or vertical with HOST_SBS_VERT in its style. It draws itself and
// sends its parent HOST_MSG_HSCROLL / HOST_MSG_VSCROLL with wparam = request |
// position << 16 and lparam = the bar's handle: a click on an arrow or on the
// track beside the thumb sends a line or page request (repeated while the
// button is held: first after 400 ms, then every 100 ms), dragging the thumb
// sends HOST_SB_THUMBTRACK with the position under the pointer and its release
// HOST_SB_THUMBPOSITION; every release ends with HOST_SB_ENDSCROLL. The bar's
// own position only changes through hostScrollSetPos.
inline constexpr const char* HOST_CLASS_SCROLLBAR = "scrollbar";
inline constexpr uint32_t HOST_SBS_VERT = 0x0001;
enum HostScrollRequest {
  HOST_SB_LINEUP = 0, HOST_SB_LINEDOWN = 1, HOST_SB_PAGEUP = 2, HOST_SB_PAGEDOWN = 3,
  HOST_SB_THUMBPOSITION = 4, HOST_SB_THUMBTRACK = 5, HOST_SB_ENDSCROLL = 8
};
// Range min..max (max below min becomes min; the position is kept inside).
// 1, 0 when bar is not a scroll bar.
int hostScrollSetRange(HostWnd bar, int min, int max, int redraw);
// Sets the position (kept inside the range); the previous position, 0 when
// bar is not a scroll bar.
int hostScrollSetPos(HostWnd bar, int pos, int redraw);
int hostScrollGet(HostWnd bar, int* pos, int* min, int* max);

// Pointer shapes (window backend only; headless keeps the value).
enum HostCursor { HOST_CURSOR_ARROW = 0, HOST_CURSOR_CROSS, HOST_CURSOR_WAIT, HOST_CURSOR_IBEAM };
void hostSetCursor(int shape);

// Timers: HOST_MSG_TIMER with wparam = id to wnd every intervalMs while set.
// Setting an existing id of the window restarts it with the new interval.
int hostSetTimer(HostWnd wnd, uint32_t id, uint32_t intervalMs);
int hostKillTimer(HostWnd wnd, uint32_t id);  // 1 when it existed

void hostBeep();

// ---------------------------------------------------------------------------
// Device contexts, bitmaps, pens, brushes, fonts
// ---------------------------------------------------------------------------

struct HostDc;
struct HostBitmap;
struct HostPen;
struct HostBrush;
struct HostFont;

// A window context draws into the framebuffer at the window's place, clipped
// to the window and its ancestors; the context lives until released.
HostDc* hostGetDc(HostWnd wnd);
void hostReleaseDc(HostDc* dc);
// A memory context draws into the bitmap selected into it (none: a 1x1 one).
HostDc* hostCreateMemDc();
void hostDeleteDc(HostDc* dc);

// 32-bit bitmap (0x00RRGGBB pixels, top-down), filled with black. None on
// bad size or out of memory.
HostBitmap* hostCreateBitmap(int width, int height);
void hostDeleteBitmap(HostBitmap* bmp);
int hostBitmapSize(const HostBitmap* bmp, int* width, int* height);
// Direct access to the pixels (width pixels a row, top row first).
uint32_t* hostBitmapPixels(HostBitmap* bmp);
// Converts a device-independent picture of 1, 4, 8, 24 or 32 bits a pixel
// (rows bottom-up, each padded to 4 bytes; palette entries 0x00RRGGBB) into a
// bitmap. None on a bad depth, size or short data.
HostBitmap* hostBitmapFromDib(int width, int height, int bits, const uint32_t* palette,
                              int paletteCount, const uint8_t* pixels, size_t pixelBytes);

// Selections answer the object selected before (for a pen or brush none means
// the null pen / null brush: draw no outline / no fill).
HostBitmap* hostSelectBitmap(HostDc* dc, HostBitmap* bmp);
HostPen* hostSelectPen(HostDc* dc, HostPen* pen);
HostBrush* hostSelectBrush(HostDc* dc, HostBrush* brush);
HostFont* hostSelectFont(HostDc* dc, HostFont* font);   // none: the default font

HostPen* hostCreatePen(HostColour colour, int width);   // solid, width at least 1
void hostDeletePen(HostPen* pen);
HostBrush* hostCreateBrush(HostColour colour);           // solid
// 8x8 pattern: one byte a row, top row first, high bit leftmost. Set bits are
// drawn in the context's text colour, clear bits in its background colour
// (left alone with a transparent background).
HostBrush* hostCreatePatternBrush(const uint8_t rows[8]);
void hostDeleteBrush(HostBrush* brush);

// Mixing of pens and brush fills.
enum HostRop2 { HOST_ROP2_COPY = 0, HOST_ROP2_XOR = 1, HOST_ROP2_NOT = 2 };
int hostSetRop2(HostDc* dc, int mode);   // previous mode

enum HostBkMode { HOST_BK_TRANSPARENT = 1, HOST_BK_OPAQUE = 2 };
int hostSetBkMode(HostDc* dc, int mode);             // previous mode
HostColour hostSetTextColour(HostDc* dc, HostColour c);  // previous colour
HostColour hostSetBkColour(HostDc* dc, HostColour c);

// Clipping: one rectangle in the context's coordinates, none removes it.
// Drawing is always cut to the context's surface (window or bitmap) as well.
int hostSetClipRect(HostDc* dc, const HostRect* r);
int hostClipRect(HostDc* dc, HostRect* r);   // 1 and r filled when a clip is set

// Pixels.
int hostSetPixel(HostDc* dc, int x, int y, HostColour c);
// The pixel's colour; 0xFFFFFFFF outside the surface.
HostColour hostGetPixel(HostDc* dc, int x, int y);

// Lines with the selected pen (the last point is not drawn).
int hostMoveTo(HostDc* dc, int x, int y, HostPoint* old);
int hostLineTo(HostDc* dc, int x, int y);
// Rectangle (right and bottom exclusive): outline with the pen, inside with the brush.
int hostRectangle(HostDc* dc, int left, int top, int right, int bottom);
// Fills with a brush, ignoring the pen and the selected brush.
int hostFillRect(HostDc* dc, const HostRect* r, HostBrush* brush);
// One-pixel outline with a brush.
int hostFrameRect(HostDc* dc, const HostRect* r, HostBrush* brush);
// Inverts the colours of the area.
int hostInvertRect(HostDc* dc, const HostRect* r);
// Filled polygon (even-odd rule) with the brush, outlined with the pen.
int hostPolygon(HostDc* dc, const HostPoint* pts, int count);
int hostPolyline(HostDc* dc, const HostPoint* pts, int count);

// Block transfers. Raster operations:
enum HostRop : uint32_t {
  HOST_ROP_SRCCOPY   = 0x00CC0020,  // dest = source
  HOST_ROP_SRCINVERT = 0x00660046,  // dest = dest xor source
  HOST_ROP_SRCAND    = 0x008800C6,  // dest = dest and source
  HOST_ROP_SRCPAINT  = 0x00EE0086,  // dest = dest or source
  HOST_ROP_DSTINVERT = 0x00550009,  // dest = not dest (no source)
  HOST_ROP_PATCOPY   = 0x00F00021,  // dest = brush (no source)
  HOST_ROP_PATINVERT = 0x005A0049,  // dest = dest xor brush (no source)
  HOST_ROP_BLACKNESS = 0x00000042,
  HOST_ROP_WHITENESS = 0x00FF0062
};
// Copies w x h from (sx, sy) of src to (x, y) of dst (src none for the
// operations without a source). Overlapping copies inside one surface work.
int hostBitBlt(HostDc* dst, int x, int y, int w, int h, HostDc* src, int sx, int sy, uint32_t rop);
// Moves the pixels of r by (dx, dy) inside r (clip: none = r); the uncovered
// part is left as it was. Answers the uncovered rectangle through uncovered
// when not none (empty when nothing is uncovered).
int hostScrollDc(HostDc* dc, int dx, int dy, const HostRect* r, HostRect* uncovered);

// ---------------------------------------------------------------------------
// Fonts and text
// ---------------------------------------------------------------------------

enum HostCharset { HOST_CHARSET_ANSI = 0, HOST_CHARSET_DEFAULT = 1, HOST_CHARSET_SYMBOL = 2, HOST_CHARSET_OEM = 255 };
// pitchFamily: a pitch OR a family.
inline constexpr uint8_t HOST_PITCH_DEFAULT = 0, HOST_PITCH_FIXED = 1, HOST_PITCH_VARIABLE = 2;
inline constexpr uint8_t HOST_FAMILY_DONTCARE = 0x00, HOST_FAMILY_ROMAN = 0x10, HOST_FAMILY_SWISS = 0x20,
                         HOST_FAMILY_MODERN = 0x30;

struct HostFontDesc {
  int32_t height;        // < 0: character height in pixels (without leading);
                         // > 0: cell height (ascent + descent); 0: 16 pixels cell
  int32_t width;         // average character width in pixels, 0 = natural
  int32_t weight;        // 100..900, 400 normal, 700 bold, 0 = 400
  uint8_t italic, underline, strikeout;
  uint8_t charset;       // HostCharset: selects the code-page rule (README)
  uint8_t pitchFamily;   // HOST_PITCH_* | HOST_FAMILY_*
  char    face[32];      // family name; empty or unknown: the nearest installed
                         // (fontconfig), fixed pitch preferring DejaVu Sans Mono
};
// The program's own screen fonts: the faces "KFF-Standard", "KFF-Italic" ...
// "KFF-Small-caps" are made from DejaVu Sans Mono at the asked cell size, with
// the style's effect (italic, strike-out, the letter mappings of README).
HostFont* hostCreateFont(const HostFontDesc* desc);
// Makes a screen-font file's faces available for the program's lifetime: 1 for
// a name of the form "KFF<w>X<h>.FON" (the host makes those fonts itself; no
// file is read), 0 for any other. Removing answers the same.
int hostFontAddFile(const char* path);
int hostFontRemoveFile(const char* path);
void hostDeleteFont(HostFont* font);
// The default fixed font (DejaVu Sans Mono, 16 pixels a cell), never deleted.
HostFont* hostDefaultFont();

struct HostFontMetrics {
  int32_t ascent, descent, height;      // height = ascent + descent
  int32_t internalLeading;              // part of ascent above the character height
  int32_t avgCharWidth, maxCharWidth;
  int32_t weight;
  uint8_t italic, charset, fixedPitch;
  char    face[32];                     // the family actually used
};
int hostFontMetrics(const HostFont* font, HostFontMetrics* m);

struct HostFontFamily {
  char    face[32];
  int32_t weight;       // of this style of the family
  uint8_t italic;
  uint8_t fixedPitch;
  uint8_t roman;        // a serif family
};
// Calls fn once per installed style (families repeat for each weight and
// slant). fn answers 0 to stop. Returns the number of calls, -1 on failure.
typedef int (*HostFontEnumFn)(const HostFontFamily* fam, void* ctx);
int hostEnumFonts(HostFontEnumFn fn, void* ctx);

// Size of the first n characters in the selected font.
int hostTextExtent(HostDc* dc, const char* text, int n, int* width, int* height);
// Draws n characters with the top-left of the first cell at (x, y): glyphs in
// the text colour, anti-aliased against what is below; with an opaque
// background their cells are filled with the background colour first.
int hostTextOut(HostDc* dc, int x, int y, const char* text, int n);
// As hostTextOut, cut to clip (none: no cut); with HOST_ETO_OPAQUE the clip
// rectangle is filled with the background colour first, whatever the mode.
enum { HOST_ETO_OPAQUE = 0x0002, HOST_ETO_CLIPPED = 0x0004 };
int hostTextOutEx(HostDc* dc, int x, int y, uint32_t options, const HostRect* clip,
                  const char* text, int n);

// The Unicode character a font's 8-bit code shows (the code-page rule).
uint32_t hostGlyphCode(int charset, uint8_t code);

// Frame lines over a cell of the cell grid (the frames of the modern look,
// kept in the cell word beside its character and colours): the directions in
// which lines leave the cell, and whether they are double. A cell with any
// direction shows the frame, not its character, in every display.
enum : uint32_t {
  HOST_CELL_LINE_UP = 0x1000,
  HOST_CELL_LINE_RIGHT = 0x2000,
  HOST_CELL_LINE_DOWN = 0x4000,
  HOST_CELL_LINE_LEFT = 0x8000,
  HOST_CELL_LINES = 0xF000,     // the four directions
  HOST_CELL_LINE_DOUBLE = 0x100000,
};
// The box-drawing character of a cell word's lines (single or double, joined
// as tees and crosses; a line that only ends in the cell shows whole); 0 when
// the word has no lines.
uint32_t hostLineGlyph(uint32_t cell);
// Windows-1252 <-> UTF-8 at the edges (file names, clipboard). Both write at
// most cap bytes with a terminating zero and return the length written;
// characters without a Windows-1252 code become '?'.
size_t hostToUtf8(const char* text, size_t n, char* out, size_t cap);
size_t hostFromUtf8(const char* utf8, size_t n, char* out, size_t cap);

// ---------------------------------------------------------------------------
// Caret (one for the program, in one window)
// ---------------------------------------------------------------------------
// Created hidden; shown when the show count comes to 1. Blinking is not done:
// a shown caret is an inverted rectangle in the framebuffer.
int hostCaretCreate(HostWnd wnd, int width, int height);
int hostCaretDestroy();
int hostCaretSetPos(int x, int y);     // client coordinates of the caret's window
int hostCaretPos(HostPoint* p);
int hostCaretShow();                   // count + 1
int hostCaretHide();                   // count - 1; 0 when it was not shown
int hostCaretVisible();

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

enum HostMbType : uint32_t {
  HOST_MB_OK = 0x00, HOST_MB_OKCANCEL = 0x01, HOST_MB_YESNOCANCEL = 0x03, HOST_MB_YESNO = 0x04,
  HOST_MB_RETRYCANCEL = 0x05,
  HOST_MB_ICONSTOP = 0x10, HOST_MB_ICONQUESTION = 0x20, HOST_MB_ICONEXCLAMATION = 0x30,
  HOST_MB_ICONINFORMATION = 0x40,
  HOST_MB_DEFBUTTON2 = 0x100, HOST_MB_DEFBUTTON3 = 0x200
};
enum HostMbAnswer { HOST_ID_OK = 1, HOST_ID_CANCEL = 2, HOST_ID_RETRY = 4, HOST_ID_YES = 6, HOST_ID_NO = 7 };
// Shows a modal box; answers the button chosen. Headless: writes one line
// "<title>: <text>" to stderr and answers the default button.
int hostMessageBox(HostWnd owner, const char* text, const char* title, uint32_t type);

// ---------------------------------------------------------------------------
// System services
// ---------------------------------------------------------------------------

uint64_t hostTicks();                  // milliseconds since the host layer started
// Path of the running program (/proc/self/exe); length, 0 on failure.
size_t hostExePath(char* out, size_t cap);

// A shortcut that starts this program with one argument: "<name>.desktop" in
// the desktop's applications folder ($XDG_DATA_HOME/applications, by default
// ~/.local/share/applications), written whole through a temporary file. The
// Exec line quotes the program's real path and the argument; nothing passes a
// shell. A name that is empty or holds "/" (or a backslash, which names read
// as "/"), and texts with control characters, are refused. Name and argument
// are Windows-1252. 1, or 0 (nothing written).
int hostAppShortcut(const char* name, const char* argument);

// Libraries: handle or none; dlopen/dlsym.
void* hostLibLoad(const char* path);
void hostLibFree(void* lib);
void* hostLibProc(void* lib, const char* name);

// Callable entries for outside code: hostCallbackCreate makes a C function
// pointer taking argCount 32-bit integer arguments and returning a 32-bit
// integer. A call copies its arguments into argBlock (argCount values) and
// answers fn(data). None on failure or argCount above 16.
typedef int32_t (*HostCallbackFn)(void* data);
void* hostCallbackCreate(int argCount, int32_t* argBlock, HostCallbackFn fn, void* data);
void hostCallbackFree(void* entry);

// The user's settings folder: $XDG_CONFIG_HOME/korvelune, else
// $HOME/.config/korvelune. Preference and setting files the program rewrites
// live there; the installation's copies are only defaults. hostSettingsPath
// puts the path of name in that folder into out (size bytes), in the
// program's 8-bit form: 1, or 0 when neither variable names a folder, the
// path does not fit or has a character the code page lacks. With make set,
// the folder is made (mode 0700, parents too) when missing; 0 when that fails.
int hostSettingsPath(const char* name, char* out, int size, int make);
// Closes a settings file (8-bit path) to everyone but its owner (mode 0600): 1, or 0.
int hostSettingsPrivate(const char* path);
// 1 when the file of path (8-bit form) lies inside folder (8-bit form) or one
// of its sub-folders, both taken with their links resolved; 0 when not, or
// when either folder does not exist. The file itself need not exist.
int hostPathInside(const char* path, const char* folder);

// Registry: a text file "registry" under $XDG_CONFIG_HOME/korvelune (default
// ~/.config/korvelune). Keys are paths with "/" or "\\" separators; values
// are strings or numbers. A write that changes a value rewrites the file
// through a temporary file and a rename; one that stores the value already
// there writes nothing. 1 success, 0 failure / missing.
int hostRegSetString(const char* key, const char* name, const char* value);
int hostRegSetNumber(const char* key, const char* name, int64_t value);
// Writes at most cap bytes with a terminating zero.
int hostRegGetString(const char* key, const char* name, char* out, size_t cap);
int hostRegGetNumber(const char* key, const char* name, int64_t* value);
int hostRegDelete(const char* key, const char* name);   // name none: the key and its values
// Drops the cached contents so the next access reads the file again (tests).
void hostRegReload();
// hostRegHold(1) holds writes in memory; the matching hostRegHold(0) writes
// the file once if anything changed. Holds nest.
void hostRegHold(int on);

// Clipboard text (Windows-1252 with the line ends as given). Window backend:
// the desktop clipboard (UTF-8 there); headless: kept in memory.
int hostClipSetText(const char* text, size_t n);
// A new zero-terminated text the caller frees with hostFree; none when empty.
char* hostClipGetText();
int hostClipHasText();
void hostFree(void* p);
// Clipboard picture: a packed device-independent bitmap (40-byte header,
// colour table, pixels), copied as given; the host does not check its form.
// Kept in the program's memory in every backend (the desktop clipboard of the
// window backend takes text only). Putting a picture empties the text and
// putting text drops the picture. 1, 0 on none or no memory.
int hostClipSetPicture(const uint8_t* packed, size_t n);
// A copy the caller frees with hostFree and its size; none when there is none
// (or no memory).
uint8_t* hostClipGetPicture(size_t* n);
int hostClipHasPicture();
// The desktop clipboard's picture as the bytes of a BMP file, a copy the
// caller frees with hostFree; none when it holds no picture. Window backend:
// asked of the desktop through its clipboard tool (xclip under X, wl-paste
// under Wayland) for the type image/bmp; headless: what the key script put
// there with {clip FILE}.
uint8_t* hostClipGetDesktopImage(size_t* n);

// ---------------------------------------------------------------------------
// Headless harness hooks and framebuffer access
// ---------------------------------------------------------------------------

// The screen text for {dump}, KORVE_SCREEN and tests: the platform layer fills
// this hook; it writes UTF-8 text, one line per row, into out (at most cap
// bytes) and answers the length. Fallback: empty text. Taking the hook away
// (none) keeps the text it gave last as the screen text of the run.
typedef size_t (*HostScreenTextFn)(char* out, size_t cap);
void hostSetScreenTextHook(HostScreenTextFn fn);
// Framebuffer point of a 1-based screen cell (row, col) for the mouse steps
// of the key script; fallback: cells of 8 x 16 pixels from (0, 0), centre.
typedef int (*HostCellToPixelFn)(int row, int col, int* x, int* y);
void hostSetCellToPixelHook(HostCellToPixelFn fn);

// The character grid the terminal display shows: the cell layer fills this
// hook. It answers the main character window's cells, rows x cols row by row
// (character bits 0-7, background colour 8-11, foreground 16-19, style byte
// 24-31: 0x20 bold, 0x40 underline; bit 31 is ignored; frame lines as
// HOST_CELL_LINES says), or none while there is no such window. The cells are
// read at once, never kept.
typedef const uint32_t* (*HostCellGridFn)(int* rows, int* cols);
void hostSetCellGridHook(HostCellGridFn fn);
// The status line the terminal display shows below the grid: 1 while it is
// shown, with its text (Windows-1252, zero-terminated, at most cap bytes) and
// its colours (background high nibble, foreground low nibble). Fallback: none.
typedef int (*HostStatusLineFn)(char* text, size_t cap, int* attr);
void hostSetStatusLineHook(HostStatusLineFn fn);

// The framebuffer: width, height and pixels (0x00RRGGBB, top row first).
int hostFramebuffer(const uint32_t** pixels, int* width, int* height);
// Told of every framebuffer rectangle whose pixels may have changed (null:
// all of them), before the next present; none by default.
extern void (*hostDrawnHook)(const HostRect* r);
// Writes the framebuffer as a PNG file. 1, 0 on failure.
int hostWritePng(const char* path);
// Headless: reads a key script (KORVE_INPUT format) from text; replaces the
// one loaded from KORVE_INPUT. baseDir resolves {dump}/{png} names. 1, or 0
// with a message on stderr naming the bad line.
int hostScriptLoad(const char* text, const char* baseDir);
// Headless, for tests: the number of steps of the loaded script; with an
// index below it, that step's kind (0 key, 1 typed character, 2 dump, 3 png,
// 4 idle, 5 quit, 6 wait, 7 mouse), key, modifiers and character.
int hostScriptStep(size_t index, int* kind, uint32_t* vk, uint32_t* mods, uint32_t* ch);
// Headless: input as if typed (tests); posts messages to the focus window.
void hostInjectKey(uint32_t vk, uint32_t mods, uint32_t ch);
void hostInjectMouse(uint32_t msg, int x, int y, uint32_t mods);
