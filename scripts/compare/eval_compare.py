#!/usr/bin/env python3
"""Checks `kitbag eval` on a table of expressions.

    scripts/compare/eval_compare.py [--kitbag PATH]

Each expression has the value the tool's rules give (unsigned 32-bit
values, + - * wrapping around, / the unsigned quotient, | & ^ one level
below + -, which is below * /, all left to right; no unary operators), or
None where it must fail. Each is evaluated as an argument and as a line of
standard input. Python's value for the same text (C precedence, 32-bit
wrap) is shown beside it where the two differ, to mark the places where
the tool's rules are not C's. Exits 1 when the tool's value differs from
the table's.
"""
import os
import re
import subprocess
import sys

import common


# (expression, value or None for a failure, environment)
CASES = [
    ('1+2*3', 7, {}), ('(1+2)*3', 9, {}), ('10-3-2', 5, {}), ('100/7/2', 7, {}),
    ('3 / 2 * 2', 2, {}), ('1 + (2 * (3 + 4))', 15, {}), ('((((7))))', 7, {}),
    ('0x10|1', 17, {}), ('0XfF', 255, {}), ('010', 8, {}), ('00', 0, {}), ('0x0', 0, {}),
    # | & ^ share one level, left to right.
    ('7&3^1', 2, {}), ('1|2^3&4', 0, {}), ('1|2&4', 0, {}), ('6^3+1', 2, {}),
    # 32-bit arithmetic.
    ('4294967295+1', 0, {}), ('0-1', 4294967295, {}), ('2*0x80000000', 0, {}),
    ('0xffffffff*0xffffffff', 1, {}), ('0xFFFFFFFF/2', 2147483647, {}),
    ('0xffffffff', 4294967295, {}), ('4294967295', 4294967295, {}),
    # A literal beyond 32 bits cannot be held: refused, not cut or clamped.
    ('4294967296', None, {}), ('99999999999', None, {}), ('0x100000000', None, {}),
    # Empty text and empty parentheses give 0.
    ('', 0, {}), ('   ', 0, {}), ('()', 0, {}),
    # Failures.
    ('1/0', None, {}), ('(1', None, {}), ('1)', None, {}), ('1 2', None, {}),
    ('1+', None, {}), ('+1', None, {}), ('--1', None, {}), ('*', None, {}),
    ('08', None, {}), ('12ab', None, {}), ('0x', None, {}), ('0xg', None, {}),
    ('1e3', None, {}), ('x', None, {}),
    # Names from the environment and from NAME=VALUE.
    ('FOO+1', 13, {'FOO': '12'}), ('FOO', 16, {'FOO': '0x10'}), ('FOO', None, {'FOO': ' 12'}),
    ('FOO', None, {'FOO': '12 '}), ('FOO', None, {'FOO': 'abc'}), ('FOO', None, {'FOO': ''}),
    ('FOO', None, {'FOO': '4294967296'}),
]


def python_value(expr, env):
    text = expr
    for name, value in env.items():
        text = re.sub(r'\b%s\b' % name, value, text)
    text = re.sub(r'\b0[xX][0-9a-fA-F]+\b', lambda m: str(int(m.group(), 16)), text)
    text = re.sub(r'\b0([0-7]+)\b', lambda m: str(int(m.group(1), 8)), text)
    try:
        value = eval(text.replace('/', '//'), {'__builtins__': {}})
    except Exception:
        return None
    return value & 0xffffffff if isinstance(value, int) else None


def run(args, env, stdin=None):
    full = dict(os.environ)
    full.update(env)
    proc = subprocess.run(args, input=stdin, env=full, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    out = proc.stdout.decode().split()
    value = int(out[0]) if proc.returncode == 0 and len(out) == 1 else None
    return proc.returncode, value, proc.stderr.decode().strip()


def main():
    opts = common.options(__doc__, files=False, quiet=False)
    failures = 0
    for expr, want, env in CASES:
        for how in ('argument', 'stdin'):
            if how == 'argument':
                status, got, err = run([opts.kitbag, 'eval', '--', expr], env)
            else:
                status, got, err = run([opts.kitbag, 'eval'], env, (expr + '\n').encode())
            ok = (status == 0 and got == want) if want is not None else status != 0
            py = python_value(expr, env)
            note = '' if py == want else '   python: %s' % ('error' if py is None else py)
            if not ok:
                failures += 1
                print('FAIL %-24r (%s) kitbag: %s, expected %s%s' % (
                    expr, how, err or got, 'failure' if want is None else want, note))
            elif note and how == 'argument':
                print('ok   %-24r kitbag: %s%s' % (expr, err or got, note))
    print('%d expressions, %d failures' % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
