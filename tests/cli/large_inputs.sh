#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorril-cli on odd inputs: a sparse input past 4 GiB, files an ordinary
# user may not read or write, and runs ended by SIGPIPE or SIGINT while
# writing to a pipe. Usage: large_inputs.sh PATH/TO/quorril-cli
set -euo pipefail

cli="$1"
failures=0
passes=0
work="$(mktemp -d "${TMPDIR:-/tmp}/skelvane-odd.XXXXXX")"
# Holes read fastest from memory; the output of the 4 GiB run goes to disk.
sparse_dir="$work"
if [ -w /dev/shm ]; then sparse_dir="$(mktemp -d /dev/shm/skelvane-odd.XXXXXX)"; fi
cleanup() {
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
    [ "$sparse_dir" != "$work" ] && rm -rf "$sparse_dir"
}
trap cleanup EXIT

pass() { passes=$((passes + 1)); echo "ok: $*"; }
fail() { failures=$((failures + 1)); echo "FAILED: $*"; }
check() { # check DESCRIPTION COMMAND...
    local what="$1"; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# --- An input past 4 GiB -----------------------------------------------------
size=$(( (1 << 32) + 8 ))
big="$sparse_dir/big.bin"
truncate -s "$size" "$big"
printf '\x12\x34\x56\x78\x9a\xbc\xde\xf0' | dd of="$big" bs=1 seek=$((size - 8)) conv=notrunc status=none

check "4 GiB + 8 bytes to /dev/null exits 0" "$cli" -q "$big" /dev/null

# Read width 32, write width 8: one byte per four, the low byte of each group.
out="$work/big.out"
if "$cli" -q -r 32 -w 8 "$big" "$out"; then pass "4 GiB at -r 32 -w 8 to a file exits 0"; else fail "4 GiB at -r 32 -w 8 exits $?"; fi
units=$(stat -c %s "$out" 2>/dev/null || echo 0)
check "unit count is size / 4 ($((size / 4)))" test "$units" -eq $((size / 4))
check "the last two units are 78 f0" test "$(tail -c 2 "$out" | od -An -tx1 | tr -d ' \n')" = "78f0"
check "sparse zeros give zeros before them" cmp -s -n $((size / 4 - 2)) "$out" /dev/zero
rm -f "$out"

# --- An input cut short during the run -------------------------------------
# Regression: a file read rather than mapped (this one has holes) read as
# zeros past its new end, and the run succeeded. The range ends with the
# file, as a failed read, and the old output stays.
out="$work/shrunk.out"
printf 'old' > "$out"
truncate -s $((16 << 30)) "$big"
"$cli" -q -r 32 -w 1 "$big" "$out" 2>"$work/stderr" &
cli_pid=$!
# Once the new output holds bytes (found by the run's descriptors).
for _ in $(seq 500); do
    started=0
    for fd in /proc/"$cli_pid"/fd/*; do
        case "$(readlink "$fd" 2>/dev/null)" in
        "$big") ;;
        "$work"/*) [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt 0 ] && started=1 ;;
        esac
    done
    [ "$started" -eq 1 ] && break
    sleep 0.01
done
truncate -s $((1 << 20)) "$big"
status=0
wait "$cli_pid" || status=$?
check "an input cut short during the run exits 1 (status $status)" test "$status" -eq 1
check "it is a failed read" grep -qx 'Error:  Read failed!' "$work/stderr"
check "the old output stays" test "$(cat "$out")" = old
check "and no new file is left" test -z "$(ls -A "$work" | grep '^\.' || true)"
rm -f "$out" "$big" "$work/stderr"

# --- Permissions, as an ordinary user ---------------------------------------
# Run as `nobody` when this script runs as root, so that the modes count.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null; then
        as_user=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups --)
    else
        as_user=(runuser -u nobody --)
    fi
fi
chmod 755 "$work"
# The user may not reach the build tree: give it a copy of the program.
user_cli="$work/quorril-cli"
cp "$cli" "$user_cli"
chmod 755 "$user_cli"
printf 'data' > "$work/readable.bin"
printf 'secret' > "$work/unreadable.bin"
chmod 644 "$work/readable.bin"
chmod 000 "$work/unreadable.bin"
mkdir "$work/locked"
chmod 555 "$work/locked"

expect_failure() { # expect_failure DESCRIPTION DETAIL INPUT OUTPUT
    local what="$1" detail="$2" status=0
    "${as_user[@]}" "$user_cli" -q "$3" "$4" >"$work/stdout" 2>"$work/stderr" || status=$?
    if [ "$status" -eq 1 ] && grep -qx 'File Error!' "$work/stderr" &&
        grep -qx "Error:  $detail" "$work/stderr" && grep -q 'Permission denied' "$work/stderr"; then
        pass "$what"
    else
        fail "$what: exit $status, stderr: $(tr '\n' '|' < "$work/stderr")"
    fi
}
expect_failure "unreadable input: exit 1, Cannot open input file!" "Cannot open input file!" \
    "$work/unreadable.bin" "$work/out-unreadable.bin"
check "unreadable input: no output created" test ! -e "$work/out-unreadable.bin"
expect_failure "output in a folder that may not be written: exit 1, Cannot open output file!" \
    "Cannot open output file!" "$work/readable.bin" "$work/locked/out.bin"
check "locked folder stays empty" test -z "$(ls -A "$work/locked")"
# Regression: a writable OUTPUT in a folder that takes no new file was
# blamed for the folder's refusal.
chmod 755 "$work/locked"
printf 'old' > "$work/locked/kept.bin"
chmod 666 "$work/locked/kept.bin"
chmod 555 "$work/locked"
expect_failure "writable output in a locked folder: exit 1, Cannot open output file!" \
    "Cannot open output file!" "$work/readable.bin" "$work/locked/kept.bin"
check "the folder is named as the file that refused" \
    grep -qx "$work/locked: Permission denied" "$work/stderr"
check "the output stays" test "$(cat "$work/locked/kept.bin")" = old

# --- What a replaced output keeps, as an ordinary user -----------------------
# Regression: the ACL and user.* attributes were dropped, and the mode copied
# from st_mode, whose group bits are the ACL's mask: the owning group could
# write. A file of root's that `nobody` may write through its ACL, rewritten
# by `nobody` in a folder it may write.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/shared"
    chmod 777 "$work/shared"
    kept="$work/shared/acl.bin"
    printf 'data' > "$kept"
    if python3 - "$kept" <<'PY'
import os, sys
acl = (2).to_bytes(4, "little") + b"".join(
    t.to_bytes(2, "little") + p.to_bytes(2, "little") + i.to_bytes(4, "little")
    for t, p, i in [(1, 6, 0xFFFFFFFF), (2, 6, 65534), (4, 4, 0xFFFFFFFF),
                    (0x10, 6, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)])
os.setxattr(sys.argv[1], "user.origin", b"kept")
os.setxattr(sys.argv[1], "system.posix_acl_access", acl)
open(sys.argv[1] + ".acl", "wb").write(acl)
PY
    then
        status=0
        "${as_user[@]}" "$user_cli" -q -i -r 8 -w 8 -o xor -m 0xff "$kept" 2>"$work/stderr" ||
            status=$?
        check "nobody rewrites root's file through its ACL (status $status)" test "$status" -eq 0
        check "the ACL stays, the owning group may not write" python3 -c '
import os, sys
sys.exit(os.getxattr(sys.argv[1], "system.posix_acl_access") != open(sys.argv[1] + ".acl", "rb").read()
         or os.getxattr(sys.argv[1], "user.origin") != b"kept")' "$kept"
        check "the bytes are rewritten" test "$(od -An -tx1 "$kept" | tr -d ' \n')" = "9b9e8b9e"
    else
        echo "skipped: no ACLs on $work"
    fi
fi

# --- Signals while writing to a pipe ----------------------------------------
stream="$work/stream.bin"
set +o pipefail  # `yes` ends by SIGPIPE once head has enough
yes 'abcdefghijklmno' | head -c $((64 << 20)) > "$stream"

# A reader that leaves early: SIGPIPE ends the program (status 141) or it
# reports the failed write (1); the bytes the reader took are the right ones.
head_bytes="$("$cli" -q "$stream" - | head -c 10; echo "|${PIPESTATUS[0]}")"
set -o pipefail
status="${head_bytes##*|}"
check "| head -c 10 gets the first 10 bytes" test "${head_bytes%|*}" = "abcdefghij"
check "| head -c 10: SIGPIPE or a reported failure, no crash (status $status)" \
    test "$status" -eq 141 -o "$status" -eq 1

# SIGINT in the middle of a run from a pipe into a pipe: the program ends by
# the signal (status 130) and everything it wrote stays a prefix of the output.
mkfifo "$work/in.fifo" "$work/out.fifo"
# Background jobs of a script ignore SIGINT; give the program the default.
env --default-signal=INT "$cli" -q - - < "$work/in.fifo" > "$work/out.fifo" &
cli_pid=$!
cat "$work/out.fifo" > "$work/interrupted.out" &
cat_pid=$!
exec 3> "$work/in.fifo"
head -c $((1 << 20)) "$stream" >&3
for _ in $(seq 100); do
    [ "$(stat -c %s "$work/interrupted.out")" -ge $((1 << 20)) ] && break
    sleep 0.1
done
kill -INT "$cli_pid"
# Bounded, so that a program that ignores the signal cannot hang the run.
for _ in $(seq 200); do
    kill -0 "$cli_pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$cli_pid" 2>/dev/null && echo "quorril-cli ignored SIGINT"
status=0
wait "$cli_pid" || status=$?
exec 3>&-
wait "$cat_pid" || true
written=$(stat -c %s "$work/interrupted.out")
check "SIGINT ends the run by the signal (status $status)" test "$status" -eq 130
check "what was written before SIGINT stays ($written bytes)" test "$written" -ge $((1 << 20))
check "what was written is the input's prefix" cmp -s -n "$written" "$work/interrupted.out" "$stream"
check "no core file" test -z "$(find "$work" -name 'core*' -print -quit)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
