#!/usr/bin/env bash
# Installs the Debian packages that building and testing kitbag need, and
# any further packages named as arguments, when any is missing. Needs root
# (or sudo) only when something must be installed.
#   scripts/deps.sh [--m32] [--windows] [PACKAGE...]
#     --m32       also what the 32-bit Linux presets need (i386 multiarch)
#     --windows   also the MinGW-w64 cross compilers, Wine and what
#                 scripts/windows.sh needs to build expat and the zip
set -euo pipefail

# mandoc and abigail-tools: the suite's manual page and ABI checks.
packages=(cmake make g++ gcc binutils pkg-config libgtest-dev libgmock-dev libexpat1-dev
  mandoc abigail-tools)
i386=0
for arg in "$@"; do
  case "${arg}" in
    --m32)
      i386=1
      packages+=(gcc-multilib g++-multilib libexpat1-dev:i386 libgtest-dev:i386 libgmock-dev:i386) ;;
    --windows)
      # wine32 runs the i686 programs; dpkg-dev unpacks expat's source.
      i386=1
      packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386 dpkg-dev
        zip unzip) ;;
    *) packages+=("${arg}") ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
fi
as_root() {
  if [ -n "${sudo}" ] && ! command -v sudo >/dev/null; then
    echo "run as root to install: ${missing[*]}" >&2
    exit 1
  fi
  $sudo "$@"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ "${i386}" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
