# Sourced, not run: steps that several of the drivers' end-to-end tests take alike; needs
# scripts/work-folder.sh first.
#   run_end FOLDER PORT MODE [WORD...]
#                     xferhub ($xferhub) in $work/FOLDER on port PORT with BAUD=$baud (115200)
#                     and PROTOCOL=$protocol, its output in $work/FOLDER-MODE.log; a hang is cut
#                     off after $hang_limit seconds (120). With $dsz_logs set, its DSZLOG is
#                     $dsz_logs/FOLDER-dsz.txt.
#   board_reads LOG   the DSZLOG LOG as a board reads it: one "LETTER BYTES BPS NAME" a line,
#                     after checking each line's fixed words, its numbers and its serial number
#   await TEXT [COUNT] [HOW]
#                     waits until the terminal shows TEXT (a fixed string, or with HOW -E a
#                     pattern) at least COUNT times (1), as the script's function `shown`
#                     prints the terminal: up to a minute, as long as a far end may run on a
#                     busy machine
baud=115200 hang_limit=120 dsz_logs=""

run_end() {
  local folder=$1 port=$2 mode=$3; shift 3
  (cd "$work/$folder" && { [ -z "$dsz_logs" ] || export DSZLOG="$dsz_logs/$folder-dsz.txt"; } &&
     exec timeout "$hang_limit" "$xferhub" BAUD="$baud" PORT="$port" MODE="$mode" PROTOCOL="$protocol" "$@" \
     </dev/null >"$work/$folder-$mode.log" 2>&1)
}

board_reads() {
  local log=$1 letter bytes bps bps_word cps cps_word errors errors_word flows block name serial extra number
  [ -f "$log" ] || fail "no DSZLOG $log"
  while read -r letter bytes bps bps_word cps cps_word errors errors_word flows block name serial extra; do
    [ "$bps_word $cps_word $errors_word" = "bps cps errors" ] || fail "not DSZ's layout: $letter $bytes $bps $bps_word ..."
    [ "$serial" = 0 ] && [ -z "$extra" ] || fail "serial number or name wrong in the line for $name"
    for number in "$bytes" "$bps" "$cps" "$errors" "$flows" "$block"; do
      [[ $number =~ ^[0-9]+$ ]] || fail "field $number is no number"
    done
    echo "$letter $bytes $bps $name"
  done <"$log"
}

await() {
  local text=$1 count=${2:-1} how=${3:--F}
  for _ in $(seq 600); do
    [ "$(shown | grep -c "$how" -- "$text")" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "the terminal never showed $text"
}
