#!/usr/bin/env python3
"""Writes the benchmark inputs, the same bytes for the same seed on every run.

Usage: gen_inputs.py [--smoke] [--seed N] OUTDIR

Full sizes: a 100 MB CSV file (10 columns: plain fields, quoted fields with
separators and doubled quotes, empty fields), a 50 MB XML document (elements
nested 3 to 6 deep, 1 to 3 attributes, short texts, comments, indentation),
one million short expressions with names, 100 MB of random bytes, a 10 MB
property file, and 10 MB of mixed Latin, CJK and combining text in UTF-8.
--smoke writes small versions of each (enough for the smallest benchmark
size, 1000 rows, elements, expressions or properties). A stamp file records
what was written; a second run with the same settings writes nothing.
"""
import argparse
import os
import random
import sys

VERSION = 3  # raise when the output for a given seed changes

MB = 1000 * 1000
FULL = dict(csv=100 * MB, xml=50 * MB, expr=1000 * 1000, bin=100 * MB, props=10 * MB,
            text=10 * MB)
SMOKE = dict(csv=160 * 1000, xml=120 * 1000, expr=2000, bin=64 * 1024, props=80 * 1000,
             text=16 * 1000)

LOWER = "abcdefghijklmnopqrstuvwxyz"
ALNUM = LOWER + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def word(rng, lo, hi, alphabet=LOWER):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))


