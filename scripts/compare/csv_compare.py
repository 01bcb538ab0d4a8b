#!/usr/bin/env python3
"""Compares `kitbag csv` with Python's csv module, row by row.

    scripts/compare/csv_compare.py [--kitbag PATH] [--strict] [FILE...]

With no FILE it takes every *.csv and *.tsv on this file system (and under
Python's test directories), a CRLF copy of each, and a table of small cases
of its own. A .tsv file is read with a tab separator on both sides.

The tool prints each row as a JSON array, which is UTF-8: it writes each run
of bytes that is not UTF-8 as U+FFFD. So Python reads the bytes as UTF-8
with errors='replace', which counts the runs the same way, and the tool's
output must decode as strict UTF-8.

Some differences are the tool's documented choices, not faults; a row that
differs only in one of them is listed as "intended" and does not fail the
run unless --strict is given:
  empty-line    an empty line is one empty element (Python: no element)
  space-quote   white space before an opening quote is dropped and the
                quotes open the element (Python keeps ' "a"' as it stands)
  space-after   white space after a closing quote is dropped (Python keeps
                it as content)
  mid-quote     a quote inside an unquoted element is refused (Python keeps
                it as content)
  after-quote   other text after a closing quote is refused (Python joins
                it to the element)
  lone-cr       a CR not before a LF is white space (Python ends a row)
  nul           a NUL byte is refused (Python keeps it)
  open-quote    input that ends inside quotes is refused (Python closes
                the element)
Any other difference is a fault: the run exits 1.

Two more checks for each input: what `kitbag csv --to csv` writes, read by
Python, must give the very rows the tool's JSON gives (the writer quotes
where a reader needs it), and a .tsv file read with --no-quote must give
the rows of Python's reader with csv.QUOTE_NONE (intended differences as
above).
"""
import csv
import glob
import io
import json
import os
import subprocess
import sys
import tempfile

import common


csv.field_size_limit(sys.maxsize)

# (name, separator, bytes): small inputs that files on a machine seldom hold.
CASES = [
    ('crlf', ',', b'a,b\r\nc,d\r\n'),
    ('crlf-quoted', ',', b'"a","b"\r\n"c\r\nd",e\r\n'),
    ('quoted-last-no-eol', ',', b'a,"b"'),
    ('quoted-last-no-eol-crlf-before', ',', b'x,y\r\na,"b"'),
    ('quoted-doubled-no-eol', ',', b'a,"b""c"'),
    ('unquoted-no-eol', ',', b'a,b'),
    ('empty-line-between', ',', b'a\n\nb\n'),
    ('trailing-separator', ',', b'a,\n,\n'),
    ('separator-quoted', ',', b'1,",3,",5\n'),
    ('quoted-newline', ',', b'1,2,3,"""I see,""\nsaid the blind man","as he picked up his\nhammer and saw"\n9,8,7,6'),
    ('doubled-quotes', ',', b'"""",""""""\n'),
    ('empty-quoted', ',', b'"",\n,""\n'),
    ('high-bytes', ',', b'\xe9,\xff\xfe,"\xc3\xa9"\n'),
    ('controls', ',', b'a\x01b,\x1f,"\x7f"\n'),
    ('tab-empty-field', '\t', b'a\t\tb\n\tx\n'),
    ('tab-quoted', '\t', b'"a\tb"\tc\n'),
    ('semicolon', ';', b'a;b;"c;d"\n'),
    ('spaces-unquoted', ',', b'no space, space,  spaces,\ttab\n'),
    ('space-before-quote', ',', b'a, "b"\n'),
    ('space-after-quote', ',', b'"a" ,b\n'),
    ('mid-quote', ',', b'a"b,c\n'),
    ('text-after-quote', ',', b'"a"b,c\n'),
    ('nul-unquoted', ',', b'a,b\x00c\n'),
    ('nul-quoted', ',', b'a,"b\x00c"\n'),
    ('open-quote-at-end', ',', b'a,"b\n'),
    ('lone-cr', ',', b'a,b\rc,d\n'),
    ('long-element', ',', b'x' * 200000 + b',y\n'),
    ('many-elements', ',', b','.join([b'e'] * 5000) + b'\n'),
]


