# The pathological installations of bench/run.sh, which sources this and
# gives it $scratch, $scale and the small installation to copy from.

# Their names, in the order of the tables.
pathological=(slashes arq dots backslashes bundles longlines oneslash empty)

repeat() { local blanks; printf -v blanks "%${2}s" ''; printf '%s' "${blanks// /$1}"; }
repeat_text() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }

# Fills $1 with about 100 MB of the line $2 and its CR LF. Doubled by
# copying, as a line may be longer than one argument can be.
fill_with_line() {
  local log=$1 size=$((100000000 / scale))
  printf '%s\r\n' "$2" >"$log.part"
  while [[ $(stat -c %s "$log.part") -lt $size ]]; do
    cat "$log.part" "$log.part" >"$log.twice"
    mv "$log.twice" "$log.part"
  done
  head -c "$size" "$log.part" >>"$log"
  rm -f "$log.part"
}

# A pathological installation: the small installation's first 200 lines
# of each log, and about 100 MB of one line repeated after them in one of
# them. $1 name, $2 the log (RA or FD), $3 the line.
make_pathological() {
  mkdir -p "$scratch/$1/RA" "$scratch/$1/FD" "$scratch/$1/REPORTS"
  cp "$scratch/small/TALLYRIX.CTL" "$scratch/$1/"
  head -n 200 "$scratch/small/RA/RA.LOG" >"$scratch/$1/RA/RA.LOG"
  if [[ $2 == FD ]]; then
    : >"$scratch/$1/FD/FD.LOG"
  else
    head -n 200 "$scratch/small/FD/FD.LOG" >"$scratch/$1/FD/FD.LOG"
  fi
  fill_with_line "$scratch/$1/$2/$2.LOG" "$3"
}

make_pathological_installations() {
  make_pathological slashes FD "+ 12:00:00  CONNECT 2400$(repeat / 4000)"
  make_pathological arq FD "+ 12:00:00  CONNECT 2400$(repeat_text /ARQ 1000)"
  make_pathological dots FD "+ 12:00:00  Rcvd $(repeat . 4000)"
  make_pathological backslashes FD "+ 12:00:00  Rcvd $(repeat '\' 4000)"
  make_pathological bundles FD "+ 12:00:00  Rcvd $(repeat_text .MO0\; 800)"
  make_pathological longlines FD "+ 12:00:00  Rcvd $(repeat_text 'C:\FD\INBOUND\6CEDD15D.MO1; ' 40000)"
  make_pathological oneslash RA "/"
  make_pathological empty RA ""
}

describe() {
  case $1 in
    mid) echo "ordinary (100 MB installation)" ;;
    slashes) echo "CONNECT lines of 4,000 \"/\"" ;;
    arq) echo "CONNECT lines of 1,000 \"/ARQ\"" ;;
    dots) echo "Rcvd lines of 4,000 \".\"" ;;
    backslashes) echo "Rcvd lines of 4,000 \"\\\\\"" ;;
    bundles) echo "Rcvd lines of 800 \".MO0;\"" ;;
    longlines) echo "Rcvd lines of 1.1 MB" ;;
    oneslash) echo "activity log lines of one \"/\"" ;;
    empty) echo "activity log of empty lines (CR LF)" ;;
  esac
}
