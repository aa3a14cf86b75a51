#!/usr/bin/env bash
# Times `delver-cli --tree` against the plain floor (bench/floor.cpp), rsync with a
# folders-only filter and find | xargs mkdir -p, on generated trees.
#
#   bash bench/run.sh [options]
#
#   --delver PATH   the delver-cli to measure (default: build the release preset of the
#                   repository this script lives in); "none" leaves it out
#   --work DIR      where the trees and the destinations go (default /tmp/delver-bench);
#                   the trees are generated once there and reused by later runs
#   --reps N        timed runs per tool and scenario (default 5)
#   --only LIST     scenarios to run, comma-separated, from:
#                   warm,cold,existing,deep,comb,wide,patterns (default all)
#   --tools LIST    tools to time, comma-separated, from: delver,floor,rsync,find
#                   (default all; the floor is always timed, the ratios need it)
#   --timeout S     a run taking longer is killed and counted as failed (default 600)
#   --quick         a smoke run: one run each, a smaller reference tree and wide folder
#   --share         instead of the above, the share benchmark (bench/share.sh): a tree of
#                   1,111 folders onto and off a file system that waits in every call
#   --delay-us N    with --share: the wait of every call, in microseconds (default 1000)
#   --delver-args A with --share: also time `delver-cli --tree A` (A split at spaces);
#                   may be given more than once
#
# Scenarios on the reference tree (fan-out 10, depth 5: 111,110 folders, two empty
# files in each): into an empty destination with warm caches; the same with cold caches
# (the page cache is dropped before each run, which needs root); onto a destination
# that already holds every folder. Then a chain of 10,000 folders with 40-character
# names, a comb (a spine of 2,000 folders with 100-character names, each also holding
# b/leaf and 20 empty folders: a deep way down with work to hand over at every level)
# and one folder with 200,000 subfolders, each tool once. Last, delver-cli alone with
# exclude patterns that match nothing against the same walk without them (paired runs,
# the ratio of the medians): "**/*a*a*a*b" and "**/x" on a chain of 4,000 folders,
# "/a/x" and "**/nomatch" on a comb 60,000 folders deep (b/leaf at every level).
#
# The tools take turns within each round, the order rotating from round to round, and
# every run into an empty destination gets a new one; removing the old one is not
# timed. Each run's result is checked: the destination must end up with as many
# folders as the source has. Times are wall-clock; the peak memory is the largest
# resident set of the tool and its children.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

delver=""
work=/tmp/delver-bench
reps=5
only=warm,cold,existing,deep,comb,wide,patterns
only_tools=delver,floor,rsync,find
timeout=600
quick=0
share=0
delay_us=1000
delver_args=()

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
  case "$1" in
    --delver) delver=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --tools) only_tools=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --share) share=1; shift ;;
    --delay-us) delay_us=$2; shift 2 ;;
    --delver-args) delver_args+=("$2"); shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

ref_fanout=10 ref_depth=5 ref_files=2
deep_levels=10000 deep_namelen=40
wide_count=200000
comb_levels=2000 comb_namelen=100 comb_teeth=20
patterns_chain=4000 patterns_comb=60000
if [ "$quick" = 1 ]; then
  reps=1 ref_depth=4 wide_count=20000 comb_levels=200 patterns_chain=400 patterns_comb=6000
fi
case "$reps" in ''|*[!0-9]*|0) echo "run.sh: --reps needs a positive number" >&2; exit 2 ;; esac

wants() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
bin=$work/bin
trees=$work/trees
dst=$work/dst
mkdir -p "$bin" "$trees"
out=$work/results-$(date +%Y%m%d-%H%M%S).txt
runs_log=$work/runs.tsv
tool_log=$work/tool-output.log
: >"$tool_log"

# Everything printed also goes to the results file.
exec > >(tee "$out") 2>&1

say() { printf '%s\n' "$*"; }

# ---- tools -------------------------------------------------------------------------

for tool in g++ cmake; do
  command -v "$tool" >/dev/null || { say "run.sh: $tool is missing; run: bash tools/setup.sh test"; exit 1; }
done

g++ -O2 -std=c++20 -o "$bin/floor" "$here/floor.cpp"
g++ -O2 -std=c++20 -o "$bin/treekit" "$here/treekit.cpp"
treekit=$bin/treekit

