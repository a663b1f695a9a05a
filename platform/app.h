// The application record, the window classes, the language library, the
// drawing colours with their pens, brushes and pattern brushes, the caches that
// turn colour words into pens and brushes, and outside-library services.
// A pen or brush handed out by the caches is valid only until the next call.
#pragma once
#include <cstdint>

#include "host/host.h"

// Where the program entry wants control back when the layer shuts down: the
// layer calls leave(code), which must not return (fallback, and after a leave
// that does return: the process exits). A pointer type cannot carry noreturn.
struct GioExitPoint {
  void (*leave)(int code);
};

struct GioApp {
  int32_t showcode;          // show state given at start; the frame is shown with it
  void* instance;            // the program's module
  void* resinstance;         // where dialogs, menus and strings come from
  GioExitPoint exitjump;
  int32_t platform;          // 4
  int32_t hasfocus;
  int32_t caretwidth, caretheight;
  int32_t charset;           // of the style font last selected; 255 OEM
  int32_t ownfonts;          // the program's own screen font file is in use
  char ownfontfile[260];
};

extern GioApp* gioApp;

enum { GIO_PLATFORM_CE = 4 };

// Names of the five window classes.
extern const char* const gioClassFrame;
extern const char* const gioClassMain;
extern const char* const gioClassToolbar;
extern const char* const gioClassStatus;
extern const char* const gioClassGeneric;

// Drawing colours: 0..15 the screen colours, 16..19 desktop, button face,
// button shadow, button text.
enum { GIO_COLOURS = 20, GIO_PATTERNS = 17 };
extern HostColour gioColours[GIO_COLOURS];
extern HostPen* gioPens[GIO_COLOURS];
extern HostBrush* gioBrushes[GIO_COLOURS];
extern HostBrush* gioPatterns[GIO_PATTERNS];
extern const uint8_t gioPatternRows[GIO_PATTERNS][8];

// Creates the record; 1, or 0 when memory is short.
int gioAppCreate(void* instance, int showcode, const GioExitPoint* exitjump);
void gioAppFree();
int gioRegisterClasses(void* instance);
void* gioInstance();
void* gioResInstance();
int gioPlatform();
int gioOwnFonts();
HostDc* gioCurrentDC();

void gioLoadLanguage(char* setting, const char* folders);
// The library file of a language setting: "kleng.dll", "kldeu.dll", or none
// (no library). Upper-cases the setting's second and third characters in place.
const char* gioLanguageLibrary(char* setting);

HostColour gioColourRef(uint32_t word);
HostPen* gioPen(HostDc* dc, uint32_t word);
HostBrush* gioBrush(HostDc* dc, uint32_t word);
// Makes the caches forget a context that is about to be deleted.
void gioDrawCacheDrop(HostDc* dc);
// Makes and deletes the colour table, pens, brushes and pattern brushes.
int gioDrawObjectsMake();
void gioDrawObjectsFree();

void* sysLibLoad(const char* name);
void sysLibFree(void* lib);
int sysLibHasProc(void* lib, const char* name);

void* gioCallbackCreate(void* record, int32_t* argblock, int argcount, int popcount);
void gioCallbackFree(void* entry);
