#!/usr/bin/env bash
# Measures whole Tallyrix runs against the tools an operator already has,
# on generated installations, and runs the micro-benchmarks.
#
#   bash bench/run.sh [--write] [--runs N] [--huge] [--baseline BINARY] [--keep]
#                     [--quick] [--incremental-only] [--incremental-mb MB]
#                     [--splits-only]
#
#   --write            write the tables to bench/results.md (otherwise they
#                      are only printed)
#   --runs N           timed rounds per comparison (default 10), after one
#                      round that warms up and is not counted
#   --huge             also a 4 GB installation (about 5 GB of disk more)
#   --baseline BINARY  time another tallyrix binary in the same rounds (an
#                      older build, for a before-and-after table)
#   --keep             leave the scratch folder in place
#   --quick            installations a hundred times smaller and 2 rounds,
#                      to try the script out (the figures mean little)
#   --incremental-only only the runs with a history (below); with --write
#                      their section of bench/results.md is replaced and
#                      the rest of it left as it was
#   --incremental-mb MB
#                      the size of the installation the runs with a history
#                      are timed on (default 1000, split as the others are)
#   --splits-only      only the splits and the one-processor runs (below);
#                      with --write their section of bench/results.md is
#                      replaced and the rest of it left as it was
#
# The splits, and the runs on one processor: see bench/splits.sh.
#
# The runs with a history: on a Compact installation of its own, a first
# run with --history (which reads the logs whole and makes the history)
# against a whole run without one, then rounds that each append 1 MB of
# the generator's lines to the logs (560 kB and 440 kB, going on with its
# days) and time a run with --history against a whole run without it over
# the same logs.
#
# The scratch folder is ${TMPDIR:-/tmp}/tallyrix-bench.$$ (about 3.5 GB, or
# 8.5 GB with --huge) and is removed at the end.
#
# Fairness: the build is a Release build out of the source tree; every
# installation is copied fresh after it is generated (a file just written
# by the generator reads more slowly from the page cache than a copy of
# it, which would flatter the ratios) and read once before timing; in each
# round the commands run one after the other, starting with a different one
# each round, and each command's median, minimum and maximum over the
# rounds are given, with ratios taken round by round and their median
# given. Each Tallyrix run appends a stamp line (about 60 bytes) to each
# log; that growth is accepted.
#
# Needs: cmake, a C++20 compiler, mawk, gawk, GNU time (/usr/bin/time);
# tmux for the run in a terminal; libbenchmark-dev for the micro-
# benchmarks. Nothing is installed: what is missing is named with the
# command that installs it, and its rows are left out.

set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=10
write=0
huge=0
keep=0
scale=1
baseline=
incremental_only=0
splits_only=0
incremental_mb=1000
while [[ $# -gt 0 ]]; do
  case $1 in
    --write) write=1 ;;
    --runs) runs=$2; shift ;;
    --huge) huge=1 ;;
    --baseline) baseline=$(readlink -f "$2"); shift ;;
    --keep) keep=1 ;;
    --quick) scale=100; runs=2 ;;
    --incremental-only) incremental_only=1 ;;
    --incremental-mb) incremental_mb=$2; shift ;;
    --splits-only) splits_only=1 ;;
    *) printf 'usage: bash bench/run.sh [--write] [--runs N] [--huge] [--baseline BINARY] [--keep] [--quick] [--incremental-only] [--incremental-mb MB] [--splits-only]\n' >&2; exit 2 ;;
  esac
  shift
done

say() { printf '%s\n' "$*" >&2; }

scratch=${TMPDIR:-/tmp}/tallyrix-bench.$$
mkdir -p "$scratch"
cleanup() {
  tmux -L "tallyrix-bench-$$" kill-server 2>/dev/null || true
  if [[ $keep -eq 0 ]]; then rm -rf "${scratch:?}"; else say "kept $scratch"; fi
}
trap cleanup EXIT

