#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed time.
#   bash fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
# CI runs a short round; a long round (for example 600 seconds per target) is the same
# command with a larger number. New inputs go to build/fuzz/corpus/; the seeds in
# fuzz/corpus/ stay as they are. A failure leaves its input in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(path_text reduce chain cli exclude list text)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"

rm -rf build/fuzz/artifacts && mkdir -p build/fuzz/artifacts
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  echo "== fuzz_$t for ${seconds}s"
  build/fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix=build/fuzz/artifacts/ "$work" "fuzz/corpus/$t" 2>&1 |
    grep -E "^(Done|INFO: seed corpus)|ERROR|SUMMARY|Test unit written" || true
  # libFuzzer's exit status is lost in the pipe above; an artifact means a failure.
  if compgen -G "build/fuzz/artifacts/*" >/dev/null; then
    echo "fuzz_$t found a failing input:" build/fuzz/artifacts/*
    exit 1
  fi
done
