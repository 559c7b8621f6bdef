#!/usr/bin/env bash
# The DLL's export table as a stdcall caller binds it: every function of pirasql.h under
# "Name@N" and "_Name@N", N four bytes per argument as the header declares them, nothing else;
# and it imports only Windows' own DLLs (COM and OLE Automation for the SQL Server back-end
# among them) and libmariadb.dll.
# usage: export_table.sh pirasql.dll pirasql.h
set -euo pipefail
dll=${1:?dll}
header=${2:?header}
fail=0

dump=$(i686-w64-mingw32-objdump -p "$dll")

# Expected names from the header: each declaration's argument count times four.
expected=$(tr '\n' ' ' < "$header" | grep -oE 'PIRASQL_CALL [A-Za-z_]+\([^)]*\)' |
  sed -E 's/^PIRASQL_CALL ([A-Za-z_]+)\((.*)\)$/\1|\2/' |
  awk -F'|' '{ n = ($2 ~ /^ *(void)? *$/) ? 0 : split($2, a, ","); print $1 "@" 4 * n }' | sort -u)
count=$(printf '%s\n' "$expected" | grep -c .)
if [ "$count" -ne 58 ]; then echo "FAIL: the header declares $count functions, not 58"; fail=1; fi

# The export names: the lines "[ ordinal] name" of the export table.
exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -nE 's/^\s+\[ *[0-9]+\] (.+)$/\1/p' | sort)
want=$( (printf '%s\n' "$expected"; printf '%s\n' "$expected" | sed 's/^/_/') | sort)
if [ "$exports" != "$want" ]; then
  echo "FAIL: export names differ (< expected, > found):"
  diff <(printf '%s\n' "$want") <(printf '%s\n' "$exports") || true
  fail=1
else
  echo "ok: $(printf '%s\n' "$exports" | grep -c .) exports, each of the 58 as Name@N and _Name@N"
fi
for probe in _Sql_OpenTable@32 _Sql_Close@0 _Sql_Init@24 _qv_hash@24 _Sql_readfield@24; do
  printf '%s\n' "$exports" | grep -qx -- "$probe" || { echo "FAIL: $probe missing"; fail=1; }
done

# Imports: Windows' own DLLs and the MariaDB client, no compiler run-time.
allowed='^(KERNEL32|ADVAPI32|USER32|bcrypt|msvcrt|ole32|OLEAUT32|libmariadb)\.dll$'
imports=$(printf '%s\n' "$dump" | sed -n 's/^\tDLL Name: //p')
for d in $imports; do
  if ! printf '%s\n' "$d" | grep -qiE "$allowed"; then echo "FAIL: imports $d"; fail=1; fi
done
printf '%s\n' "$imports" | grep -qx libmariadb.dll || { echo "FAIL: libmariadb.dll not imported"; fail=1; }
echo "imports: $(echo $imports)"
exit $fail
