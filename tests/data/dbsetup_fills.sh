#!/usr/bin/env bash
# `verdalo-dbsetup upgrade` on a database from before the board's order summary and the customers' number table:
# both are made and filled from the rows already there. The features that keep them register them with the
# schema from files the setup tool never calls into, so this fails if a program is linked without them.
# Usage: dbsetup_fills.sh PATH/TO/verdalo-dbsetup
set -euo pipefail
dbsetup=$1
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed"; exit 77; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$dbsetup" --data "$data" create >/dev/null
main="$data/data.db"
[ -f "$main" ] || fail "create made no main database"
sqlite3 "$main" <<'SQL'
insert into 产品销售开票 (单据编号, 购物日期, 产品名称, 数量, 单价) values ('202701050001', '2027-01-05', '土豆', 2, 3);
insert into 产品销售开票 (单据编号, 购物日期, 产品名称, 数量, 单价) values ('202701050002', '2027-01-05', '白菜', 1, 4);
insert into 客户资料 (客户姓名, 联系电话) values ('王先生', '13912345678 / 010-66001234');
drop table 订单汇总;
drop table 客户电话;
SQL

out=$("$dbsetup" --data "$data" upgrade 2>&1) || fail "upgrade failed: $out"
orders=$(sqlite3 "$main" "select count(*) from 订单汇总")
[ "$orders" = 2 ] || fail "the order summary holds $orders orders, not 2 ($out)"
phones=$(sqlite3 "$main" "select count(*) from 客户电话")
[ "$phones" -ge 2 ] || fail "the number table holds $phones numbers, not the customer's 2 ($out)"
echo "ok: $orders orders and $phones numbers filled by the upgrade"
