#!/usr/bin/env bash
# The Windows builds on a Debian host: kitbag.dll and kitbag.exe for 32-bit
# (i686) and 64-bit (x86-64) Windows through MinGW-w64, the test suite run
# under Wine, a release zip per architecture, and the example program built
# against each zip and run under Wine.
#   scripts/windows.sh [i686|x86_64]...     (default: both)
# Installs what is missing (scripts/deps.sh --windows), then builds, in
# build/: deps/<triple> (expat from Debian's source package and GoogleTest,
# both static), mingw32/ and mingw64/ (the CMake presets), wine/ (the Wine
# prefix), release/kitbag-<version>-<arch>.zip. JOBS caps the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
case "${jobs}" in
  *[!0-9]* | 0) echo "JOBS must be a positive number, not '${jobs}'" >&2; exit 2 ;;
esac
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i686 x86_64)
for arch in "${arches[@]}"; do
  case "${arch}" in
    i686 | x86_64) ;;
    *) echo "unknown architecture '${arch}' (i686 or x86_64)" >&2; exit 2 ;;
  esac
done
scripts/deps.sh --windows

step() { printf '=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

# ---------------------------------------------------------------------------
# expat's source, from Debian's source package (with its security patches).
# ---------------------------------------------------------------------------
src=${root}/build/deps/src
expat_src() { find "${src}" -maxdepth 3 -name expat_config.h.cmake -printf '%h\n' 2>/dev/null | head -n 1; }
if [ -z "$(expat_src)" ]; then
  step "expat source"
  if ! apt-get source --print-uris expat 2>/dev/null | grep -q "expat_"; then
    # No deb-src entry yet: one beside each deb entry of Debian's sources.
    list=/etc/apt/sources.list.d/debian.sources
    [ -f "${list}" ] || { echo "no ${list} to take a deb-src entry from" >&2; exit 1; }
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    sed 's/^Types: deb$/Types: deb-src/' "${list}" | $sudo tee /etc/apt/sources.list.d/kitbag-deb-src.sources >/dev/null
    $sudo apt-get update -q
  fi
  mkdir -p "${src}"
  (cd "${src}" && apt-get source -q expat)
fi
expat=$(expat_src)
# The patched sources test "#if XML_DTD == 1": the configured header must
# define it to 1, not to nothing.
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "${expat}/expat_config.h.cmake"

for arch in "${arches[@]}"; do
  triple=${arch}-w64-mingw32
  deps=${root}/build/deps/${triple}
  if [ "${arch}" = i686 ]; then preset=mingw32; else preset=mingw64; fi

  if [ ! -f "${deps}/lib/libexpat.a" ]; then
    step "expat for ${triple}"
    cmake -S "${expat}" -B "${root}/build/deps/expat-${triple}" -DCMAKE_SYSTEM_NAME=Windows \
      -DCMAKE_C_COMPILER="${triple}-gcc-posix" -DCMAKE_BUILD_TYPE=Release \
      -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
      -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
      -DCMAKE_INSTALL_PREFIX="${deps}" >/dev/null
    cmake --build "${root}/build/deps/expat-${triple}" -j "${jobs}" >/dev/null
    cmake --install "${root}/build/deps/expat-${triple}" >/dev/null
  fi
  if [ ! -f "${deps}/lib/libgtest.a" ]; then
    step "GoogleTest for ${triple}"
    cmake -S /usr/src/googletest -B "${root}/build/deps/gtest-${triple}" -DCMAKE_SYSTEM_NAME=Windows \
      -DCMAKE_C_COMPILER="${triple}-gcc-posix" -DCMAKE_CXX_COMPILER="${triple}-g++-posix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${deps}" >/dev/null
    cmake --build "${root}/build/deps/gtest-${triple}" -j "${jobs}" >/dev/null
    cmake --install "${root}/build/deps/gtest-${triple}" >/dev/null
  fi

  step "build ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
done

# ---------------------------------------------------------------------------
# Wine: one prefix for both architectures, headless. A crash must end its
# program rather than wait for a debugger, so the AeDebug Debugger value
# goes.
# ---------------------------------------------------------------------------
export WINEPREFIX=${root}/build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
  step "Wine prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
           'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
  wine reg delete "${key}" /v Debugger /f >/dev/null 2>&1 || true
done
wineserver -w

winpath() { printf 'Z:%s' "${1//\//\\}"; }
version=$(sed -n 's/^project(kitbag VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

for arch in "${arches[@]}"; do
  triple=${arch}-w64-mingw32
  if [ "${arch}" = i686 ]; then preset=mingw32; else preset=mingw64; fi
  build=${root}/build/${preset}

  if grep -q '^KITBAG_BUILD_TESTS:BOOL=ON' "${build}/CMakeCache.txt"; then
    step "tests ${preset} under Wine"
    # The programs find kitbag.dll, and the test programs the MinGW C++
    # run-time DLLs, through WINEPATH.
    gcc_dir=$(dirname "$("${triple}-g++-posix" -print-libgcc-file-name)")
    export WINEPATH="$(winpath "${build}");$(winpath "${gcc_dir}");$(winpath "/usr/${triple}/lib")"
    # One test per process, each with the preset's timeout. Under a loaded
    # Wine a test process now and then dies at start (a different one each
    # run, each passing alone): a test fails only when it fails twice.
    ctest --preset "${preset}" -j "${jobs}" --repeat until-pass:2
    unset WINEPATH
  fi

  step "release zip ${arch}"
  name=kitbag-${version}-${arch}
  stage=${root}/build/release/${name}
  rm -rf "${stage}" "${stage}.zip"
  cmake --install "${build}" --prefix "${stage}" --strip >/dev/null
  mkdir -p "${stage}/doc"
  cp README.md CHANGELOG.md "${stage}/doc/"
  cp docs/*.md "${stage}/doc/"
  [ -f LICENSE ] && cp LICENSE "${stage}/"
  (cd "${root}/build/release" && zip -qr "${name}.zip" "${name}")

  step "example against the zip ${arch}"
  ex=${root}/build/release/example-${arch}
  rm -rf "${ex}"
  mkdir -p "${ex}"
  (cd "${ex}" && unzip -q "../${name}.zip")
  cp "${ex}/${name}/bin/kitbag.dll" "${ex}/"
  # Once through MinGW's import library, once through MSVC's kitbag.lib.
  "${triple}-gcc-posix" -std=c11 -Wall -Wextra -Wpedantic -Werror -I"${ex}/${name}/include" \
    examples/windows.c -L"${ex}/${name}/lib" -lkitbag -o "${ex}/windows.exe"
  "${triple}-gcc-posix" -std=c11 -I"${ex}/${name}/include" \
    examples/windows.c "${ex}/${name}/lib/kitbag.lib" -o "${ex}/windows_msvc_lib.exe"
  for exe in windows.exe windows_msvc_lib.exe; do
    (cd "${ex}" && wine "./${exe}") | tee "${ex}/${exe}.out"
    grep -q '^all modules ok' "${ex}/${exe}.out"
  done
  (cd "${ex}" && wine "${name}/bin/kitbag.exe" eval '6 * 7') | grep -qx 42
done
wineserver -w
step "done"
