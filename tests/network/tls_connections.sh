#!/usr/bin/env bash
# Encrypted connections of the network edition, against a throwaway server that accepts TLS only (hostssl),
# with a certificate authority made here. Driven through the settings tool as a shop would: config, then check.
# Usage: tls_connections.sh PATH/TO/verdalo-dbsetup
set -uo pipefail
dbsetup=$1
here=$(cd "$(dirname "$0")" && pwd)
skip() {
    if [ -n "${VERDALO_TEST_PG_REQUIRED:-}" ]; then echo "FAIL: $*" >&2; exit 1; fi
    echo "SKIP: $*"; exit 77
}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || skip "PostgreSQL server binaries not found"
command -v openssl >/dev/null || skip "openssl not found"

as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

work=$(mktemp -d /tmp/verdalo-tls.XXXXXX)
chmod 755 "$work"
cleanup() {
    as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cd "$work" || exit 1
cert() { # name CN days [signing-ca]
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null &&
        openssl x509 -req -in "$1.csr" -CA "$4.crt" -CAkey "$4.key" -CAcreateserial -out "$1.crt" -days "$3" \
            -extfile <(printf "subjectAltName=DNS:%s" "$2") 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=verdalo-test-ca 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=other-ca 2>/dev/null
cert server localhost 2 ca && cert expired localhost -1 ca || { echo "cannot make certificates" >&2; exit 1; }

mkdir pg
[ "$(id -u)" -eq 0 ] && chown postgres:postgres pg
as_pg "$pgbin/initdb" -D pg/data -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null || exit 1
install -m 600 server.crt server.key expired.crt expired.key pg/data/
[ "$(id -u)" -eq 0 ] && chown postgres:postgres pg/data/server.* pg/data/expired.*
cat >pg/data/pg_hba.conf <<HBA
local   all all trust
hostssl all all 127.0.0.1/32 trust
hostssl all all ::1/128 trust
HBA
# shellcheck source=../../scripts/ports.sh
. "$here/../../scripts/ports.sh"
port=$(free_port) || exit 1
start() { # certificate name; a port taken meanwhile gives way to another (the callers configure $port after)
    local attempt
    for attempt in 1 2 3 4 5; do
        as_pg "$pgbin/pg_ctl" -D pg/data -l pg/server.log -w -o "-p $port -k $work/pg -c listen_addresses=localhost \
-c ssl=on -c ssl_cert_file=$1.crt -c ssl_key_file=$1.key" start >/dev/null && return 0
        grep -q "could not bind\|Address already in use" pg/server.log || break
        port=$(free_port) || break
    done
    cat pg/server.log
    exit 1
}
stop() { as_pg "$pgbin/pg_ctl" -D pg/data -m fast stop >/dev/null; }

data="$work/data"
config() { "$dbsetup" --data "$data" config --mode 网络版 --user postgres --database postgres "$@" >/dev/null; }
# expect NAME EXIT-CODE TEXT: runs check, wants its exit code and TEXT in what it printed.
expect() {
    local out code
    out=$("$dbsetup" --data "$data" check 2>&1)
    code=$?
    [ "$code" -eq "$2" ] || fail "$1: exit $code, wanted $2: $out"
    grep -qF -- "$3" <<<"$out" || fail "$1: wanted \"$3\" in: $out"
}

start server
config --server "localhost:$port" --sslmode verify-full --ca "$work/ca.crt"
expect "verify-full, right CA" 0 "连接成功"
perm=$(stat -c %a "$data/kf.ini")
[ "$perm" = 600 ] || fail "kf.ini mode is $perm, wanted 600"
shown=$("$dbsetup" --data "$data" show)
grep -qF "加密方式：verify-full" <<<"$shown" || fail "show does not print the mode: $shown"

config --ca "$work/other.crt"
expect "verify-full, wrong CA" 1 "无法用设置的 CA 证书验证"
config --server "127.0.0.1:$port" --ca "$work/ca.crt"
expect "verify-full, wrong host name" 1 "名字与服务器地址 127.0.0.1 不符"
config --server "localhost:$port" --ca "$work/missing.crt"
expect "verify-full, missing CA file" 1 "CA 证书文件不存在或无法读取"
config --sslmode require --ca ""
expect "require" 0 "连接成功"
config --sslmode disable
expect "plain connection to a TLS-only server" 1 "服务器只接受加密连接"
if "$dbsetup" --data "$data" config --sslmode verify-full --ca "" >/dev/null 2>&1; then
    fail "config accepted verify-full without a CA"
fi
"$dbsetup" --data "$data" config --sslmode sometimes >/dev/null 2>&1 && fail "config accepted an unknown mode"

stop
start expired
config --server "localhost:$port" --sslmode verify-full --ca "$work/ca.crt"
expect "verify-full, expired certificate" 1 "无法用设置的 CA 证书验证"
stop

[ "$failures" -eq 0 ] && echo "all TLS cases passed"
exit $((failures > 0))