class Sink:
    """Buffered writer that counts the bytes written."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.size = 0
        self.parts = []
        self.pending = 0

    def write(self, s):
        b = s.encode("utf-8")
        self.parts.append(b)
        self.size += len(b)
        self.pending += len(b)
        if self.pending > 4 * MB:
            self.flush()

    def flush(self):
        self.f.write(b"".join(self.parts))
        self.parts = []
        self.pending = 0

    def close(self):
        self.flush()
        self.f.close()


# --- CSV -------------------------------------------------------------------

def csv_fields(rng):
    plain = [word(rng, 1, 12, ALNUM) for _ in range(3000)]
    plain += [str(rng.randint(0, 10 ** rng.randint(1, 9))) for _ in range(1000)]
    plain += [f"{rng.randint(0, 9999)}.{rng.randint(0, 99):02d}" for _ in range(500)]
    quoted = []
    for _ in range(3000):
        parts = [word(rng, 1, 8) for _ in range(rng.randint(2, 4))]
        text = rng.choice([", ", " ", ",", " \"\"", "\"\" "]).join(parts)
        if rng.random() < 0.3:
            text = "\"\"" + text + "\"\""
        quoted.append("\"" + text + "\"")
    return plain, quoted


def gen_csv(path, size, rng):
    plain, quoted = csv_fields(rng)
    pool = plain + quoted + [""]
    # Plain 60 %, quoted 25 %, empty 15 % of the fields.
    weights = [0.60 / len(plain)] * len(plain) + [0.25 / len(quoted)] * len(quoted) + [0.15]
    out = Sink(path)
    rows = max(100, min(20000, size // 1000))  # rows per chunk
    while out.size < size:
        picks = rng.choices(pool, weights, k=10 * rows)
        out.write("".join(",".join(picks[i:i + 10]) + "\n" for i in range(0, len(picks), 10)))
    out.close()


# --- XML -------------------------------------------------------------------

TEXTS = ["alpha", "beta gamma", "42", "x &amp; y", "1 &lt; 2", "caf\u00e9", "na\u00efve r\u00e9sum\u00e9",
         "\u6771\u4eac", "\u65e5\u672c\u8a9e\u306e\u6587", "ok", "delta-epsilon", "3.14159",
         "\u00e5ngstr\u00f6m", "yes", "no", "The quick brown fox"]
NAMES = ["item", "entry", "node", "field", "value", "group", "part", "name", "data", "note", "ref",
         "item_x", "meta", "info"]
ATTRS = ["id", "type", "lang", "ref", "n", "key", "class", "flag"]


def xml_element(rng, depth, max_depth, indent):
    pad = "  " * indent
    name = rng.choice(NAMES)
    attrs = rng.sample(ATTRS, rng.randint(1, 3))
    head = pad + "<" + name + "".join(
        f' {a}="{rng.choice(TEXTS) if rng.random() < 0.3 else word(rng, 1, 6, ALNUM)}"' for a in attrs)
    if depth >= max_depth:
        return head + ">" + rng.choice(TEXTS) + "</" + name + ">\n"
    lines = [head + ">\n"]
    if rng.random() < 0.15:
        lines.append(pad + "  <!-- " + word(rng, 3, 10) + " " + word(rng, 2, 8) + " -->\n")
    for _ in range(rng.randint(1, 3)):
        lines.append(xml_element(rng, depth + 1, max_depth, indent + 1))
    lines.append(pad + "</" + name + ">\n")
    return "".join(lines)


def xml_pool(rng):
    # Records, each nested 3 to 6 deep below the document element, with the
    # number of elements in each.
    pool = [xml_element(rng, 2, rng.randint(3, 6), 1) for _ in range(2000)]
    return pool, [r.count("<") - r.count("</") - r.count("<!--") for r in pool]


XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<!-- generated benchmark input -->\n<doc>\n'


def gen_xml(path, size, rng):
    pool, _ = xml_pool(rng)
    out = Sink(path)
    out.write(XML_HEAD)
    while out.size < size:
        out.write("".join(rng.choices(pool, k=200)))
    out.write("</doc>\n")
    out.close()


def gen_xml_elements(path, elements, rng):
    """A document of the same records holding `elements` elements or a few
    more (the document element included)."""
    pool, counts = xml_pool(rng)
    out = Sink(path)
    out.write(XML_HEAD)
    have = 1
    while have < elements:
        i = rng.randrange(len(pool))
        out.write(pool[i])
        have += counts[i]
    out.write("</doc>\n")
    out.close()


# --- Expressions -----------------------------------------------------------

SYMBOLS = ["x", "y", "z", "width", "height", "depth", "count", "base", "offset", "scale", "n1",
           "n2", "limit", "step"]


def expr_term(rng, depth):
    r = rng.random()
    if depth < 2 and r < 0.15:
        return "(" + expr_sum(rng, depth + 1) + ")"
    if r < 0.55:
        return rng.choice(SYMBOLS)
    return str(rng.randint(0, 9999))


def expr_sum(rng, depth):
    parts = [expr_term(rng, depth)]
    for _ in range(rng.randint(1, 3)):
        op = rng.choice("+-*/+-*")
        # Divisors are nonzero literals, so that every expression evaluates
        # everywhere (the peers treat division by zero differently).
        parts.append(op + (str(rng.randint(1, 99)) if op == "/" else expr_term(rng, depth)))
    return rng.choice(["", " "]).join(parts) if rng.random() < 0.5 else "".join(parts)


def gen_expr(path, count, rng):
    pool = [expr_sum(rng, 0) for _ in range(50000)]
    out = Sink(path)
    left = count
    while left > 0:
        k = min(left, 50000)
        out.write("\n".join(rng.choices(pool, k=k)) + "\n")
        left -= k
    out.close()


# --- Random bytes ----------------------------------------------------------

def gen_bin(path, size, rng):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            k = min(left, 8 * MB)
            f.write(rng.randbytes(k))
            left -= k


# --- Properties ------------------------------------------------------------

def gen_props(path, size, rng):
    # name = value lines, comments and blank lines, all valid for both
    # readers: no leading white space (a continuation line elsewhere), no
    # ';' in values, lines well below 200 bytes.
    out = Sink(path)
    out.write("# generated benchmark input\n")
    n = 0
    while out.size < size:
        lines = []
        for _ in range(5000):
            r = rng.random()
            if r < 0.05:
                lines.append("# " + word(rng, 3, 12) + " " + word(rng, 2, 30))
            elif r < 0.08:
                lines.append("")
            else:
                name = f"{rng.choice(SYMBOLS)}.{word(rng, 2, 10)}{n}"
                n += 1
                if rng.random() < 0.4:
                    value = str(rng.randint(0, 2 ** 31 - 1))
                else:
                    value = " ".join(word(rng, 1, 9, ALNUM) for _ in range(rng.randint(1, 6)))
                sep = rng.choice(["=", " = ", "= ", " ="])
                lines.append(name + sep + value)
        out.write("\n".join(lines) + "\n")
    out.close()


# --- Mixed text ------------------------------------------------------------

LATIN = LOWER + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + "\u00e9\u00e8\u00fc\u00f6\u00e4\u00df\u00e7\u00f1"
CJK = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 300)) + "\u3042\u3044\u3046\u3048\u304a" \
      + "".join(chr(c) for c in range(0xAC00, 0xAC00 + 100)) + "\uff21\uff22\uff23"
COMBINING = "".join(chr(c) for c in range(0x0300, 0x0315)) + "\u20d0\u20d1\u302a"


def gen_text(path, size, rng):
    out = Sink(path)
    while out.size < size:
        chunk = []
        for _ in range(20000):
            r = rng.random()
            if r < 0.55:
                chunk.append(rng.choice(LATIN))
            elif r < 0.80:
                chunk.append(rng.choice(CJK))
            elif r < 0.90:
                chunk.append(rng.choice(LATIN) + rng.choice(COMBINING))
            elif r < 0.99:
                chunk.append(" ")
            else:
                chunk.append("\n")
        out.write("".join(chunk))
    out.close()


# ---------------------------------------------------------------------------

FILES = [("data.csv", "csv", gen_csv), ("data.xml", "xml", gen_xml), ("exprs.txt", "expr", gen_expr),
         ("random.bin", "bin", gen_bin), ("props.ini", "props", gen_props),
         ("mixed.txt", "text", gen_text)]
# Documents of 10^3 to 10^6 elements for the XML scaling runs (10^3 alone
# in a smoke run).
XML_SIZES = {False: [10 ** 3, 10 ** 4, 10 ** 5, 10 ** 6], True: [10 ** 3]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--smoke", action="store_true", help="small inputs for a smoke run")
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("outdir")
    args = ap.parse_args()
    sizes = SMOKE if args.smoke else FULL
    os.makedirs(args.outdir, exist_ok=True)
    stamp_path = os.path.join(args.outdir, "inputs.stamp")
    stamp = f"version={VERSION} seed={args.seed} smoke={int(args.smoke)}\n"
    files = [(name, sizes[key], gen) for name, key, gen in FILES]
    files += [(f"xml_{n}.xml", n, gen_xml_elements) for n in XML_SIZES[args.smoke]]
    present = all(os.path.exists(os.path.join(args.outdir, name)) for name, _, _ in files)
    if present and os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        print(f"inputs in {args.outdir} are up to date")
        return 0
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    for name, size, gen in files:
        # Each file has a generator of its own, so that changing one input
        # leaves the others as they were.
        rng = random.Random(f"{args.seed}/{name}")
        path = os.path.join(args.outdir, name)
        gen(path, size, rng)
        print(f"wrote {path} ({os.path.getsize(path)} bytes)")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
