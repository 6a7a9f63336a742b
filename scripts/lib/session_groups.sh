# The kernel's scheduler gives every new session (each setsid() child: the
# login shell and tool probes, a terminal's program) a group of its own.
# Under a CPU-bound load on the same cores, some kernels leave such a group
# runnable but unscheduled for a minute and more, so a test waits on a child
# that never runs. The suite runs with those groups off, where it may change
# the setting (as root), and puts it back when it ends.
session_groups=/proc/sys/kernel/sched_autogroup_enabled
session_groups_before=""

session_groups_off() {
  [ -w "$session_groups" ] || return 0
  session_groups_before=$(cat "$session_groups")
  [ "$session_groups_before" = 0 ] && return 0
  if echo 0 2>/dev/null >"$session_groups"; then
    echo "scripts/test: the kernel's per-session scheduler groups are off for this run (under load they can starve a new session's processes)"
  else
    session_groups_before=""
  fi
}

session_groups_restore() {
  if [ -n "$session_groups_before" ] && [ "$session_groups_before" != 0 ]; then
    echo "$session_groups_before" 2>/dev/null >"$session_groups" || true
  fi
}
