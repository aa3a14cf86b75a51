#!/usr/bin/env bash
# End-to-end runs of delver-cli.exe under Wine, on a drive letter of its own (Q:)
# mapped to a temporary folder, checked from the Linux side.
#   wine_cli_e2e.sh CLI_EXE WINE_RUN WINE_PREFIX WORK_PARENT
set -u
cli=$1 runner=$2 prefix=$3 work_parent=$4

work=$(mktemp -d "$work_parent/wine-cli-e2e.XXXXXX")
drive="$work/drive"
mkdir -p "$drive"
letter="$prefix/dosdevices/q:"
cleanup() {
  rm -f "$letter"
  rm -rf "$work"
}
trap cleanup EXIT

# The first run makes the Wine prefix, and with it the folder of drive letters.
"$runner" "$cli" --version >/dev/null || { echo "delver-cli.exe does not start"; exit 1; }
ln -sfn "$drive" "$letter"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $1"
  [ -s "$work/err" ] && sed 's/^/  stderr: /' "$work/err"
  return 0
}

# Runs delver-cli.exe; its exit status lands in $rc. Non-ASCII arguments reach Wine
# through the UTF-8 locale.
run() {
  LC_ALL=C.UTF-8 "$runner" "$cli" "$@" >"$work/out" 2>"$work/err"
  rc=$?
}

# Every entry below a folder of the drive, relative and sorted; links marked.
tree_of() {
  (cd "$drive/$1" && find . -mindepth 1 \( -type l -printf '%P ->\n' \) -o -printf '%P\n' |
    LC_ALL=C sort)
}

expect_tree() {  # NAME FOLDER EXPECTED-LINES...
  local name=$1 folder=$2
  shift 2
  local want got
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  got=$(tree_of "$folder")
  if [ "$got" = "$want" ]; then pass; else
    fail "$name: the tree below $folder differs"
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
  fi
}

expect_rc() {  # NAME WANT
  if [ "$rc" -eq "$2" ]; then pass; else fail "$1: exit status $rc, not $2"; fi
}

# --- The chain alone, into a folder and into the drive's root --------------------
mkdir -p "$drive/Backup"
run --select 'Sales\Reports' 'Q:\Work\Sales\Reports' 'Q:\Backup'
expect_rc "chain" 0
expect_tree "chain" Backup Sales Sales/Reports

# The root ends in a separator, so every text holds a doubled one (Q:\\Work).
mkdir -p "$drive/rootcase" && ln -sfn "$drive/rootcase" "$letter"
run --select 'Work\Sales\' 'C:\Work\Sales\' 'Q:\'
expect_rc "chain into a root" 0
expect_tree "chain into a root" rootcase Work Work/Sales
ln -sfn "$drive" "$letter"

# --- The whole tree: a link is created by name but never walked --------------------
mkdir -p "$drive/src/Alpha/Docs/Notes" "$drive/src/Alpha/Src" "$drive/elsewhere/Deep"
ln -s ../../elsewhere "$drive/src/Alpha/link"
mkdir -p "$drive/out"
run --tree --select 'Alpha' 'Q:\src\Alpha' 'Q:\out'
expect_rc "tree" 0
expect_tree "tree" out Alpha Alpha/Docs Alpha/Docs/Notes Alpha/Src Alpha/link

# --- The direct subfolders, straight into the destination (empty selection) -----------
mkdir -p "$drive/flat"
run --children --select '' 'Q:\src\Alpha' 'q:\FLAT'
expect_rc "children" 0
expect_tree "children" flat Docs Src link

# --- The guard: a destination inside the source, written in other letter case, is ---
# refused before anything is made
mkdir -p "$drive/src/Alpha/copy"
run --tree --select 'Alpha' 'Q:\src\Alpha' 'q:\SRC\ALPHA\COPY'
expect_rc "guard" 2
expect_tree "guard" src/Alpha Docs Docs/Notes Src "link ->" copy
rm -rf "$drive/src/Alpha/copy"

# --- Without --select: the source's own name, in a destination made for it -----------
mkdir -p "$drive/defaults"
run --tree 'Q:\src\Alpha\' 'Q:\defaults\new'
expect_rc "own name, destination made" 0
expect_tree "own name, destination made" defaults new new/Alpha new/Alpha/Docs \
  new/Alpha/Docs/Notes new/Alpha/Src new/Alpha/link

