#!/usr/bin/env bash
# A share that stops answering on one folder: a FUSE file system (the benchmark's
# latencyfs) whose lookup of "hang" answers only after a long wait. Ctrl-C (and SIGTERM)
# in the walk (alone and with walkers), in the chain, at the source's opening and while
# a list is made gives the summary and the exit status within the promised second, with
# what did not answer named; the stuck call is left behind. Skipped (status 77) where no
# FUSE file system can be mounted, except in CI (CI=true), where the test command
# installs FUSE and a skip would hide the test: there it fails.
#   hung_share_test.sh DELVER_CLI LATENCYFS
set -uo pipefail
cli=$1 latencyfs=$2

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL (in CI nothing is skipped): $*"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3"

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
  skip "the FUSE file system could not be mounted: $(cat "$work/latencyfs.log")"
}

mkdir -p "$work/backing/dst"
printf 'a\nhang/x\n' >"$work/list"

# One case a line: what, the signal, the arguments (@ is the mount), and the path that
# must be named as not answering.
cases=(
  "walk alone|INT|--tree --select '' --jobs 1 @/src DEST|/b/hang"
  "walk with walkers|INT|--tree --select '' --jobs 16 @/src DEST|/b/hang"
  "walk alone|TERM|--tree --select '' --jobs 1 @/src DEST|/b/hang"
  "walk with walkers|TERM|--tree --select '' --jobs 16 @/src DEST|/b/hang"
  "walk with the walkers a share gets|INT|--tree --select '' @/src DEST|/b/hang"
  "a level of the chain|INT|--select hang/x /s/hang/x @/dst|@/dst/hang"
  "the source's opening|TERM|--tree --select '' @/hang DEST|@/hang"
  "a folder of a list|INT|--from-list LIST @/dst|@/dst/hang"
)

failed=0
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r what signal args named <<<"$case"
  n=$((n + 1))
  mount_share
  dest=$work/dest-$n
  mkdir "$dest"
  args=${args//@/$mnt}
  args=${args//DEST/$dest}
  args=${args//LIST/$work/list}
  named=${named//@/$mnt}
  eval "set -- $args"
  LC_ALL=C "$cli" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  # Into the call that does not answer: the walk has a way to go first.
  case "$what" in walk*) sleep 1.5 ;; *) sleep 0.5 ;; esac
  if [ "$what" = "walk with the walkers a share gets" ]; then
    # Sixteen walkers and the thread that serves the part being told, at the least.
    threads=$(ls "/proc/$pid/task" | wc -l)
    if [ "$threads" -lt 18 ]; then
      echo "FAIL ($what): $threads threads on a share, not 16 walkers"
      failed=1
    fi
  fi
  kill -"$signal" "$pid"
  sent=$EPOCHREALTIME
  # The summary must come by itself, long before the share answers.
  for _ in $(seq 250); do
    grep -q "interrupted" "$work/err" && break
    sleep 0.02
  done
  took=$(awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.2f", b - a}')
  if ! grep -q "interrupted" "$work/err"; then
    echo "FAIL ($what, SIG$signal): no summary 5 s after the signal"
    failed=1
  elif awk -v t="$took" 'BEGIN {exit !(t > 2.5)}'; then
    # The promise is a second; a loaded machine is given some room.
    echo "FAIL ($what, SIG$signal): the summary came $took s after the signal"
    failed=1
  fi
  if ! grep -q "did not answer" "$work/err" || ! grep -qF "$named" "$work/err"; then
    echo "FAIL ($what, SIG$signal): $named is not named as not answering:"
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
    echo "FAIL ($what, SIG$signal): exit status $status, not $want"
    failed=1
  fi
  echo "$what, SIG$signal: the summary ${took} s after the signal, exit $status"
done
exit "$failed"
