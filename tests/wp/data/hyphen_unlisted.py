# Makes the fixture of the rule hyphenator's line-end check: 40 lower-case
# words the US lexicon does not hold (forms hunspell's en_US affixes make from
# its stems that neither wamerican nor those stems list), picked with a fixed
# seed, each with the places the installed patterns may break it (pyphen over
# hyph_en_US.dic, 2 letters before a break, 3 after): the word, then the number
# of letters before each break. Run from this folder: python3 hyphen_unlisted.py
# (needs hunspell-en-us, hunspell-tools, wamerican, hyphen-en-us, python3-pyphen).
import random
import re
import subprocess

listed = {w.strip().lower() for w in open('/usr/share/dict/american-english', encoding='utf-8')}
with open('/usr/share/hunspell/en_US.dic', encoding='utf-8') as f:
    next(f)
    listed |= {re.split(r'[/\s]', w, maxsplit=1)[0].lower() for w in f}
forms = subprocess.run(['unmunch', '/usr/share/hunspell/en_US.dic', '/usr/share/hunspell/en_US.aff'],
                       capture_output=True, text=True, errors='replace').stdout.split()
pool = sorted({w for w in forms if re.fullmatch(r'[a-z]{5,19}', w) and w not in listed})
words = random.Random(1989).sample(pool, 40)

import pyphen
dic = pyphen.Pyphen(filename='/usr/share/hyphen/hyph_en_US.dic', left=2, right=3)
with open('hyphen_unlisted.txt', 'w') as f:
    for w in words:
        f.write(' '.join([w] + [str(p) for p in dic.positions(w)]) + '\n')
