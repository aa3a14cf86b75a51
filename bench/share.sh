# The share benchmark: `bash bench/run.sh --share`, which reads this file after it has
# parsed its options and built its helpers (it uses run.sh's $delver, $treekit, $work,
# $reps, $timeout, $delay_us, $delver_args, say, median and say_machine).
#
# On a share every call is a round trip, so a replicator's time is its calls times the
# latency, divided by the calls it keeps in flight. bench/latencyfs.cpp makes such a
# share out of a local folder: a FUSE pass-through that waits --delay-us in every call,
# with the kernel keeping names, missing names and attributes for a second, as a
# share's client does. A tree of 1,111 folders (fan-out 10, depth 3, two empty files in
# each) is replicated from a local source onto the share, then from the share to a
# local destination, by:
#
#   delver-cli --tree --quiet --select "" [A] SRC DST
#       once with no A (or with --jobs 1 where delver-cli has it, and once more with no
#       A), and once for every --delver-args A; the first is the "x delver" reference
#   rsync -a -f'+ */' -f'- *' SRC/ DST/
#   cd SRC && find . -mindepth 1 -type d -print0 | (cd DST && xargs -0 mkdir -p)
#   for each depth d: cd SRC && find . -mindepth d -maxdepth d -type d -print0 |
#       (cd DST && xargs -0 -P16 -n K mkdir), K the level's folders over 16, so that
#       sixteen mkdir run at once; onto the share only
#
# Each round runs every tool once in each direction, the order rotating from round to
# round. The file system is mounted afresh for every run, so every run starts with an
# empty client cache and its calls are counted alone (latencyfs writes them at unmount).
# The table gives the median time, the median of the ratios to rsync's and to the
# reference delver-cli's run of the same round, and the calls per folder made; the
# calls of each kind follow. The mount is taken down on every way out, interrupts too.

share_fanout=10 share_depth=3 share_files=2
share_dir=$work/share
backing=$share_dir/backing  # what the latency file system passes through to
mnt=$share_dir/mnt
tree=$backing/tree
local_dst=$share_dir/local-dst
fs_counts=$share_dir/counts
fs_log=$share_dir/latencyfs.log
cache_seconds=1
fs_pid=""

case "$delay_us" in ''|*[!0-9]*) say "run.sh: --delay-us needs a number of microseconds"; exit 2 ;; esac

share_skip() {
  say "-- share benchmark skipped: $*"
  exit 0
}

# ---- can a FUSE file system be mounted here? -------------------------------------

[ -c /dev/fuse ] ||
  share_skip "there is no /dev/fuse (the fuse module is not loaded, or a container without the device)"
command -v fusermount3 >/dev/null ||
  share_skip "fusermount3 is missing (package fuse3; bash tools/setup.sh bench --share installs it)"
command -v pkg-config >/dev/null && pkg-config --exists fuse3 ||
  share_skip "libfuse3 is missing (package libfuse3-dev; bash tools/setup.sh bench --share installs it)"

say "Building latencyfs (release preset) in $repo"
latencyfs=$repo/build/release/bench/latencyfs
if ! (cd "$repo" && cmake --preset release >"$work/build-latencyfs.log" 2>&1 &&
      cmake --build --preset release -j 2 --target latencyfs >>"$work/build-latencyfs.log" 2>&1); then
  tail -20 "$work/build-latencyfs.log"
  say "run.sh: latencyfs could not be built (log: $work/build-latencyfs.log)"
  exit 1
fi

is_mounted() { awk -v m="$mnt" '$5 == m {found = 1} END {exit !found}' /proc/self/mountinfo; }

# Mounts the share, its counts going to $fs_counts at unmount. The mount is looked for
# in the mount table, not through the mount point, so that no call is made on it.
mount_share() {
  mkdir -p "$mnt"
  rm -f "$fs_counts"
  "$latencyfs" --delay-us "$delay_us" --cache "$cache_seconds" --counts "$fs_counts" \
    "$backing" "$mnt" 2>>"$fs_log" &
  fs_pid=$!
  local i
  for ((i = 0; i < 1000; i++)); do
    is_mounted && return 0
    kill -0 "$fs_pid" 2>/dev/null || break
    sleep 0.01
  done
  unmount_share
  return 1
}

# Takes the share down and waits for latencyfs to end (it writes its counts then). A
# mount still busy (a tool interrupted inside it) is detached lazily.
unmount_share() {
  [ -n "$fs_pid" ] || return 0
  if is_mounted; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -uz "$mnt" 2>/dev/null || true
  fi
  local i
  for ((i = 0; i < 500; i++)); do
    kill -0 "$fs_pid" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$fs_pid" 2>/dev/null; then
    kill "$fs_pid" 2>/dev/null || true
    is_mounted && fusermount3 -uz "$mnt" 2>/dev/null || true
  fi
  wait "$fs_pid" 2>/dev/null || true
  fs_pid=""
}

