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

// Find and replace from the command words: two paragraphs typed, the cursor
// to the first line's start, find (the pattern and option prompts) of the
// second "cat" (@/found.txt), then replace every "cat" by "dog" asking
// before each: Enter replaces the first, a blank skips the second, Escape
// stops at the third (@/dump.txt).
inline constexpr const char* kWordFindKeys =
    "{idle}\nw\n{idle}\nThe cat sat on the mat. A cat ran.\n{Enter}\nThe dog and the cat.\n{Up}\n{Home}\n{idle}\n"
    "{Esc}\n{idle}\n{Space}\n{idle}\n{Enter}\n{idle}\ncat\n{Enter}\n{idle}\n2\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "{dump @/found.txt}\n"
    "{Esc}\n{idle}\nr\n{idle}\n{Enter}\n{idle}\ndog\n{Enter}\n{idle}\nta\n{Enter}\n{idle}\n{Enter}\n{idle}\n{Space}\n"
    "{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{quit}\n";

// The block commands from the command words (block, then copy or delete):
// three lines typed; "Alpha "
// copied to the start of the second line (marked with six Right keys, the
// target one line down); copied again into the buffer (the buffer letter at
// the target); the buffer pasted at the start of the third line; then "Alpha "
// of the first line deleted (F2 starts the block two lines up).
inline constexpr const char* kWordBlockKeys =
    "{idle}\nw\n{idle}\nAlpha beta gamma.\n{Enter}\nSecond line here.\n{Enter}\nThird line.\n{idle}\n"
    "{Ctrl+Home}\n{idle}\n{Esc}\n{idle}\n"
    "b\n{idle}\nc\n{idle}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n{idle}\n{Down}\n"
    "{Enter}\n{idle}\n"
    "b\n{idle}\nc\n{idle}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n{idle}\nb\n{idle}\n"
    "b\n{idle}\nc\n{idle}\nb\n{idle}\n{Down}\n{Down}\n{Enter}\n{idle}\n"
    "b\n{idle}\nd\n{idle}\n{Up}\n{Up}\n{F2}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n"
    "{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{quit}\n";

// A table from the command words (the word after block, which follows
// typeset: t opens typeset, Escape goes back to it, two Spaces; the menu
// stays after a command, Escape leaves it for the text): two lines typed, a table defined on
// the column screen before the second line with typed positions 1-2 and 3-4
// inches, "Alpha" typed in its first cell and "Beta" in the second (Right at
// a cell's end goes on to the next column), a row inserted, then column 2
// moved to 1 with the range picker (F4 columns, Right, F2 a new start, Enter;
// the position picked by Enter on column 1).
inline constexpr const char* kWordTableKeys =
    "{idle}\nw\n{idle}\nTitle line\n{Enter}\nText under the table.\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\n{Esc}\n{idle}\n{Space}\n{Space}\n{Enter}\n{idle}\nd\n{idle}\nr\n{idle}\ns\n{idle}\n"
    "1\n{Enter}\n2\n{Enter}\n3\n{Enter}\n4\n{Enter}\n{F10}\n{idle}\n{Esc}\n{idle}\n"
    "Alpha\n{Right}\nBeta\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\n{Esc}\n{idle}\n{Space}\n{Space}\n{Enter}\n{idle}\ne\n{idle}\ni\n{idle}\n"
    "t\n{idle}\n{Esc}\n{idle}\n{Space}\n{Space}\n{Enter}\n{idle}\ne\n{idle}\nm\n{idle}\n{F4}\n{Right}\n{F2}\n{Enter}\n{idle}\n"
    "{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{quit}\n";

// Windows, marks and hidden text from the command words (d documents, then w
// window s split c columns; m marks s set; g goto w window, m mark; i
// invisible h hide; v view h hidden t toggle): the window split by columns at
// the picker's place, a mark set at the second character, window 2 made
// current and sent to the mark, six characters hidden from there, and the
// view turned round to show them again.
inline constexpr const char* kWordWindowKeys =
    "{idle}\nw\n{idle}\nAlpha beta gamma.\n{Enter}\nSecond line here.\n{idle}\n"
    "{Esc}\n{idle}\nd\n{idle}\nw\n{idle}\ns\n{idle}\nc\n{idle}\n{Tab}\n{Tab}\n{Tab}\n{idle}\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nm\n{idle}\ns\n{idle}\nspot\n{Enter}\n{idle}\n"
    "d\n{idle}\ng\n{idle}\nw\n{idle}\n2\n{Enter}\n{idle}\n"
    "d\n{idle}\ng\n{idle}\nm\n{idle}\nspot\n{Enter}\n{idle}\n"
    "d\n{idle}\ni\n{idle}\nh\n{idle}\n{F2}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n"
    "{idle}\n{dump @/hidden.txt}\n"
    "d\n{idle}\nv\n{idle}\nh\n{idle}\nt\n{idle}\n{Esc}\n{idle}\n{dump @/dump.txt}\n{quit}\n";

