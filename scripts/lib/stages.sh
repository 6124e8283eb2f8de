# Sourced by scripts/test, .ci/run and bench/build_cost.sh: runs one stage and records its
# processor seconds (user+sys of everything it waited for) and wall seconds.
# vesk_stage NAME COMMAND...: runs COMMAND; when VESK_STAGE_LOG names a file, appends
# "NAME CPU WALL" to it. Returns COMMAND's status.

# Seconds of the children's user+sys so far, from the shell's own `times`; it must run in this
# shell (a subshell counts only its own children), so it writes to a file.
vesk_children_cpu() {
  local f
  f=$(mktemp)
  times >"$f"
  # The second line is the children's "XmY.YYYs XmY.YYYs".
  sed -n 2p "$f" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] } printf "%.1f", s }'
  rm -f "$f"
}

vesk_stage() {
  local name=$1
  shift
  local c0 w0 rc=0 cf
  cf=$(mktemp)
  vesk_children_cpu >"$cf"
  c0=$(cat "$cf")
  w0=$(date +%s.%N)
  "$@" || rc=$?
  if [ -n "${VESK_STAGE_LOG:-}" ]; then
    local c1 w1
    vesk_children_cpu >"$cf"
    c1=$(cat "$cf")
    w1=$(date +%s.%N)
    awk -v n="$name" -v c0="$c0" -v c1="$c1" -v w0="$w0" -v w1="$w1" \
      'BEGIN { printf "%s %.1f %.1f\n", n, c1 - c0, w1 - w0 }' >>"$VESK_STAGE_LOG"
  fi
  rm -f "$cf"
  return $rc
}

# vesk_stage_table FILE: the recorded stages as a table, with their total.
vesk_stage_table() {
  awk '{ printf "%-28s %9.1f %9.1f\n", $1, $2, $3; c += $2; w += $3 }
       END { printf "%-28s %9.1f %9.1f\n", "total", c, w }' "$1" |
    { printf "%-28s %9s %9s\n" stage cpu_s wall_s; cat; }
}
