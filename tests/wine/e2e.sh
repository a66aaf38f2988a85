#!/usr/bin/env bash
# One end-to-end case of a Windows program under Wine on the Xvfb that
# `wine.sh start-desktop` started (533x400):
#   e2e.sh CASE WINDOWS_BIN WINE_SH PREFIX STATE SOUND_BURSTS COMPARE_FRAMES
# capture_and_escape: the window shows the desktop as it was; Escape ends the run.
# menu_exit:          a right click's menu answers "Exit" (keys Up, Return).
# close:              Alt+F4 closes it; without a CD drive the dancer plays on.
# tell_a_friend:      the menu's first item hands the mailto text to the mail program.
# sign_and_page:      the hand over the resting sign; a click opens the page in the
#                     registered browser, with the address as its one argument.
# sound:              the gargles reach a PulseAudio null sink, whole, as far apart
#                     as the trace says.
# frames_whole:       while the walker crosses the desktop (each frame changes a few
#                     tiles), every screenshot is one of the frames the headless run
#                     of the same program over the same desktop shows.
set -euo pipefail
case_name=$1 bin=$2 wine_sh=$3 prefix=$4 state=$5 sound_bursts=$6 compare_frames=${7:-}
export DISPLAY=$(cat "$state/display")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PULSE_RUNTIME_PATH="$state/pulse" PULSE_SERVER="unix:$state/pulse/native"
work=$(mktemp -d)
pid=""
rec=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$rec" ] && kill "$rec" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() {
  echo "FAIL $case_name: $*"
  [ -f trace.jsonl ] && tail -n 5 trace.jsonl
  [ -f out.txt ] && head -n 5 out.txt
  exit 1
}
count() { grep -c "$1" trace.jsonl 2>/dev/null || true; }
# Waits up to $2 seconds for a trace line matching $1.
wait_for() {
  for _ in $(seq $(($2 * 10))); do
    grep -q "$1" trace.jsonl 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no trace line with $1 within $2 s"
}
wait_exit() {
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running after $1 s"
  local rc=0
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" = 0 ] || fail "exit code $rc"
  grep -q '"ev":"exit","code":0' trace.jsonl || fail "the trace does not end with exit code 0"
}
start() {
  STAGE_TRACE=$work/trace.jsonl STAND_IN_LOG=$work/stand_in.log "$wine_sh" run "$prefix" \
    "$bin/scenes/$1/$1_scene.exe" >"$work/out.txt" 2>&1 &
  pid=$!
}
register_stand_in() {
  local cmd
  cmd="\"$(winepath -w "$bin/tests/wine/stand_in.exe" 2>/dev/null)\" \"%1\""
  wine reg add 'HKCR\.html' /ve /d StageTest.html /f >/dev/null 2>&1
  wine reg add 'HKCR\StageTest.html\shell\open\command' /ve /d "$cmd" /f >/dev/null 2>&1
  wine reg add 'HKCR\mailto' /v 'URL Protocol' /d '' /f >/dev/null 2>&1
  wine reg add 'HKCR\mailto\shell\open\command' /ve /d "$cmd" /f >/dev/null 2>&1
}
# The stand-in's one line: exactly one argument, equal to $1.
expect_stand_in() {
  for _ in $(seq 50); do [ -s stand_in.log ] && break; sleep 0.1; done
  [ -s stand_in.log ] || fail "the stand-in was not started"
  while IFS= read -r line; do
    [ "$line" = "1	$1" ] || fail "the stand-in got \"$line\", not one argument \"$1\""
  done <stand_in.log
}

# A desktop picture with detail everywhere, so that a shifted or scaled copy shows.
convert -seed 7 -size 533x400 plasma:fractal -depth 8 desktop.png
display -window root desktop.png &
disp=$!
sleep 1
kill "$disp" 2>/dev/null || true

