# Sourced, not run: the temporary folder of an end-to-end test or a benchmark, with the pty
# pair of scripts/line-pair.sh, both gone when the script exits however it ends.
#   work                 the folder (made on sourcing)
#   cleanup_steps+=(F)   F runs on exit before the line pair stops and the folder goes: each
#                        script stops there what it started, by process id
#   fail MESSAGE         prints "FAIL: MESSAGE", then what the script's show_first function
#                        prints if it has one, then the last $log_lines lines of each
#                        WORK/*.log; exits 1
source "$(dirname "${BASH_SOURCE[0]}")/line-pair.sh"
work=$(mktemp -d)
cleanup_steps=()
log_lines=5

cleanup() {
  local step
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