case ",$only_tools," in *,delver,*) ;; *) delver=none ;; esac
if [ -z "$delver" ]; then
  say "Building delver-cli (release preset) in $repo"
  delver=$repo/build/release/src/cli/delver-cli
  if ! (cd "$repo" && cmake --preset release >"$work/build.log" 2>&1 &&
        cmake --build --preset release -j 2 --target delver-cli >>"$work/build.log" 2>&1); then
    tail -20 "$work/build.log"
    say "run.sh: delver-cli could not be built (log: $work/build.log); give one with --delver PATH," \
        "or --delver none to time the other tools alone"
    exit 1
  fi
fi
tools=()
if [ "$delver" != none ]; then
  [ -x "$delver" ] || { say "run.sh: no delver-cli at $delver"; exit 1; }
  delver=$(cd "$(dirname "$delver")" && pwd)/$(basename "$delver")
  tools+=(delver)
fi

say_machine() {
  local fstype
  fstype=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work")
  say "== delver benchmark$([ "$share" = 1 ] && echo ', share mode'), $(date '+%Y-%m-%d %H:%M')"
  say "machine:   $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB"
  say "kernel:    $(uname -sr)"
  say "work:      $work ($fstype on $(findmnt -n -o SOURCE -T "$work" 2>/dev/null || echo '?'))"
  say "mount:     $(findmnt -n -o OPTIONS -T "$work" 2>/dev/null || echo '?')"
  say "delver:    ${delver}"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

if [ "$share" = 1 ]; then
  source "$here/share.sh"
  exit 0
fi
tools+=(floor)
case ",$only_tools," in
  *,rsync,*) command -v rsync >/dev/null && tools+=(rsync) ||
               say "rsync is not installed: left out (bash tools/setup.sh bench installs it)" ;;
esac
case ",$only_tools," in *,find,*) tools+=(find) ;; esac

delver_extra=()  # more options for delver-cli (the patterns scenario)

# The command line of each tool, copying the subfolders of $1 into the folder $2.
tool_command() {
  case "$1" in
    delver) cmd=("$delver" --tree --quiet --select "" "${delver_extra[@]}" "$2" "$3") ;;
    floor) cmd=("$bin/floor" "$2" "$3") ;;
    rsync) cmd=(rsync -a "-f+ */" "-f- *" "$2/" "$3/") ;;
    find) cmd=(bash -c 'set -o pipefail; cd "$1" && find . -mindepth 1 -type d -print0 |
                 (cd "$2" && xargs -0 mkdir -p)' find-xargs "$2" "$3") ;;
  esac
}

tool_label() {
  case "$1" in
    delver) echo "delver-cli --tree" ;;
    floor) echo "floor (getdents64+mkdirat)" ;;
    rsync) echo "rsync -a, folders only" ;;
    find) echo "find | xargs mkdir -p" ;;
  esac
}

# ---- the machine -------------------------------------------------------------------

say_machine
say "tools:     $(for t in "${tools[@]}"; do tool_label "$t"; done | paste -sd';' | sed 's/;/; /g')"
say "rsync:     $(rsync --version 2>/dev/null | sed -n 's/ *protocol.*//; 1p')"
say "runs:      $reps per tool and scenario; load average $(cut -d' ' -f1-3 /proc/loadavg)"

can_drop=0
if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ] &&
   sync && echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then
  can_drop=1
fi

# ---- the trees ---------------------------------------------------------------------

ref=$trees/ref-${ref_fanout}x${ref_depth}
deep=$trees/deep-${deep_levels}x${deep_namelen}
wide=$trees/wide-${wide_count}
comb=$trees/comb-${comb_levels}x${comb_namelen}x${comb_teeth}
pchain=$trees/deep-${patterns_chain}x40
pcomb=$trees/comb-${patterns_comb}x10x0

generate() {  # NAME DIR VERB ARGS...
  local name=$1 dir=$2; shift 2
  if [ ! -e "$dir.done" ]; then
    say "generating $name in $dir"
    rm -rf "$dir"
    "$treekit" "$@"
    touch "$dir.done"
  fi
}
wants warm || wants cold || wants existing &&
  generate "the reference tree" "$ref" gen-ref "$ref" "$ref_fanout" "$ref_depth" "$ref_files"
