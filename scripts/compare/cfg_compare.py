#!/usr/bin/env python3
"""Compares `kitbag cfg` with a plain reading of 'name = value' files.

    scripts/compare/cfg_compare.py [--kitbag PATH] [-q] [FILE...]

With no FILE it takes every *.properties and *.conf on this file system
outside /work. The reference reads a file line by line (lines end at LF; a
CR before it is white space): a line of white space only is blank, one
whose first other character is '#' or '!' a comment, and any other line
must be a name (no white space, no '=') and '=' with white space allowed
around both, the value being the rest without the white space at its ends.
White space is the C locale's: space, tab, LF, VT, FF, CR.
A line holding a NUL byte is bad.

  check  exits 0 exactly when every line fits, else reports the first line
         that does not (its number must be the reference's);
  names  gives every name in file order, repeats included;
  get    gives the first value of each name (for up to 100 names a file),
         a DEFAULT for a name the file lacks, and fails without one.
Files that do not fit are only checked with `check`. Java's Properties
reads more (':' or white space as separator, '\\' escapes and line
continuations, the last repeat wins); the tool does not, so files using
those do not fit here and are listed with their first bad line.
Exits 1 on any difference.
"""
import os
import re
import subprocess
import sys

import common

WS = b' \t\n\v\f\r'
PROPERTY = re.compile(rb'^[ \t\n\v\f\r]*([^ \t\n\v\f\r=]+)[ \t\n\v\f\r]*=(.*)$', re.S)


def reference(data):
    """(properties, first bad line number or None)."""
    props = []
    lines = data.split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    for number, line in enumerate(lines, 1):
        body = line.strip(WS)
        if b'\0' in line:
            return props, number
        if not body or body[:1] in (b'#', b'!'):
            continue
        m = PROPERTY.match(line)
        if not m:
            return props, number
        props.append((m.group(1), m.group(2).strip(WS)))
    return props, None


def run(*args):
    proc = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout, proc.stderr.decode('utf-8', 'replace').strip()


def main():
    opts = common.options(__doc__)
    kb = opts.kitbag
    counts = {'files': 0, 'fit': 0, 'do not fit': 0, 'FAIL': 0}

    def fail(path, what):
        counts['FAIL'] += 1
        print('FAIL %s: %s' % (path, what))

    files = opts.files or common.machine_files(('-name', '*.properties'), ('-name', '*.conf'))
    for path in files:
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError:
            continue
        counts['files'] += 1
        props, bad = reference(data)
        status, out, err = run(kb, 'cfg', 'check', '--', path)
        if bad is not None:
            counts['do not fit'] += 1
            m = re.search(r':(\d+): ', err)
            if status == 0:
                fail(path, 'line %d does not fit, but check passed' % bad)
            elif not m or int(m.group(1)) != bad:
                fail(path, 'first bad line %d, check said: %s' % (bad, err))
            elif not opts.quiet:
                print('does not fit %s:%d: %r' % (path, bad, data.split(b'\n')[bad - 1][:80]))
            continue
        counts['fit'] += 1
        if status != 0 or out:
            fail(path, 'every line fits, but check said (exit %d): %s' % (status, err))
            continue
        status, out, err = run(kb, 'cfg', 'names', '--', path)
        want = b''.join(name + b'\n' for name, _ in props)
        if status != 0 or out != want:
            fail(path, 'names (exit %d) gave %r, expected %r' % (status, out[:200], want[:200]))
        first = {}
        for name, value in props:
            first.setdefault(name, value)
        for name in list(first)[:100]:
            status, out, err = run(kb, 'cfg', 'get', '--', path, os.fsdecode(name))
            if status != 0 or out != first[name] + b'\n':
                fail(path, 'get %r gave (exit %d) %r, expected %r'
                     % (name, status, out, first[name]))
        missing = 'no-such-name.' + 'x' * 8
        status, out, err = run(kb, 'cfg', 'get', '--', path, missing, 'the default')
        if status != 0 or out != b'the default\n':
            fail(path, 'get of a missing name with a default gave (exit %d) %r' % (status, out))
        status, out, err = run(kb, 'cfg', 'get', '--', path, missing)
        if status == 0 or out:
            fail(path, 'get of a missing name without a default gave (exit %d) %r' % (status, out))
    print(', '.join('%s: %d' % kv for kv in counts.items()))
    return 1 if counts['FAIL'] else 0


if __name__ == '__main__':
    sys.exit(main())
