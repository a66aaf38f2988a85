#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it holds: the three
# programs, their menu entries (valid for desktop-file-validate), their icons at
# every size, their manual pages, the copyright file, nothing outside /usr; that its
# Depends names the package of every shared library the programs link; and that
# lintian finds no error or warning in it.
# Usage: check_deb.sh BUILD_DIR      (exit 77: the Debian tools are not installed)
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate man readelf; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/deps.sh test)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: ${#debs[@]} packages made"; exit 1; }
deb=${debs[0]}
case "$(basename "$deb")" in
  desktop-scenes_*_"$(dpkg --print-architecture)".deb) ;;
  *) bad "package file name $(basename "$deb")" ;;
esac
root=$work/root
dpkg-deb -x "$deb" "$root"
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || bad "files outside /usr: $outside"
[ -s "$root/usr/share/doc/desktop-scenes/copyright" ] || bad "no copyright file"

# Width and height of a PNG file, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}'; }

for prog in lsd_scene alcohol_scene ecstasy_scene; do
  bin=$root/usr/bin/$prog
  [ -x "$bin" ] && [ "$(head -c4 "$bin" | od -An -c | tr -d ' ')" = '177ELF' ] || bad "$prog: no program"
  entry=$root/usr/share/applications/$prog.desktop
  if [ -f "$entry" ]; then
    out=$(desktop-file-validate "$entry" 2>&1) || bad "$prog: desktop-file-validate: $out"
    [ -z "$out" ] || bad "$prog: desktop-file-validate says: $out"
    for line in "Exec=$prog" "Icon=$prog" "Type=Application"; do
      grep -qx "$line" "$entry" || bad "$prog: entry lacks $line"
    done
  else
    bad "$prog: no menu entry"
  fi
  for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$prog.png
    if [ -f "$png" ]; then
      [ "$(png_size "$png")" = "${size}x${size}" ] || bad "$png is $(png_size "$png")"
    else
      bad "$prog: no ${size}x${size} icon"
    fi
  done
  grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/$prog.svg" 2>/dev/null || bad "$prog: no scalable icon"
  page=$root/usr/share/man/man1/$prog.1.gz
  if gzip -t "$page" 2>/dev/null; then
    text=$(MANWIDTH=200 man -l "$page" 2>"$work/man.err" | col -b)
    [ ! -s "$work/man.err" ] || bad "$prog: man: $(cat "$work/man.err")"
    for want in "$prog - " "--help" "--version" KEYS Escape MENU "Tell a friend" Exit ENVIRONMENT STAGE_BACKEND STAGE_SCREEN STAGE_INPUT \
                "http://[^ ]*/${prog%_scene}.html"; do
      grep -q -- "$want" <<<"$text" || bad "$prog: manual page lacks $want"
    done
  else
    bad "$prog: no manual page"
  fi
done

# Every shared library a program links itself (its NEEDED entries) comes from a
# package that Depends names.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || bad "no Depends"
names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | tr '\n' ' ')"
for prog in lsd_scene alcohol_scene ecstasy_scene; do
  ldd "$root/usr/bin/$prog" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' |
    grep -F -f <(readelf -d "$root/usr/bin/$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1 /p')
done | sort -u >"$work/needed"
[ -s "$work/needed" ] || bad "no shared library found in the programs"
while read -r lib path; do
  owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null ||
          dpkg -S "${path#/usr}" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || true)
  pkg=${owner%%:*}
  [ -n "$pkg" ] || { bad "no package owns $path"; continue; }
  [[ "$names" == *" $pkg "* ]] || bad "the programs link $lib of $pkg, which Depends does not name: $depends"
done <"$work/needed"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || bad "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
fi
[ $fail -eq 0 ] && echo "package $(basename "$deb"): $(dpkg-deb -c "$deb" | wc -l) entries, Depends: $depends"
exit $fail
