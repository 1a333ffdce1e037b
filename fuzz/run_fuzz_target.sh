#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time, as the test of its name.
#   run_fuzz_target.sh TARGET WORK_DIR SECONDS [SEED_DIR ...]
# New inputs go into WORK_DIR/corpus (kept between runs, so later runs start further on);
# the seed folders in the repository are only read. A crash, leak, sanitizer report or
# timeout fails the test, with the input that caused it in WORK_DIR/artifacts.
set -euo pipefail

target=$1
work=$2
seconds=$3
shift 3

if [ ! -x "$target" ]; then
  echo "fuzz: $target is not built (the test fuzz_build builds the fuzz tree)" >&2
  exit 1
fi
mkdir -p "$work/corpus" "$work/artifacts"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$@"