def python_rows(data, sep, quoting=csv.QUOTE_MINIMAL):
    """Yields (row, raw) for each row Python reads: raw is the text taken
    for the row. A csv.Error ends the rows with (None, raw)."""
    text = io.StringIO(data.decode('utf-8', 'replace'), newline='')
    taken = []

    def lines():
        for line in text:
            taken.append(line)
            yield line

    reader = csv.reader(lines(), delimiter=sep, quoting=quoting)
    while True:
        del taken[:]
        try:
            row = next(reader)
        except StopIteration:
            return
        except csv.Error:
            yield None, ''.join(taken)
            return
        yield row, ''.join(taken)


def constructs(raw, sep, quoting=True):
    """The constructs of a row's raw text that the two readers treat in
    their own ways (see the module comment)."""
    found = set()
    if raw in ('', '\n', '\r\n'):
        found.add('empty-line')
    if '\0' in raw:
        found.add('nul')
    body = raw[:-2] if raw.endswith('\r\n') else raw
    if '\r' in body.rstrip('\n').replace('\r\n', ''):
        found.add('lone-cr')
    if not quoting:
        return found
    # Walk the fields the way Python's reader does.
    i, n = 0, len(raw)
    start = True
    while i < n:
        c = raw[i]
        if start:
            j = i
            while j < n and raw[j] in ' \t\r\f\v' and raw[j] != sep:
                j += 1
            if j < n and raw[j] == '"':
                if j > i:
                    found.add('space-quote')
                k = j + 1
                while True:
                    if k >= n:
                        found.add('open-quote')
                        return found
                    if raw[k] == '"':
                        if k + 1 < n and raw[k + 1] == '"':
                            k += 2
                            continue
                        break
                    k += 1
                k += 1
                m = k
                while m < n and raw[m] in ' \t\r\f\v' and raw[m] != sep:
                    m += 1
                if m > k and (m >= n or raw[m] in (sep, '\n')):
                    found.add('space-after')
                elif m < n and raw[m] not in (sep, '\n', '\r'):
                    found.add('after-quote')
                while m < n and raw[m] not in (sep, '\n'):
                    m += 1
                i = m + 1
                start = True
                continue
            start = False
            continue
        if c == sep or c == '\n':
            start = True
        elif c == '"':
            found.add('mid-quote')
        i += 1
    return found


def run_kitbag(kitbag, path, sep, extra=()):
    args = [kitbag, 'csv'] + (['-s', '\\t'] if sep == '\t' else ['-s', sep]) + list(extra) + [path]
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def kitbag_rows(kitbag, path, sep, extra=()):
    proc = run_kitbag(kitbag, path, sep, extra)
    rows = []
    for line in proc.stdout.split(b'\n')[:-1]:
        rows.append(json.loads(line.decode('utf-8')))
    return rows, proc.returncode, proc.stderr.decode('utf-8', 'replace').strip()


def written_back(kitbag, label, path, sep, krows, status, report):
    """Checks that the tool's CSV, read by Python, gives the tool's rows;
    returns the faults."""
    proc = run_kitbag(kitbag, path, sep, ['--to', 'csv'])
    text = io.StringIO(proc.stdout.decode('utf-8', 'replace'), newline='')
    theirs = list(csv.reader(text))
    if theirs == krows and proc.returncode == status:
        return 0
    index = next((i for i, (a, b) in enumerate(zip(theirs, krows)) if a != b),
                 min(len(theirs), len(krows)))
    report('FAULT', label + ' (--to csv)', index + 1, '',
           json.dumps(theirs[index]) if index < len(theirs) else '(no more rows)',
           json.dumps(krows[index]) if index < len(krows) else '(no more rows)', [])
    return 1


