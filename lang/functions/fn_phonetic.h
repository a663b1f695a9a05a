// The sound-alike key of names: a Soundex variant packed in 14 bits (initial
// letter code, digraphs CH PH SH TH apart, three consonant-group digits).
// Databases store these keys: the tables must never change.
#pragma once

int phoneticKey(const char* text);  // 0..16383; 0 for a text without letters