# --- A tree whose paths are longer than 260 characters ------------------------------
deep="long"
for i in 1 2 3 4 5 6 7 8; do
  deep="$deep/level-$i-abcdefghijklmnopqrstuvwxyz0123456789"
done
mkdir -p "$drive/long-src/$deep"
mkdir -p "$drive/long-out"
run --tree --select 'long' 'Q:\long-src\long' 'Q:\long-out'
expect_rc "long tree" 0
want_deep="Q:\\long-out\\${deep//\//\\}"
if [ "${#want_deep}" -gt 260 ] && [ -d "$drive/long-out/$deep" ]; then pass; else
  fail "long tree: $want_deep (${#want_deep} characters) was not created"
fi

# --- Names outside ASCII --------------------------------------------------------------
mkdir -p "$drive/jp/資料/月報 2024" "$drive/jp-out"
run --tree --select '資料' 'Q:\jp\資料' 'Q:\jp-out'
expect_rc "Japanese names" 0
expect_tree "Japanese names" jp-out 資料 "資料/月報 2024"

# --- The dry-run list for scripts: each path exact, in UTF-8, ended by a NUL ------------
mkdir -p "$drive/jp-dry"
run --dry-run --null --tree --select '資料' 'Q:\jp\資料' 'Q:\jp-dry'
expect_rc "dry run with --null" 0
want=$(printf 'Q:\\jp-dry\\資料\0Q:\\jp-dry\\資料\\月報 2024\0' | od -An -c)
got=$(od -An -c <"$work/out")
if [ "$got" = "$want" ] && [ -z "$(ls -A "$drive/jp-dry")" ]; then pass; else
  fail "dry run with --null: the list differs, or something was created"
  echo "  want: $want"; echo "  got:  $got"
fi

# --- A destination that does not exist: nothing is created, the reason is told -------
run --tree --select 'Alpha' 'Q:\src\Alpha' 'Q:\nowhere\x'
expect_rc "missing destination" 1
if [ ! -e "$drive/nowhere" ] && grep -q 'failed: ' "$work/err"; then pass; else
  fail "missing destination: something was created, or no reason was printed"
fi

# --- A structure listed on Linux, made again by the Windows build --------------------
# The list as `delver-cli --tree --list --null` writes it on Linux: paths relative to
# the source, "/" between names, each ended by a NUL (find prints the same).
mkdir -p "$drive/lsrc/資料/月報 2024/01" "$drive/lsrc/Docs/old" "$drive/lsrc/.git/objects" \
  "$drive/lsrc/name with  spaces" "$drive/lround"
(cd "$drive/lsrc" && find . -mindepth 1 -type d -printf '%P\0') >"$drive/list0"
run --from-list 'Q:\list0' --from0 'Q:\lround'
expect_rc "list from Linux (NUL-ended)" 0
want=$(cd "$drive/lsrc" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort)
if [ "$(tree_of lround)" = "$want" ]; then pass; else
  fail "list from Linux: the tree made differs"
  diff <(echo "$want") <(tree_of lround) | sed 's/^/  /'
fi

# The same as lines with CRLF ends and a byte-order mark, read from standard input.
mkdir -p "$drive/lround2"
{ printf '\357\273\277'; (cd "$drive/lsrc" && find . -mindepth 1 -type d -printf '%P\r\n'); } \
  >"$drive/list.txt"
LC_ALL=C.UTF-8 "$runner" "$cli" --from-list - 'Q:\lround2' <"$drive/list.txt" >"$work/out" 2>"$work/err"
rc=$?
expect_rc "list from Linux (lines on standard input)" 0
if [ "$(tree_of lround2)" = "$want" ]; then pass; else fail "list on standard input: the tree differs"; fi

# Names Windows cannot make are found before anything is made, with their lines.
mkdir -p "$drive/lbad"
printf 'fine\ndocs/CON\ntrailing.\nwhat?\n' >"$drive/bad.txt"
run --from-list 'Q:\bad.txt' 'Q:\lbad'
expect_rc "Windows names in a list" 2
if [ -z "$(ls -A "$drive/lbad")" ] && grep -q 'bad.txt:2: ' "$work/err" &&
  grep -q 'bad.txt:3: ' "$work/err" && grep -q 'bad.txt:4: ' "$work/err"; then pass; else
  fail "Windows names in a list: something was made, or a line was not told"