def compare(kitbag, label, path, sep, data, report, no_quote=False):
    """Compares one input; returns (faults, intended)."""
    krows, status, err = kitbag_rows(kitbag, path, sep, ['-n'] if no_quote else [])
    faults = 0 if no_quote else written_back(kitbag, label, path, sep, krows, status, report)
    if no_quote:
        label += ' (--no-quote)'
        prows = python_rows(data, sep, csv.QUOTE_NONE)
    else:
        prows = python_rows(data, sep)
    intended = 0
    index = 0
    for prow, raw in prows:
        kinds = constructs(raw, sep, not no_quote)
        if prow == [] and 'empty-line' in kinds:
            prow = ['']
        got = krows[index] if index < len(krows) else None
        if prow is not None and got == prow:
            index += 1
            continue
        shown = 'error: ' + err if got is None else json.dumps(got)
        theirs = 'csv.Error' if prow is None else json.dumps(prow)
        # Python's reader may read no more once it refused a row either.
        explained = sorted(kinds - {'empty-line'})
        if explained:
            intended += 1
            report('intended', label, index + 1, raw, shown, theirs, explained)
        else:
            faults += 1
            report('FAULT', label, index + 1, raw, shown, theirs, [])
        return faults, intended
    if index < len(krows):
        faults += 1
        report('FAULT', label, index + 1, '', json.dumps(krows[index]), '(no more rows)', [])
    elif status != 0:
        faults += 1
        report('FAULT', label, index + 1, '', 'exit %d: %s' % (status, err), '(all rows read)', [])
    return faults, intended


def found_files():
    files = set(common.machine_files(('-name', '*.csv'), ('-name', '*.tsv')))
    for pattern in ('/usr/lib/python3*/test/**/*.[ct]sv',
                    os.path.expanduser('~/.pyenv/versions/*/lib/python3*/test/**/*.[ct]sv')):
        files.update(glob.glob(pattern, recursive=True))
    return sorted(files)


def main():
    opts = common.options(__doc__, extra=lambda ap: ap.add_argument(
        '--strict', action='store_true', help='count the intended differences as failures too'))

    def report(kind, label, row, raw, ours, theirs, why):
        if kind == 'FAULT' or not opts.quiet:
            print('%s %s row %d%s\n  input:  %r\n  kitbag: %s\n  python: %s' % (
                kind, label, row, ' (%s)' % ', '.join(why) if why else '',
                raw[:200], ours[:200], theirs[:200]))

    inputs = []  # (label, path or None, separator, bytes)
    files = opts.files or found_files()
    for path in files:
        sep = '\t' if path.endswith('.tsv') else ','
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError as e:
            print('skip %s: %s' % (path, e))
            continue
        inputs.append((path, path, sep, data))
        # Files whose text holds quotes as plain characters (a TSV of
        # descriptions) stop at their first such row; the rest of the file
        # is compared through a copy without the lines that hold a quote.
        if b'"' in data:
            plain = b''.join(line for line in data.splitlines(True) if b'"' not in line)
            inputs.append((path + ' (lines without quotes)', None, sep, plain))
        crlf = data.replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')
        if crlf != data:
            inputs.append((path + ' (CRLF)', None, sep, crlf))
    if not opts.files:
        inputs += [('case ' + name, None, sep, data) for name, sep, data in CASES]

    faults = intended = 0
    with tempfile.TemporaryDirectory() as tmp:
        for label, path, sep, data in inputs:
            if path is None:
                path = os.path.join(tmp, 'input')
                with open(path, 'wb') as f:
                    f.write(data)
            f, i = compare(opts.kitbag, label, path, sep, data, report)
            faults += f
            intended += i
            if sep == '\t':
                f, i = compare(opts.kitbag, label, path, sep, data, report, no_quote=True)
                faults += f
                intended += i
    print('%d inputs, %d faults, %d intended differences' % (len(inputs), faults, intended))
    return 1 if faults or (opts.strict and intended) else 0


if __name__ == '__main__':
    sys.exit(main())