trap unmount_share EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- the tree and the tools --------------------------------------------------------

mkdir -p "$backing"
if [ ! -e "$tree.done" ]; then
  say "generating the share tree in $tree"
  rm -rf "$tree"
  "$treekit" gen-ref "$tree" "$share_fanout" "$share_depth" "$share_files"
  touch "$tree.done"
fi
expected=$("$treekit" count "$tree")

if ! mount_share; then
  tail -5 "$fs_log" | sed 's/^/  /'
  share_skip "latencyfs could not mount $mnt (log above; mounting needs root or a set-uid fusermount3)"
fi
unmount_share

# The delver-cli runs: the reference first.
delver_runs=()
if [ "$delver" != none ]; then
  if "$delver" --help 2>&1 | grep -q -- '--jobs'; then
    delver_runs=("--jobs 1" "")
  else
    delver_runs=("")
  fi
  for a in "${delver_args[@]}"; do
    case " $(printf '[%s] ' "${delver_runs[@]}")" in *" [$a] "*) ;; *) delver_runs+=("$a") ;; esac
  done
fi

share_wants() {
  case ",$only_tools," in *,"$1",*) return 0 ;; esac
  [ "$1" = levels ] && share_wants find
}

onto_tools=() from_tools=()
for ((i = 0; i < ${#delver_runs[@]}; i++)); do onto_tools+=("delver$i"); from_tools+=("delver$i"); done
if share_wants rsync; then
  if command -v rsync >/dev/null; then
    onto_tools+=(rsync) from_tools+=(rsync)
  else
    say "rsync is not installed: left out (bash tools/setup.sh bench --share installs it)"
  fi
fi
share_wants find && onto_tools+=(find) from_tools+=(find)
share_wants levels && onto_tools+=(levels)

share_label() {
  case "$1" in
    delver*) echo "delver-cli --tree${delver_runs[${1#delver}]:+ ${delver_runs[${1#delver}]}}" ;;
    rsync) echo "rsync -a, folders only" ;;
    find) echo "find | xargs mkdir -p" ;;
    levels) echo "find per level | xargs -P16 mkdir" ;;
  esac
}

# The name of a tool in the progress lines.
share_short() {
  case "$1" in
    delver*) echo "delver${delver_runs[${1#delver}]:+[${delver_runs[${1#delver}]}]}" ;;
    *) echo "$1" ;;
  esac
}

# The command line of each tool, copying the subfolders of $2 into the folder $3.
share_command() {
  case "$1" in
    delver*)
      local extra=()
      read -ra extra <<<"${delver_runs[${1#delver}]}"
      cmd=("$delver" --tree --quiet --select "" "${extra[@]}" "$2" "$3") ;;
    rsync) cmd=(rsync -a "-f+ */" "-f- *" "$2/" "$3/") ;;
    find) cmd=(bash -c 'set -o pipefail; cd "$1" && find . -mindepth 1 -type d -print0 |
                 (cd "$2" && xargs -0 mkdir -p)' find-xargs "$2" "$3") ;;
    levels) cmd=(bash -c 'set -o pipefail; cd "$1" || exit 1
                 for ((d = 1; ; d++)); do
                   n=$(find . -mindepth $d -maxdepth $d -type d | wc -l)
                   [ "$n" -gt 0 ] || break
                   find . -mindepth $d -maxdepth $d -type d -print0 |
                     (cd "$2" && xargs -0 -P16 -n $(((n + 15) / 16)) mkdir) || exit 1
                 done' find-levels "$2" "$3") ;;
  esac
}

say_machine
say "share:     latencyfs, $delay_us µs per call, kernel cache ${cache_seconds} s (names, missing"
say "           names, attributes), up to 64 calls served at once, mounted afresh for each run"
say "tree:      fan-out $share_fanout, depth $share_depth, $share_files empty files in each folder:" \
    "$((expected + 1)) folders, $expected to make"
say "tools:     $(for t in "${onto_tools[@]}"; do share_label "$t"; done | paste -sd';' | sed 's/;/; /g')"
say "rsync:     $(rsync --version 2>/dev/null | sed -n 's/ *protocol.*//; 1p')"
say "runs:      $reps rounds; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- running -----------------------------------------------------------------------

runs_log=$work/share-runs.tsv
printf 'direction\ttool\tseconds\tstatus\tfolders\texpected\tcalls\n' >"$runs_log"
run_number=0

