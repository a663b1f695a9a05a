# Makes the fixture of the hyphenation check: hyphen_en.txt holds, for each
# word of the list, the places where US English hyphenation (pyphen's en_US
# patterns) may break it: the word, then the number of letters before each
# break. Run from this folder: python3 hyphen_en.py (needs python3-pyphen).
import pyphen

WORDS = """
information hyphenation development understanding programming paragraph
reformatting justification international communication establishment
beautiful computer keyboard document processor spreadsheet terminal
character independent responsibility experimental mathematics
organization representative temperature extraordinary wonderful
alphabetical photograph telephone vocabulary approximately
""".split()

dic = pyphen.Pyphen(lang='en_US')
with open('hyphen_en.txt', 'w') as f:
    for w in WORDS:
        f.write(' '.join([w] + [str(p) for p in dic.positions(w)]) + '\n')
