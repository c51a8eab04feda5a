#!/usr/bin/env bash
# Builds the fuzz entry points as libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from its committed corpus
# (testdata/fuzz/NAME) and, for PNG readers, the conformance images. Exits non-zero on a crash, a
# leak, a hang or any other finding; the input is left in build-fuzz/findings/NAME.
#   tools/fuzz.sh [SECONDS] [NAME...]   (default 15 seconds each, every entry point)
# An input that makes a finding is fixed in the code and then kept in testdata/fuzz/NAME, where
# every build's test fuzz.NAME replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(png_reader png_header drop_paths command_call job_file)

cc=clang
cxx=clang++
command -v clang++ >/dev/null || { cc=clang-14; cxx=clang++-14; }
out=build-fuzz
echo "building the fuzz entry points in $out"
mkdir -p "$out"
CC=$cc CXX=$cxx cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVEX_FUZZ=ON -DRUVEX_BENCH=OFF \
  >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
targets=()
for name in "${names[@]}"; do
  [ -d "testdata/fuzz/$name" ] || continue
  targets+=("${name}_fuzz")
done
ASAN_OPTIONS=detect_leaks=0 cmake --build "$out" -j 8 --target "${targets[@]}" >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log"; exit 1; }

for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus="$out/corpus/$name"
  findings="$out/findings/$name"
  mkdir -p "$corpus" "$findings"
  cp -n "testdata/fuzz/$name"/* "$corpus/" 2>/dev/null || true
  case "$name" in png_reader | png_header) cp -n testdata/pngsuite/*.png "$corpus/" 2>/dev/null || true ;; esac
  # The reader refuses pictures over 2 GiB of samples; keep the fuzzer's own memory limit above that
  # only as far as the machine allows, so a real blow-up still shows.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$out/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
    -malloc_limit_mb=3072 -timeout=20 -artifact_prefix="$findings/" -print_final_stats=1 \
    >"$out/$name.log" 2>&1 || { tail -60 "$out/$name.log"; echo "fuzzing $name found a problem; see $findings" >&2; exit 1; }
  runs=$(awk '/^stat::number_of_executed_units/ {print $2}' "$out/$name.log")
  echo "fuzzing $name for ${seconds}s: ${runs:-?} runs, nothing found"
done