case $case_name in
  capture_and_escape)
    start lsd
    wait_for '"ev":"present"' 20
    sleep 0.5
    import -window root shot.png
    # Above the walker's rows the stage shows the desktop pixel for pixel; the walker
    # himself shows that it is the stage window and not the root.
    top=$(compare -metric AE -extract 533x250+0+0 desktop.png shot.png null: 2>&1 || true)
    [ "$top" = 0 ] || fail "the top of the stage differs from the desktop in $top pixels"
    all=$(compare -metric AE desktop.png shot.png null: 2>&1 || true)
    [ "$all" != 0 ] || fail "the screen shows the bare desktop: no stage window"
    xdotool key Escape
    wait_exit 10
    echo "the stage showed the desktop as it was; Escape ended the run"
    ;;
  menu_exit)
    start alcohol
    wait_for '"ev":"present"' 20
    xdotool mousemove 100 100 click 3
    sleep 1
    xdotool key Up Return
    wait_exit 10
    grep -q '"ev":"menu","cmd":40003' trace.jsonl || fail "the menu did not answer Exit (40003)"
    echo "the menu answered Exit"
    ;;
  close)
    start ecstasy
    wait_for '"ev":"cd","op":"open"' 30
    grep -q '"ev":"cd","op":"open","ok":false' trace.jsonl || fail "a CD drive answered under Wine"
    sleep 1
    before=$(count '"ev":"present"')
    sleep 1
    [ "$(count '"ev":"present"')" -gt "$before" ] || fail "no frames after the CD tray's turn"
    xdotool key alt+F4
    wait_exit 10
    echo "no CD drive: played on; Alt+F4 closed it"
    ;;
  tell_a_friend)
    register_stand_in
    start lsd
    wait_for '"ev":"present"' 20
    xdotool mousemove 100 100 click 3
    sleep 1
    xdotool key Down Return
    wait_for '"ev":"mail"' 10
    target=$(grep '"ev":"mail"' trace.jsonl | sed 's/.*"target":"\(.*\)"}/\1/')
    expect_stand_in "$target"
    xdotool key Escape
    wait_exit 10
    echo "the mail program got $target"
    ;;
  sign_and_page)
    register_stand_in
    start lsd
    wait_for '"ev":"timer_set","id":1,' 40
    for _ in $(seq 30); do
      xdotool mousemove 266 200
      grep -q '"ev":"cursor","shape":"hand"' trace.jsonl && break
      xdotool mousemove 10 10
      sleep 0.1
    done
    grep -q '"ev":"cursor","shape":"hand"' trace.jsonl || fail "no hand over the sign"
    xdotool click 1
    wait_for '"ev":"open"' 10
    url=$(grep '"ev":"open"' trace.jsonl | head -n1 | sed 's/.*"arg":"\(.*\)"}/\1/')
    case $url in http://*/lsd.html) ;; *) fail "the page is $url" ;; esac
    # FindExecutable found the stand-in through the page file, which it needs to exist.
    grep '"ev":"open"' trace.jsonl | head -n1 | grep -q 'stand_in.exe' || fail "the browser found is not the stand-in"
    wait_exit 15
    expect_stand_in "$url"
    # The private page file that found the browser is gone again.
    left=$(find "$WINEPREFIX/drive_c/users" -name 'stage-page-*' 2>/dev/null | head -n1)
    [ -z "$left" ] || fail "the page file $left was left behind"
    echo "the hand showed over the sign; the browser got $url"
    ;;
  sound)
    parec -d stage_null.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=10 >sound.raw &
    rec=$!
    sleep 0.3
    start alcohol
    wait_for '"ev":"sound","name":"Gargle"' 20
    sleep 4.5
    xdotool key Escape
    wait_exit 10
    kill "$rec"
    wait "$rec" 2>/dev/null || true
    rec=""
    mapfile -t bursts < <("$sound_bursts" sound.raw)
    mapfile -t starts < <(grep '"ev":"sound","name":"Gargle"' trace.jsonl | sed 's/{"t":\([0-9]*\).*/\1/')
    [ "${#starts[@]}" -ge 2 ] || fail "fewer than two gargles in the trace"
    [ "${#bursts[@]}" -ge 2 ] || fail "fewer than two bursts of sound recorded: ${bursts[*]:-none}"
    read -r b1 l1 <<<"${bursts[0]}"
    read -r b2 l2 <<<"${bursts[1]}"
    gap=$((b2 - b1)) want=$((starts[1] - starts[0]))
    # Wine's sound output under a loaded machine may stretch a clip by a buffer or two.
    [ $((gap - want)) -le 150 ] && [ $((want - gap)) -le 150 ] ||
      fail "the gargles are $gap ms apart, the trace says $want (bursts: ${bursts[*]})"
    # Each one heard whole (1280 ms), and over before the next begins (a late output
    # buffer may trail it a little).
    for l in "$l1" "$l2"; do
      [ "$l" -ge 1130 ] && [ "$l" -lt "$gap" ] || fail "a gargle lasted $l ms, not 1280 ms to under $gap (bursts: ${bursts[*]})"
    done
    echo "two gargles recorded $gap ms apart (the trace: $want), $l1 and $l2 ms long"
    ;;
  frames_whole)
    # Every frame of the first seconds, drawn headless over the same picture.
    # (It ends at its end, or at the limit with exit code 124.)
    rc=0
    STAGE_BACKEND=headless STAGE_SCREEN=533x400 STAGE_DESKTOP=$work/desktop.png STAGE_FRAMES=$work/frames \
      STAGE_LIMIT_MS=20000 "$wine_sh" run "$prefix" "$bin/scenes/lsd/lsd_scene.exe" >headless.out 2>&1 || rc=$?
    [ "$rc" = 0 ] || [ "$rc" = 124 ] || fail "the headless run ended with $rc: $(head -n 3 headless.out)"
    [ -n "$(ls frames)" ] || fail "the headless run showed no frames"
    start lsd
    wait_for '"ev":"present"' 20
    sleep 1
    shots=()
    for i in $(seq 12); do
      import -window root "shot_$i.png"
      shots+=("shot_$i.png")
      sleep 0.3
    done
    xdotool key Escape
    wait_exit 10
    "$compare_frames" --shots frames "${shots[@]}" >matched.txt || { cat matched.txt; fail "a screenshot is none of the frames"; }
    # The walker moved between the shots: they are not all the first picture.
    distinct=$(awk '{print $3}' matched.txt | sort -u | wc -l)
    [ "$distinct" -ge 4 ] || { cat matched.txt; fail "the shots show only $distinct different frames"; }
    echo "12 screenshots, each a whole frame of the headless run ($distinct different ones)"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
