#!/usr/bin/env python3
"""Compares `kitbag width` with the C library's wcswidth in a UTF-8 locale.

    scripts/compare/width_compare.py [--kitbag PATH] [STRING...]

For each string of a table (or each STRING) the tool's first column must
equal glibc's wcswidth() of the string decoded as UTF-8 in C.UTF-8 (-1 for
a string holding a control character), taken through ctypes. Strings that
are not valid UTF-8 are shown but not compared. Exits 1 on a difference.
"""
import ctypes
import locale
import os
import subprocess
import sys

import common


CASES = [
    b'', b'abc', b' ', b'a b', '日本語'.encode(), 'é'.encode(), b'e\xcc\x81',
    'ｱｲｳ'.encode(), 'Ａ'.encode(), '한국어'.encode(), '€'.encode(), '—'.encode(),
    '😀'.encode(), '\u200b'.encode(), 'a\u0301\u0302'.encode(), '\u00ad'.encode(),
    b'\t', b'a\x01b', b'\x7f', b'\xc2\x80', b'\xc2\x9f', b'\xff', b'\xe6\x97',
]


def main():
    opts = common.options(__doc__, files=False, quiet=False,
                          extra=lambda ap: ap.add_argument('strings', nargs='*'))
    libc = ctypes.CDLL('libc.so.6')
    libc.setlocale(locale.LC_ALL, b'C.UTF-8')
    libc.wcswidth.restype = ctypes.c_int
    failures = 0
    for raw in [os.fsencode(s) for s in opts.strings] or CASES:
        proc = subprocess.run([opts.kitbag, 'width', '--', os.fsdecode(raw)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        fields = proc.stdout.split(b'\t', 2)
        got = int(fields[0]) if proc.returncode == 0 and len(fields) == 3 else None
        try:
            text = raw.decode('utf-8')
        except UnicodeDecodeError:
            print('--   %-28r kitbag: %s (not UTF-8: not compared)' % (raw, got))
            continue
        want = libc.wcswidth(ctypes.c_wchar_p(text), len(text))
        if got != want:
            failures += 1
            print('FAIL %-28r kitbag: %s, wcswidth: %d' % (raw, got if got is not None
                  else proc.stderr.decode().strip(), want))
    print('%d strings, %d differences' % (len(opts.strings) or len(CASES), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