missing=()
have() {
  # $1 command, $2 Debian package
  if command -v "$1" >/dev/null 2>&1; then return 0; fi
  missing+=("$2")
  return 1
}
have_mawk=0; have mawk mawk && have_mawk=1
have_gawk=0; have gawk gawk && have_gawk=1
have_time=0; have /usr/bin/time time && have_time=1
have_tmux=0; have tmux tmux && have_tmux=1
have_micro=0
[[ -f /usr/include/benchmark/benchmark.h ]] && have_micro=1 || missing+=(libbenchmark-dev)
if [[ ${#missing[@]} -gt 0 ]]; then
  say "not installed (their rows are left out): ${missing[*]}"
  say "  to install them: sudo apt-get install ${missing[*]}"
fi

say "building a Release build in $scratch/build"
cmake -S "$repo" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTALLYRIX_BENCHMARKS=ON >/dev/null
[[ $splits_only -eq 1 ]] && have_micro=0
targets=(tallyrix generate_logs floor)
[[ $have_micro -eq 1 ]] && targets+=(micro_benchmarks)
cmake --build "$scratch/build" -j4 --target "${targets[@]}" >/dev/null
bin=$scratch/build/tallyrix
gen=$scratch/build/generate_logs
floor=$scratch/build/floor
have_taskset=0; command -v taskset >/dev/null 2>&1 && have_taskset=1

# $1 name, $2 RemoteAccess MB, $3 FrontDoor MB, $4 style, then the
# generator's APPENDS RA_KILOBYTES FD_KILOBYTES if wanted
make_installation() {
  local ra=$(($2 / scale)) fd=$(($3 / scale))
  "$gen" "$scratch/gen-$1" "$((ra > 0 ? ra : 1))" "$((fd > 0 ? fd : 1))" 1993 "$4" "${@:5}"
  cp -r "$scratch/gen-$1" "$scratch/$1"
  rm -rf "${scratch:?}/gen-$1"
}

# shellcheck source=bench/pathological.sh
source "$repo/bench/pathological.sh"

if [[ $incremental_only -eq 0 && $splits_only -eq 0 ]]; then
  say "generating installations in $scratch"
  make_installation compact 560 440 compact
  make_installation expanded 560 440 expanded
  make_installation mid 56 44 compact
  make_installation small 6 4 compact
  [[ $huge -eq 1 ]] && make_installation huge 2240 1760 compact
  make_pathological_installations
fi

logs_of() { printf '%s\n' "$scratch/$1/RA/RA.LOG" "$scratch/$1/FD/FD.LOG"; }
bytes_of() { cat $(logs_of "$1") | wc -c; }
lines_of() { cat $(logs_of "$1") | wc -l; }
warm() { cat $(logs_of "$1") >/dev/null; }

# Each timed command is a shell function that runs once and prints its
# wall time in seconds.
elapsed_since() { awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", e - s }'; }
# A large log is read ahead on a second thread, so a run's processor time
# (user and system, all threads) is kept beside its wall time, in
# $scratch/cpu.last for rounds() to file. The wall time is taken around the
# run alone, inside the subshell: the pipeline that reads the processor
# time costs a few milliseconds, which a run that reads 1 MB would carry.
t_tallyrix() { # $1 installation, $2 binary, then its options
  (
    cd "$scratch/$1" || exit
    s=$EPOCHREALTIME
    "$2" "${@:3}" </dev/null >/dev/null 2>&1
    printf '%s %s\n' "$s" "$EPOCHREALTIME" >"$scratch/wall.last"
    times
  ) | tail -n 1 |
    awk '{ for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } } END { printf "%.4f\n", t }' \
      >"$scratch/cpu.last"
  awk '{ printf "%.4f\n", $2 - $1 }' "$scratch/wall.last"
}
t_wc() { local s=$EPOCHREALTIME; wc -l $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_wc_one() { local s=$EPOCHREALTIME; taskset -c 0 wc -l $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_floor() { local s=$EPOCHREALTIME; "$floor" $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_floor_one() { local s=$EPOCHREALTIME; taskset -c 0 "$floor" $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_count_floor() { local s=$EPOCHREALTIME; "$floor" --count $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_count_floor_one() { local s=$EPOCHREALTIME; taskset -c 0 "$floor" --count $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_cat() { local s=$EPOCHREALTIME; cat $(logs_of "$1") >/dev/null; elapsed_since "$s"; }
t_grep() { local s=$EPOCHREALTIME; grep -c 'Lost carrier' $(logs_of "$1") >/dev/null || true; elapsed_since "$s"; }
t_awk() { # $1 installation, $2 awk
  local s=$EPOCHREALTIME
  # In the C locale, as an operator's script would read these bytes: gawk
  # would otherwise decode them as UTF-8.
  LC_ALL=C "$2" -f "$repo/bench/count.awk" $(logs_of "$1") >/dev/null
  elapsed_since "$s"
}
# The run inside a detached 80x25 tmux pane on a private server: the pane
# is a real terminal, so the screen is drawn. The time is taken inside the
# pane around the run alone, not around starting tmux.
t_tmux() { # $1 installation, $2 binary
  local socket=tallyrix-bench-$$ out=$scratch/tmux-time pane=$scratch/pane.sh
  cat >"$pane" <<'PANE'
# $1 installation, $2 binary, $3 file for the time, $4 tmux socket
cd "$1"
TIMEFORMAT=%4R
{ time "$2" </dev/null 2>/dev/null; } 2>"$3.part"
mv "$3.part" "$3"
tmux -L "$4" wait-for -S done
PANE
  rm -f "$out"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "bash '$pane' '$scratch/$1' '$2' '$out' '$socket'"
  timeout 900 tmux -L "$socket" wait-for done || say "the tmux run did not finish"
  tmux -L "$socket" kill-server 2>/dev/null || true
  cat "$out"
}

# Paired rounds. Arguments: labels and commands alternately. Writes
# $scratch/times.LABEL (one time per round) and prints nothing. The
# command in $round_start, if any, runs untimed before each round.
rounds() {
  local -a labels=() commands=()
  while [[ $# -gt 0 ]]; do labels+=("$1"); commands+=("$2"); shift 2; done
  local n=${#labels[@]} r k i
  for ((k = 0; k < n; k++)); do : >"$scratch/times.${labels[k]}"; rm -f "$scratch/times.${labels[k]}-cpu"; done
  for ((r = 0; r <= runs; r++)); do
    [[ -n ${round_start:-} ]] && eval "$round_start"
    for ((i = 0; i < n; i++)); do
      k=$(((i + r) % n))
      local t
      rm -f "$scratch/cpu.last"
      t=$(eval "${commands[k]}")
      [[ $r -gt 0 ]] && printf '%s\n' "$t" >>"$scratch/times.${labels[k]}"
      if [[ $r -gt 0 && -f $scratch/cpu.last ]]; then
        cat "$scratch/cpu.last" >>"$scratch/times.${labels[k]}-cpu"
      fi
    done
  done
}

# "median min max" of a label's times.
stats() {
  sort -g "$scratch/times.$1" | awk '{ t[NR] = $1 } END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f\n", m, t[1], t[NR] }'
}
# Median over the rounds of label $1's time divided by label $2's, with
# the digits $ratio_format asks for.
ratio() {
  paste "$scratch/times.$1" "$scratch/times.$2" | awk '{ print $1 / $2 }' | sort -g |
    awk -v f="${ratio_format:-%.2f}\n" '{ t[NR] = $1 } END { printf f, (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
# A table row: what, label, then the labels to divide by.
row() {
  local what=$1 label=$2
  shift 2
  local median min max
  read -r median min max < <(stats "$label")
  printf '| %s | %s | %s – %s |' "$what" "$median" "$min" "$max"
  local by
  for by in "$@"; do
    if [[ -s $scratch/times.$by ]]; then printf ' %s |' "$(ratio "$label" "$by")"; else printf ' – |'; fi
  done
  printf '\n'
}

peak_kb() { # $1 installation, $2 binary, then its options
  (cd "$scratch/$1" && /usr/bin/time -f %M -o "$scratch/rss" "$2" "${@:3}" </dev/null >/dev/null 2>&1)
  cat "$scratch/rss"
}
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == "<=") ? v <= t : v >= t; print ok ? "met" : "missed" }'; }

# The runs with a history (see the top), timed on an installation of their
# own that the generator goes on writing in APPENDS: one piece per round,
# the warm-up round's included, and one for the peak memory. Appends the
# section to $tables, between markers that let --incremental-only replace
# it in bench/results.md, and sets the incremental_ figures for the targets.
incremental_dir=
incremental_history=
incremental_piece=0
fresh_history() { rm -f "$incremental_history" "$incremental_history-wal" "$incremental_history-shm"; }
append_piece() {
  incremental_piece=$((incremental_piece + 1))
  cat "$incremental_dir/APPENDS/RA.LOG.$incremental_piece" >>"$incremental_dir/RA/RA.LOG"
  cat "$incremental_dir/APPENDS/FD.LOG.$incremental_piece" >>"$incremental_dir/FD/FD.LOG"
}
incremental_section() {
  local ra=$((incremental_mb * 56 / 100))
  local fd=$((incremental_mb - ra)) bytes lines appended ratio_format=%.4f
  local ra_kb=$((560 / scale)) fd_kb=$((440 / scale)) size piece days
  # "1 GB", "10 MB", "1 MB", "10 kB"
  size=$(awk -v m=$((ra / scale + fd / scale)) 'BEGIN { printf (m >= 1000 ? "%g GB" : "%g MB"), (m >= 1000 ? m / 1000 : m) }')
  piece=$(awk -v k=$((ra_kb + fd_kb)) 'BEGIN { printf (k >= 1000 ? "%g MB" : "%g kB"), (k >= 1000 ? k / 1000 : k) }')
  say "generating a $size installation and $((runs + 2)) pieces of $piece to append"
  make_installation incremental "$ra" "$fd" compact $((runs + 2)) "$ra_kb" "$fd_kb"
  incremental_dir=$scratch/incremental
  incremental_history=$incremental_dir/history.db
  bytes=$(bytes_of incremental)
  lines=$(lines_of incremental)
  # The message base is packed once a day.
  days=$(grep -c -a 'RAMSG 2.02' "$incremental_dir/RA/RA.LOG" || true)
  local round_dates=
  [[ $days -gt 336 ]] && round_dates=" (its dates go round the 336 days the generator gives 1993 again and again, and the history adds up the days of one date)"

  say "timing a first run with a history against a whole run ($runs rounds)"
  warm incremental
  rounds first "fresh_history; t_tallyrix incremental '$bin' --history '$incremental_history'" \
    whole-first "t_tallyrix incremental '$bin'"
  local history_bytes
  history_bytes=$(stat -c %s "$incremental_history")

  say "timing runs with a history after 1 MB more against whole runs ($runs rounds)"
  round_start=append_piece
  rounds incremental "t_tallyrix incremental '$bin' --history '$incremental_history'" \
    whole "t_tallyrix incremental '$bin'"
  round_start=
  appended=$(($(bytes_of incremental) - bytes))
  incremental_size=$size
  incremental_piece_size=$piece
  incremental_percent=$(awk -v r="$(ratio incremental whole)" 'BEGIN { printf "%.2f", r * 100 }')

  local kb_incremental kb_whole kb_first
  if [[ $have_time -eq 1 ]]; then
    append_piece
    kb_incremental=$(peak_kb incremental "$bin" --history "$incremental_history")
    kb_whole=$(peak_kb incremental "$bin")
    fresh_history
    kb_first=$(peak_kb incremental "$bin" --history "$incremental_history")
  fi

  printf '<!-- incremental -->\n'
  if [[ $incremental_only -eq 1 ]]; then
    printf 'Measured by `bash bench/run.sh --incremental-only` on %s (%s, %s CPUs, load average %s at the start of timing).\n\n' \
      "$(date -u +%Y-%m-%d)" "$(uname -m)" "$(nproc 2>/dev/null || echo '?')" "$load_at_start"
  fi
  printf 'Runs with a history: a Compact installation of %s bytes, %s lines at the start (generated with seed 1993, then copied), to which each round appends the next %s the generator wrote on (%s kB of activity log, %s kB of mailer log, going on with its days), %s bytes in all with the stamps; %s paired rounds after one warm-up round, page cache warm. Every run stamps both logs. The activity log holds %s days%s, and the history a first run makes is %s bytes.\n\n' \
    "$bytes" "$lines" "$piece" "$ra_kb" "$fd_kb" "$appended" "$runs" "$days" "$round_dates" "$history_bytes"
  printf '| Command | Median [s] | Min – max [s] | × whole run |\n|---|---:|---:|---:|\n'
  row "first run with --history (reads the logs whole, makes the history)" first whole-first
  row "its processor time (user + system, all threads)" first-cpu whole-first
  row "whole run without a history" whole-first whole-first
  row "its processor time" whole-first-cpu whole-first
  printf '\n| Command | Median [s] | Min – max [s] | × whole run |\n|---|---:|---:|---:|\n'
  row "run with --history, $piece appended since the last run" incremental whole
  row "its processor time (user + system, all threads)" incremental-cpu whole
  row "whole run without a history over the same logs" whole whole
  row "its processor time" whole-cpu whole
  printf '\n'
  if [[ $have_time -eq 1 ]]; then
    printf '| Peak resident memory | KB |\n|---|---:|\n'
    printf '| whole run without a history | %s |\n' "$kb_whole"
    printf '| first run with --history | %s |\n' "$kb_first"
    printf '| run with --history, %s appended | %s |\n\n' "$piece" "$kb_incremental"
  fi
  printf '| Target | Measured | |\n|---|---:|---|\n'
  printf '| a run with --history over %s with %s appended takes at most 2 %% of a whole run | %s %% | %s |\n' \
    "$size" "$piece" "$incremental_percent" "$(verdict "$incremental_percent" '<=' 2)"
  printf '<!-- /incremental -->\n\n'
}

# The splits (see the top), as splits_section.
# shellcheck source=bench/splits.sh
source "$repo/bench/splits.sh"

tables=$scratch/tables.md
: >"$tables"
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')

if [[ $splits_only -eq 1 ]]; then
  splits_section >>"$tables"
  cat "$tables"
  [[ $write -eq 1 ]] && write_splits_section
  exit 0
fi

if [[ $incremental_only -eq 1 ]]; then
  incremental_section >>"$tables"
  cat "$tables"
  if [[ $write -eq 1 ]]; then
    results=$repo/bench/results.md
    # In place of the section written before; else before the micro-
    # benchmarks or the targets, whichever comes first.
    awk -v section="$tables" '
      function put() { while ((getline l < section) > 0) print l; done = 1 }
      /^<!-- incremental -->$/ { put(); skip = 1; next }
      skip { if ($0 == "<!-- /incremental -->") { skip = 0; getline; if ($0 != "") print } next }
      !done && (/^Micro-benchmarks/ || /^\| Target \|/) { put() }
      { print }
      END { if (!done) put() }' "$results" >"$scratch/results.md"
    cp "$scratch/results.md" "$results"
    say "written to $results"
  fi
  exit 0
fi

say "timing the 1 GB Compact installation ($runs rounds)"
warm compact
pairs=(tallyrix "t_tallyrix compact '$bin'" wc "t_wc compact" cat "t_cat compact" grep "t_grep compact")
[[ -n $baseline ]] && pairs+=(baseline "t_tallyrix compact '$baseline'")
[[ $have_tmux -eq 1 ]] && pairs+=(tmux "t_tmux compact '$bin'")
[[ $have_mawk -eq 1 ]] && pairs+=(mawk "t_awk compact mawk")
[[ $have_gawk -eq 1 ]] && pairs+=(gawk "t_awk compact gawk")
rounds "${pairs[@]}"
{
  printf 'Compact installation: %s bytes, %s lines (a Compact activity log and a mailer log, generated with seed 1993, then copied); %s paired rounds after one warm-up round, page cache warm.\n\n' \
    "$(bytes_of compact)" "$(lines_of compact)" "$runs"
  printf '| Command | Median [s] | Min – max [s] | × wc -l | × tallyrix |\n|---|---:|---:|---:|---:|\n'
  row "tallyrix, headless (stdout /dev/null)" tallyrix wc tallyrix
  row "the same runs' processor time (user + system, all threads)" tallyrix-cpu wc tallyrix
  [[ -n $baseline ]] && row "baseline tallyrix, headless" baseline wc tallyrix
  [[ -n $baseline ]] && row "baseline's processor time" baseline-cpu wc tallyrix
  [[ $have_tmux -eq 1 ]] && row "tallyrix in an 80x25 tmux pane" tmux wc tallyrix
  row "wc -l" wc wc tallyrix
  row "cat > /dev/null" cat wc tallyrix
  row "grep -c 'Lost carrier'" grep wc tallyrix
  [[ $have_mawk -eq 1 ]] && row "mawk -f bench/count.awk (eight counts)" mawk wc tallyrix
  [[ $have_gawk -eq 1 ]] && row "gawk -f bench/count.awk (eight counts)" gawk wc tallyrix
  printf '\n'
} >>"$tables"
compact_ratio=$(ratio tallyrix wc)
[[ $have_mawk -eq 1 ]] && mawk_ratio=$(ratio mawk tallyrix)
[[ $have_gawk -eq 1 ]] && gawk_ratio=$(ratio gawk tallyrix)
[[ $have_tmux -eq 1 ]] && tmux_ratio=$(ratio tmux tallyrix)

say "timing the 1 GB Expanded installation ($runs rounds)"
warm expanded
pairs=(tallyrix "t_tallyrix expanded '$bin'" wc "t_wc expanded")
[[ -n $baseline ]] && pairs+=(baseline "t_tallyrix expanded '$baseline'")
rounds "${pairs[@]}"
{
  printf 'Expanded installation: %s bytes, %s lines (an Expanded activity log and a mailer log).\n\n' \
    "$(bytes_of expanded)" "$(lines_of expanded)"
  printf '| Command | Median [s] | Min – max [s] | × wc -l | × tallyrix |\n|---|---:|---:|---:|---:|\n'
  row "tallyrix, headless" tallyrix wc tallyrix
  row "the same runs' processor time (user + system, all threads)" tallyrix-cpu wc tallyrix
  [[ -n $baseline ]] && row "baseline tallyrix, headless" baseline wc tallyrix
  row "wc -l" wc wc tallyrix
  printf '\n'
} >>"$tables"
expanded_ratio=$(ratio tallyrix wc)

say "timing the pathological installations against 100 MB of ordinary logs ($runs rounds)"
for p in mid "${pathological[@]}"; do warm "$p"; done
pairs=()
for p in mid "${pathological[@]}"; do
  pairs+=("$p" "t_tallyrix $p '$bin'")
  [[ -n $baseline ]] && pairs+=("$p-baseline" "t_tallyrix $p '$baseline'")
done
rounds "${pairs[@]}"
per_byte() { # $1 installation, $2 label: median ns per byte
  awk -v t="$(stats "$2" | cut -d' ' -f1)" -v b="$(bytes_of "$1")" 'BEGIN { printf "%.2f", t * 1e9 / b }'
}
{
  printf 'Cost per byte of a headless run: ordinary logs (the 100 MB installation) against about 100 MB of one line repeated, in the mailer log or, where it says so, in the activity log.\n\n'
  printf '| Lines | Median [s] | ns per byte | × ordinary |'
  [[ -n $baseline ]] && printf ' baseline ns per byte | baseline × ordinary |'
  printf '\n|---|---:|---:|---:|'
  [[ -n $baseline ]] && printf -- '---:|---:|'
  printf '\n'
  normal=$(per_byte mid mid)
  [[ -n $baseline ]] && baseline_normal=$(per_byte mid mid-baseline)
  for p in mid "${pathological[@]}"; do
    pb=$(per_byte "$p" "$p")
    printf '| %s | %s | %s | %s |' "$(describe "$p")" "$(stats "$p" | cut -d' ' -f1)" "$pb" \
      "$(awk -v a="$pb" -v b="$normal" 'BEGIN { printf "%.2f", a / b }')"
    if [[ -n $baseline ]]; then
      pb=$(per_byte "$p" "$p-baseline")
      printf ' %s | %s |' "$pb" "$(awk -v a="$pb" -v b="$baseline_normal" 'BEGIN { printf "%.2f", a / b }')"
    fi
    printf '\n'
  done
  printf '\n'
} >>"$tables"

if [[ $have_time -eq 1 ]]; then
  say "measuring peak memory"
  {
    printf '| Peak resident memory of a headless run | KB |'
    [[ -n $baseline ]] && printf ' baseline KB |'
    printf '\n|---|---:|'
    [[ -n $baseline ]] && printf -- '---:|'
    printf '\n'
    sizes=(small "10 MB of logs" mid "100 MB of logs" compact "1 GB of logs, Compact" expanded "1 GB of logs, Expanded")
    [[ $huge -eq 1 ]] && sizes+=(huge "4 GB of logs")
    for p in "${pathological[@]}"; do sizes+=("$p" "$(describe "$p")"); done
    memory_worst=0
    for ((i = 0; i < ${#sizes[@]}; i += 2)); do
      kb=$(peak_kb "${sizes[i]}" "$bin")
      [[ $kb -gt $memory_worst ]] && memory_worst=$kb
      printf '| %s | %s |' "${sizes[i + 1]}" "$kb"
      [[ -n $baseline ]] && printf ' %s |' "$(peak_kb "${sizes[i]}" "$baseline")"
      printf '\n'
    done
    printf '\n'
  } >>"$tables"
fi

if [[ $huge -eq 1 ]]; then
  say "timing the 4 GB installation"
  warm huge
  runs_before=$runs
  runs=$(((runs + 1) / 2))
  rounds tallyrix "t_tallyrix huge '$bin'" wc "t_wc huge"
  {
    printf '4 GB installation: %s bytes; %s rounds.\n\n' "$(bytes_of huge)" "$runs"
    printf '| Command | Median [s] | Min – max [s] | × wc -l |\n|---|---:|---:|---:|\n'
    row "tallyrix, headless" tallyrix wc
    row "wc -l" wc wc
    printf '\n'
  } >>"$tables"
  runs=$runs_before
fi

splits_section >>"$tables"
incremental_section >>"$tables"

if [[ $have_micro -eq 1 ]]; then
  say "running the micro-benchmarks"
  # The generated-log benchmarks scan the 100 MB Compact installation's logs.
  TALLYRIX_BENCH_LOGS=$scratch/mid "$scratch/build/micro_benchmarks" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$scratch/micro.csv"
  {
    printf 'Micro-benchmarks (bench/micro_benchmarks.cpp, median of 5): scanners over about 4 MB of the sample logs repeated in memory and over the first 8 MB of the 100 MB installation'"'"'s logs (whose events come in random order, which a repeated sample does not give the branch predictor), the counting alone over those lines in their order and over the lines of one kind at a time (countLinesOfKind), the pathological lines, and the console writing 1,000 marks or 1,000 received-file strips (86 marks each) per iteration, with a terminal that is never shown or one that wants every redraw.\n\n'
    printf '| Benchmark | Time per iteration | Throughput |\n|---|---:|---:|\n'
    awk -F, '$1 ~ /_median"?$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
      unit = $5; gsub(/"/, "", unit)
      through = ""
      if ($6 != "") through = sprintf("%.0f MB/s", $6 / 1e6)
      else if ($7 != "") through = sprintf("%.1f M items/s", $7 / 1e6)
      printf "| %s | %.3g %s | %s |\n", name, $3, unit, through
    }' "$scratch/micro.csv"
    printf '\n'
  } >>"$tables"
fi

# The targets the program is held to.
{
  printf '| Target | Measured | |\n|---|---:|---|\n'
  printf '| headless run over the Compact installation at most 2.5 × wc -l (stretch: 2 ×) | %s × | %s |\n' \
    "$compact_ratio" "$(verdict "$compact_ratio" '<=' 2.5)"
  printf '| headless run over the Expanded installation at most 2.5 × wc -l (stretch: 2 ×) | %s × | %s |\n' \
    "$expanded_ratio" "$(verdict "$expanded_ratio" '<=' 2.5)"
  if [[ $have_mawk -eq 1 ]]; then
    printf '| at least 15 × faster than the awk script under mawk | %s × | %s |\n' "$mawk_ratio" \
      "$(verdict "$mawk_ratio" '>=' 15)"
  fi
  if [[ $have_gawk -eq 1 ]]; then
    printf '| (the same script under gawk, for comparison) | %s × | |\n' "$gawk_ratio"
  fi
  if [[ $have_tmux -eq 1 ]]; then
    printf '| the run in an 80x25 tmux pane within 5 %% of headless | %s × | %s |\n' "$tmux_ratio" \
      "$(verdict "$tmux_ratio" '<=' 1.05)"
  fi
  if [[ $have_time -eq 1 ]]; then
    printf '| peak memory at most 16 MB at every size and on the pathological logs | %s KB | %s |\n' \
      "$memory_worst" "$(verdict "$memory_worst" '<=' 16384)"
  fi
  worst=0
  for p in "${pathological[@]}"; do
    worst=$(awk -v a="$(per_byte "$p" "$p")" -v b="$(per_byte mid mid)" -v w="$worst" 'BEGIN { r = a / b; print (r > w) ? r : w }')
  done
  worst=$(printf '%.2f' "$worst")
  printf '| no input costs more than 3 × the ordinary cost per byte | %s × | %s |\n' "$worst" "$(verdict "$worst" '<=' 3)"
  printf '| a run with --history over %s with %s appended at most 2 %% of a whole run | %s %% | %s |\n' \
    "$incremental_size" "$incremental_piece_size" "$incremental_percent" "$(verdict "$incremental_percent" '<=' 2)"
  printf '\n'
} >"$scratch/targets.md"
cat "$tables" "$scratch/targets.md"
if [[ $write -eq 1 ]]; then
  {
    printf '# Benchmark results\n\n'
    printf 'Written by `bash bench/run.sh --write` on %s (%s, %s CPUs, load average %s at the start of timing).\n\n' \
      "$(date -u +%Y-%m-%d)" "$(uname -m)" "$(nproc 2>/dev/null || echo '?')" "$load_at_start"
    cat "$tables" "$scratch/targets.md"
  } >"$repo/bench/results.md"
  say "written to $repo/bench/results.md"
fi
