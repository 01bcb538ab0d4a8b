#!/usr/bin/env bash
# Builds the Debian packages of kitbag in a scratch copy of the tree
# (dpkg-buildpackage -us -uc -b), checks them with lintian (no error, no
# warning), then installs them on this machine and uses them as a user
# would: builds examples/quickstart.c with the plain pkg-config line and
# runs it, runs `kitbag --version`, and opens both manual pages. The
# packages are removed again at the end, whatever happened. Needs root.
#   scripts/package.sh        (JOBS: parallel build jobs, default all cores)
# The packages, the .changes file and the build log are left in
# build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh debhelper dpkg-dev fakeroot lintian man-db

jobs=${JOBS:-$(nproc)}
# debian/changelog's version (1.0.0-1); the suite checks that its upstream
# part is project(VERSION), and `kitbag --version` below must say it too.
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
packages=(libkitbag1 libkitbag-dev kitbag-tools)

scratch=$(mktemp -d)
installed=0
cleanup() {
  if [ "${installed}" -eq 1 ]; then
    echo "=== removing the packages"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q --purge "${packages[@]}" >/dev/null
  fi
  rm -rf "${scratch}"
}
trap cleanup EXIT

echo "=== building the packages of kitbag ${version} in ${scratch}"
src=${scratch}/kitbag-${upstream}
mkdir -p "${src}"
# The tracked and new files of the tree, without build output.
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "${src}" -xf -
out=${root}/build/package
rm -rf "${out}"
mkdir -p "${out}"
if ! (cd "${src}" && dpkg-buildpackage -us -uc -b -j"${jobs}") >"${out}/build.log" 2>&1; then
  tail -n 40 "${out}/build.log" >&2
  echo "dpkg-buildpackage failed: ${out}/build.log" >&2
  exit 1
fi
cp "${scratch}"/*.deb "${scratch}"/*.changes "${scratch}"/*.buildinfo "${out}/"
ls "${out}"

echo "=== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "${out}/kitbag_${version}_${arch}.changes"
echo "(no error, no warning)"

echo "=== installing ${packages[*]}"
installed=1
debs=()
for p in "${packages[@]}"; do
  debs+=("${out}/${p}_${version}_${arch}.deb")
done
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}" >/dev/null

echo "=== examples/quickstart.c against the installed packages"
app=${scratch}/app
mkdir -p "${app}"
cp examples/quickstart.c "${app}/app.c"
# shellcheck disable=SC2046
(cd "${app}" && cc app.c $(pkg-config --cflags --libs kitbag) && ./a.out) | tee "${app}/out.txt"
grep -q '^list: alpha beta gamma$' "${app}/out.txt"

echo "=== the installed tool"
[ "$(kitbag --version)" = "kitbag ${upstream}" ]
kitbag --version
ldd "$(command -v kitbag)" | grep 'libkitbag\.so\.1'

echo "=== the manual pages"
for page in "1 kitbag" "3 kitbag"; do
  # shellcheck disable=SC2086
  man -w ${page}
  # shellcheck disable=SC2086
  MANWIDTH=80 man ${page} 2>/dev/null | grep -q '^NAME'
done
MANWIDTH=80 man 1 kitbag 2>/dev/null | sed -n '1,4p'
echo "=== packages built, checked, installed and used"
