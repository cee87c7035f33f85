#!/usr/bin/env bash
# Measures a whole Tallyrix run against the tools an operator already has,
# on generated installations of about 1 GB, 100 MB and 10 MB of logs, and
# writes the table to bench/results.md.
#
#   bash bench/run.sh
#
# Environment: RUNS (timed runs per command, default 5), TMPDIR (where the
# installations go; they are about 1.2 GB and stay there for a rerun).
#
# Every Tallyrix run appends one stamp line (about 60 bytes) to each log.
# The logs are generated afresh at the start of each benchmark and the
# growth over the runs of one benchmark (well under a kilobyte) is accepted.

set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=${TMPDIR:-/tmp}/tallyrix-bench
runs=${RUNS:-5}
results=$repo/bench/results.md

say() { printf '%s\n' "$*" >&2; }

need_root_install() {
  # $1 command, $2 package
  command -v "$1" >/dev/null 2>&1 && return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    say "installing $2"
    apt-get install -y "$2" >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null 2>&1
}

have_hyperfine=0
need_root_install hyperfine hyperfine && have_hyperfine=1
[[ -x /usr/bin/time ]] || need_root_install /usr/bin/time time || {
  say "GNU time (/usr/bin/time) is needed for the memory figures"
  exit 1
}
have_tmux=0
command -v tmux >/dev/null 2>&1 && have_tmux=1

say "building the release binary"
(cd "$repo" && cmake --preset release -DTALLYRIX_BENCHMARKS=ON >/dev/null && cmake --build --preset release -j >/dev/null)
bin=$repo/build-release/tallyrix
gen=$repo/build-release/generate_logs

mkdir -p "$scratch"
make_installation() {
  # $1 name, $2 RemoteAccess MB, $3 FrontDoor MB
  rm -rf "${scratch:?}/$1"
  "$gen" "$scratch/$1" "$2" "$3" 1993
}
say "generating installations in $scratch"
make_installation big 560 440
make_installation mid 56 44
make_installation small 6 4

big=$scratch/big
logs=("$big/RA/RA.LOG" "$big/FD/FD.LOG")
log_bytes=$(cat "${logs[@]}" | wc -c)
log_lines=$(cat "${logs[@]}" | wc -l)
cat "${logs[@]}" >/dev/null  # warm the page cache

# mean and standard deviation in seconds of `runs` runs of a shell command,
# after one warm-up run
timings=$scratch/timings.csv
measure() {
  local command=$1
  if [[ $have_hyperfine -eq 1 ]]; then
    hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$timings" "$command" >/dev/null
    awk -F, 'NR == 2 { printf "%.3f %.3f\n", $2, $3 }' "$timings"
  else
    bash -c "$command"
    local i
    for ((i = 0; i < runs; i++)); do
      /usr/bin/time -f %e -o "$timings" bash -c "$command"
      cat "$timings"
    done | awk '{ s += $1; q += $1 * $1; n++ }
                END { m = s / n; v = q / n - m * m; printf "%.3f %.3f\n", m, (v > 0 ? sqrt(v) : 0) }'
  fi
}

# The run inside a detached 80x25 tmux pane on a private server: the pane
# is a real terminal, so the screen is drawn. The time is taken inside the
# pane around the run alone, not around starting tmux.
measure_tmux() {
  local socket=tallyrix-bench-$$
  local conf=$scratch/tmux.conf pane=$scratch/pane.sh out=$scratch/tmux-time
  printf 'set -g status off\n' >"$conf"
  cat >"$pane" <<'PANE'
# $1 installation, $2 binary, $3 file for the time, $4 tmux socket
cd "$1"
TIMEFORMAT=%3R
{ time "$2" </dev/null 2>/dev/null; } 2>"$3.part"
mv "$3.part" "$3"
tmux -L "$4" wait-for -S done
PANE
  local i
  for ((i = 0; i <= runs; i++)); do
    rm -f "$out"
    tmux -L "$socket" -f "$conf" new-session -d -x 80 -y 25 \
      "bash '$pane' '$big' '$bin' '$out' '$socket'"
    tmux -L "$socket" wait-for done || true
    [[ $i -gt 0 ]] && cat "$out"  # the first run warms up
  done | awk '{ s += $1; q += $1 * $1; n++ }
              END { m = s / n; v = q / n - m * m; printf "%.3f %.3f\n", m, (v > 0 ? sqrt(v) : 0) }'
  tmux -L "$socket" kill-server 2>/dev/null || true
}

