#!/usr/bin/env bash
# scripts/test-debian13 ended while debootstrap runs, with a stand-in debootstrap (first on
# PATH) that mounts in the root it makes and starts a process: killed outright (SIGKILL to
# the script), stopped (SIGTERM) and interrupted (SIGINT to its process group, as Ctrl-C
# sends it). Each time the script ends at once, its mount never shows in this mount table,
# every process it started is gone with it, a process of ours is left alone, and the next
# run clears the half-made root. Exits 77, skipped, where it cannot run.
set -euo pipefail
script="$(realpath "$1")/scripts/test-debian13"

skip() {
  echo "skipped: $*"
  exit 77
}
((EUID == 0)) || skip "the script runs as root only"
command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed"
if ! refused=$(unshare --mount --propagation private --pid --fork --mount-proc true 2>&1); then
  # unshare sets the propagation of the mount at /, which a chroot into a folder lacks.
  [[ -r /proc/self/mountinfo ]] && ! awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo &&
    skip "/ is not a mount point here (a chroot into a folder), so the script's mount namespace cannot have private propagation: $refused"
  skip "unshare may not make a mount and PID namespace here: $refused"
fi

scratch="$(mktemp -d)"
sleep 1000 &
ours=$!
run=""
# After a failure, what a faulty script left: its processes, then its mounts here.
finish() {
  [[ -z $run ]] || kill -KILL -- "-$run" 2>/dev/null || true
  kill "$ours"
  awk -v p="$scratch/" 'index($5, p) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
    while read -r mount; do umount -l "$mount"; done
  rm -rf --one-file-system "$scratch"
}
trap finish EXIT
fail() {
  echo "FAILED ($case): $*" >&2
  exit 1
}

mkdir "$scratch/bin"
cat >"$scratch/bin/debootstrap" <<'STANDIN'
#!/usr/bin/env bash
# The root it makes is the last but one argument.
target="${*: -2:1}"
mkdir -p "$target/proc"
mount -t tmpfs stand-in "$target/proc"
grep -c " $target/proc " /proc/self/mountinfo >"$STANDIN_DIR/mounted"
sleep 1000 &
echo ready >"$STANDIN_DIR/ready"
wait
STANDIN
chmod +x "$scratch/bin/debootstrap"

export PATH="$scratch/bin:$PATH" STANDIN_DIR="$scratch"
export TOLVANE_DEBIAN13_ROOT="$scratch/root" TOLVANE_DEBIAN13_MIRROR="http://deb.invalid/debian"
mkfifo "$scratch/ready" "$scratch/alive"
set -m # each run in a process group of its own, which SIGINT reaches as from a terminal
for case in KILL TERM INT; do
  # Whoever holds fd 7 keeps `alive` open: the script and everything it starts.
  timeout 30 cat "$scratch/alive" >/dev/null &
  alive=$!
  exec 7>"$scratch/alive"
  "$script" >"$scratch/out" 2>&1 &
  run=$!
  exec 7>&-
  timeout 30 cat "$scratch/ready" >/dev/null || fail "debootstrap never started: $(cat "$scratch/out")"
  [[ $(cat "$scratch/mounted") == 1 ]] || fail "no mount in the root"
  grep -qF "$scratch" /proc/self/mountinfo && fail "its mount shows here"
  partials=("$scratch"/root.partial.*)
  ((${#partials[@]} == 1)) || fail "an earlier half-made root is still there: ${partials[*]}"
  if [[ $case == INT ]]; then kill -INT -- "-$run"; else kill "-$case" "$run"; fi
  status=0
  wait "$alive" || status=$?
  ((status == 0)) || fail "processes of the run remain (cat: $status)"
  status=0
  wait "$run" || status=$?
  expected=$((128 + $(kill -l "$case")))
  ((status == expected)) || fail "the script ended with $status, not $expected"
  grep -qF "$scratch" /proc/self/mountinfo && fail "a mount of the root remains"
  kill -0 "$ours" 2>/dev/null || fail "a process that is not the run's was ended"
done
echo "passed"
