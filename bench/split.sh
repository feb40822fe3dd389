#!/usr/bin/env bash
# The split-search workflow (workflow/Snakefile) against one run at the same
# total thread count: the MG1655 contigs against E. coli DH1, in PIECES
# pieces of one thread each under `snakemake --cores PIECES`, and one lumo
# run at -P PIECES, alternating for ROUNDS rounds. Prints for each the wall
# time and the processor time (user + system) of all the lumo jobs (the split,
# the searches and the merge), that total with Snakemake's own, the wall times
# of the longest search job and of the merge, and checks that the reports are
# identical.
#   bench/split.sh [LUMO] [ROUNDS] [PIECES]   (not part of CI: about 15 s a round)
# Inputs: /tmp/data/mg1655_contigs.fa and /tmp/data/ec_dh1.fa, or taken from
# the Debian package ragout-examples (installed when missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
lumo=$(realpath "${1:-$top/build/release/lumo}")
rounds=${2:-2}
pieces=${3:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v snakemake >/dev/null || { echo "snakemake is needed (apt-get install snakemake)" >&2; exit 1; }
first=/tmp/data/mg1655_contigs.fa
second=/tmp/data/ec_dh1.fa
if ! [ -f "$first" ] || ! [ -f "$second" ]; then
  if ! dpkg -s ragout-examples >/dev/null 2>&1 || ! [ -x /usr/bin/time ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y ragout-examples time
  fi
  first=$work/mg1655_contigs.fa
  second=$work/ec_dh1.fa
  gzip -dc "$(dpkg -L ragout-examples | grep -E 'E\.Coli/mg1655_contigs\.fasta\.gz$' | head -1)" > "$first"
  gzip -dc "$(dpkg -L ragout-examples | grep -E 'E\.Coli/references/DH1\.fasta\.gz$' | head -1)" > "$second"
fi

# Every lumo job of the workflow runs under /usr/bin/time, one line
# "wall user system arguments..." per job appended to $work/jobs.txt.
cat > "$work/timed_lumo" <<EOF
#!/bin/sh
exec /usr/bin/time -a -o "$work/jobs.txt" -f "%e %U %S %C" "$lumo" "\$@"
EOF
chmod +x "$work/timed_lumo"

echo "machine: $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "inputs: $(grep -c '>' "$first") records of $first against $second; $pieces pieces of 1 thread, --cores $pieces"
status=0
for ((round = 1; round <= rounds; ++round)); do
  out=$work/split
  rm -rf "$out" "$work/jobs.txt"
  mkdir -p "$out"
  cat > "$out/config.json" <<EOF
{"lumo": "$work/timed_lumo", "first": "$first", "second": "$second",
 "search_options": "-d 2", "merge_options": "", "pieces": $pieces, "threads": 1,
 "outdir": "$out", "report": "report.txt"}
EOF
  /usr/bin/time -o "$work/snakemake.txt" -f "%e %U %S" \
    snakemake -s "$top/workflow/Snakefile" --cores "$pieces" --configfile "$out/config.json" \
      --directory "$out" --quiet > "$work/snakemake.log" 2>&1 || { cat "$work/snakemake.log"; exit 1; }
  read -r split_wall split_user split_sys < "$work/snakemake.txt"
  jobs_cpu=$(awk '{s += $2 + $3} END {printf "%.2f", s}' "$work/jobs.txt")
  longest=$(awk '/--chunks/ && $1 > m {m = $1} END {printf "%.2f", m}' "$work/jobs.txt")
  merge=$(awk '/--merge/ {printf "%.2f", $1}' "$work/jobs.txt")
  printf 'round %d  workflow     wall %7.2fs  cpu (lumo jobs) %7.2fs  cpu (with snakemake) %7.2fs  longest search %6.2fs  merge %6.2fs\n' \
    "$round" "$split_wall" "$jobs_cpu" "$(echo "$split_user + $split_sys" | bc -l)" "$longest" "$merge"

  /usr/bin/time -o "$work/whole.txt" -f "%e %U %S" \
    "$lumo" "$first" "$second" -d 2 -P "$pieces" > "$work/whole.report" 2> "$work/whole.log"
  read -r whole_wall whole_user whole_sys < "$work/whole.txt"
  printf 'round %d  one run -P %-2d wall %7.2fs  cpu %7.2fs\n' \
    "$round" "$pieces" "$whole_wall" "$(echo "$whole_user + $whole_sys" | bc -l)"

  if cmp -s "$work/whole.report" "$out/report.txt"; then
    echo "round $round  reports identical ($(wc -l < "$work/whole.report") lines, md5 $(md5sum < "$work/whole.report" | cut -c1-32))"
  else
    echo "round $round  REPORTS DIFFER"
    status=1
  fi
done
echo "ranges: $(tr '\n' ' ' < "$out/ranges.txt")"
exit $status
