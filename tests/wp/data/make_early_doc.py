#!/usr/bin/env python3
"""Writes word-processor documents of the earlier format for the import's
tests, byte by byte with struct: the 88-byte header (tab bits, edges, page
layout, checksum), the header and footer text records, the optional summary,
the 6-byte record, the text tokens and, for a protected document, the check
block and the enciphered rest. Usage: make_early_doc.py OUTDIR; every case
below becomes OUTDIR/<name>.doc (and the plain text of a case with one as
OUTDIR/<name>.txt)."""
import os
import struct
import sys


# ---- the word processor's own cipher (two state bytes, a running double sum)
def crypt_key(password):
    h = 0x6B
    ended = False
    for i in range(4):
        c = 0 if ended or i >= len(password) else password[i]
        if c == 0:
            ended = True
        x = (((h ^ c) * 0x1D) + 0x47) & 0xFF
        h = ((x << 3) | (x >> 5)) & 0xFF
    s1 = h
    s2 = (h * 0xA7 + 0x3B) & 0xFF
    check = (s1 * 5 + (s2 ^ 0x5C)) & 0xFF
    return (check or 1), s1, s2


def encipher(password, data):
    _, s1, s2 = crypt_key(password)
    out = bytearray()
    for b in data:
        s1 = (s1 + b) & 0xFF
        s2 = (s2 + s1) & 0xFF
        out.append(s2)
    return bytes(out)


