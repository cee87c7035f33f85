# The splits section of bench/run.sh, which sources it and gives it its
# helpers (make_installation, rounds, row, ratio, verdict) and settings.
#
# The splits: Compact installations of 1 GB with 10, 50 and 90 % of the
# bytes in the mailer log, each timed headless, with -q, and on one
# processor (taskset -c 0, for wc -l too), beside the floor program
# (bench/floor.cpp: a thread a log, line ends found 64 bytes at a time,
# one table look-up a line) and its counting floor (floor --count: each
# line's event text told by one hashed look-up and one compare, a counter
# and a mark for the lines that have one).

# Appends their section to $tables, between
# markers that let --splits-only replace it in bench/results.md, and sets
# the split_ figures for the targets.
splits_section() {
  local split ra fd name
  printf '<!-- splits -->\n'
  if [[ $splits_only -eq 1 ]]; then
    printf 'Measured by `bash bench/run.sh --splits-only` on %s (%s, %s CPUs, load average %s at the start of timing).\n\n' \
      "$(date -u +%Y-%m-%d)" "$(uname -m)" "$(nproc 2>/dev/null || echo '?')" "$load_at_start"
  fi
  printf 'The split of the bytes between the logs: Compact installations of about 1 GB (seed 1993, then copied) with 10, 50 and 90 %% of them in the mailer log; %s paired rounds after one warm-up round, page cache warm. "On one processor" runs the command under `taskset -c 0`, and its ratio is to `wc -l` under `taskset -c 0`. The floor is bench/floor.cpp; the counting floor is `floor --count`, which tells each line'"'"'s event text by one hashed look-up and one compare and counts it with a mark, but does no line'"'"'s own work (connection speeds and types, received files, message numbers).\n\n' "$runs"
  printf '| Mailer log | Command | Median [s] | Min – max [s] | × wc -l |\n|---|---|---:|---:|---:|\n'
  split_worst_wall=0
  split_worst_one=0
  split_worst_cpu=0
  for split in 10 50 90; do
    fd=$((1000 * split / 100))
    ra=$((1000 - fd))
    name=split$split
    say "generating and timing the installation with $split % in the mailer log ($runs rounds)"
    make_installation "$name" "$ra" "$fd" compact
    warm "$name"
    local -a pairs=(tallyrix "t_tallyrix $name '$bin'" quiet "t_tallyrix $name '$bin' -q"
      wc "t_wc $name" floor "t_floor $name" count-floor "t_count_floor $name")
    [[ -n $baseline ]] && pairs+=(baseline "t_tallyrix $name '$baseline'" baseline-quiet "t_tallyrix $name '$baseline' -q")
    if [[ $have_taskset -eq 1 ]]; then
      pairs+=(one "t_tallyrix $name taskset -c 0 '$bin'" wc-one "t_wc_one $name" floor-one "t_floor_one $name"
        count-floor-one "t_count_floor_one $name")
      [[ -n $baseline ]] && pairs+=(baseline-one "t_tallyrix $name taskset -c 0 '$baseline'")
    fi
    rounds "${pairs[@]}"
    local at="$split %"
    row "$at | tallyrix, headless (stdout /dev/null)" tallyrix wc
    row "$at | its processor time (user + system, all threads)" tallyrix-cpu wc
    row "$at | tallyrix -q" quiet wc
    if [[ -n $baseline ]]; then
      row "$at | baseline tallyrix, headless" baseline wc
      row "$at | baseline's processor time" baseline-cpu wc
      row "$at | baseline tallyrix -q" baseline-quiet wc
    fi
    if [[ $have_taskset -eq 1 ]]; then
      row "$at | tallyrix, headless, on one processor" one wc-one
      [[ -n $baseline ]] && row "$at | baseline tallyrix, headless, on one processor" baseline-one wc-one
      row "$at | wc -l on one processor" wc-one wc-one
      row "$at | floor on one processor" floor-one wc-one
      row "$at | counting floor on one processor" count-floor-one wc-one
    fi
    row "$at | floor (a thread a log)" floor wc
    row "$at | counting floor (a thread a log)" count-floor wc
    row "$at | wc -l" wc wc
    local r
    r=$(ratio tallyrix wc)
    split_worst_wall=$(awk -v a="$r" -v w="$split_worst_wall" 'BEGIN { print (a > w) ? a : w }')
    r=$(ratio tallyrix-cpu wc)
    split_worst_cpu=$(awk -v a="$r" -v w="$split_worst_cpu" 'BEGIN { print (a > w) ? a : w }')
    if [[ $have_taskset -eq 1 ]]; then
      r=$(ratio one wc-one)
      split_worst_one=$(awk -v a="$r" -v w="$split_worst_one" 'BEGIN { print (a > w) ? a : w }')
    fi
    rm -rf "${scratch:?}/$name"
  done
  printf '\n| Target | Measured | |\n|---|---:|---|\n'
  printf '| headless run at every split at most 1.5 × wc -l (stretch: 1.2 ×) | %s × | %s |\n' \
    "$split_worst_wall" "$(verdict "$split_worst_wall" '<=' 1.5)"
  printf '| processor time of all threads at every split at most 3 × wc -l | %s × | %s |\n' \
    "$split_worst_cpu" "$(verdict "$split_worst_cpu" '<=' 3)"
  if [[ $have_taskset -eq 1 ]]; then
    printf '| on one processor at every split at most 3 × wc -l on one processor | %s × | %s |\n' \
      "$split_worst_one" "$(verdict "$split_worst_one" '<=' 3)"
  fi
  printf '<!-- /splits -->\n\n'
}

# In place of the section written before in bench/results.md; else before
# the runs with a history, the micro-benchmarks or the targets, whichever
# comes first.
write_splits_section() {
  results=$repo/bench/results.md
  awk -v section="$tables" '
    function put() { while ((getline l < section) > 0) print l; done = 1 }
    /^<!-- splits -->$/ { put(); skip = 1; next }
    skip { if ($0 == "<!-- /splits -->") { skip = 0; getline; if ($0 != "") print } next }
    !done && (/^<!-- incremental -->$/ || /^Micro-benchmarks/ || /^\| Target \|/) { put() }
    { print }
    END { if (!done) put() }' "$results" >"$scratch/results.md"
  cp "$scratch/results.md" "$results"
  say "written to $results"
}
