#!/usr/bin/env bash
# The Debian package as a shop gets it: cpack makes it from this build, its files, fields and
# dependencies are what a shop's computer needs, nothing in it points back at the build, and the
# programs unpacked from it run.
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail

build=$(realpath "$1") source=$(realpath "$2") version=$3
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvex-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_same() {  # expect_same WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
}

# ---- Making it ----------------------------------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
deb=$work/out/ruvex_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  echo "FAIL: no $(basename "$deb"); cpack made: $(ls "$work/out")" >&2
  exit 1
fi

# ---- What it holds ------------------------------------------------------------------------------
icon=com.ruvex.gangsheet
expected_files=$(
  {
    printf '%s\n' ./usr/bin/gangsheet ./usr/bin/ruvex ./usr/share/applications/com.ruvex.gangsheet.desktop \
      ./usr/share/doc/ruvex/copyright ./usr/share/man/man1/gangsheet.1.gz ./usr/share/man/man1/ruvex.1.gz
    for size in 16 24 32 48 64 128 256; do
      echo "./usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    done
  } | sort
)
contents=$(dpkg-deb --contents "$deb")
expect_same "the package's files" "$expected_files" "$(awk '$1 ~ /^-/ {print $6}' <<<"$contents" | sort)"
expect_same "owners other than root" "" "$(awk '$2 != "root/root"' <<<"$contents")"
expect_same "programs that are not rwxr-xr-x" "" \
  "$(awk '$1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print $6}' <<<"$contents")"
expect_same "data files that are not rw-r--r--" "" \
  "$(awk '$1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {print $6}' <<<"$contents")"
