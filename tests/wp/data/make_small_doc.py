#!/usr/bin/env python3
"""Writes small.wpd: a short word-processor document as the bytes that follow
its document header, put together record by record by hand (not by the
program's writer). The loader test reads it and the writer must give the same
bytes back. Run: python3 make_small_doc.py [OUTPUT]  (default: small.wpd here).

Records, in the order the writer puts them:
  head block, password check, docket texts, lock, default ruler, default
  format, settings, metrics name; then the token stream: two font
  definitions (the second with its bold form), the footnote font, section 1
  with its texts, page words and paper follow-ups, and the lines below.
"""
import os
import struct
import sys


def w(v):
    """A 16-bit word, low byte first."""
    return struct.pack('<H', v & 0xFFFF)


def texts(items):
    """A text list: its byte count, then the texts with their zeros."""
    body = b''.join(t + b'\0' for t in items)
    return w(len(body)) + body


def ext(sub, payload=b''):
    """Record 226: the count of the sub-code and its payload, the sub-code, the payload."""
    return b'\xE2' + w(1 + len(payload)) + bytes([sub]) + payload


def ruler(stops):
    """Stops as (kind, position): a count of 3 bytes a stop, then the stops."""
    return w(3 * len(stops)) + b''.join(bytes([k]) + w(p) for k, p in stops)


def fmt(indent, pitch, left, right, align, spacing):
    return w(indent) + w(pitch) + w(left) + w(right) + bytes([align, spacing])


def font(slot, fixed, variants, size, flags, name):
    """226/4: slot, fixed width, three variant flags, the packed description
    (size, flags, pitch mode, spare, symbol set, colour, rotation, pitch; the name)."""
    packed = b''.join(w(v) for v in (size, flags, 0, 0, 0, 0, 0, 0)) + name + b'\0'
    return ext(4, bytes([slot, fixed]) + bytes(variants) + packed)


def cell(text, row, line, col, b1, b2, flags):
    """230: text line (1) or spacing line (0), row, line in the row, column, two bytes, paragraph bits."""
    return b'\xE6' + bytes([text]) + w(row) + w(line) + w(col) + bytes([b1, b2, flags])


# ---- the fixed records -----------------------------------------------------------
head = bytearray(27)
head[0:6] = bytes([0x80, 27, 5, 2, 0x10, 0])   # revision 2, no automatic pagination
head[6:19] = bytes([0x17, 0x71, 0x07,          # colours: text, marks (nibbles swapped), frame
                    0, 0,                      # linguistic words
                    1, 0,                      # page words
                    0, 1, 2,                   # paragraph numbering: restart, style, separator
                    2,                         # lines kept together
                    0,                         # typing font
                    1])                        # first section
head[25:27] = w(sum(head[0:25]) - 1)

settings = bytearray(64)
settings[0:2] = w(720)                         # gap between table columns
settings[2] = 1                                # index heading alignment
settings[3:5] = w(240)                         # before the index heading
settings[22:24] = w(9360)                      # right edge of the index
settings[62:64] = w(9360)                      # right edge of the contents

fixed = (bytes(head)
         + b'\xDD' + bytes(16)                             # no password
         + b'\xDB' + texts([b'Fixture', b'', b'', b'', b''])
         + b'\xDD' + bytes(17)                             # no lock
         + b'\xE7' + ruler([(1, 1440), (2, 2880)])
         + b'\xF4' + fmt(0, 10, 1440, 10080, 1, 2)
         + bytes(settings)
         + b'\xDA\x02\x01\x00')                            # no metrics name

# ---- section 1 ---------------------------------------------------------------------
section34 = (w(1) + w(0) + bytes([0, 0])   # page-number style, date style, footer and header modes
             + w(360) + w(360) + w(0)      # footer gap, header gap, mirrored margins
             + w(0)                        # first page number
             + w(1440) + w(1440)           # left and right margin
             + w(6) + w(6)                 # top and bottom margin in lines (240 twips)
             + w(12240) + w(66)            # page width, page height in lines
             + w(0) + w(1) + w(1) + w(0))  # rule style, 240 twips a line, 1, 0
section = (b'\xF2' + bytes([4])
           + texts([b'Top text'] + [b''] * 9)
           + texts([b''] * 10)
           + w(34) + section34
           + ext(5, w(3) + w(0) + w(9))                    # page words 3, 0, 9
           + ext(9, bytes([1]) + w(15840) + w(12240))      # letter, height, width
           + ext(11, w(1440) + w(1440) + w(1440) + w(1440) + bytes([0]) + w(0) + w(0))
           + ext(10, bytes([0, 0, 1]))                     # portrait, option 0, bin 1
           + ext(13, bytes([0, 0])))

# ---- the text ----------------------------------------------------------------------
# The fixed width byte is what the writer finds for the slot (144 twips, ten
# characters an inch, in the test printer's fixed font); loading ignores it.
body = (font(0, 144, [0, 0, 0], 120, 289, b'Mono')
        + font(1, 0, [1, 0, 0], 100, 289, b'Prop')
        + ext(12, bytes([1]))
        + section
        # Line 1: ruler 1 defined, format 1 named "body", three fonts.
        + b'\xE7' + ruler([(1, 1440), (2, 2880)])
        + b'\xF4' + fmt(0, 10, 1440, 10080, 1, 2)
        + ext(1, b'body' + bytes(5))
        + b'\xF1\x00' + b'Plain' + b'\xE4'
        + b'\xF1\x01' + b'Prop' + b'\xF1\x21' + b'Bold' + b'\xF1\x00' + b'\xF0'
        # Line 2: a literal character, a literal mark holding 'A', the paragraph ends.
        + b'x\xFF\xE9' + ext(14, bytes([5, 1])) + b'A' + b'\xEF'
        # A mark after the paragraph end belongs to line 2.
        + b'\xF8\x04mk1\x00'
        # A page break of the user's with its page words.
        + b'\xEA' + ext(5, w(7))
        # Line 3: ruler 2 defined, format 2, a tab.
        + b'\xE7' + ruler([(1, 720)])
        + b'\xF4' + fmt(360, 12, 2160, 9000, 0, 3)
        + b'Two\xFAx\xEF'
        # Line 4: ruler 1 again by its number, format 3.
        + b'\xE3' + w(1)
        + b'\xF4' + fmt(0, 10, 1440, 8000, 3, 2)
        + b'Three\xEF'
        # A page break of pagination.
        + b'\xEB'
        # Line 5: a footnote with one line of text.
        + b'Note' + b'\xF7' + w(1) + bytes([1]) + texts([b'fn one']) + b'\xEF'
        # A table: two cells of row 1, a spacing line of row 2.
        + cell(1, 1, 1, 1, 0, 0, 3) + b'A1\xEF'
        + cell(1, 1, 1, 2, 0, 0, 3) + b'B1\xEF'
        + cell(0, 2, 1, 1, 0, 1, 3)
        # The last line ends the text.
        + b'After\xEE'
        + b'\x00')

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'small.wpd')
with open(out, 'wb') as f:
    f.write(fixed + body)