# ---- building blocks of a file
def header(version=9, pitch=1, line_height=1, password=b"", tabs=(), left=10, right=70, align=1,
           spacing=1, indent=0, width=80, length=66, top=6, bottom=6, lmargin=10, rmargin=10,
           first_page=1, position=0, byte54=0, byte66=0, byte0=0x80, byte1=88, byte2=2,
           sum_start=None, sum_off=0, language=0, hyphen_limit=0):
    h = bytearray(88)
    h[0], h[1], h[2], h[3] = byte0, byte1, byte2, version
    h[4] = crypt_key(password)[0] if password else 0
    h[5], h[7] = 0x17, 0x1F
    words = [0] * 17
    for col, kind in tabs:  # column c: bits 0x4000 (kind 1) / 0x8000 (kind 2) >> 2(c mod 8) of word c // 8
        words[col // 8] |= (0x4000 if kind == 1 else 0x8000) >> (2 * (col % 8))
    struct.pack_into("<17H", h, 10, *words)
    h[48] = 0
    h[49], h[50], h[51], h[52] = left, right - 1, align, spacing
    h[53], h[54], h[55], h[56], h[57], h[58] = 1, byte54, 0, 1, 0, position
    h[59], h[60], h[61], h[62], h[63] = first_page, lmargin, rmargin, top, bottom
    h[64], h[65], h[66], h[67], h[68] = width, length, byte66, line_height, pitch
    if version >= 4:
        struct.pack_into("<h", h, 71, indent)
    if version >= 5:
        h[75], h[77] = language, hyphen_limit
    if sum_start is None:
        sum_start = 0xFFFF if version > 6 else 0
    s = (sum_start + sum(h[2:86])) & 0xFFFF
    struct.pack_into("<H", h, 86, ((-s) + sum_off) & 0xFFFF)
    return bytes(h)


def text_list(texts):
    body = b"".join(t + b"\0" for t in texts)
    return struct.pack("<H", len(body)) + body


def words(text):
    """Plain text as tokens: blanks as 228, characters of 224 and above as 255 c."""
    out = bytearray()
    for ch in text.encode("cp1252"):
        if ch == 32:
            out.append(228)
        elif ch >= 224:
            out += bytes([255, ch])
        else:
            out.append(ch)
    return bytes(out)


def paragraphs(*texts):
    return bytes([239]).join(words(t) for t in texts)


def footnote(*lines):
    body = b"".join(l + b"\0" for l in lines)
    return bytes([227, len(lines), 0, 0]) + struct.pack("<H", len(body)) + body


def graph(kind=1, width=20, lines=11, side=1, name=b"pic.cgm", left=30, right=70):
    data = name.ljust(521, b"\0")
    return bytes([253, kind, width, lines, side]) + data + bytes([0, 0, left, right])


def document(tokens, version=9, head=None, texts1=None, texts2=None, summary=None, record224=None,
             password=b"", end=b"\0", **kw):
    out = bytearray(head if head is not None else header(version=version, password=password, **kw))
    n = 3 if version < 10 else 10
    out += b"\xe1" + text_list(texts1 if texts1 is not None else [b""] * n)
    out += b"\xe2" + text_list(texts2 if texts2 is not None else [b""] * n)
    if summary is not None or password:
        out += b"\xfe" + text_list(summary if summary is not None else [b""] * 5)
    rest = bytearray()
    if password:
        four = password[:4].ljust(4, b"\0")
        rest += bytes([243, 5]) + four + b"\0"
    elif record224 if record224 is not None else version >= 10:
        rest += bytes([224, 0, 223, 0, 0, 0])
    rest += tokens + end
    out += encipher(password, bytes(rest)) if password else rest
    return bytes(out)


PLAIN = ["The first paragraph of the text.", "A second one, with  two blanks and \u00e0 literal.",
         "Last words."]
PLAIN_TEXT = "\n".join(PLAIN) + "\n"

CASES = {
    # header
    "plain": document(paragraphs(*PLAIN), left=0),
    "byte0": document(b"x", head=header(byte0=0x81)),
    "byte1": document(b"x", head=header(byte1=85)),
    "byte2": document(b"x", head=header(byte2=3)),
    "version1": document(b"x", head=header(version=1)),
    "version99": document(b"x", head=header(version=99)),
    "v6zero": document(b"x", version=6),
    "v6minus": document(b"x", version=6, head=header(version=6, sum_start=0xFFFF)),
    "v7minus": document(b"x", version=7),
    "v7zero": document(b"x", version=7, head=header(version=7, sum_start=0)),
    "badsum": document(b"x", head=header(sum_off=1)),
    "pitch10": document(b"x", pitch=1, line_height=1, width=80),
    "pitch12": document(b"x", pitch=2, line_height=2, width=80),
    "pitch17": document(b"x", pitch=3, line_height=2, width=120),
    "v10": document(paragraphs("Ten"), version=10),
    "v10no224": document(paragraphs("Ten"), version=10, record224=False),
    "bad224": document(bytes([224, 0, 222, 0, 0, 0]) + b"x", record224=False),
    "summary": document(b"x", summary=[b"Title", b"", b"", b"", b""]),
    # text tokens
    "blanks": document(b"a" + bytes([228]) + b"b" + bytes([229]) + b"c" + bytes([230]) + b"d" + bytes([231]) + b"e"),
    "blank250": document(b"a" + bytes([250, 3]) + b"b"),
    "tok234": document(b"co" + bytes([234]) + b"op"),
    "literal": document(b"x" + bytes([255, ord("c")])),
    "tab40": document(b"a" + bytes([242, 40]) + b"b"),
    "position": document(b"a" + bytes([249, 30, 251, 5]) + b"b", tabs=[(20, 1)]),
    "font": document(b"a" + bytes([241, 0x21]) + b"Bold" + bytes([241, 12]) + b"z"),
    "font13": document(b"a" + bytes([241, 13]) + b"b"),
    "fontstyle13": document(b"a" + bytes([241, 13 | 0x20]) + b"b"),
    "run511": document(b"w" * 511),
    "run512": document(b"w" * 512),
    "note": document(footnote(b"A note.", b"Its second line.") + b"See" + bytes([246, 2, 1, 1]) + b"."),
    "note11": document(footnote(*([b"n"] * 11)) + b"x"),
    "note75": document(footnote(b"n" * 74) + b"x"),
    "note76": document(footnote(b"n" * 75) + b"x"),
    "notelen": document(bytes([227, 1, 0, 0]) + struct.pack("<H", 9) + b"abc\0" + b"x"),
    "notedangling": document(b"See" + bytes([246, 1, 1, 1]) + b"."),
    "graphfirst": document(graph(kind=0, lines=2) + b"after"),
    "graphshort": document(b"a" + graph()[:300]),
    "graph": document(b"Beside" + graph(lines=2) + b"the" + bytes([240]) + b"graph" + bytes([239]) + b"after"),
    "graphline": document(b"before" + bytes([239]) + graph(kind=0, lines=4) + b"after"),
    "marks": document(paragraphs("one", "two") + bytes([248]) + b"abc" + bytes([239]) + b"three" +
                      bytes([239]) + b"four" + bytes([248]) + b"abc"),
    "pagebreak": document(paragraphs("page one") + bytes([239, 238]) + b"a" + bytes([242, 30]) + b"b" +
                          bytes([239]) + b"c" + bytes([242, 50]) + b"d"),
    "hanging": document(bytes([247, 5]) + b"hang" + bytes([239]) + b"next", left=10),
    "format": document(b"one" + bytes([239, 244, 59, 20, 0x21, 0, 0]) + b"two" + bytes([240, 245, 49, 0, 0x13, 0, 0]) +
                       b"three" + bytes([239]) + b"four"),
    "noend": document(b"abc", end=b""),
    "secret": document(paragraphs("Hidden words", "of a protected document."), password=b"Secret"),
    "headers": document(b"x", version=9, position=7, top=6, byte54=1, byte66=1,
                        texts1=[b"Title 10%", b"", b"Sub"], texts2=[b"Foot", b"", b""]),
    "full": document(bytes([241, 1]) + words("Intro in font one") + bytes([241, 0]) + bytes([239]) +
                     footnote(b"The note.") + words("Tabbed") + bytes([242, 40]) + words("here") +
                     bytes([246, 1, 1, 1]) + bytes([239]) + words("Marked line") + bytes([239, 248]) +
                     b"mk1" + bytes([235]) + words("After the break") + bytes([250, 2]) + b"end",
                     tabs=[(20, 1), (30, 2)]),
}
for code in (225, 226, 243, 252, 254):
    CASES["bad%d" % code] = document(b"a" + bytes([code]) + b"b")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in CASES.items():
        with open(os.path.join(out, name + ".doc"), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "plain.txt"), "wb") as f:
        f.write(PLAIN_TEXT.encode("cp1252"))


if __name__ == "__main__":
    main()
