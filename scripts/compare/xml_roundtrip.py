#!/usr/bin/env python3
"""Checks that `kitbag xml --verbatim` gives back the document it reads.

    scripts/compare/xml_roundtrip.py [--kitbag PATH] [-q] [--sample N] [FILE...]

With no FILE it takes every regular file under /usr/share/xml,
/usr/share/mime, /etc/fonts and /usr/share/dbus-1. A file that
`xmllint --noout --nonet` refuses is not XML to compare and is only
counted; so is a well-formed one that `xmllint --c14n` cannot canonicalise.
For every other file the tool's output must be the same document:
`xmllint --c14n --nonet` of the output, byte for byte, equal to that of
the input. The output is canonicalised from the input's directory, so
that a document type naming a file beside the input finds it for both.
--sample N takes N files spread evenly over the list (for CI). Exits 1
when any file differs or the tool fails on a well-formed one.
"""
import difflib
import os
import subprocess
import sys

import common

DIRS = ('/usr/share/xml', '/usr/share/mime', '/etc/fonts', '/usr/share/dbus-1')


def files_under(dirs):
    found = []
    for top in dirs:
        for root, _, names in os.walk(top):
            for name in names:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    found.append(path)
    return sorted(found)


def sample(paths, n):
    if n <= 0 or n >= len(paths):
        return paths
    step = len(paths) / n
    return [paths[int(i * step)] for i in range(n)]


def c14n(data, cwd):
    """The canonical form of the document in data, or None when xmllint
    cannot give one."""
    proc = subprocess.run(['xmllint', '--c14n', '--nonet', '-'], input=data, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return proc.stdout if proc.returncode == 0 else None


def well_formed(path):
    return subprocess.run(['xmllint', '--noout', '--nonet', path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def first_difference(want, got):
    lines = list(difflib.unified_diff(want.decode('utf-8', 'replace').splitlines(),
                                      got.decode('utf-8', 'replace').splitlines(),
                                      'input', 'output', n=1, lineterm=''))
    return '\n    '.join(line[:200] for line in lines[:12])


def main():
    opts = common.options(__doc__, extra=lambda ap: ap.add_argument(
        '--sample', type=int, default=0, help='check only N files spread over the list'))
    paths = sample(opts.files or files_under(DIRS), opts.sample)
    counts = {'files': 0, 'not well-formed': 0, 'no c14n': 0, 'same': 0, 'FAIL': 0}

    def fail(path, what):
        counts['FAIL'] += 1
        print('FAIL %s: %s' % (path, what))

    for path in paths:
        counts['files'] += 1
        if not well_formed(path):
            counts['not well-formed'] += 1
            continue
        with open(path, 'rb') as f:
            data = f.read()
        cwd = os.path.dirname(os.path.abspath(path))
        want = c14n(data, cwd)
        if want is None:
            counts['no c14n'] += 1
            if not opts.quiet:
                print('skip %s: xmllint --c14n cannot read it' % path)
            continue
        proc = subprocess.run([opts.kitbag, 'xml', '--verbatim', path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        if proc.returncode != 0:
            fail(path, 'kitbag failed: %s' % proc.stderr.decode('utf-8', 'replace').strip())
            continue
        got = c14n(proc.stdout, cwd)
        if got is None:
            fail(path, 'xmllint --c14n cannot read the output')
        elif got != want:
            fail(path, 'the output is another document:\n    ' + first_difference(want, got))
        else:
            counts['same'] += 1
    print(', '.join('%s: %d' % kv for kv in counts.items()))
    return 1 if counts['FAIL'] else 0


if __name__ == '__main__':
    sys.exit(main())
