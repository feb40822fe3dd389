#!/bin/sh
# Wall time of lumo at several thread counts, runs alternating between the
# counts, medians of ROUNDS; peak memory at 1 and 8 threads; md5 of each report.
#   bench/threads.sh [LUMO] [ROUNDS]
# Inputs: /tmp/data/hp_g27.fa, hp_sjm180.fa, ec_mg1655.fa, ec_dh1.fa; the
# multi-record first file is ec_mg1655.fa cut into 150 records (seed 18).
set -eu
lumo=${1:-build/release/lumo}
rounds=${2:-3}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/cut_records.py" /tmp/data/ec_mg1655.fa 150 18 > "$work/pieces.fa"

run_set() {  # name, then the arguments
  name=$1
  shift
  for r in $(seq "$rounds"); do
    for p in 1 2 4 8 15; do
      start=$(date +%s.%N)
      "$lumo" "$@" -d 2 -P "$p" > "$work/out" 2> /dev/null
      end=$(date +%s.%N)
      echo "$p $(echo "$end - $start" | bc) $(md5sum < "$work/out" | cut -c1-32)" >> "$work/$name.times"
    done
  done
  echo "## $name"
  for p in 1 2 4 8 15; do
    median=$(awk -v p="$p" '$1 == p {print $2}' "$work/$name.times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    sums=$(awk -v p="$p" '$1 == p {print $3}' "$work/$name.times" | sort -u | tr '\n' ' ')
    echo "-P $p: median $median s; md5 $sums"
  done
  for p in 1 8; do
    /usr/bin/time -v "$lumo" "$@" -d 2 -P "$p" 2>&1 > /dev/null | awk -v p="$p" '/Maximum resident/ {print "-P " p ": max RSS " $6 " kB"}'
  done
}

run_set "H. pylori G27 x SJM180" /tmp/data/hp_g27.fa /tmp/data/hp_sjm180.fa
run_set "E. coli MG1655 in 150 records x DH1" "$work/pieces.fa" /tmp/data/ec_dh1.fa