wants deep && generate "the deep chain" "$deep" gen-deep "$deep" "$deep_levels" "$deep_namelen"
wants comb && generate "the comb" "$comb" gen-comb "$comb" "$comb_levels" "$comb_namelen" \
  "$comb_teeth"
wants wide && generate "the wide folder" "$wide" gen-wide "$wide" "$wide_count"
if wants patterns; then
  generate "the chain for patterns" "$pchain" gen-deep "$pchain" "$patterns_chain" 40
  generate "the comb for patterns" "$pcomb" gen-comb "$pcomb" "$patterns_comb" 10 0
fi

# ---- running -----------------------------------------------------------------------

removing=0  # seconds spent removing used destinations, for the closing line
fresh_destination() {
  local t0=$EPOCHREALTIME
  rm -rf "$dst"
  sync
  removing=$(awk -v a="$removing" -v t0="$t0" -v t1="$EPOCHREALTIME" 'BEGIN {print a + t1 - t0}')
  mkdir "$dst"
}

drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# One timed run: TOOL SOURCE EXPECTED. Sets run_seconds, run_kb, run_status, run_count.
timed_run() {
  local tool=$1 src=$2 expected=$3
  tool_command "$tool" "$src" "$dst"
  echo "== $tool ${cmd[*]}" >>"$tool_log"
  "$treekit" measure "$work/result" "$timeout" "${cmd[@]}" >>"$tool_log" 2>&1 </dev/null
  read -r run_seconds run_kb run_status <"$work/result"
  run_count=$("$treekit" count "$dst" 2>>"$tool_log" || echo "?")
  run_ok=no
  [ "$run_status" = 0 ] && [ "$run_count" = "$expected" ] && run_ok=yes
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scenario" "$tool" "$run_seconds" "$run_kb" \
    "$run_status" "$run_count" "$expected" >>"$runs_log"
  if [ "$run_ok" = no ]; then
    say "  ! $tool: status $run_status, $run_count of $expected folders"
  fi
}

