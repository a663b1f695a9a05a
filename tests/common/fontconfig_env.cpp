// Linked into every test program: before anything draws, the program's font
// configuration becomes the tests' own (tests/fonts.conf.in: the set-up's fonts
// only), also when the program is run directly rather than by ctest, so that
// font matching and the pixels drawn never depend on the machine's fonts.
// Children the tests start inherit it.
#include <cstdlib>

__attribute__((constructor)) static void testFontConfigOwn() { setenv("FONTCONFIG_FILE", KORVE_TEST_FONTCONFIG, 1); }
