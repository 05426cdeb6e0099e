#!/usr/bin/env bash
# What the README, the manual pages and the drivers' --help say alike: one DSZLOG example in the
# log's own layout, the installed drivers' help by their path, the two ways to install kept
# apart, listeners bound to 127.0.0.1, and minicom's window as it is.
#   docs_test.sh SOURCE_DIR DRIVERS_DIR
set -euo pipefail
source_dir=$1 drivers=$2
readme=$source_dir/README.md
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/work-folder.sh"
# grep -q reads only up to its first match: fed by a pipe, it could leave the writer to die of
# SIGPIPE, which pipefail reports as a failure. Texts are searched as a whole instead.
# A manual page's source as it reads: \- is -.
page() { sed 's/\\-/-/g' "$source_dir/doc/$1"; }

# dsz_log.h: letter, bytes in 6, speed in 5, bps, cps in 4, cps, errors in 3, errors, flow stops
# in 5, block size in 4, the name, the serial number 0.
layout='^[A-Za-z] [ 0-9]{6} [ 0-9]{5} bps [ 0-9]{4} cps [ 0-9]{3} errors [ 0-9]{5} [ 0-9]{4} [^ ]+ 0$'
from_readme=$(sed -n 's/^    \(. \{1,6\}[0-9]* [ 0-9]* bps .*\)$/\1/p' "$readme")
from_page=$(page xferhub-drivers.1 | grep -E ' bps [ 0-9]+ cps ' | grep -v '^\\fI')
from_help=$("$drivers/DSZ" --help | sed -n 's/.*"\(. .* bps .*\)".*/\1/p')
for example in "$from_readme" "$from_page" "$from_help"; do
  [ "$(wc -l <<<"$example")" -eq 1 ] && [ -n "$example" ] || fail "not one DSZLOG example: '$example'"
  grep -qE "$layout" <<<"$example" || fail "a DSZLOG example not in the log's layout: '$example'"
done
[ "$from_readme" = "$from_page" ] && [ "$from_page" = "$from_help" ] ||
  fail "the DSZLOG examples differ: README '$from_readme', manual page '$from_page', --help '$from_help'"

# Installed, the drivers are not on PATH: wherever their help is shown, so is its path.
for doc in README.md doc/xferhub.1 doc/xferhub-drivers.1; do
  grep -qF "/usr/libexec/xferhub/DSZ --help" <<<"$(sed 's/\\-/-/g' "$source_dir/$doc")" ||
    fail "$doc does not show /usr/libexec/xferhub/DSZ --help"
done

# The README's blocks of indented commands: none installs both into /usr/local and the package,
# which run in a row leaves the /usr/local copy first on PATH after the purge.
awk '
  /^ +[^ -]/ && !/^ *[-|]/ { block = block "\n" $0; next }
  { if (block ~ /cmake --install/ && block ~ /apt-get install/) bad = 1; block = "" }
  END { if (block ~ /cmake --install/ && block ~ /apt-get install/) bad = 1; exit bad }
' "$readme" || fail "one README block both installs into /usr/local and installs the package"

# Every listener of the README and doc/terminals.md is bound to 127.0.0.1.
for doc in README.md doc/terminals.md; do
  if grep -o 'TCP-LISTEN:[^ ]*' "$source_dir/$doc" | grep -v 'bind=127\.0\.0\.1'; then
    fail "$doc has a listener on every interface"
  fi
done

# minicom gives the program a pipe as its standard error: its window shows no progress line.
grep -qF "no progress line" <<<"$(sed -n '/^- \*\*minicom\*\*/,/^- \*\*/p' "$readme" | tr '\n' ' ')" ||
  fail "the README's minicom recipe does not say that minicom shows no progress line"
# Every driver built is named in the drivers' page (SYNOPSIS and FILES) and in xferhub(1)'s
# FILES; every document a page cites under /usr/share/doc/xferhub is one the build installs.
for driver in "$drivers"/*; do
  name=$(basename "$driver")
  [ -x "$driver" ] && [ -f "$driver" ] && [[ $name =~ ^[A-Z]+$ ]] || continue
  drivers_page=$(page xferhub-drivers.1)
  synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' <<<"$drivers_page")
  grep -qE "^\.B $name( |$)" <<<"$synopsis" || fail "the drivers' SYNOPSIS lacks $name"
  grep -qF ".I /usr/libexec/xferhub/$name" <<<"$drivers_page" || fail "the drivers' FILES lack $name"
  grep -qE "^\.BR? $name( |,|$)" <<<"$(sed -n '/^\.SH FILES/,/^\.SH /p' "$source_dir/doc/xferhub.1")" ||
    fail "xferhub(1)'s FILES lack $name"
done
for cited in $(cat "$source_dir"/doc/*.1 | grep -o '/usr/share/doc/xferhub/[A-Za-z.]*' | sort -u); do
  document=$(basename "$cited" .gz)
  grep -qE "^xferhub_compressed_document\(.* $document\)" "$source_dir/doc/CMakeLists.txt" || fail "a manual page cites $cited, which is not installed"
done

# screen puts sendcmd on its command line and the names are typed after it: it ends with a blank.
for doc in README.md doc/terminals.md; do
  if grep -E '^ *zmodem sendcmd ' "$source_dir/$doc" | grep -vE ' "$'; then
    fail "$doc: screen's sendcmd does not end with a blank"
  fi
done

# The Boards section: an entry per board, and no more claimed for it than the stand-in.
boards=$(sed -n '/^### Boards/,/^##* [^B]/p' "$readme" | tr '\n' ' ')
for board in "ENiGMA½" Synchronet WWIV Mystic "@{fileListPath}" processIACs "@%f" "fd:N,telnet"; do
  grep -qF -- "$board" <<<"$boards" || fail "the README's Boards section lacks $board"
done
grep -qF "tested against a stand-in that behaves as described" <<<"$boards" ||
  fail "the README's Boards section does not say how far the boards were tested"
# A board's list of files: wherever the file names are told, so is @LIST and ./@NAME for a file
# whose own name begins with @; each batch send's --help says it.
for text in "$(cat "$readme")" "$(page xferhub.1)" "$(page xferhub-drivers.1)" \
    "$("$drivers/DSZ" --help)" "$("$drivers/PCKERMIT" --help)" "$("$drivers/CLINK" --help)" \
    "$("$drivers/MLINK" --help)" "$("$drivers/SUPERK" --help)"; do
  grep -qF "@LIST" <<<"$text" && grep -qF "./@NAME" <<<"$text" ||
    fail "a text does not tell @LIST and ./@NAME: $(head -1 <<<"$text")"
done
echo "the README, the manual pages and --help agree"
