#!/usr/bin/env bash
# scripts/install-packages.sh against stand-ins for dpkg, dpkg-query and
# apt-get that log their calls: what it installs, in which order, and that
# every group the scripts name is in scripts/packages.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every group named on an install line of a script exists.
while read -r groups; do
  # shellcheck disable=SC2086
  bash "$here/install-packages.sh" --print $groups >/dev/null || fail "a script names a missing group: $groups"
done < <(grep -h --exclude='*_test.sh' '^ *bash .*install-packages.sh' "$here"/*.sh |
  sed 's/.*install-packages.sh"\{0,1\} //; s/ *>.*//')
bash "$here/install-packages.sh" --print no-such-group >/dev/null 2>&1 && fail "an unknown group was taken"

# The stand-ins: INSTALLED lists what dpkg-query reports installed, FOREIGN
# the architectures dpkg already has besides amd64.
mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'STAND_IN'
#!/usr/bin/env bash
for p in $INSTALLED; do [[ $p == "${@: -1}" ]] && { echo "install ok installed"; exit 0; }; done
exit 1
STAND_IN
cat >"$scratch/bin/dpkg" <<'STAND_IN'
#!/usr/bin/env bash
case $1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) for a in $FOREIGN; do echo "$a"; done ;;
  *) echo "dpkg $*" >>"$LOG" ;;
esac
STAND_IN
cat >"$scratch/bin/apt-get" <<'STAND_IN'
#!/usr/bin/env bash
echo "apt-get $*" >>"$LOG"
STAND_IN
chmod +x "$scratch/bin"/*
printf '%s\n' '[linux]  # a comment' 'cmake ninja-build' '' '[windows]' 'wine64' 'wine32:i386 nsis  # i386 too' \
  '[native]' 'libc6:amd64' >"$scratch/list"

# install GROUPS, INSTALLED, FOREIGN: the calls it made, one a line.
calls() {
  : >"$scratch/log"
  PATH="$scratch/bin:$PATH" LOG="$scratch/log" INSTALLED=$2 FOREIGN=$3 VARKEL_PACKAGE_LIST="$scratch/list" \
    bash "$here/install-packages.sh" $1 >/dev/null
  cat "$scratch/log"
}
expect() {
  local got
  got=$(calls "$1" "$2" "$3")
  [[ $got == "$4" ]] || fail "groups '$1', installed '$2', foreign '$3': got
$got
expected
$4"
}
install='apt-get install -y -q --no-install-recommends'
expect linux "" "" "apt-get update -q
$install cmake ninja-build"
expect linux "cmake ninja-build" "" ""
expect windows "wine64" "" "dpkg --add-architecture i386
apt-get update -q
$install wine32:i386 nsis"
expect windows "" "i386" "apt-get update -q
$install wine64 wine32:i386 nsis"
expect native "" "" "apt-get update -q
$install libc6:amd64"
expect "linux windows" "wine32:i386 cmake" "" "apt-get update -q
$install ninja-build wine64 nsis"
[[ $(VARKEL_PACKAGE_LIST="$scratch/list" bash "$here/install-packages.sh" --print windows linux windows | tr '\n' ' ') \
  == "wine64 wine32:i386 nsis cmake ninja-build " ]] || fail "--print lists each package once, in order"

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "install-packages.sh: every case passed"
