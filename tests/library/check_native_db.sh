#!/usr/bin/env bash
# Checks a library database written under Wine with Debian's own sqlite3:
# check_native_db.sh <vorn.db> <expected row count>
set -euo pipefail
db=$1 expected=$2
[ -f "$db" ] || { echo "no database at $db"; exit 1; }
result=$(sqlite3 -batch "$db" "PRAGMA integrity_check; SELECT count(*) FROM metadata; INSERT INTO metadata_fts(metadata_fts) VALUES ('integrity-check');")
if [ "$result" != "$(printf 'ok\n%s' "$expected")" ]; then
  echo "expected ok and $expected rows, got: $result"
  exit 1
fi
rm -f "$db"
echo "ok, $expected rows"
