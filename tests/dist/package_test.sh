#!/usr/bin/env bash
# The Debian package: CPack builds mosaica_<version>_amd64.deb with its dependencies computed,
# lintian finds no errors in it, and the program unpacked from it into a throwaway root starts in
# a real window (under Xvfb) titled as it should be, from the package's files alone, and ends
# cleanly when asked to. The throwaway root is removed afterwards.
# Usage: package_test.sh <build folder> <version> <test output folder>
set -euo pipefail  # so in pipes the readers read to the end (grep >/dev/null, not grep -q)
build=$1 version=$2 output=$3
[[ -n ${DISPLAY:-} ]] || { echo "no display (run under xvfb-run)"; exit 77; }
tmp=$(mktemp -d)
pid=""
# SDL shows an error box from a child process of the program, which has to go too.
cleanup() {
  if [[ -n $pid ]]; then
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -s $tmp/program.log ]] && sed 's/^/program: /' "$tmp/program.log" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$tmp/package/mosaica_${version}_amd64.deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack wrote: $(ls "$tmp/package")"

# Depends names the package of every library the program links (dpkg-shlibdeps works them out),
# those SDL opens at run time and those whose files the package links to.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/bin/mosaica >"$tmp/mosaica"
wanted=(libx11-6 libgl1 fonts-roboto-unhinted opense-basic)
for lib in $(objdump -p "$tmp/mosaica" | awk '$1 == "NEEDED" {print $2}'); do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
  owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || true) | awk -F: 'NR == 1 {print $1}')
  [[ -n $owner ]] || fail "no package holds $lib, which the program links"
  wanted+=("$owner")
done
for p in "${wanted[@]}"; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "Depends lacks $p"
done
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
[[ -z $outside ]] || fail "package files outside /usr: $outside"

# lintian: warnings are shown, errors fail.
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || true
cat "$tmp/lintian.log"
! grep -q '^E: ' "$tmp/lintian.log" || fail "lintian reports errors"

# Unpack into a throwaway root and start the program from there, as a user with an empty home and
# from an empty working folder, so that it can only have found its data through the package.
dpkg-deb -x "$deb" "$tmp/root"
mkdir "$tmp/home" "$tmp/cwd"
(cd "$tmp/cwd" && exec env -u XDG_DOCUMENTS_DIR -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$tmp/home" \
  SDL_AUDIO_DRIVER=dummy "$tmp/root/usr/bin/mosaica" >"$tmp/program.log" 2>&1) &
pid=$!

# The windows of that process (_NET_WM_PID) with their titles.
window_titles() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r id; do
    xprop -id "$id" _NET_WM_PID 2>/dev/null | grep "= $pid\$" >/dev/null || continue
    printf '%s %s\n' "$id" "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')"
  done
}
# Fails at once when the program has ended or shows an error box (a window titled "Mosaica").
alive() {
  kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; pid=""; fail "the installed program ended $1"; }
  ! xwininfo -root -tree 2>/dev/null | grep '"Mosaica": ' >/dev/null || fail "the installed program shows an error box $1"
}
window=""
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  alive "before its window showed"
  window=$(window_titles | awk '$2 == "Mosaica" && $3 == "v2.0.0" && NF == 3 && !found {print $1; found = 1}')
  [[ -n $window ]] && break
  sleep 0.2
done
[[ -n $window ]] || fail "no window titled \"Mosaica v2.0.0\"; windows of the program: $(window_titles)"
echo "window $window titled \"Mosaica v2.0.0\""
# Start the shipped game from the browser as a user would (C jumps to Crystal Caverns, Enter starts
# it): that reads the shaders, the ROM and the snapshot from the package. Once a second a running
# game puts its statistics into the title.
# Keys go to the browser once it has drawn its grid (until then the window is black).
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  alive "before its browser showed"
  timeout 20 import -window "$window" "$tmp/shot.png" 2>/dev/null &&
    [[ $(convert "$tmp/shot.png" -format '%[fx:mean>0.01]' info:) == 1 ]] && break
  sleep 0.3
done
timeout 20 xdotool windowfocus --sync "$window" || fail "cannot give the window the keyboard focus"
xdotool key c
xdotool key Return
title=""
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  alive "while starting the game"
  title=$(window_titles | awk -v w="$window" '$1 == w {sub(/^[^ ]* /, ""); print}')
  [[ $title =~ ^Mosaica:\ [0-9]+\ fps,\ [0-9]+\ running,\ [0-9]+\ suspended,\ [0-9]+\ boosted$ ]] && break
  sleep 0.2
done
[[ $title =~ ^Mosaica:\ [0-9]+\ fps ]] || fail "no game statistics in the title; windows: $(window_titles)"
echo "title \"$title\""
mkdir -p "$output"
timeout 20 import -window "$window" "$output/installed_package.png" 2>/dev/null || echo "(no screenshot)"
alive "while the game ran"

# mosaica-map from the package draws the shipped game's map from the package's data too.
(cd "$tmp/cwd" && env -u XDG_DOCUMENTS_DIR HOME="$tmp/home" "$tmp/root/usr/bin/mosaica-map" --frames 5 \
  "Crystal Caverns" "$tmp/map.png") || fail "mosaica-map from the package"
file "$tmp/map.png" | grep "PNG image data" >/dev/null || fail "mosaica-map wrote no PNG picture"

# Asked to end (SIGTERM becomes SDL's quit event), it ends by itself with success.
kill -TERM "$pid"
deadline=$((SECONDS + 20))
while ((SECONDS < deadline)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end within 20 s of SIGTERM"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "the program ended with status $status"
[[ ! -e $tmp/home/Documents/Mosaica ]] || fail "the per-user folder was created without a layout file being written"

# Removed again: nothing of the package outside the throwaway root.
rm -rf "$tmp/root"
echo "package $(basename "$deb"): built, checked, started and removed"
