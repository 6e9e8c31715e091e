#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, as a user with an empty home: every installed file is in
# its place, nothing lands outside the prefix, the menu entry and the AppStream metadata pass the
# freedesktop and AppStream validators and name the program and icon that were installed. With a
# source folder given, the same again after only the README's first command's build (scripts/run's
# targets, in a fresh build folder); and an install from a tree that lacks a built file stops,
# saying which, before it writes anything.
# Usage: install_test.sh <build folder> [<source folder>]
set -euo pipefail  # so in pipes the readers read to the end (grep >/dev/null, not grep -q)
build=$1
source=${2:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_install() {  # build folder, prefix
  local build=$1 prefix=$2
  rm -rf "$tmp/home"
  mkdir "$tmp/home"
  env -u XDG_DOCUMENTS_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/home" \
    cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

  # Everything the program and a desktop need, each a real file (a plain install copies, never links).
  expected=(
    bin/mosaica bin/mosaica-map share/man/man1/mosaica-map.1.gz
    share/mosaica/shaders/Map_VS.glsl share/mosaica/shaders/Spectrum_PS.glsl
    share/mosaica/fonts/Roboto-Medium.ttf share/mosaica/48.rom
    "share/mosaica/games/Crystal Caverns.sna" "share/mosaica/thumbnails/Crystal Caverns.png"
    share/mosaica/thumbnails/missing.png share/mosaica/thumbnails/folder.png share/mosaica/thumbnails/parent.png
    share/applications/org.mosaica.Mosaica.desktop share/metainfo/org.mosaica.Mosaica.metainfo.xml
    share/icons/hicolor/scalable/apps/mosaica.svg
    share/icons/hicolor/48x48/apps/mosaica.png share/icons/hicolor/128x128/apps/mosaica.png
    share/icons/hicolor/256x256/apps/mosaica.png
    share/man/man6/mosaica.6.gz share/doc/mosaica/copyright share/doc/mosaica/changelog.gz)
  for f in "${expected[@]}"; do
    [[ -f $prefix/$f && ! -L $prefix/$f ]] || fail "not installed as a file: $f"
  done
  [[ -x $prefix/bin/mosaica ]] || fail "bin/mosaica is not executable"
  for size in 48 128 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/mosaica.png" | grep "PNG image data, $size x $size," >/dev/null ||
      fail "icon ${size}x${size} is not a $size by $size PNG"
  done
  [[ $(stat -c %s "$prefix/share/mosaica/48.rom") -ge 16384 ]] || fail "48.rom is shorter than 16 KB"
  # Nothing from the build's own data folder beyond what Mosaica ships, nothing of the tests'.
  extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -13 <(printf '%s\n' "${expected[@]}" | sort) -)
  [[ -z $extra ]] || fail "unexpected installed files: $extra"

  # Nothing written outside the prefix: the manifest lists only prefix paths, the home stays empty
  # (the per-user folder appears only when the program first writes a layout file or a map picture).
  while IFS= read -r line; do
    [[ $line == "$prefix"/* ]] || fail "installed outside the prefix: $line"
  done <"$build/install_manifest.txt"
  [[ -z $(ls -A "$tmp/home") ]] || fail "the install wrote into the home folder: $(ls -A "$tmp/home")"

  # The menu entry and the metadata are valid and point at what was installed.
  desktop=$prefix/share/applications/org.mosaica.Mosaica.desktop
  metainfo=$prefix/share/metainfo/org.mosaica.Mosaica.metainfo.xml
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon_name=$(sed -n 's/^Icon=//p' "$desktop")
  [[ -x $prefix/bin/$exec_name ]] || fail "Exec=$exec_name is not an installed program"
  for size in 48x48 128x128 256x256; do
    [[ -f $prefix/share/icons/hicolor/$size/apps/$icon_name.png ]] || fail "Icon=$icon_name has no $size picture"
  done
  grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
    fail "the metadata does not launch $(basename "$desktop")"
  grep -q "<binary>$exec_name</binary>" "$metainfo" || fail "the metadata does not provide $exec_name"

  # The manual page formats without warnings.
  warnings=$(zcat "$prefix/share/man/man6/mosaica.6.gz" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "manual page: $warnings"
  echo "installed $(wc -l <"$build/install_manifest.txt") files from $build into a fresh prefix"
}

check_install "$build" "$tmp/prefix"
[[ -n $source ]] || exit 0

# The README's first command builds only what its build line in scripts/run names: that alone
# must be enough for the install.
targets=$(sed -n 's/^bash scripts\/build release --target \(.*\)$/\1/p' "$source/scripts/run")
[[ -n $targets ]] || fail "no build line with --target in scripts/run"
cmake -S "$source" -B "$tmp/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$tmp/configure.log"
# shellcheck disable=SC2086  # the targets are words
cmake --build "$tmp/build" -j"${JOBS:-4}" --target $targets >"$tmp/build.log"
check_install "$tmp/build" "$tmp/after-run"

# A tree without one of its built files: the install names it and writes nothing at all.
rm "$tmp/build/mosaica-map"
if cmake --install "$tmp/build" --prefix "$tmp/partial" >"$tmp/partial.log" 2>&1; then
  fail "the install went on without mosaica-map"
fi
grep "$tmp/build/mosaica-map is missing" "$tmp/partial.log" >/dev/null || fail "the install did not say what is missing: $(cat "$tmp/partial.log")"
[[ ! -e $tmp/partial ]] || fail "the install wrote into the prefix before it stopped: $(cd "$tmp/partial" && find .)"