# One timed run on a fresh mount: DIRECTION TOOL. Sets run_seconds, run_ok, run_calls
# (the calls made, by kind, "kind=n ..."; forgets left out, they are no round trips).
share_run() {
  local direction=$1 tool=$2 src dst check status kb count
  run_number=$((run_number + 1))
  if [ "$direction" = onto ]; then
    # A new name for every run, made in the backing folder, so that the client meets it
    # for the first time like any destination it has not seen.
    check=$backing/dst-$run_number
    rm -rf "$check"
    mkdir "$check"
    src=$tree dst=$mnt/dst-$run_number
  else
    rm -rf "$local_dst"
    mkdir "$local_dst"
    src=$mnt/tree dst=$local_dst check=$local_dst
  fi
  sync
  mount_share || { say "  ! latencyfs could not mount (log: $fs_log)"; exit 1; }
  share_command "$tool" "$src" "$dst"
  echo "== $direction $tool ${cmd[*]}" >>"$tool_log"
  "$treekit" measure "$work/result" "$timeout" "${cmd[@]}" >>"$tool_log" 2>&1 </dev/null
  unmount_share
  read -r run_seconds kb status <"$work/result"
  count=$("$treekit" count "$check" 2>>"$tool_log" || echo "?")
  run_ok=no
  [ "$status" = 0 ] && [ "$count" = "$expected" ] && run_ok=yes
  run_calls=""
  [ -f "$fs_counts" ] && run_calls=$(awk '$1 != "forget" && $2 > 0 {printf "%s%s=%s", sep, $1, $2; sep = " "}' "$fs_counts")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$direction" "$(share_label "$tool")" "$run_seconds" \
    "$status" "$count" "$expected" "$run_calls" >>"$runs_log"
  [ "$run_ok" = yes ] || say "  ! $(share_label "$tool"): status $status, $count of $expected folders"
  rm -rf "$check"
}

# The times and calls of a direction: DIRECTION TITLE TOOLS...
share_direction() {
  local direction=$1 title=$2 round i tool
  shift 2
  local list=("$@")
  say ""
  say "-- $title: $expected folders to make, $delay_us µs per call, $reps rounds"
  declare -gA times=() calls=() fails=()
  for tool in "${list[@]}"; do times[$tool]="" calls[$tool]="" fails[$tool]=0; done
  for ((round = 0; round < reps; round++)); do
    local progress="  round $((round + 1))/$reps:"
    for ((i = 0; i < ${#list[@]}; i++)); do
      tool=${list[(i + round) % ${#list[@]}]}
      share_run "$direction" "$tool"
      times[$tool]+="$run_seconds "
      calls[$tool]+="${run_calls// /,};"
      [ "$run_ok" = yes ] || fails[$tool]=$((fails[$tool] + 1))
      progress+=" $(share_short "$tool") $(printf '%.2f' "$run_seconds") s"
    done
    say "$progress"
  done
  share_report "${list[@]}"
}

# The median of the ratios of two tools' runs, round by round: TOOL OTHER.
paired_ratio() {
  [ -n "${times[$2]+set}" ] || { echo "-"; return; }
  paste <(tr ' ' '\n' <<<"${times[$1]}" | grep .) <(tr ' ' '\n' <<<"${times[$2]}" | grep .) |
    awk '{print $1 / $2}' | median | xargs printf '%.2f'
}

share_report() {
  local tool med lo hi per_folder
  printf '%-36s %9s %9s %9s %8s %9s %9s %s\n' tool "median s" "min s" "max s" "x rsync" \
    "x delver" "calls/f" failed
  for tool in "$@"; do
    med=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
    lo=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -g | head -1)
    hi=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | sort -g | tail -1)
    per_folder=$(tr ';' '\n' <<<"${calls[$tool]}" | grep . |
                 awk -F, -v n="$expected" '{t = 0; for (i = 1; i <= NF; i++) {split($i, kv, "="); t += kv[2]} print t / n}' |
                 median)
    printf '%-36s %9.3f %9.3f %9.3f %8s %9s %9.2f %s\n' "$(share_label "$tool")" "$med" "$lo" \
      "$hi" "$(paired_ratio "$tool" rsync)" "$(paired_ratio "$tool" delver0)" "$per_folder" \
      "${fails[$tool]}/$reps"
  done
  say "calls per folder made, by kind (the mean over the runs; forgets left out):"
  for tool in "$@"; do
    printf '  %-34s %s\n' "$(share_label "$tool")" "$(tr ';' '\n' <<<"${calls[$tool]}" | grep . |
      tr ',' '\n' | awk -F= -v n="$expected" -v runs="$reps" '
        {if (!($1 in sum)) order[++kinds] = $1; sum[$1] += $2}
        END {
          for (k = 1; k <= kinds; k++) {
            per = sum[order[k]] / n / runs
            if (per >= 0.005) printf "%s %.2f  ", order[k], per
            else printf "%s (%g a run)  ", order[k], sum[order[k]] / runs
          }
        }')"
  done
}

start=$SECONDS
if [ ${#onto_tools[@]} -gt 0 ]; then
  share_direction onto "onto the share (local source)" "${onto_tools[@]}"
  share_direction from "from the share (local destination)" "${from_tools[@]}"
fi
rm -rf "$local_dst"
say ""
say "done in $((SECONDS - start)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
say "results: $out; every run: $runs_log; the tools' output: $tool_log"
