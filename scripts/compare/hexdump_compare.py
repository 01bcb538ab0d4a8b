#!/usr/bin/env python3
"""Compares `kitbag hexdump` with xxd, by content.

    scripts/compare/hexdump_compare.py [--kitbag PATH] [FILE...]

The two dumps are laid out differently by design, so each is parsed back
to bytes and both must give the file's bytes. The tool's dump is checked
line by line as well: offsets that follow on from the line before, the
bytes in lower-case hexadecimal, and the text column ('.' for a byte
outside 0x20 to 0x7E, padded to the line's width).

Each FILE (default: a few binaries and text files of this machine, an
empty file, a file of every byte value) is dumped with several widths
(xxd -c), from a path, from standard input through a pipe and through '-',
and all of them at once with their '==> FILE <==' headings.
Exits 1 on any difference.
"""
import os
import re
import subprocess
import sys
import tempfile

import common

WIDTHS = [16, 1, 7, 32, 256]
KITBAG_LINE = re.compile(rb'^([0-9a-f]+):  ((?:[0-9a-f]{2} )*[0-9a-f]{2})( *)  \|(.*)\|$')


def text_column(chunk):
    return bytes(b if 0x20 <= b <= 0x7e else 0x2e for b in chunk)


def parse_kitbag(out, width):
    """Bytes of a kitbag dump, or raises ValueError naming the bad line."""
    data = bytearray()
    for number, line in enumerate(out.split(b'\n')[:-1], 1):
        m = KITBAG_LINE.match(line)
        if not m:
            raise ValueError('line %d does not parse: %r' % (number, line[:120]))
        offset = int(m.group(1), 16)
        chunk = bytes.fromhex(m.group(2).decode())
        if offset != len(data):
            raise ValueError('line %d: offset %#x, expected %#x' % (number, offset, len(data)))
        if len(chunk) != width and not out.endswith(line + b'\n'):
            raise ValueError('line %d: %d bytes before the last line' % (number, len(chunk)))
        if len(m.group(2)) + len(m.group(3)) != 3 * width - 1:
            raise ValueError('line %d: hex column not padded to the width' % number)
        want = text_column(chunk).ljust(width)
        if m.group(4) != want:
            raise ValueError('line %d: text column %r, expected %r' % (number, m.group(4), want))
        data += chunk
    return bytes(data)


def parse_xxd(out, width):
    data = bytearray()
    hex_len = 2 * width + (width - 1) // 2  # groups of two bytes
    for line in out.split(b'\n')[:-1]:
        data += bytes.fromhex(line[10:10 + hex_len].decode().replace(' ', ''))
    return bytes(data)


def run(args, stdin=None):
    proc = subprocess.run(args, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout, proc.stderr.decode('utf-8', 'replace').strip()


def default_files(tmp):
    empty = os.path.join(tmp, 'empty')
    open(empty, 'wb').close()
    every = os.path.join(tmp, 'every-byte')
    with open(every, 'wb') as f:
        f.write(bytes(range(256)) * 3 + b'\x00')
    files = [empty, every]
    for path in ('/bin/true', '/usr/bin/xxd', '/etc/passwd', '/etc/hostname',
                 '/usr/lib/x86_64-linux-gnu/libc.so.6', '/usr/share/mime/mime.cache'):
        if os.path.isfile(path):
            files.append(path)
    return files


def main():
    opts = common.options(__doc__, quiet=False)
    failures = checks = 0

    def fail(what):
        nonlocal failures
        failures += 1
        print('FAIL ' + what)

    with tempfile.TemporaryDirectory() as tmp:
        files = opts.files or default_files(tmp)
        for path in files:
            with open(path, 'rb') as f:
                data = f.read()
            for width in WIDTHS:
                status, xout, err = run(['xxd', '-c', str(width), path])
                if status != 0 or parse_xxd(xout, width) != data:
                    fail('%s -c %d: xxd does not give the bytes back (%s)' % (path, width, err))
                ways = [('path', [opts.kitbag, 'hexdump', '-w', str(width), path], None)]
                if width == 16:
                    ways.append(('-', [opts.kitbag, 'hexdump', '-'], open(path, 'rb')))
                    ways.append(('pipe', [opts.kitbag, 'hexdump'], 'pipe'))
                for how, args, stdin in ways:
                    checks += 1
                    if stdin == 'pipe':
                        cat = subprocess.Popen(['cat', path], stdout=subprocess.PIPE)
                        status, out, err = run(args, stdin=cat.stdout)
                        cat.wait()
                    else:
                        status, out, err = run(args, stdin=stdin)
                        if stdin is not None:
                            stdin.close()
                    if status != 0:
                        fail('%s -w %d (%s): exit %d: %s' % (path, width, how, status, err))
                        continue
                    try:
                        got = parse_kitbag(out, width)
                    except ValueError as e:
                        fail('%s -w %d (%s): %s' % (path, width, how, e))
                        continue
                    if got != data:
                        n = next((i for i, (a, b) in enumerate(zip(got, data)) if a != b),
                                 min(len(got), len(data)))
                        fail('%s -w %d (%s): bytes differ from offset %#x (%d bytes, file %d)'
                             % (path, width, how, n, len(got), len(data)))
        # All the files at once: each dump under its heading, parted by an empty line.
        checks += 1
        status, out, err = run([opts.kitbag, 'hexdump'] + files)
        parts = out.split(b'\n\n')
        if status != 0 or len(parts) != len(files):
            fail('all files at once: exit %d, %d parts for %d files' % (status, len(parts), len(files)))
        else:
            for i, (path, part) in enumerate(zip(files, parts)):
                head, _, body = part.partition(b'\n')
                if head != ('==> %s <==' % path).encode():
                    fail('all files at once: heading %r for %s' % (head, path))
                    continue
                body = body + b'\n' if body and i < len(files) - 1 else body
                with open(path, 'rb') as f:
                    data = f.read()
                try:
                    if parse_kitbag(body, 16) != data:
                        fail('all files at once: the bytes of %s differ' % path)
                except ValueError as e:
                    fail('all files at once, %s: %s' % (path, e))
    print('%d files, %d dumps checked, %d failures' % (len(files), checks, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
