#!/usr/bin/env bash
# The Windows build: pirasql.dll for 32-bit Windows beside libmariadb.dll, cross-built on Debian
# with mingw-w64, and the project's tests run under Wine against a private MariaDB server on
# the loopback address. Installs what is missing first (needs root for that).
#
#   bash scripts/build-windows.sh [ctest arguments...]
#
# Everything lands under the build tree (PIRASQL_WIN_BUILD_DIR, default build-windows):
#   deps/     MariaDB Connector/C and GoogleTest, built from Debian's source packages
#   wine/     a headless 32-bit Wine prefix with the Italian locale (OEM 850, ANSI 1252)
#   pirasql/  the DLL, the test programs and the test server's data
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${PIRASQL_WIN_BUILD_DIR:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
toolchain=$root/scripts/windows/mingw-i686.cmake
jobs=${PIRASQL_WIN_JOBS:-2}

bash scripts/windows/install.sh

# ---- MariaDB Connector/C: the libmariadb/ subtree of Debian's mariadb source package --------
connector=$deps/connector
# Names the adjustments below: a cached build made without them is built again.
connector_stamp="mysql_load_plugin-stdcall win7-chain-engine-config partial-chain-refused"
if [ ! -f "$connector/bin/libmariadb.dll" ] || [ "$(cat "$connector/adjustments" 2> /dev/null)" != "$connector_stamp" ]; then
  mkdir -p "$deps/src"
  # The newest version whose source the archive serves (a security update's source may not be).
  if ! ls "$deps/src"/mariadb_*.orig.tar.gz > /dev/null 2>&1; then
    fetched=0
    for v in $(apt-cache showsrc mariadb | sed -n 's/^Version: //p' | sort -ruV); do
      if (cd "$deps/src" && apt-get source --download-only -qq "mariadb=$v" > /dev/null 2>&1); then
        fetched=1
        break
      fi
      echo "source of mariadb $v not served, trying an older one"
    done
    [ "$fetched" = 1 ] || { echo "could not fetch the mariadb source package" >&2; exit 1; }
  fi
  orig=$(ls "$deps/src"/mariadb_*.orig.tar.gz | head -1)
  rm -rf "$deps/src/tree" && mkdir -p "$deps/src/tree"
  tar -xzf "$orig" -C "$deps/src/tree" --strip-components=1 --wildcards '*/libmariadb/*'
  src=$deps/src/tree/libmariadb
  # The definition of the variadic mysql_load_plugin carries STDCALL, its declaration does not;
  # GCC refuses the conflicting types.
  plugin=$src/libmariadb/ma_client_plugin.c.in
  perl -0pi -e 's/struct st_mysql_client_plugin \* STDCALL\nmysql_load_plugin\(MYSQL \*mysql, const char \*name, int type, int argc, \.\.\.\)/struct st_mysql_client_plugin *\nmysql_load_plugin(MYSQL *mysql, const char *name, int type, int argc, ...)/' "$plugin"
  grep -q '^mysql_load_plugin(MYSQL \*mysql, const char \*name, int type, int argc, \.\.\.)' "$plugin"
  ! grep -B1 '^mysql_load_plugin(MYSQL \*mysql, const char \*name, int type, int argc, \.\.\.)' "$plugin" | grep -q STDCALL \
    || { echo "the mysql_load_plugin patch did not apply" >&2; exit 1; }
  # The CA check builds a chain engine whose only root is the CA file. Its config struct, at
  # mingw's default target of Windows 10, carries the Windows 8 member dwExclusiveFlags, and
  # Wine's crypt32 refuses that size ("CertCreateCertificateChainEngine failed"). The source
  # sets Windows 7 for that one file whenever _WIN32_WINNT is given, which drops that member;
  # Windows takes either size. 0x0A00 is mingw's default, so every other file stays as it was.
  certs=$src/libmariadb/secure/schannel_certs.c
  grep -q '^#define _WIN32_WINNT 0x0601$' "$certs" \
    || { echo "schannel_certs.c no longer sets _WIN32_WINNT itself" >&2; exit 1; }
  # A chain that does not lead to a root of that store is refused on Windows by the SSL policy
  # check (CERT_E_CHAINING); Wine's policy check lets such a partial chain pass, which would
  # accept a server whose certificate no CA in the file signed. Refuse it before the policy
  # check, with the error Windows gives: the same outcome there, a sound one under Wine.
  perl -0pi -e 's/(    FAIL\("CertGetCertificateChain failed"\);\n    goto cleanup;\n  \}\n)/$1\n  if (pChainContext->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN)\n  {\n    SetLastError(CERT_E_CHAINING);\n    FAIL("Server certificate validation failed");\n  }\n/' "$certs"
  grep -q '^  if (pChainContext->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN)$' "$certs" \
    || { echo "the partial chain patch did not apply" >&2; exit 1; }
  echo "building MariaDB Connector/C for i686-w64-mingw32"
  rm -rf "$deps/connector-build"
  # The host's pkg-config files describe Linux libraries: hide them.
  PKG_CONFIG_LIBDIR= cmake -S "$src" -B "$deps/connector-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC \
    -DCLIENT_PLUGIN_DIALOG=OFF -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=OFF -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF \
    -DCMAKE_C_FLAGS=-D_WIN32_WINNT=0x0A00 \
    -DCMAKE_SHARED_LINKER_FLAGS="-static -static-libgcc" > "$deps/connector-config.log" 2>&1 \
    || { tail -30 "$deps/connector-config.log" >&2; exit 1; }
  PKG_CONFIG_LIBDIR= cmake --build "$deps/connector-build" -j"$jobs" --target libmariadb > "$deps/connector-build.log" 2>&1 \
    || { grep -m20 -B2 -A5 'error' "$deps/connector-build.log" >&2; exit 1; }
  rm -rf "$connector" && mkdir -p "$connector/bin" "$connector/include"
  i686-w64-mingw32-strip -o "$connector/bin/libmariadb.dll" "$deps/connector-build/libmariadb/libmariadb.dll"
  cp -r "$src/include/." "$connector/include/"
  cp "$deps/connector-build/include/"*.h "$connector/include/"
  echo "$connector_stamp" > "$connector/adjustments"
fi

# ---- GoogleTest from Debian's googletest package, which ships its sources ------------------
gtest=$deps/gtest
if [ ! -f "$gtest/lib/libgtest.a" ]; then
  echo "building GoogleTest for i686-w64-mingw32"
  cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" > "$deps/gtest-config.log" 2>&1 \
    || { tail -30 "$deps/gtest-config.log" >&2; exit 1; }
  cmake --build "$deps/gtest-build" -j"$jobs" > "$deps/gtest-build.log" 2>&1 \
    || { grep -m20 -B2 -A5 'error' "$deps/gtest-build.log" >&2; exit 1; }
  cmake --install "$deps/gtest-build" > /dev/null
fi

# ---- Wine: a headless 32-bit prefix; the Italian locale gives OEM 850 and ANSI 1252 ---------
prefix=$build/wine
runner=$build/wine-run.sh
cat > "$runner" <<RUNNER
#!/usr/bin/env bash
# Runs a Windows program under the build's Wine prefix. Each program starts without the
# library's registry key, as each Linux test starts without a registry file.
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=it_IT.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wine reg delete 'HKCU\\Software\\Quorvane\\Pira\\Sql' /f > /dev/null 2>&1 || true
exec wine "\$@"
RUNNER
chmod +x "$runner"
if [ ! -f "$prefix/system.reg" ]; then
  echo "creating the Wine prefix"
  (export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=it_IT.UTF-8
   unset DISPLAY WAYLAND_DISPLAY
   wineboot -i > /dev/null 2>&1 && wineserver -w)
fi

# ---- The DLL and the tests -------------------------------------------------------------------
out=$build/pirasql
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DPIRASQL_BENCH=OFF -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DPIRASQL_MARIADB_INCLUDE_DIRS="$connector/include" -DPIRASQL_MARIADB_DLL="$connector/bin/libmariadb.dll" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$runner" > "$build/configure.log" 2>&1 \
  || { tail -30 "$build/configure.log" >&2; exit 1; }
cmake --build "$out" -j"$jobs" > "$build/build.log" 2>&1 || { grep -m30 -B2 -A8 'error' "$build/build.log" >&2; exit 1; }
i686-w64-mingw32-strip "$out/pirasql.dll"
echo "pirasql.dll $(stat -c %s "$out/pirasql.dll") bytes, libmariadb.dll $(stat -c %s "$connector/bin/libmariadb.dll") bytes"

# A wineserver kept alive for the whole run saves starting one per test program.
export WINEPREFIX="$prefix"
WINEDEBUG=-all wineserver -p 60
trap 'bash scripts/server-stop.sh "$out/testserver" > /dev/null 2>&1; WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true' EXIT
ctest --test-dir "$out" --output-on-failure -j1 "$@"
