#!/usr/bin/env bash
# Installs the Debian packages that building and testing kitbag need, and
# any further packages named as arguments, when any is missing. Needs root
# (or sudo) only when something must be installed.
#   scripts/deps.sh [PACKAGE...]
set -euo pipefail

# mandoc and abigail-tools: the suite's manual page and ABI checks.
packages=(cmake make g++ gcc binutils pkg-config libgtest-dev libgmock-dev libexpat1-dev
  mandoc abigail-tools "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "run as root to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
