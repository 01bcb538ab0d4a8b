#!/usr/bin/env python3
"""Checks `kitbag xml` on XML files against xmllint and xml.etree.

    scripts/compare/xml_compare.py [--kitbag PATH] [-q] [FILE...]

With no FILE it takes every *.xml on this file system outside /work, and
the fontconfig (/etc/fonts) and D-Bus (/etc/dbus-1, /usr/share/dbus-1)
files. For each file:
  1. xmllint --noout --nonet judges whether the file is well-formed;
  2. kitbag must read every well-formed file (and should refuse the others);
  3. its output must be well-formed for xmllint too;
  4. its output must carry what the input carries: both are parsed with
     Python's expat binding (the parser under xml.etree) and dumped
     canonically, and the dumps must be equal.
The canonical dump follows what the tool keeps by design: each element
with its name, its attributes in document order and its content; in the
content, each stretch of text (character data, entities and CDATA sections
joined) and each comment lose the XML white space
(space, tab, CR, LF) at their ends, and those left empty are dropped.
Processing instructions, the document type and comments outside the
document element are not compared (the tool drops them).
A well-formed file in an encoding that the tool cannot read counts as a
failure too; the summary lists those encodings.
Exits 1 when any file fails a check.
"""
import collections
import os
import re
import subprocess
import sys
import xml.parsers.expat

import common

SPACE = ' \t\r\n'


def canonical(data):
    """The canonical dump of an XML document (bytes): a list of items, each
    with its depth. Read with the expat parser under xml.etree, without
    namespace processing, so that names compare as written (prefixes and
    xmlns attributes included) and documents that use prefixes loosely
    still compare."""
    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    out = []
    text = []
    depth = [0]

    def flush():
        joined = ''.join(text).strip(SPACE)
        del text[:]
        if joined:
            out.append((depth[0], 'text', joined))

    def start(name, attrs):
        flush()
        out.append((depth[0], 'element', name, tuple(zip(attrs[0::2], attrs[1::2]))))
        depth[0] += 1

    def end(name):
        flush()
        depth[0] -= 1

    def chars(data):
        if depth[0] > 0:
            text.append(data)

    def comment(data):
        if depth[0] > 0:
            flush()
            data = data.strip(SPACE)
            if data:
                out.append((depth[0], 'comment', data))

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    parser.CommentHandler = comment
    parser.Parse(data, True)
    return out


def well_formed(path=None, data=None):
    args = ['xmllint', '--noout', '--nonet', path or '-']
    proc = subprocess.run(args, input=data, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    return proc.returncode == 0, proc.stderr.decode('utf-8', 'replace').strip()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i, x, y
    n = min(len(a), len(b))
    return n, a[n] if n < len(a) else None, b[n] if n < len(b) else None


def main():
    opts = common.options(__doc__)

    counts = {'files': 0, 'not xml': 0, 'malformed': 0, 'same': 0, 'FAIL': 0,
              'python cannot read': 0, 'encoding': 0}
    encodings = collections.Counter()

    def fail(path, what):
        counts['FAIL'] += 1
        print('FAIL %s: %s' % (path, what))

    for path in opts.files or common.machine_files(
            ('-name', '*.xml'), ('-path', '/etc/fonts/*'), ('-path', '/etc/dbus-1/*'),
            ('-path', '/usr/share/dbus-1/*')):
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError:
            continue
        if b'<' not in data[:4096]:
            counts['not xml'] += 1
            continue
        counts['files'] += 1
        wf, why = well_formed(path)
        proc = subprocess.run([opts.kitbag, 'xml', path], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        err = proc.stderr.decode('utf-8', 'replace').strip()
        if not wf:
            counts['malformed'] += 1
            if proc.returncode == 0:
                fail(path, 'xmllint refuses it (%s) but kitbag read it'
                     % why.split('\n')[0])
            elif not opts.quiet:
                print('malformed %s: kitbag also refuses it: %s' % (path, err))
            continue
        if proc.returncode != 0:
            declared = re.search(rb'encoding\s*=\s*["\']([^"\']+)', data[:200])
            if 'unknown encoding' in err and declared:
                counts['encoding'] += 1
                encodings[declared.group(1).decode('ascii', 'replace').lower()] += 1
                fail(path, 'well-formed, but kitbag cannot read its encoding %s'
                     % declared.group(1).decode('ascii', 'replace'))
            else:
                fail(path, 'well-formed, but kitbag failed: %s' % err)
            continue
        owf, owhy = well_formed(data=proc.stdout)
        if not owf:
            fail(path, 'the output is not well-formed: %s' % owhy.split('\n')[0])
            continue
        try:
            want = canonical(data)
        except (xml.parsers.expat.ExpatError, ValueError) as e:
            counts['python cannot read'] += 1
            if not opts.quiet:
                print('skip %s: python cannot read it: %s' % (path, e))
            continue
        got = canonical(proc.stdout)
        if got != want:
            i, w, g = first_difference(want, got)
            fail(path, 'content differs at item %d:\n  input:  %r\n  output: %r'
                 % (i, str(w)[:300], str(g)[:300]))
        else:
            counts['same'] += 1
    if encodings:
        print('encodings kitbag cannot read: ' + ', '.join(
            '%s (%d files)' % kv for kv in encodings.most_common()))
    print(', '.join('%s: %d' % kv for kv in counts.items()))
    return 1 if counts['FAIL'] else 0


if __name__ == '__main__':
    sys.exit(main())
