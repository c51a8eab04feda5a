#!/usr/bin/env bash
# Ruvex.exe under Wine on a private X display: the first start serves the page and hands its
# address to the default browser (a stand-in for xdg-open, which Wine's browser bridge calls); a
# second start hands over to the first and ends; clicking "Stop Ruvex" stops the server and ends
# the program (with xdotool, where it is installed).
#   launcher_test.sh RUVEX_EXE
set -euo pipefail
exe="$1"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
echo "\$1" >>"$work/opened"
STUB
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
# A Wine prefix of its own: Wine hands addresses to the browser from its desktop process, which
# keeps the surroundings of whoever started it first, so it must be started here, with the
# stand-in on its PATH and this display.
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

wine "$exe" >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=($first)
for _ in $(seq 600); do [ -s "$work/opened" ] && break; sleep 0.1; done
url="$(head -n1 "$work/first.out" | tr -d '\r')"
[ -n "$url" ] || { echo "Ruvex.exe wrote no address"; cat "$work/first.err"; exit 1; }
[ "$(head -n1 "$work/opened")" = "$url" ] || { echo "the browser was not given the page"; exit 1; }
code="$(curl -s -o /dev/null -w '%{http_code}' "$url")"
[ "$code" = 200 ] || { echo "the page answered $code"; exit 1; }
echo "first start: serves $url and opened it in the browser"

timeout 60 wine "$exe" >"$work/second.out" 2>&1 || { echo "the second start failed"; exit 1; }
for _ in $(seq 100); do [ "$(wc -l <"$work/opened")" -ge 2 ] && break; sleep 0.1; done
[ "$(sed -n 2p "$work/opened")" = "$url" ] || { echo "the second start did not open the first's page"; exit 1; }
[ ! -s "$work/second.out" ] || { echo "the second start served a page of its own"; exit 1; }
echo "second start: opened the first's page and ended"

if command -v xdotool >/dev/null 2>&1; then
  window="$(xdotool search --sync --limit 1 --name '^Ruvex$')"
  # The window's client area is the X window; "Stop Ruvex" is the second button, centred at
  # (208, 82) in it.
  xdotool mousemove --window "$window" 208 82 click 1
  for _ in $(seq 150); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$first" 2>/dev/null; then echo "Ruvex.exe did not stop when asked"; exit 1; fi
  if curl -s -o /dev/null --max-time 2 "$url"; then echo "the server still answers"; exit 1; fi
  echo "stop: the window's button stopped the server and the program"
fi
