// The word processor's typing script, played by the typing run and by the
// three-display run: two paragraphs wider than the window with Enter between
// them, moves by line, word, character and paragraph, a Delete and a
// Backspace, then the screen written to @/dump.txt ("@" is the run's folder).
#pragma once

inline constexpr const char* kWordTypingKeys =
    "{idle}\nw\n{idle}\n"
    "The editing loop types every key into the text, and a paragraph longer than the window wraps at its "
    "right margin.\n{Enter}\n"
    "A second paragraph follows the first one, long enough as well to run past the right edge of the text "
    "area.\n"
    "{Up}\n{Ctrl+F}\n{Ctrl+F}\n{Ctrl+G}\n{Ctrl+PgUp}\n{Right}\n{Del}\n{Ctrl+PgDn}\n{Backspace}\n{Left}\n"
    "{idle}\n{dump @/dump.txt}\n{png @/typing.png}\n{quit}\n";
