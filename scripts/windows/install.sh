#!/usr/bin/env bash
# Installs what the Windows build and its tests need, when it is missing: the i686 mingw-w64
# toolchain, 32-bit Wine, GoogleTest's sources, the Italian locale (Wine takes its OEM and ANSI
# code pages from it: 850 and 1252) and a source entry for apt. Needs root for anything missing.
set -euo pipefail

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
as_root() {
  if [ "$(id -u)" -ne 0 ]; then echo "run as root to install: $*" >&2; exit 1; fi
}
export DEBIAN_FRONTEND=noninteractive
updated=0
update_once() { if [ "$updated" = 0 ]; then apt-get update -qq; updated=1; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root "the i386 architecture"
  dpkg --add-architecture i386
  updated=0
fi

# Source entries: the same URIs and suites as the machine's own binary entries.
src_list=/etc/apt/sources.list.d/pirasql-deb-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  as_root "a deb-src entry"
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: keep those of type deb, turn them into deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[ \t]*([^\n]* )?deb( |\n|$)/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >> "$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    # One-line format: "deb [opts] uri suite comps" becomes a deb-src stanza-free line.
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$tmp.list" || true
    if [ -s "$tmp.list" ]; then cp "$tmp.list" /etc/apt/sources.list.d/pirasql-deb-src.list; fi
    rm -f "$tmp.list"
  fi
  if [ -s "$tmp" ]; then cp "$tmp" "$src_list"; fi
  rm -f "$tmp"
  updated=0
fi

need=()
for p in g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 googletest locales \
         cmake make xz-utils; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root "${need[*]}"
  echo "installing: ${need[*]}"
  update_once
  apt-get install -y -qq --no-install-recommends "${need[@]}" > /dev/null
fi

if ! locale -a 2>/dev/null | grep -qix 'it_IT.utf8'; then
  as_root "the it_IT.UTF-8 locale"
  if ! grep -q '^it_IT.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then echo 'it_IT.UTF-8 UTF-8' >> /etc/locale.gen; fi
  locale-gen it_IT.UTF-8 > /dev/null
fi

# apt-get source reads the source lists fetched by an update after the entry was added.
if ! apt-cache showsrc mariadb > /dev/null 2>&1 || [ -z "$(apt-cache showsrc mariadb 2>/dev/null)" ]; then
  update_once
fi
