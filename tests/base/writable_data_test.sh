#!/bin/bash
# Fails when a lumo library holds writable process-wide data: a symbol of
# lumo's own code (its name in namespace lumo) in a writable data section
# (.data, .bss and their thread-local forms tdata and tbss), whatever its nm
# kind (B, b, D, d, V, u...). Read-only tables are fine, .data.rel.ro
# included (constant after relocation: vtables, tables of pointers).
# Usage: writable_data_test.sh NM LIBRARY...
set -u
nm_program=$1
shift

# Writable data that stays, each with its reason.
allowed=(
  # The exit hook of base/messages.h: installed by a test or fuzz harness
  # before any run (so that error exits throw), read by exit_process.
  'lumo::exit_hook'
  # Thread-local, never shared: set by a worker thread of the pass pool when
  # it starts, so that an error in a pass run ahead of its turn is handed to
  # the committing thread instead of ending the process (base/messages.h).
  'lumo::errors_deferred'
)

is_allowed() {
  local name
  for name in "${allowed[@]}"; do [[ $1 == "$name" ]] && return 0; done
  return 1
}

if (($# == 0)); then
  echo "no library given" >&2
  exit 1
fi

status=0
seen_exit_hook=0
declare -A reported
for library in "$@"; do
  if [[ ! -f $library ]]; then
    echo "missing library: $library" >&2
    exit 1
  fi
  # System V form: name|value|class|type|size|line|section. Kept: lumo's
  # own symbols (in namespace lumo, or named after something of it, as the
  # guard variable or a function-local static of a lumo function) in a
  # writable section.
  if ! listing=$("$nm_program" -C -f sysv "$library"); then
    echo "$nm_program failed on $library" >&2
    exit 1
  fi
  writable=$(awk -F'|' '
    function trim(s) { gsub(/^ +| +$/, "", s); return s }
    NF >= 7 {
      name = trim($1); kind = trim($3); section = trim($7)
      if (section !~ /^\.(data|bss|tdata|tbss)(\.|$)/ || section ~ /^\.data\.rel\.ro/) next
      if (index(name, "lumo::") == 0) next
      print name "\t" kind "\t" section
    }' <<<"$listing")
  while IFS=$'\t' read -r name kind section; do
    [[ -z $name ]] && continue
    [[ $name == lumo::exit_hook ]] && seen_exit_hook=1
    is_allowed "$name" && continue
    [[ -n ${reported[$name]:-} ]] && continue
    reported[$name]=1
    echo "writable process-wide data: $name (nm kind $kind, section $section) in $(basename "$library")" >&2
    status=1
  done <<<"$writable"
done

# The exit hook is writable by design: not finding it means that this scan
# no longer sees writable data at all.
if ((seen_exit_hook == 0)); then
  echo "lumo::exit_hook not found in a writable section: the scan of $nm_program's output finds nothing" >&2
  status=1
fi
exit $status