expect_same "folders that are not rwxr-xr-x" "" "$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $6}' <<<"$contents")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_same Package ruvex "$(field Package)"
expect_same Version "$version" "$(field Version)"
expect_same Architecture "$arch" "$(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Dependencies: every package that holds a library the programs link, and the sandbox's programs;
# no development package and nothing a shop's computer could not install.
depends=$(field Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/ .*//')
grep -qx bubblewrap <<<"$depends" || fail "Depends lacks bubblewrap"
grep -qx xdg-dbus-proxy <<<"$depends" || fail "Depends lacks xdg-dbus-proxy"
expect_same "development packages in Depends" "" "$(grep -- '-dev$' <<<"$depends" || true)"
# The libraries each program links, as "program library path" lines.
linked=$(
  for program in "$build/cli/gangsheet" "$build/host/ruvex"; do
    libraries=$(ldd "$program")
    for needed in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      path=$(awk -v lib="$needed" '$1 == lib && $3 ~ /^\// {print $3}' <<<"$libraries")
      echo "$(basename "$program") $needed ${path:-?}"
    done
  done
)
# Who holds each library file, asked once: a file may be listed under /lib or under /usr/lib.
owners=$(awk '{print $3; print ($3 ~ /^\/usr\//) ? substr($3, 5) : "/usr" $3}' <<<"$linked" |
  sort -u | xargs dpkg-query -S 2>/dev/null || true)
while read -r program needed path; do
  package=$(awk -v p="${path#/usr}" -F': ' '{f = $2; sub(/^\/usr/, "", f)} f == p {sub(/:.*/, "", $1); print $1; exit}' \
    <<<"$owners")
  if [ -z "$package" ]; then
    fail "$program links $needed, which no installed package holds"
  elif ! grep -qx "$package" <<<"$depends"; then
    fail "$program links $needed from $package, which Depends does not name"
  fi
done <<<"$linked"
# The README's install line resolves: apt finds every dependency in the archive or installed.
if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  fail "apt-get cannot install the package"
fi

# ---- Nothing points back at the build -----------------------------------------------------------
root=$work/root
dpkg-deb --extract "$deb" "$root"
dpkg-deb --control "$deb" "$work/control"
expect_same "files naming the build or source folder" "" \
  "$(grep -rlF -e "$build" -e "$source" "$root" "$work/control" || true)"

# ---- The desktop entry and its icons ------------------------------------------------------------
desktop=$root/usr/share/applications/com.ruvex.gangsheet.desktop
expect_same "desktop-file-validate's complaints" "" "$(desktop-file-validate "$desktop" 2>&1)"
expect_same "the desktop entry's icon" "Icon=$icon" "$(grep '^Icon=' "$desktop")"
expect_same "the desktop entry's program" "Exec=ruvex" "$(grep '^Exec=' "$desktop")"
for size in 16 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
  # The PNG header's width and height, big-endian, after the signature and the IHDR chunk's head.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8}')
  expect_same "the ${size}x${size} icon's size" "$size $size" "$width $height"
done

# ---- The manual pages ---------------------------------------------------------------------------
man_text() {  # the page as man shows it, each line without its leading space
  MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -l "$1" 2>"$work/man.err" | sed 's/^ *//'
  [ ! -s "$work/man.err" ] || fail "$(basename "$1") draws with warnings: $(cat "$work/man.err")"
}
man_lines() {  # the help text's lines, as the page carries them
  sed -e 's/^ *//' -e '/^$/d'
}
gangsheet_page=$(man_text "$root/usr/share/man/man1/gangsheet.1.gz")
ruvex_page=$(man_text "$root/usr/share/man/man1/ruvex.1.gz")
grep -q '^ruvex - ' <<<"$ruvex_page" || fail "ruvex's page has no name line"
grep -q '^gangsheet - ' <<<"$gangsheet_page" || fail "gangsheet's page has no name line"
page_lacks() {  # page_lacks WHAT: the help text's lines that the page does not carry
  local line
  while IFS= read -r line; do
    grep -qxF -- "$line" <<<"$gangsheet_page" || echo "$1: $line"
  done
}
installed=$root/usr/bin/gangsheet
missing=$("$installed" --help | sed '1d' | man_lines | page_lacks "gangsheet --help")
commands=$("$installed" --help | sed -n '/^[Cc]ommands:$/,/^$/s/^  \([a-z][a-z0-9-]*\)  .*/\1/p')
[ -n "$commands" ] || fail "gangsheet --help lists no commands under \"commands:\""
for command in $commands; do
  missing+=$("$installed" "$command" --help | man_lines | page_lacks "gangsheet $command --help")
done
expect_same "help lines missing from gangsheet's page" "" "$missing"

# ---- The unpacked programs run ------------------------------------------------------------------
help=$("$installed" --help) || fail "the installed gangsheet --help failed"
[[ "$help" == "usage: gangsheet "* ]] || fail "the installed gangsheet --help printed: $help"
if "$installed" build "$source/samples/job.json" --out "$work/sheets" >"$work/build.json" 2>"$work/build.err"; then
  sheets=$(find "$work/sheets" -name '*.png' | wc -l)
  [ "$sheets" -ge 1 ] || fail "the installed gangsheet build wrote no sheet"
  for sheet in "$work/sheets"/*.png; do
    [ "$(od -An -c -j1 -N3 "$sheet" | tr -d ' ')" = PNG ] || fail "$(basename "$sheet") is not a PNG"
  done
else
  fail "the installed gangsheet build failed: $(cat "$work/build.err")"
fi
expect_same "libraries the installed ruvex cannot find" "" "$(ldd "$root/usr/bin/ruvex" | grep 'not found' || true)"
# Without a display the window cannot open: the program starts, and says so.
if env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" "$root/usr/bin/ruvex" >/dev/null 2>"$work/ruvex.err"; then
  fail "the installed ruvex ran without a display"
fi
grep -q "error while running the app" "$work/ruvex.err" || fail "the installed ruvex said: $(cat "$work/ruvex.err")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $(basename "$deb") failed" >&2
  exit 1
fi
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(field Depends)"
