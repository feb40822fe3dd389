#!/usr/bin/env bash
# Compares lumo with blastn and lastz on one core, both strands, identical
# inputs (set "threads": lumo at several thread counts against blastn with
# -subject and with a database and -num_threads 8). Installs the peers and the data from Debian, builds lumo in Release,
# runs every tool three times and prints the medians of wall time, user time and
# peak memory, the number of alignments and the query coverage at E <= 1e-5
# (on the simulated set also the planted copies found at E <= 10). Then the
# growth of lumo's time and memory with the subject length (prefixes of the
# E. coli DH1 genome against the whole MG1655 genome, one run each). The
# "drafts" set compares two draft assemblies in contigs with a finished
# genome (lumo and blastn), beside the finished genome of the same strain
# against it, and prints lumo's ratio of the two times.
# Usage: bench/compare.sh [work-dir]   (not part of CI: it takes minutes)
# Environment: LUMO=path uses that binary instead of building one;
# SETS="lambda hpylori ecoli simulated growth drafts threads" chooses the parts
# to run (threads is not in the default list: it takes about twenty minutes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
work=${1:-/tmp/lumo-bench}
sets=${SETS:-lambda hpylori ecoli simulated growth drafts}
mkdir -p "$work"

if ! command -v blastn >/dev/null || ! command -v lastz >/dev/null || ! command -v bc >/dev/null || \
   ! [ -x /usr/bin/time ] || ! dpkg -s ragout-examples >/dev/null 2>&1 || \
   ! dpkg -s bowtie2-examples >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y ncbi-blast+ lastz ragout-examples bowtie2-examples time bc python3
fi

if [ -n "${LUMO:-}" ]; then
  lumo=$LUMO
else
  # A build directory of its own, so that the benchmark never races a test build.
  cmake -S "$top" -B "$top/build/bench-release" -DCMAKE_BUILD_TYPE=Release -DLUMO_TESTS=OFF >/dev/null
  cmake --build "$top/build/bench-release" -j "$(nproc)" --target lumo >/dev/null
  lumo="$top/build/bench-release/lumo"
fi

# Finds a packaged file by a pattern, decompressing it into the work dir.
fetch() {  # package pattern output
  local f
  f=$(dpkg -L "$1" | grep -E "$2" | head -1)
  [ -n "$f" ] || { echo "no file matching $2 in $1" >&2; exit 1; }
  case "$f" in
    *.gz) gzip -dc "$f" > "$3" ;;
    *) cp "$f" "$3" ;;
  esac
}

fetch bowtie2-examples 'reference/lambda_virus\.fa(\.gz)?$' "$work/lambda.fa"
fetch ragout-examples 'H\.Pylori/references/G27\.fasta\.gz$' "$work/hp_g27.fa"
fetch ragout-examples 'H\.Pylori/references/SJM180\.fasta\.gz$' "$work/hp_sjm180.fa"
fetch ragout-examples 'E\.Coli/references/MG1655-K12\.fasta\.gz$' "$work/ec_mg1655.fa"
fetch ragout-examples 'E\.Coli/references/DH1\.fasta\.gz$' "$work/ec_dh1.fa"
fetch ragout-examples 'E\.Coli/mg1655_contigs\.fasta\.gz$' "$work/mg1655_contigs.fa"
python3 "$here/simulate.py" "$work/sim"

# Runs a command `runs` times; prints the median wall, user and peak memory
# and keeps the median wall in `last_wall`.
measure() {  # runs label output-file command...
  local runs=$1 label=$2 out=$3; shift 3
  local walls=() users=() mems=()
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$out" 2> "$work/stderr.txt"
    walls+=("$(awk -F': ' '/Elapsed/ {n=split($2,t,":"); s=0; for(j=1;j<=n;j++) s=s*60+t[j]; print s}' "$work/time.txt")")
    users+=("$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")")
    mems+=("$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")")
  done
  med() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
  last_wall=$(med "${walls[@]}")
  printf '%-28s wall %8.2fs  user %8.2fs  peak %8.1f MB  ' "$label" \
    "$(med "${walls[@]}")" "$(med "${users[@]}")" "$(echo "$(med "${mems[@]}") / 1024" | bc -l)"
}

run_set() {  # name query subject [truth]
  local name=$1 q=$2 s=$3 truth=${4:-}
  local t=()
  [ -n "$truth" ] && t=(--truth "$truth")
  echo "== $name"
  measure 3 "lumo" "$work/$name.lumo" "$lumo" "$q" "$s" -d 2 -P 1
  python3 "$here/evaluate.py" "$work/$name.lumo" tab "$q" "${t[@]}"
  measure 3 "blastn -task blastn" "$work/$name.blast" \
    blastn -task blastn -dust no -evalue 10 -outfmt 6 -num_threads 1 -query "$q" -subject "$s"
  python3 "$here/evaluate.py" "$work/$name.blast" tab "$q" "${t[@]}"
  measure 3 "lastz --strand=both" "$work/$name.lastz" \
    lastz "$s[multiple]" "$q" --strand=both \
      --format=general:name2,zstart2,end2,size2,strand2,name1,zstart1,end1
  python3 "$here/evaluate.py" "$work/$name.lastz" lastz "$q" "${t[@]}"
}

