#!/usr/bin/env bash
# Builds the libraries the Windows programs need from Debian's own source packages, with the
# mingw-w64 toolchain, into DIR/prefix (default DIR: build-windows-deps/ beside the source):
# zlib, libdeflate, Brotli, and for the tests libpng and GoogleTest, as static libraries;
# nlohmann-json from its Debian package's headers, and cpp-httplib's single header from its source
# package. The sources come through apt-get source from
# the archive this machine installs from, with a deb-src list and package lists of their own kept in
# DIR (the system's apt setup is left alone). A library already built is not built again.
#   tools/windows_deps.sh [DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$(mkdir -p "${1:-$here/build-windows-deps}" && cd "${1:-$here/build-windows-deps}" && pwd)"
prefix="$dir/prefix"
toolchain="$here/cmake/mingw-w64.cmake"
jobs="${RUVEX_JOBS:-$(nproc)}"
mkdir -p "$dir/apt/lists/partial" "$dir/src" "$prefix/include" "$prefix/lib/pkgconfig"

# The deb-src entries of the archive and suites the system's own deb entries name.
sources="$dir/apt/deb-src.sources"
if [ ! -s "$sources" ]; then
  uri=$(awk '/^URIs:/ && /debian\/?$/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  cat >"$sources.tmp" <<SRC
Types: deb-src
URIs: $uri
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  mv "$sources.tmp" "$sources"
fi
apt_own=(-o "Dir::Etc::SourceList=$sources" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$dir/apt/lists" -o APT::Sandbox::User=root)

# fetch PACKAGE: the unpacked, patched source folder of PACKAGE under src/ (printed).
fetch() {
  local found
  found=$(find "$dir/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  if [ -z "$found" ]; then
    [ -e "$dir/apt/updated" ] || { apt-get "${apt_own[@]}" -qq update >&2 && touch "$dir/apt/updated"; }
    (cd "$dir/src" && apt-get "${apt_own[@]}" -qq source "$1" >&2)
    found=$(find "$dir/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1)
  fi
  echo "$found"
}

# cmake_lib NAME SOURCE ARGS...: configures, builds and installs a CMake project into the prefix.
cmake_lib() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$dir/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DRUVEX_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$dir/build-$name.log"
  cmake --build "$dir/build/$name" -j "$jobs" >>"$dir/build-$name.log"
  cmake --install "$dir/build/$name" >>"$dir/build-$name.log"
}

built() { [ -e "$prefix/.built-$1" ]; }
mark() { touch "$prefix/.built-$1"; }

if ! built zlib; then
  echo "windows deps: zlib"
  src=$(fetch zlib)
  # Debian's zlib source leaves out the Windows resource file the DLL needs; only the static
  # library is built, and installed by hand.
  cmake -S "$src" -B "$dir/build/zlib" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DRUVEX_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release >"$dir/build-zlib.log"
  cmake --build "$dir/build/zlib" -j "$jobs" --target zlibstatic >>"$dir/build-zlib.log"
  cp "$dir/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$src/zlib.h" "$dir/build/zlib/zconf.h" "$prefix/include/"
  mark zlib
fi

if ! built libdeflate; then
  echo "windows deps: libdeflate"
  src=$(fetch libdeflate)
  make -C "$src" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-gcc-ar-posix \
    libdeflatestatic.lib >"$dir/build-libdeflate.log"
  cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$src/libdeflate.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$prefix
Name: libdeflate
Description: Fast DEFLATE, zlib and gzip compression and decompression
Version: $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$src/libdeflate.h")
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
PC
  mark libdeflate
fi

if ! built brotli; then
  echo "windows deps: brotli"
  src=$(fetch brotli)
  cmake_lib brotli "$src" -DBROTLI_DISABLE_TESTS=ON
  # Brotli installs shared and static libraries side by side; the programs link the static ones.
  for lib in common dec enc; do
    cp "$prefix/lib/libbrotli${lib}-static.a" "$prefix/lib/libbrotli${lib}.a"
    rm -f "$prefix/lib/libbrotli${lib}.dll.a" "$prefix/bin/libbrotli${lib}.dll"
  done
  # Linked statically, the encoder and decoder need the common part named after them.
  sed -i 's/^Libs: \(.*-lbrotli\(enc\|dec\)\)$/Libs: \1 -lbrotlicommon/' "$prefix"/lib/pkgconfig/libbrotli{enc,dec}.pc
  mark brotli
fi

if ! built libpng; then
  # For the tests only: the reference decoder the engine's reader and writer are checked against.
  echo "windows deps: libpng"
  src=$(fetch libpng1.6)
  cmake_lib libpng "$src" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  mark libpng
fi

if ! built googletest; then
  echo "windows deps: googletest"
  src=$(fetch googletest)
  cmake_lib googletest "$src" -Dgtest_disable_pthreads=OFF
  mark googletest
fi

if ! built headers; then
  # nlohmann-json is header-only: its Debian package's headers build as they are with mingw.
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  mark headers
fi

if ! built httplib; then
  # Debian's binary package splits cpp-httplib into a header of declarations and a Linux library;
  # the source package's own httplib.h is the whole library in one header, as upstream ships it.
  echo "windows deps: cpp-httplib"
  src=$(fetch cpp-httplib)
  cp "$src/httplib.h" "$prefix/include/"
  mark httplib
fi
echo "windows deps: ready in $prefix"