say "timing ($runs runs each)"
read -r tallyrix_mean tallyrix_sd < <(measure "cd '$big' && '$bin' </dev/null >/dev/null")
if [[ $have_tmux -eq 1 ]]; then
  read -r tmux_mean tmux_sd < <(measure_tmux)
fi
read -r wc_mean wc_sd < <(measure "wc -l '${logs[0]}' '${logs[1]}' >/dev/null")
read -r cat_mean cat_sd < <(measure "cat '${logs[0]}' '${logs[1]}' >/dev/null")
read -r grep_mean grep_sd < <(measure "grep -c 'Lost carrier' '${logs[0]}' '${logs[1]}' >/dev/null")
read -r awk_mean awk_sd < <(measure "awk -f '$repo/bench/count.awk' '${logs[0]}' '${logs[1]}' >/dev/null")

say "measuring peak memory"
peak_kb() {
  (cd "$1" && /usr/bin/time -f %M -o "$scratch/rss" "$bin" </dev/null >/dev/null)
  cat "$scratch/rss"
}
rss_small=$(peak_kb "$scratch/small")
rss_mid=$(peak_kb "$scratch/mid")
rss_big=$(peak_kb "$big")

row() {
  # $1 what, $2 mean, $3 sd
  awk -v what="$1" -v m="$2" -v sd="$3" -v wc="$wc_mean" -v awkm="$awk_mean" \
    'BEGIN { printf "| %s | %.3f ± %.3f | %.2f | %.3f |\n", what, m, sd, m / wc, m / awkm }'
}

awk_name=$(basename "$(readlink -f "$(command -v awk)")")
timer=$([[ $have_hyperfine -eq 1 ]] && echo "hyperfine" || echo "/usr/bin/time")
table=$(
  printf 'Logs: %s bytes, %s lines (RemoteAccess Compact + FrontDoor, generated with seed 1993); cache warm; %s runs each, timed with %s; awk is %s.\n\n' \
    "$log_bytes" "$log_lines" "$runs" "$timer" "$awk_name"
  printf '| Command on the ~1 GB installation | Time [s] | × wc -l | × awk |\n'
  printf '|---|---:|---:|---:|\n'
  row "tallyrix, headless (stdout /dev/null)" "$tallyrix_mean" "$tallyrix_sd"
  if [[ $have_tmux -eq 1 ]]; then
    row "tallyrix in an 80x25 tmux pane" "$tmux_mean" "$tmux_sd"
  fi
  row "wc -l" "$wc_mean" "$wc_sd"
  row "cat > /dev/null" "$cat_mean" "$cat_sd"
  row "grep -c 'Lost carrier'" "$grep_mean" "$grep_sd"
  row "awk -f bench/count.awk (eight counts)" "$awk_mean" "$awk_sd"
  printf '\n| Peak resident memory of a tallyrix run | KB |\n|---|---:|\n'
  printf '| 10 MB of logs | %s |\n| 100 MB of logs | %s |\n| 1 GB of logs | %s |\n' \
    "$rss_small" "$rss_mid" "$rss_big"
  if [[ $have_tmux -eq 1 ]]; then
    awk -v t="$tmux_mean" -v h="$tallyrix_mean" \
      'BEGIN { d = (t / h - 1) * 100; printf "\nThe tmux run takes %.1f %% %s than the headless run.\n", (d < 0 ? -d : d), (d < 0 ? "less" : "more") }'
  fi
)

{
  printf '# Benchmark results\n\n'
  printf 'Written by `bash bench/run.sh` on %s (%s, %s CPUs).\n\n' "$(date -u +%Y-%m-%d)" \
    "$(uname -m)" "$(nproc 2>/dev/null || echo '?')"
  printf '%s\n' "$table"
} >"$results"

printf '%s\n' "$table"
say "written to $results"