# A scenario on the reference tree: NAME TITLE. Each round runs every tool once.
reference_scenario() {
  scenario=$1
  local title=$2 round i tool expected
  expected=$ref_count
  say ""
  say "-- $title: reference tree, $expected folders, $reps runs per tool"
  declare -gA times=() kbs=() fails=()
  for tool in "${tools[@]}"; do times[$tool]="" kbs[$tool]="" fails[$tool]=0; done
  if [ "$scenario" = existing ]; then
    fresh_destination
    "$bin/floor" "$ref" "$dst"
  fi
  for ((round = 0; round < reps; round++)); do
    local progress="  round $((round + 1))/$reps:"
    for ((i = 0; i < ${#tools[@]}; i++)); do
      tool=${tools[(i + round) % ${#tools[@]}]}
      [ "$scenario" = existing ] || fresh_destination
      if [ "$scenario" = cold ]; then drop_caches; else sync; fi
      timed_run "$tool" "$ref" "$expected"
      times[$tool]+="$run_seconds "
      kbs[$tool]+="$run_kb "
      [ "$run_ok" = yes ] || fails[$tool]=$((fails[$tool] + 1))
      progress+=" $tool $(printf '%.2f' "$run_seconds") s"
    done
    say "$progress"
  done
  report_scenario
}

report_scenario() {
  local tool floor_med floor_kb med lo hi kb paired
  floor_med=$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)
  floor_kb=$(tr ' ' '\n' <<<"${kbs[floor]}" | grep . | sort -n | tail -1)
  printf '%-28s %9s %9s %9s %9s %9s %9s %9s %s\n' tool "median s" "min s" "max s" \
    "x floor" "paired x" "peak MB" "x floor" "failed"
  for tool in "${tools[@]}"; do
    med=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
    lo=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -g | head -1)
    hi=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -g | tail -1)
    kb=$(tr ' ' '\n' <<<"${kbs[$tool]}" | grep . | sort -n | tail -1)
    # Paired: each run against the floor's run of the same round.
    paired=$(paste <(tr ' ' '\n' <<<"${times[$tool]}" | grep .) \
                   <(tr ' ' '\n' <<<"${times[floor]}" | grep .) |
             awk '{print $1 / $2}' | median)
    printf '%-28s %9.3f %9.3f %9.3f %9.2f %9.2f %9.1f %9.2f %s\n' "$(tool_label "$tool")" \
      "$med" "$lo" "$hi" "$(awk -v a="$med" -v b="$floor_med" 'BEGIN {print a / b}')" \
      "$paired" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" \
      "$(awk -v a="$kb" -v b="$floor_kb" 'BEGIN {print a / b}')" "${fails[$tool]}/$reps"
  done
}

# A single-run scenario on a special tree: NAME TITLE SOURCE EXPECTED.
single_scenario() {
  scenario=$1
  local title=$2 src=$3 expected=$4 tool
  say ""
  say "-- $title: $expected folders, one run per tool"
  printf '%-28s %9s %9s %9s %s\n' tool "time s" "peak MB" status "folders made"
  for tool in "${tools[@]}"; do
    fresh_destination
    sync
    timed_run "$tool" "$src" "$expected"
    printf '%-28s %9.3f %9.1f %9s %s\n' "$(tool_label "$tool")" "$run_seconds" \
      "$(awk -v k="$run_kb" 'BEGIN {print k / 1024}')" "$run_status" \
      "$run_count of $expected$([ "$run_ok" = yes ] && echo ', complete' || echo ', INCOMPLETE')"
  done
}

# delver-cli with patterns that leave nothing out against the same walk without them:
# TREE PATTERN..., paired runs; the ratio of the medians.
patterns_scenario() {
  local src=$1 pattern plain with round expected
  shift
  expected=$("$treekit" count "$src")
  for pattern in "$@"; do
    plain="" with=""
    for ((round = 0; round < reps; round++)); do
      delver_extra=()
      fresh_destination
      sync
      timed_run delver "$src" "$expected"
      plain+="$run_seconds "
      delver_extra=(--exclude "$pattern")
      fresh_destination
      sync
      timed_run delver "$src" "$expected"
      with+="$run_seconds "
    done
    delver_extra=()
    plain=$(tr ' ' '\n' <<<"$plain" | grep . | median)
    with=$(tr ' ' '\n' <<<"$with" | grep . | median)
    printf '%-44s %9.3f %9.3f %9.2f\n' "$(basename "$src") --exclude '$pattern'" "$plain" "$with" \
      "$(awk -v a="$with" -v b="$plain" 'BEGIN {print a / b}')"
  done
}

printf 'scenario\ttool\tseconds\tmax_rss_kb\tstatus\tfolders\texpected\n' >"$runs_log"
start=$SECONDS

if wants warm || wants cold || wants existing; then
  ref_count=$("$treekit" count "$ref")  # also warms the caches
  say "reference tree: $ref_count folders"
fi
wants warm && reference_scenario warm "into an empty destination, warm caches"
if wants cold; then
  if [ "$can_drop" = 1 ]; then
    reference_scenario cold "into an empty destination, cold caches"
    "$treekit" count "$ref" >/dev/null
  else
    say ""
    say "-- cold caches: skipped (dropping the page cache needs root and a writable /proc/sys/vm/drop_caches)"
  fi
fi
wants existing && reference_scenario existing "onto a destination that holds every folder already"
wants deep && single_scenario deep "deep chain, $deep_levels levels of $deep_namelen-character names" \
  "$deep" "$("$treekit" count "$deep")"
wants comb && single_scenario comb "comb, a spine of $comb_levels folders with \
$comb_namelen-character names, each with b/leaf and $comb_teeth empty folders" "$comb" \
  "$("$treekit" count "$comb")"
wants wide && single_scenario wide "wide folder" "$wide" "$("$treekit" count "$wide")"
if wants patterns; then
  scenario=patterns
  say ""
  if [ "$delver" = none ]; then
    say "-- exclude patterns: skipped (they need delver-cli)"
  else
    say "-- exclude patterns that leave nothing out, against the same walk without: $reps runs each"
    printf '%-44s %9s %9s %9s\n' "tree and pattern" "without s" "with s" "ratio"
    patterns_scenario "$pchain" '**/*a*a*a*b' '**/x'
    patterns_scenario "$pcomb" '/a/x' '**/nomatch'
  fi
fi

rm -rf "$dst"
say ""
say "done in $((SECONDS - start)) s, $(printf '%.0f' "$removing") s of them removing used destinations;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
say "results: $out; every run: $runs_log; the tools' output: $tool_log"
say "the generated trees stay in $trees for later runs (rm -rf $work to remove them)"
