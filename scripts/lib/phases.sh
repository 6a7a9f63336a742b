# Sourced by scripts/setup and scripts/test: `phase NAME COMMAND...` runs the
# command and prints its wall time and CPU time (user + system of the
# processes it ran), so a slow step shows without a profiler. The phases go
# to the file in TARNWICK_PHASE_LOG as well, when it is set; phase_summary
# prints that file as a table.

_phase_cpu_ticks() {
  # Fields after the command name in /proc/<pid>/stat; cutime and cstime
  # (the waited-for children's times) are the 16th and 17th of the line.
  local stat fields
  stat=$(</proc/$1/stat)
  read -ra fields <<<"${stat##*) }"
  echo $((fields[13] + fields[14]))
}

_phase_clock() {
  local s=${1%.*}
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

phase() {
  local name=$1
  shift
  local shell=$BASHPID ticks_per_s start_wall start_cpu status=0
  ticks_per_s=$(getconf CLK_TCK)
  start_wall=$EPOCHREALTIME
  start_cpu=$(_phase_cpu_ticks "$shell")
  "$@" || status=$?
  local end_cpu wall cpu
  end_cpu=$(_phase_cpu_ticks "$shell")
  wall=$(awk -v a="$start_wall" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  cpu=$(((end_cpu - start_cpu) / ticks_per_s))
  echo "== phase $name: $(_phase_clock "$wall") wall, $(_phase_clock "$cpu") cpu$([ $status -eq 0 ] || echo ", failed ($status)")"
  if [ -n "${TARNWICK_PHASE_LOG:-}" ]; then
    printf '%s\t%s\t%s\t%s\n' "$name" "$wall" "$cpu" "$status" >>"$TARNWICK_PHASE_LOG"
  fi
  return $status
}

phase_summary() {
  [ -s "${TARNWICK_PHASE_LOG:-}" ] || return 0
  local name wall cpu status total_wall=0 total_cpu=0
  echo "== phase times (wall, cpu):"
  while IFS=$'\t' read -r name wall cpu status; do
    printf '  %-40s %9s %9s%s\n' "$name" "$(_phase_clock "$wall")" "$(_phase_clock "$cpu")" \
      "$([ "$status" -eq 0 ] || echo "  failed")"
    total_wall=$((total_wall + wall))
    total_cpu=$((total_cpu + cpu))
  done <"$TARNWICK_PHASE_LOG"
  printf '  %-40s %9s %9s\n' total "$(_phase_clock "$total_wall")" "$(_phase_clock "$total_cpu")"
}