fi

# Comments, both separators and quoted lines, in a list and in an indented outline.
mkdir -p "$drive/lmixed" "$drive/loutline"
printf '# \343\203\206\343\203\263\343\203\227\343\203\254\r\nSales/Reports\\Jan\r\n"#1"\r\n' >"$drive/mixed.txt"
run --from-list 'Q:\mixed.txt' 'Q:\lmixed'
expect_rc "list with comments and both separators" 0
expect_tree "list with comments and both separators" lmixed Sales Sales/Reports Sales/Reports/Jan "#1"
printf 'Project\n\t# a note\n\t"#docs"\n\t\tdeep\n' >"$drive/outline.txt"
run --from-list 'Q:\outline.txt' --outline 'Q:\loutline'
expect_rc "outline with comments and quoted lines" 0
expect_tree "outline with comments and quoted lines" loutline Project "Project/#docs" "Project/#docs/deep"

# What --list writes, --from-list makes again: here a name that must be quoted.
mkdir -p "$drive/qsrc/#hash/in" "$drive/qsrc/plain" "$drive/qout"
run --tree --list 'Q:\qsrc'
cp "$work/out" "$drive/qlist.txt"
run --from-list 'Q:\qlist.txt' 'Q:\qout'
expect_rc "a listed tree made again" 0
expect_tree "a listed tree made again" qout "#hash" "#hash/in" plain

# --- Names the destination cannot tell apart (Wine's drives fold letter case) ---------
# Made on the Linux side, where case tells them apart; the walk tells both and still
# goes into the one folder there, so that what lies below either is made.
mkdir -p "$drive/csrc/Docs/a" "$drive/csrc/docs/b" "$drive/csrc/other" "$drive/cout" "$drive/cdry"
run --tree --dry-run --select '' 'Q:\csrc' 'Q:\cdry'
expect_rc "case twins in a dry run" 1
if [ "$(grep -c 'failed: ' "$work/err")" -ge 2 ] && [ -z "$(ls -A "$drive/cdry")" ]; then pass; else
  fail "case twins in a dry run: not both told, or something was made"
fi
run --tree --select '' 'Q:\csrc' 'Q:\cout'
expect_rc "case twins" 1
if grep -q 'Q:\\cout\\Docs: ' "$work/err" && grep -q 'Q:\\cout\\docs: ' "$work/err"; then pass; else
  fail "case twins: the failures do not name both folders"
fi
expect_tree "case twins" cout Docs Docs/a Docs/b other
# A list with two such lines is refused before anything is made, with both lines.
mkdir -p "$drive/ctwins"
printf 'Docs\nx\ndocs/b\n' >"$drive/twins.txt"
run --from-list 'Q:\twins.txt' 'Q:\ctwins'
expect_rc "case twins in a list" 2
if [ -z "$(ls -A "$drive/ctwins")" ] && grep -q 'twins.txt:3: .*line 1' "$work/err"; then pass; else
  fail "case twins in a list: something was made, or the lines were not told"
fi

# --- Excludes ignore letter case on Windows; the depth limit; folder times ------------
mkdir -p "$drive/xsrc/Build/x" "$drive/xsrc/src/build" "$drive/xsrc/src/keep/deep" "$drive/xout"
run --tree --exclude build --exclude-vcs --select '' 'Q:\xsrc' 'Q:\xout'
expect_rc "exclude without regard to case" 0
expect_tree "exclude without regard to case" xout src src/keep src/keep/deep
mkdir -p "$drive/dout"
run --tree --max-depth 2 --select '' 'Q:\xsrc' 'Q:\dout'
expect_rc "depth limit" 0
expect_tree "depth limit" dout Build Build/x src src/build src/keep

mkdir -p "$drive/tout"
touch -d '2001-02-03 04:05:06' "$drive/xsrc/src" "$drive/xsrc/src/keep" "$drive/xsrc/src/keep/deep"
run --tree --times --select '' 'Q:\xsrc' 'Q:\tout'
expect_rc "times" 0
for f in src src/keep src/keep/deep; do
  if [ "$(stat -c %Y "$drive/tout/$f")" = "$(stat -c %Y "$drive/xsrc/$f")" ]; then pass; else
    fail "times: $f has $(stat -c %y "$drive/tout/$f"), not $(stat -c %y "$drive/xsrc/$f")"
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
