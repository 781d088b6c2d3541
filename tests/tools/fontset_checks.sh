#!/usr/bin/env bash
# The font set build stops, loudly and without touching its output folder,
# when an output hash, a package checksum or a package version differs from
# what the repository records, and when a file under the OFL would take
# glyphs from a GPL package. Runs build-fontset on a private copy of the
# build's package cache (hard links: no download, the real cache untouched).
#
#   fontset_checks.sh SCRIPT CONVERTER MANIFEST HASHES CACHE WORK_DIR CODE_PAGE
set -uo pipefail
script=$1 converter=$2 manifest=$3 hashes=$4 cache=$5 work=$6 code_page=$7
rm -rf "$work"
mkdir -p "$work/cache/debs"
cp -l "$cache"/debs/*.deb "$work/cache/debs/" 2>/dev/null || cp "$cache"/debs/*.deb "$work/cache/debs/"
failures=0

expect_failure() {  # NAME MESSAGE MANIFEST HASHES
  local name=$1 message=$2 manifest_file=$3 hash_file=$4 out="$work/out-$1"
  bash "$script" --converter "$converter" --manifest "$manifest_file" --hashes "$hash_file" \
    --cache "$work/cache" --out "$out" --code-page "$code_page" >"$work/$name.log" 2>&1
  local status=$?
  if [ $status -eq 0 ]; then
    echo "FAIL $name: the build succeeded"; failures=$((failures + 1))
  elif ! grep -q -- "$message" "$work/$name.log"; then
    echo "FAIL $name: no \"$message\" in:"; cat "$work/$name.log"; failures=$((failures + 1))
  elif [ -e "$out" ]; then
    echo "FAIL $name: the output folder was written"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# An output hash that differs.
sed '0,/^[0-9a-f]/s/^\([0-9a-f]\)/0\1/' "$hashes" >"$work/hashes-changed"
expect_failure output-hash "differ from the hashes" "$manifest" "$work/hashes-changed"

# A package whose checksum differs from the manifest's.
sed '0,/^package /s/^\(package  *[^ ]*  *[^ ]*  *\)[0-9a-f]/\10/' "$manifest" >"$work/manifest-sha"
expect_failure package-checksum "checksum" "$work/manifest-sha" "$hashes"

# A package version the archive does not have.
sed '0,/^package /s/^\(package  *[^ ]*  *\)\([^ ]*\)/\1\2~gone/' "$manifest" >"$work/manifest-version"
expect_failure package-version "cannot fetch" "$work/manifest-version" "$hashes"

# The OFL files (Terminus) without their own fallback: the set's, GNU
# Unifont (GPL-2+), would fill in the characters they lack.
sed -E '/^font /s/ +fallback .*$//' "$manifest" >"$work/manifest-ofl"
expect_failure ofl-fallback "is under the OFL 1.1 and cannot take glyphs from unifont" \
  "$work/manifest-ofl" "$hashes"

# A code page without a checked hash list.
expect_failure no-hash-list "no checked hash list" "$manifest" "$work/fonts-cp-none.sha256"

rm -rf "$work"
[ $failures -eq 0 ]
