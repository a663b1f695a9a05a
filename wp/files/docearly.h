// Documents of the earlier format (first byte 0x80, an 88-byte header, text
// in character columns and lines): the import that reads one into an empty
// document, and the word processor's own small cipher that protects the text
// of such a document. The program never writes this format; an imported
// document is saved in the current one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file.h"
#include "wp/model/model.h"

enum : int {
  WP_EARLY_HEAD = 88,     // header bytes
  WP_EARLY_CHECK = 7,     // the enciphered check block of a protected document
  WP_EARLY_RUN = 511,     // most characters in one run
  WP_EARLY_FONTS = 13,    // base fonts 0..12
  WP_MSG_SUMMARY = 2015,  // the summary texts were dropped (information)
};

// The cipher's running state: two bytes, kept from one call to the next
// until the next set-up.
struct WpCrypt {
  uint8_t s1, s2;
};
// Sets the state up from the first four characters of the password and
// answers its check byte (never 0).
int wpCryptKey(const char* password, WpCrypt* st);
// Enciphers or deciphers n bytes in place, going on from the state.
void wpCryptEncode(WpCrypt* st, uint8_t* bytes, size_t n);
void wpCryptDecode(WpCrypt* st, uint8_t* bytes, size_t n);

// Reads an opened file of the earlier format (from its start) into doc, an
// empty document of wpDocNew: the load flags 9 (loaded, reformat the whole
// document), or 0 after a failure whose message was shown, or after a
// cancelled or three times wrong password.
int wpLoadEarlier(FileRec* file, WpDocRec* doc);
