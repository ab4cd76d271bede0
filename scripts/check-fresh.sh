#!/usr/bin/env bash
# Proves the set-up on machines that have never seen the project: builds a clean Debian 12 root, copies the
# committed tree into it and runs the README's two commands there (the tests, then the program offscreen until
# its login window is up), makes the Debian package, then installs that package into a second clean root and
# starts it. Prints one line per step with its result and time; removes the roots. Needs root. Slow (a full build
# and test run): run it whenever a dependency, the build or a script changes, not from CI.
#
#   scripts/check-fresh.sh [--keep] [--skip-tests]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=0
skip_tests=0
for a in "$@"; do
    case "$a" in
    --keep) keep=1 ;;
    --skip-tests) skip_tests=1 ;;
    *) echo "usage: $0 [--keep] [--skip-tests]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "check-fresh.sh needs root (debootstrap, chroot, mounts)" >&2; exit 2; }

export DEBIAN_FRONTEND=noninteractive
if ! command -v debootstrap >/dev/null; then
    apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
fi

# The Debian mirror this machine's apt already uses.
mirror=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' \
    | grep -v -- '-security' | head -n 1 || true)
[ -n "$mirror" ] || mirror=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' \
    | awk '{print $2}' | head -n 1 || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

work=$(mktemp -d /var/tmp/verdalo-fresh.XXXXXX)
log=$work/log
mounted=()
cleanup() {
    for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
    if [ "$keep" -eq 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

failed=0
step() { # step NAME COMMAND... : runs, prints one line, keeps the output in $log/NAME.log
    local name=$1; shift
    local start=$SECONDS file
    file=$log/$(printf '%s' "$name" | tr -c 'A-Za-z0-9.-' '_').log
    mkdir -p "$log"
    if "$@" >"$file" 2>&1; then
        printf '%-28s ok      %5ds\n' "$name" $((SECONDS - start))
    else
        printf '%-28s FAILED  %5ds  (last lines below)\n' "$name" $((SECONDS - start))
        tail -n 25 "$file" | sed 's/^/    /'
        failed=1
        return 1
    fi
}

bind() { # bind ROOT: /proc, /dev, /dev/pts, /sys and name resolution for a chroot
    local r=$1
    for d in proc dev dev/pts sys; do
        mkdir -p "$r/$d"
        mount --bind "/$d" "$r/$d"
        mounted=("$r/$d" "${mounted[@]}")
    done
    cp /etc/resolv.conf "$r/etc/resolv.conf" 2>/dev/null || true
}

unbind() {
    local r=$1 rest=()
    for m in "${mounted[@]}"; do
        if [[ $m == "$r"/* ]]; then umount -l "$m" 2>/dev/null || true; else rest+=("$m"); fi
    done
    mounted=("${rest[@]}")
}

in_root() { # in_root ROOT COMMAND: runs a login-like shell in the root, as root, without this machine's environment
    local r=$1; shift
    chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 TERM=dumb /bin/bash -lc "$*"
}

make_pristine() {
    debootstrap --variant=minbase bookworm "$work/base" "$mirror"
    # The same package sources as this machine (updates and security included), so the roots see what it sees.
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        for f in /etc/apt/sources.list.d/*.sources; do
            grep -q 'debian' "$f" && cp "$f" "$work/base/etc/apt/sources.list.d/"
        done
        rm -f "$work/base/etc/apt/sources.list"
    fi
    for k in /usr/share/keyrings/debian-archive-keyring.gpg; do
        [ -e "$work/base$k" ] || { mkdir -p "$(dirname "$work/base$k")"; cp "$k" "$work/base$k"; }
    done
    tar -C "$work/base" -cf "$work/base.tar" .
}

new_root() { # new_root DIR: a fresh copy of the clean root
    mkdir -p "$1"
    tar -C "$1" -xf "$work/base.tar"
}

if [ -n "${VERDALO_FRESH_BASE:-}" ]; then
    # A tarball of a clean root kept from an earlier run (--keep leaves base.tar), to save the debootstrap.
    cp "$VERDALO_FRESH_BASE" "$work/base.tar"
else
    step "debootstrap bookworm" make_pristine || exit 1
fi

# First root: the README's commands on the committed tree.
r1=$work/dev
new_root "$r1"
mkdir -p "$r1/src/verdalo"
git -C "$root" archive HEAD | tar -x -C "$r1/src/verdalo"
bind "$r1"
if [ "$skip_tests" -eq 0 ]; then
    step "scripts/test.sh" in_root "$r1" "cd /src/verdalo && scripts/test.sh" || true
    grep -E 'tests passed|tests failed' "$log/scripts_test.sh.log" 2>/dev/null | sed 's/^/    /' || true
fi
# The layout check CI runs before the tests (clang-format from the install script).
step "scripts/format.sh --check" in_root "$r1" "cd /src/verdalo && scripts/install-deps.sh && scripts/format.sh --check" \
    || true

run_until_login() { # run_until_login ROOT DIR COMMAND: starts the program offscreen and waits for its login window
    local r=$1 dir=$2 cmd=$3
    in_root "$r" "export QT_QPA_PLATFORM=offscreen; rm -rf /tmp/shop; cd $dir
        setsid $cmd --data /tmp/shop >/tmp/run.out 2>&1 & pid=\$!
        for i in \$(seq 1 1800); do
            grep -q '登录窗口已打开' /tmp/run.out 2>/dev/null && break
            kill -0 \$pid 2>/dev/null || { cat /tmp/run.out; exit 1; }
            sleep 1
        done
        cat /tmp/run.out; kill -- -\$pid 2>/dev/null || true
        for f in data.db db1.db buding.db; do [ -s /tmp/shop/\$f ] || { echo \"missing /tmp/shop/\$f\"; exit 1; }; done
        grep -q '登录窗口已打开' /tmp/run.out"
}
step "scripts/run.sh (offscreen)" run_until_login "$r1" /src/verdalo scripts/run.sh || true
step "scripts/package.sh" in_root "$r1" "cd /src/verdalo && scripts/package.sh" || true
deb=$(ls "$r1"/src/verdalo/verdalo_*_amd64.deb 2>/dev/null | head -n 1 || true)
if [ -n "$deb" ]; then
    cp "$deb" "$work/"
    step "lintian" in_root "$r1" "apt-get install -y -qq --no-install-recommends lintian >/dev/null &&
        lintian --no-tag-display-limit /src/verdalo/$(basename "$deb"); rc=\$?; [ \$rc -ne 1 ] || exit 1" || true
    grep -E '^[EW]:' "$log/lintian.log" | sed 's/^/    /' || true
fi
unbind "$r1"
[ "$keep" -eq 1 ] || rm -rf "$r1"
[ -z "$deb" ] || deb=$work/$(basename "$deb")

# Second root: only the package.
if [ -n "$deb" ]; then
    r2=$work/user
    new_root "$r2"
    cp "$deb" "$r2/tmp/"
    bind "$r2"
    step "apt-get install ./verdalo.deb" in_root "$r2" "apt-get update -qq &&
        apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")" || true
    step "verdalo (installed)" run_until_login "$r2" /tmp verdalo || true
    unbind "$r2"
else
    echo "no package was made: package install skipped"
    failed=1
fi

[ "$failed" -eq 0 ] && echo "check-fresh: all passed" || echo "check-fresh: FAILED"
exit "$failed"
