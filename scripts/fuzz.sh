#!/usr/bin/env bash
# Builds the libFuzzer target of the SRT reader and the subpicture run-length
# coder with clang (AddressSanitizer + UBSan) and runs it for a while.
# Usage: scripts/fuzz.sh [SECONDS [SEED]] (default 60 s, seed 1, so that a run
# can be repeated). Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
seed="${2:-1}"
out="build-fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc -Itests \
  tests/fuzz/SubpictureFuzzer.cpp src/dvd/subpicture/Spu.cpp src/dvd/subpicture/SrtReader.cpp \
  src/dvd/subpicture/CodePageConverter.cpp src/support/LogEvent.cpp \
  -o "$out/subpicture_fuzzer"
"$out/subpicture_fuzzer" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 4
echo "fuzz: SRT reader and run-length coder, ${seconds} s from seed ${seed}, no finding"
