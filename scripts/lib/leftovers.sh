# Sourced by scripts/test. The suite runs with TARNWICK_TEST_RUN=<this run's
# id> in its environment, which every process it starts inherits (also
# through runuser, setsid and double forks); a process that still carries it
# when the suite is over was left running by a test. Reading another user's
# environment needs root; without it such processes go unseen.

# Pids of the running processes that carry the marker, this shell aside.
_marked_processes() {
  local file pid
  # grep itself runs without the marker.
  env -u TARNWICK_TEST_RUN grep -lzxF "TARNWICK_TEST_RUN=$TARNWICK_TEST_RUN" /proc/[0-9]*/environ 2>/dev/null |
    while read -r file; do
      pid=${file#/proc/}
      pid=${pid%/environ}
      [ "$pid" = "$$" ] || echo "$pid"
    done
}

_describe_process() {
  local pid=$1 user cmdline
  user=$(stat -c %U "/proc/$pid" 2>/dev/null) || return 0
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
  echo "  pid $pid, user $user, parent $(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null): ${cmdline:-?}"
}

# Fails, naming each, when processes of this run are still running. A
# process that is ending has a moment to go; what is left is then ended, so
# the run does not leave it behind either.
check_leftover_processes() {
  local pids tries=0
  pids=$(_marked_processes)
  while [ -n "$pids" ] && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
    pids=$(_marked_processes)
  done
  if [ -z "$pids" ]; then
    echo "leftover processes: none"
    return 0
  fi
  echo "leftover processes: the suite left these running:"
  local pid
  for pid in $pids; do _describe_process "$pid"; done
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null || true; done
  tries=0
  while [ -n "$(_marked_processes)" ] && [ $tries -lt 30 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  for pid in $(_marked_processes); do kill -KILL "$pid" 2>/dev/null || true; done
  return 1
}
