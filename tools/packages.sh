# Debian packages Ruvex needs, and a helper that installs the missing ones.
# Sourced by ./run, ./test and bench/run.

# Building the engine, the services and the command-line tool, and their tests.
RUVEX_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libdeflate-dev nlohmann-json3-dev libicu-dev libbrotli-dev brotli
  libcpp-httplib-dev
)
# The desktop window, and the programs its web view's sandbox runs (bubblewrap, xdg-dbus-proxy).
RUVEX_DESKTOP_PACKAGES=(libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy)
# Test-only: libpng as the reference decoder, pngcheck, clang for the fuzzer, clang-format for the
# formatting check, a browser and a virtual display for the page and window tests, weston to run
# the window tests under Wayland too, xdotool to drag files and press keys in them, a private
# session bus for the reveal test, locales to try numbers under a decimal comma, and
# desktop-file-utils and man-db to check the Debian package's desktop entry and manual pages.
RUVEX_TEST_PACKAGES=(libpng-dev pngcheck clang libclang-rt-14-dev clang-format chromium xvfb xauth weston xdotool
  dbus-daemon locales desktop-file-utils man-db)
# The Windows programs, cross-built and tested here: the mingw-w64 compilers with POSIX threads,
# Wine to run the tests, NSIS for the installer, dpkg-dev for apt-get source (the libraries are
# built from Debian's source packages by tools/windows_deps.sh).
RUVEX_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 nsis dpkg-dev)
# Test-only: the real network shares the disk service is tried on, Samba mounted through FUSE
# (smbnetfs) and SFTP (an OpenSSH server on loopback, mounted with sshfs).
RUVEX_TEST_PACKAGES+=(samba smbnetfs openssh-server sshfs)

# ruvex_install PACKAGE... installs whichever of the packages are not installed yet.
ruvex_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js may come from elsewhere than Debian (with npm inside it); only ask for it when absent.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
