#!/usr/bin/env bash
# run.sh PROGRAM WORK SECONDS SEED_DIR...: fuzzes PROGRAM for SECONDS from the seed folders
# (read recursively), new inputs kept in WORK/corpus; fails on any crash, sanitizer report or
# leak, leaving the failing input in WORK. Prints one line: executions and crashes.
set -uo pipefail
prog=$1 work=$2 secs=$3
shift 3
mkdir -p "$work/corpus"
log="$work/log.txt"
"$prog" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$@" >"$log" 2>&1
rc=$?
execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
crashes=$(find "$work" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' \
          -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
echo "$(basename "$prog") seconds=$secs execs=${execs:-0} crashes=$crashes exit=$rc"
if [ $rc -ne 0 ]; then tail -60 "$log"; fi
exit $rc
