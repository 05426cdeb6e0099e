# Sourced, not run: the temporary folder of an end-to-end test or a benchmark, with the pty
# pair of scripts/line-pair.sh, both gone when the script exits however it ends.
#   work                 the folder (made on sourcing)
#   stop_on_exit [-s SIGNAL] [-g] NAME
#                        on exit, first, each process id that the variable NAME then holds
#                        (one, or an array of them; an empty one is skipped) is sent SIGTERM,
#                        or SIGNAL; with -g, the process group it leads. This is how a script
#                        stops what it started: by process id, never by name. Once the script
#                        has waited for a process it empties NAME (or takes the id out).
#   cleanup_steps+=(F)   F runs on exit, after those are stopped and before the line pair stops
#                        and the folder goes: what else the script must undo (a tmux server)
#   fail MESSAGE         prints "FAIL: MESSAGE", then what the script's show_first function
#                        prints if it has one, then the last $log_lines lines of each
#                        WORK/*.log; exits 1
source "$(dirname "${BASH_SOURCE[0]}")/line-pair.sh"
work=$(mktemp -d)
cleanup_steps=()
stop_lists=()
log_lines=5

stop_on_exit() {
  local signal=TERM group=""
  while [ $# -gt 1 ]; do
    case $1 in
      -s) signal=$2; shift 2 ;;
      -g) group=-; shift ;;
      *) break ;;
    esac
  done
  stop_lists+=("$1 $signal $group")
}

stop_started() {
  local entry name signal group pid
  for entry in "${stop_lists[@]}"; do
    read -r name signal group <<<"$entry"
    local -n ids=$name
    for pid in ${ids[@]+"${ids[@]}"}; do
      [ -z "$pid" ] || kill -s "$signal" -- "$group$pid" 2>/dev/null || true
    done
    unset -n ids
  done
}

cleanup() {
  local step
  stop_started
  for step in "${cleanup_steps[@]}"; do "$step"; done
  close_line_pair
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if declare -F show_first >/dev/null; then show_first >&2 || true; fi
  local log
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tr '\r' '\n' <"$log" | tail -"$log_lines" >&2; }
  done
  exit 1
}
