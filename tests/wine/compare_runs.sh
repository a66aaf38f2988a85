#!/usr/bin/env bash
# Plays one program headless on the virtual clock twice for each case, as the Linux
# build and as the Windows build under Wine, and wants the same trace byte for byte;
# at the case marked "frames" also every shown frame pixel for pixel.
#   compare_runs.sh NAME LINUX_EXE WINDOWS_EXE WINE_SH PREFIX COMPARE_FRAMES
# The cases are the screen sizes (and settings) that the program's scene tests use.
set -euo pipefail
name=$1 linux_exe=$2 windows_exe=$3 wine_sh=$4 prefix=$5 compare_frames=$6
for f in "$linux_exe" "$windows_exe"; do
  [ -f "$f" ] || { echo "missing $f"; exit 1; }
done
# Case: screen size, then "frames" or "-", then further settings and input lines
# (input lines separated by ';').
case $name in
  lsd) cases=(
    "1024x768 - -"
    "800x600 - -"
    "640x480 - -"
    "533x400 frames -"
    "534x400 - -"
    "600x40 - -"
    "1024x768 - STAGE_WORKAREA=0,0,1024,768"
    "1024x768 - input:3000 rclick 10 10 40001;5000 move 500 400;6000 key escape") ;;
  alcohol) cases=(
    "1024x768 - -"
    "577x400 frames -"
    "578x400 - -"
    "1024x768 - input:2000 rclick 700 300 40002;2500 rclick 5 5 0;4000 close") ;;
  ecstasy) cases=(
    "1024x768 - -"
    "1023x400 - -"
    "400x200 frames -"
    "1024x768 - STAGE_CDROM=none") ;;
  *) echo "unknown program $name"; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # Wine maps this folder (and /) onto drive Z:, so Unix paths work as they are
failed=0
for c in "${cases[@]}"; do
  read -r size frames extra <<<"$c"
  env_args=(STAGE_BACKEND=headless "STAGE_SCREEN=$size")
  if [[ $extra == input:* ]]; then
    tr ';' '\n' <<<"${extra#input:}" >input.txt
    env_args+=("STAGE_INPUT=$work/input.txt")
  elif [ "$extra" != "-" ]; then
    env_args+=("$extra")
  fi
  for side in linux windows; do
    rm -rf "frames_$side"
    fr=()
    [ "$frames" = frames ] && fr=("STAGE_FRAMES=$work/frames_$side")
    if [ $side = linux ]; then
      env "${env_args[@]}" "${fr[@]}" "STAGE_TRACE=$work/$side.jsonl" "$linux_exe" >"$side.out" 2>&1 || true
    else
      env "${env_args[@]}" "${fr[@]}" "STAGE_TRACE=$work/$side.jsonl" "$wine_sh" run "$prefix" "$windows_exe" >"$side.out" 2>&1 || true
    fi
  done
  what="$name $size ${extra}"
  lines=$(wc -l <linux.jsonl 2>/dev/null || echo 0)
  if [ "$lines" -lt 3 ] || ! grep -q '"ev":"exit"' linux.jsonl; then
    echo "FAIL $what: the Linux run wrote no whole trace"; cat linux.out; failed=1; continue
  fi
  if ! cmp -s linux.jsonl windows.jsonl; then
    echo "FAIL $what: the traces differ"; diff linux.jsonl windows.jsonl | head -10; cat windows.out | head -5; failed=1; continue
  fi
  if [ "$frames" = frames ]; then
    if ! "$compare_frames" "$work/frames_linux" "$work/frames_windows"; then
      echo "FAIL $what: the frames differ"; failed=1; continue
    fi
  fi
  echo "same: $what ($lines lines$([ "$frames" = frames ] && echo ", and the frames"))"
done
# Bad settings (the layer's, the same in every program: checked with lsd_scene): the
# same one line and the same exit code, nothing left behind.
[ "$name" = lsd ] || exit $failed
printf 'garbage line\n' >bad_input.txt
mkdir -p a_folder open_folder
chmod 777 open_folder
printf 'not a png' >not_a.png
# A small file whose header claims 30000 x 30000 pixels.
printf '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x75\x30\x00\x00\x75\x30\x08\x02\x00\x00\x00\xe9\x45\x6f\xed\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01\xf6\x17\x38\x55\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82' >huge.png
bad=(
  "STAGE_SCREEN=0x0"
  "STAGE_BACKEND=elsewhere"
  "STAGE_DESKTOP=$work/missing.png"
  "STAGE_DESKTOP=$work/a_folder"
  "STAGE_DESKTOP=$work/not_a.png"
  "STAGE_DESKTOP=$work/huge.png"
  "STAGE_INPUT=$work/bad_input.txt"
  "STAGE_TRACE=$work/no/such/folder/trace.jsonl"
  "STAGE_FRAMES=$work/open_folder"
  "STAGE_LIMIT_MS=-5")
for b in "${bad[@]}"; do
  lrc=0 wrc=0
  env STAGE_BACKEND=headless "$b" "$linux_exe" >linux.err 2>&1 || lrc=$?
  env STAGE_BACKEND=headless "$b" "$wine_sh" run "$prefix" "$windows_exe" 2>&1 >/dev/null | tr -d '\r' >windows.err || true
  # (Standard error is a text stream on Windows: its line ends are CR LF.)
  env STAGE_BACKEND=headless "$b" "$wine_sh" run "$prefix" "$windows_exe" >/dev/null 2>&1 || wrc=$?
  if [ "$lrc" = 0 ] || [ "$lrc" != "$wrc" ] || ! cmp -s linux.err windows.err || [ "$(wc -l <linux.err)" != 1 ]; then
    echo "FAIL $name $b: exit $lrc and $wrc"; cat linux.err windows.err; failed=1; continue
  fi
  echo "same: $name $b: exit $lrc, $(cat linux.err)"
done
[ ! -e "$work/no" ] || { echo "FAIL: a folder was made for the trace"; failed=1; }
exit $failed
