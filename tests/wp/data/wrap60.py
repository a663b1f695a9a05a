# Makes the fixtures of the reformatter's line-break check: wrap_in.txt holds
# generated paragraphs (one a line), wrap60.txt the lines python's textwrap
# makes of them at width 60 (paragraphs apart by an empty line).
# Run from this folder: python3 wrap60.py
import random
import textwrap

rnd = random.Random(7)
paras = []
for _ in range(12):
    words = []
    for _ in range(rnd.randint(40, 220)):
        w = ''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(1, 12)))
        if rnd.randint(0, 9) == 0:
            w += '.'
        words.append(w)
    paras.append(' '.join(words))
with open('wrap_in.txt', 'w') as f:
    f.write('\n'.join(paras) + '\n')
with open('wrap60.txt', 'w') as f:
    for p in paras:
        for line in textwrap.wrap(p, 60, break_long_words=False, break_on_hyphens=False):
            f.write(line + '\n')
