#!/usr/bin/env bash
# A share that stops answering on one folder: a FUSE file system (the benchmark's
# latencyfs) whose lookup of "hang" answers only after a long wait. Ctrl-C (and SIGTERM)
# during the walk gives the summary within a second (asserted with room for a loaded
# two-core machine) and the exit status, with the folder that did not answer named,
# alone and with walkers; the stuck call is left behind. Left to itself on the share,
# the program takes sixteen walkers. Skipped (status 77) where no FUSE file system can
# be mounted.
#   hung_share_test.sh DELVER_CLI LATENCYFS
set -uo pipefail
cli=$1 latencyfs=$2

[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }
command -v fusermount3 >/dev/null || { echo "skipped: no fusermount3"; exit 77; }

work=$(mktemp -d)
mnt=$work/mnt
fs_pid=""
# A request the server has read holds the calling thread until it is answered, and the
# process with it: aborting the connection answers it.
abort_mount() {
  local dev
  dev=$(mountpoint -d "$mnt" 2>/dev/null | cut -d: -f2)
  [ -n "$dev" ] && [ -e "/sys/fs/fuse/connections/$dev/abort" ] &&
    echo 1 >"/sys/fs/fuse/connections/$dev/abort" 2>/dev/null
  fusermount3 -u -z "$mnt" 2>/dev/null
  if [ -n "$fs_pid" ]; then
    # Its own thread still sleeps in the lookup that does not answer.
    kill -9 "$fs_pid" 2>/dev/null
    wait "$fs_pid" 2>/dev/null
  fi
  fs_pid=""
}
trap 'abort_mount; rm -rf "$work"' EXIT

mkdir -p "$work/backing/src" "$mnt"
for a in a b c d; do
  for b in 1 2 3; do mkdir -p "$work/backing/src/$a/$b/x"; done
done
mkdir -p "$work/backing/src/b/hang/deep"

mount_share() {
  "$latencyfs" --delay-us 2000 --cache 0 --hang hang:60 "$work/backing" "$mnt" \
    2>"$work/latencyfs.log" &
  fs_pid=$!
  for _ in $(seq 100); do
    case "$(stat -f -c %T "$mnt" 2>/dev/null)" in fuse*) return 0 ;; esac
    kill -0 "$fs_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "skipped: the FUSE file system could not be mounted: $(cat "$work/latencyfs.log")"
  exit 77
}

# The promise is a second; the rest is room for a loaded two-core machine.
promise=2.5
failed=0
for signal in INT TERM; do
  # "auto": as many walkers as the program takes on a share by itself.
  for jobs in 1 16 auto; do
    [ "$jobs" = auto ] && [ "$signal" = TERM ] && continue
    mount_share
    dest=$work/dest-$signal-$jobs
    mkdir "$dest"
    jobs_option=(--jobs "$jobs")
    [ "$jobs" = auto ] && jobs_option=()
    LC_ALL=C "$cli" --tree --select "" "${jobs_option[@]}" "$mnt/src" "$dest" \
      >"$work/out" 2>"$work/err" &
    pid=$!
    sleep 1.5  # into the folder that does not answer
    if [ "$jobs" = auto ]; then
      # Sixteen walkers and the thread that serves the part being told, at the least.
      threads=$(ls "/proc/$pid/task" | wc -l)
      if [ "$threads" -lt 18 ]; then
        echo "FAIL ($signal, --jobs $jobs): $threads threads on a share, not 16 walkers"
        failed=1
      fi
    fi
    kill -"$signal" "$pid"
    sent=$EPOCHREALTIME
    # The summary must come by itself, long before the share answers.
    for _ in $(seq 100); do
      grep -q "interrupted" "$work/err" && break
      sleep 0.05
    done
    took=$(awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.2f", b - a}')
    if ! grep -q "interrupted" "$work/err"; then
      echo "FAIL ($signal, --jobs $jobs): no summary 5 s after the signal"
      failed=1
    elif awk -v t="$took" -v most="$promise" 'BEGIN {exit !(t > most)}'; then
      echo "FAIL ($signal, --jobs $jobs): the summary came ${took} s after the signal," \
        "past the second promised (${promise} s allowed on a loaded machine)"
      failed=1
    fi
    if ! grep -q "did not answer" "$work/err" || ! grep -q "/b/hang" "$work/err"; then
      echo "FAIL ($signal, --jobs $jobs): the folder that did not answer is not named:"
      cat "$work/err"
      failed=1
    fi
    # The stuck call is let go, and the process ends with the signal's status.
    abort_mount
    wait "$pid"
    status=$?
    want=130
    [ "$signal" = TERM ] && want=143
    if [ "$status" != "$want" ]; then
      echo "FAIL ($signal, --jobs $jobs): exit status $status, not $want"
      failed=1
    fi
    echo "$signal, --jobs $jobs: the summary ${took} s after the signal, exit $status"
  done
done
exit "$failed"
