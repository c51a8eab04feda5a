#!/usr/bin/env bash
# Makes the wordmark font: the letters of "ruvex" from Plus Jakarta Sans Bold (npm
# @fontsource/plus-jakarta-sans), as a small TrueType file, with the font's OFL licence beside it.
# Writes page/assets/plus-jakarta-sans-wordmark.ttf and page/assets/OFL-PlusJakartaSans.txt.
# Needs npm and Debian's python3-fonttools.
set -euo pipefail
cd "$(dirname "$0")/.."
version=5.3.0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@fontsource/plus-jakarta-sans@$version" >/dev/null && tar xzf ./*.tgz)
/usr/bin/python3 -m fontTools.subset "$work/package/files/plus-jakarta-sans-latin-700-normal.woff" \
  --text="ruvex " --layout-features='kern,liga' --name-IDs='*' --name-legacy --name-languages='*' \
  --output-file=page/assets/plus-jakarta-sans-wordmark.ttf
cp "$work/package/LICENSE" page/assets/OFL-PlusJakartaSans.txt
