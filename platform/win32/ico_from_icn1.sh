#!/usr/bin/env bash
# ico_from_icn1.sh IN OUT: the program's icon resource (our ICN1 list of PNG images)
# as a Windows .ico file, the PNGs kept as they are (an .ico may hold PNG images),
# for the resource compiler.
set -euo pipefail
read -r -a b <<<"$(od -An -v -tu1 "$1" | tr -s ' \n' '  ')"
if [ "${#b[@]}" -lt 5 ] || [ "${b[0]} ${b[1]} ${b[2]} ${b[3]}" != "73 67 78 49" ]; then
  echo "$1: not an ICN1 icon resource" >&2
  exit 1
fi
count=${b[4]}
pos=5
ws=() hs=() lens=() starts=()
for ((i = 0; i < count; i++)); do
  ws+=("${b[pos]}")
  hs+=("${b[pos + 1]}")
  len=$((b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | b[pos + 7] << 24))
  lens+=("$len")
  starts+=($((pos + 8)))
  pos=$((pos + 8 + len))
done
[ "$pos" -le "${#b[@]}" ] || { echo "$1: cut short" >&2; exit 1; }
out=""
byte() { out+=$(printf '\\%03o' "$1"); }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
le16 0; le16 1; le16 "$count"
offset=$((6 + 16 * count))
for ((i = 0; i < count; i++)); do
  byte "${ws[i]}"; byte "${hs[i]}"; byte 0; byte 0
  le16 1; le16 32; le32 "${lens[i]}"; le32 "$offset"
  offset=$((offset + lens[i]))
done
for ((i = 0; i < count; i++)); do
  for ((j = starts[i]; j < starts[i] + lens[i]; j++)); do byte "${b[j]}"; done
done
printf '%b' "$out" >"$2"