# A draft assembly and the finished genome of the same strain, each against
# the same subject: lumo on one thread and blastn on both pairs.
run_draft() {  # name contigs finished subject
  local name=$1 contigs=$2 finished=$3 s=$4 draft_wall
  echo "== $name ($(grep -c '>' "$contigs") contigs; then the finished genome against the same subject)"
  measure 3 "lumo contigs" "$work/$name.contigs.lumo" "$lumo" "$contigs" "$s" -d 2 -P 1
  draft_wall=$last_wall
  python3 "$here/evaluate.py" "$work/$name.contigs.lumo" tab "$contigs"
  measure 3 "lumo finished" "$work/$name.finished.lumo" "$lumo" "$finished" "$s" -d 2 -P 1
  python3 "$here/evaluate.py" "$work/$name.finished.lumo" tab "$finished"
  echo "lumo contigs / finished: $(echo "scale=2; $draft_wall / $last_wall" | bc -l)"
  measure 3 "blastn contigs" "$work/$name.contigs.blast" \
    blastn -task blastn -dust no -evalue 10 -outfmt 6 -num_threads 1 -query "$contigs" -subject "$s"
  python3 "$here/evaluate.py" "$work/$name.contigs.blast" tab "$contigs"
  measure 3 "blastn finished" "$work/$name.finished.blast" \
    blastn -task blastn -dust no -evalue 10 -outfmt 6 -num_threads 1 -query "$finished" -subject "$s"
  python3 "$here/evaluate.py" "$work/$name.finished.blast" tab "$finished"
}

# Writes the first `bases` bases of a one-record FASTA file.
prefix() {  # input bases output
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
src, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(src).read().split("\n")
seq = "".join(l.strip() for l in lines[1:] if l and not l.startswith(">"))[:n]
with open(out, "w") as f:
    f.write(lines[0] + "\n")
    for i in range(0, len(seq), 70):
        f.write(seq[i:i + 70] + "\n")
EOF
}

# Wall time of lumo at 1, 2, 4, 8 and every thread, the counts alternating
# within each of three rounds, medians; the md5 sums of the reports (one per
# pair whatever the count); then blastn with -subject (one thread) and with a
# database at -num_threads 8.
thread_set() {  # name query subject
  local name=$1 q=$2 s=$3 counts="1 2 4 8 $(nproc)"
  echo "== threads: $name"
  : > "$work/$name.threads"
  for round in 1 2 3; do
    for p in $counts; do
      local start end
      start=$(date +%s.%N)
      "$lumo" "$q" "$s" -d 2 -P "$p" > "$work/$name.P$p" 2> /dev/null
      end=$(date +%s.%N)
      echo "$p $(echo "$end - $start" | bc) $(md5sum < "$work/$name.P$p" | cut -c1-32)" >> "$work/$name.threads"
    done
  done
  for p in $counts; do
    awk -v p="$p" '$1 == p {print $2}' "$work/$name.threads" | sort -g |
      awk -v p="$p" '{a[NR] = $1} END {printf "lumo -P %-3s wall %8.2fs\n", p, a[int((NR + 1) / 2)]}'
  done
  echo "report md5 sums: $(cut -d' ' -f3 "$work/$name.threads" | sort -u | tr '\n' ' ')"
  measure 3 "blastn -subject, 1 thread" "$work/$name.blast1" \
    blastn -task blastn -dust no -evalue 10 -outfmt 6 -num_threads 1 -query "$q" -subject "$s"
  echo
  makeblastdb -in "$s" -dbtype nucl -out "$work/$name.db" > /dev/null
  measure 3 "blastn -db, 8 threads" "$work/$name.blast8" \
    blastn -task blastn -dust no -evalue 10 -outfmt 6 -num_threads 8 -query "$q" -db "$work/$name.db"
  echo
}

echo "machine: $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
for set in $sets; do
  case $set in
    lambda) run_set lambda "$work/lambda.fa" "$work/lambda.fa" ;;
    hpylori) run_set hpylori "$work/hp_g27.fa" "$work/hp_sjm180.fa" ;;
    ecoli) run_set ecoli "$work/ec_mg1655.fa" "$work/ec_dh1.fa" ;;
    simulated) run_set simulated "$work/sim/sim_query.fa" "$work/sim/sim_subject.fa" "$work/sim/sim_truth.tsv" ;;
    growth)
      echo "== growth (query: whole MG1655; subject: DH1 prefixes)"
      for mb in 0.5 1 2 4; do
        bases=$(echo "$mb * 1000000 / 1" | bc)
        prefix "$work/ec_dh1.fa" "$bases" "$work/dh1_$mb.fa"
        measure 1 "lumo subject ${mb} Mb" "$work/growth_$mb.lumo" "$lumo" "$work/ec_mg1655.fa" "$work/dh1_$mb.fa" -d 2 -P 1
        python3 "$here/evaluate.py" "$work/growth_$mb.lumo" tab "$work/ec_mg1655.fa"
      done ;;
    threads)
      thread_set hpylori "$work/hp_g27.fa" "$work/hp_sjm180.fa"
      thread_set ecoli "$work/ec_mg1655.fa" "$work/ec_dh1.fa"
      thread_set mg1655_contigs "$work/mg1655_contigs.fa" "$work/ec_dh1.fa"
      fetch ragout-examples 'H\.Pylori/SJM180_contigs\.fasta\.gz$' "$work/sjm180_contigs.fa"
      thread_set sjm180_contigs "$work/sjm180_contigs.fa" "$work/hp_g27.fa" ;;
    drafts)
      fetch ragout-examples 'H\.Pylori/SJM180_contigs\.fasta\.gz$' "$work/sjm180_contigs.fa"
      run_draft sjm180_g27 "$work/sjm180_contigs.fa" "$work/hp_sjm180.fa" "$work/hp_g27.fa"
      run_draft mg1655_dh1 "$work/mg1655_contigs.fa" "$work/ec_mg1655.fa" "$work/ec_dh1.fa" ;;
    *) echo "unknown set $set" >&2; exit 1 ;;
  esac
done
