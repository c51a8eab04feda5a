#!/usr/bin/env bash
# Builds the PNG reader's fuzz target with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# seeds it with the PngSuite images and runs it for a bounded time. Exits non-zero on a crash, a leak
# or any other finding.
#   tools/fuzz_png_reader.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build-fuzz/png_reader
mkdir -p "$out/corpus" "$out/findings"

cxx=clang++
command -v clang++ >/dev/null || cxx=clang++-14
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.)
sources=(engine/fuzz/png_reader_fuzz.cpp engine/png_reader.cpp engine/png_filters.cpp engine/zlib_stream.cpp
  engine/png_shared.cpp engine/colour_rules.cpp engine/number_text.cpp engine/unicode_text.cpp engine/trim.cpp)
# (The reader and what it calls; a new engine file the reader comes to use belongs on this list.)
echo "building $out/png_reader_fuzz"
"$cxx" "${flags[@]}" "${sources[@]}" -o "$out/png_reader_fuzz" \
  $(pkg-config --cflags --libs libdeflate zlib icu-uc) >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

cp testdata/pngsuite/*.png "$out/corpus/"

# The reader refuses pictures over 2 GiB of samples; keep the fuzzer's own memory limit above that
# only as far as the machine allows, so a real blow-up still shows.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$out/png_reader_fuzz" "$out/corpus" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 \
  -malloc_limit_mb=3072 -timeout=20 -artifact_prefix="$out/findings/" -print_final_stats=1 \
  >"$out/fuzz.log" 2>&1 || { tail -60 "$out/fuzz.log"; echo "fuzzing found a problem; see $out/findings" >&2; exit 1; }
grep -E '^(stat::number_of_executed_runs|stat::peak_rss_mb)' "$out/fuzz.log" || true
echo "fuzzing the PNG reader for ${seconds}s found nothing"
