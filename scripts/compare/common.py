"""What the comparison scripts share: where the tool is, the usual command
line, and the search for files of this machine."""
import argparse
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_KITBAG = os.path.join(HERE, '..', '..', 'build', 'default', 'tools', 'kitbag')


def options(doc, files=True, quiet=True, extra=None):
    """Parses --kitbag PATH, -q and the FILE arguments (where asked for);
    extra(parser) adds a script's own options."""
    ap = argparse.ArgumentParser(description=doc.split('\n')[0])
    ap.add_argument('--kitbag', default=DEFAULT_KITBAG, help='the tool to check')
    if quiet:
        ap.add_argument('-q', '--quiet', action='store_true', help='list failures only')
    if extra:
        extra(ap)
    if files:
        ap.add_argument('files', nargs='*')
    return ap.parse_args()


def machine_files(*tests):
    """The regular files of this file system that match one of the find(1)
    tests given (e.g. '-name', '*.xml'), outside /proc and /work (where the
    repositories live), sorted."""
    match = []
    for test in tests:
        match += (['-o'] if match else []) + list(test)
    out = subprocess.run(
        ['find', '/', '-xdev', '-type', 'f', '('] + match +
        [')', '-not', '-path', '/proc/*', '-not', '-path', '/work/*'],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    return sorted(set(out.split('\n')) - {''})
