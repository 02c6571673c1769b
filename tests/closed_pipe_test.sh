#!/usr/bin/env bash
# As a user runs it from a shell: `PROGRAM | head -c 4096` must end within five seconds, the
# program with status 141.
#
#   tests/closed_pipe_test.sh COMMAND...
set -uo pipefail
start=$(date +%s.%N)
timeout 60 "$@" </dev/null | head -c 4096 >/dev/null
status=${PIPESTATUS[0]}
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
echo "status $status after $elapsed s"
[ "$status" = 141 ] && awk -v t="$elapsed" 'BEGIN { exit !(t < 5) }'