// Rulers, bold, sort and keep together from the command words: three
// one-word paragraphs typed (pear, apple, fig); the first paragraph's ruler
// changed on the on-screen ruler (typeset ruler use changed: Home and Right
// to the spacing column, 2 for double spacing, a tab stop half an inch right
// of the left margin; the screen with the ruler to @/ruler.txt, Enter); "pea" made bold (block bold on, three Rights); the
// paragraphs sorted by a column block over their first columns (block sort
// block ascending); then the first two lines kept together (typeset keep
// together, one Down); the format of the lines at the cursor named WIDE on
// the on-screen ruler (typeset ruler define lines, F8) and given to the last
// paragraph from the name picker (typeset ruler use named; the picker's
// screen to @/picker.txt, Enter takes the name). The screen goes to
// @/dump.txt.
inline constexpr const char* kWordRulerKeys =
    "{idle}\nw\n{idle}\npear\n{Enter}\napple\n{Enter}\nfig\n{idle}\n{Ctrl+Home}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\nr\n{idle}\nu\n{idle}\nc\n{idle}\n"
    "{Home}\n{Right}\n2\n{Ctrl+Left}\n{Right}\n{Right}\n{Right}\n{Right}\n{Right}\n{F3}\n{idle}\n{dump @/ruler.txt}\n"
    "{Enter}\n{idle}\n{Esc}\n{idle}\n{Ctrl+Home}\n{idle}\n"
    "{Esc}\n{idle}\nb\n{idle}\nb\n{idle}\n{Enter}\n{idle}\n{Right}\n{Right}\n{Right}\n{idle}\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "{Ctrl+Home}\n{idle}\n"
    "{Esc}\n{idle}\nb\n{idle}\ns\n{idle}\nb\n{idle}\na\n{idle}\n{Right}\n{Right}\n{Down}\n{Down}\n{Down}\n{Down}\n{idle}\n"
    "{Enter}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\nk\n{idle}\nt\n{idle}\n{Down}\n{idle}\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "t\n{idle}\nr\n{idle}\nd\n{idle}\nl\n{idle}\n{F8}\nwide\n{Enter}\n{idle}\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+End}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\nr\n{idle}\nu\n{idle}\nn\n{idle}\n{dump @/picker.txt}\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "{Ctrl+Home}\n{idle}\n{dump @/dump.txt}\n{quit}\n";

// Index entries and contents headings from the command words: five lines
// typed; "Apple" marked with the pattern "fruit:", "Banana" with none,
// "Cherry" with "fruit:" (F5 takes the word at the cursor; the menu stays
// after each command, Escape leaves it for the text, where Ctrl+Home and
// Down go to the next line's start); "Intro" marked as a
// level-1 heading and "Closing" as level 2; then the index and the table of
// contents generated (typeset index generate, typeset contents generate),
// the document saved as @/idx (eleven steps from typeset round to save) and
// the screen from the top written to @/dump.txt.
inline constexpr const char* kWordIndexKeys =
    "{idle}\nw\n{idle}\n{Home}\n{idle}\nApple pie\n{Enter}\nBanana split\n{Enter}\nCherry tart\n{Enter}\n"
    "Intro\n{Enter}\nClosing\n{idle}\n{Ctrl+Home}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\nm\n{idle}\n{F5}\n{idle}\nfruit:\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{Down}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\nm\n{idle}\n{F5}\n{idle}\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{Down}\n{Down}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\nm\n{idle}\n{F5}\n{idle}\nfruit:\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{Down}\n{Down}\n{Down}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\nc\n{idle}\nm\n{idle}\n{F5}\n{idle}\n1\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{Ctrl+Home}\n{Down}\n{Down}\n{Down}\n{Down}\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\nc\n{idle}\nm\n{idle}\n{F5}\n{idle}\n2\n{Enter}\n{idle}\n"
    "t\n{idle}\ni\n{idle}\ng\n{idle}\nt\n{idle}\nc\n{idle}\ng\n{idle}\n"
    "{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n{Space}\n"
    "{Enter}\n{idle}\n@/idx\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Ctrl+Home}\n{idle}\n{dump @/dump.txt}\n{quit}\n";
