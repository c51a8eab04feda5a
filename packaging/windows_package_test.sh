#!/usr/bin/env bash
# The Windows packages: cpack makes the installer and the zip; the zip holds the two programs and
# the texts; the installer, run silently under Wine, puts them in Program Files with a Start-menu
# entry and an uninstaller, and the uninstaller takes them away again.
#   windows_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
cd "$build"
cpack -G "ZIP;NSIS" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
zip="Ruvex-$version-win64.zip"
installer="Ruvex-$version-win64.exe"

listed="$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")"
expected="Ruvex-$version-win64/OFL-PlusJakartaSans.txt
Ruvex-$version-win64/README.txt
Ruvex-$version-win64/Ruvex.exe
Ruvex-$version-win64/gangsheet.exe"
[ "$listed" = "$expected" ] || { printf 'the zip holds:\n%s\n' "$listed"; exit 1; }
echo "zip: the two programs and the texts"

drive="$(winepath -u 'C:\' | sed 's:/$::')"
programs="$drive/Program Files/Ruvex"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Ruvex"
wine "$installer" /S  # a silent install ends when it is done
for f in Ruvex.exe gangsheet.exe Uninstall.exe README.txt; do
  [ -f "$programs/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -f "$menu/Ruvex.lnk" ] || { echo "no Start-menu entry"; exit 1; }
wine "C:\\Program Files\\Ruvex\\gangsheet.exe" --help | grep -q '^usage: gangsheet' || { echo "the installed gangsheet.exe does not run"; exit 1; }
echo "installer: Program Files\\Ruvex with a Start-menu entry, and the installed programs run"

wine "C:\\Program Files\\Ruvex\\Uninstall.exe" /S
# The uninstaller copies itself away and finishes from there.
for _ in $(seq 100); do [ ! -e "$programs" ] && [ ! -e "$menu" ] && break; sleep 0.1; done
[ ! -e "$programs" ] || { echo "left behind: $(ls "$programs")"; exit 1; }
[ ! -e "$menu" ] || { echo "the Start-menu entry is left behind"; exit 1; }
echo "uninstaller: nothing left behind"
