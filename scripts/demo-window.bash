# The player's window for scripts/demo --window (sourced by scripts/demo, whose variables work, build,
# game, pids, launcher_size, services_port and services_ca and whose function fail it uses): the launcher folder as
# `cmake --install` lays it out is the game's folder, and the real hovlan installs the sample game from
# its app page and updates it when the person (or, without a display, this script at the keyboard)
# presses "Update".
#
# With DISPLAY set the window opens there and nothing is pressed: the script says what to click and
# waits. Without one it runs Xvfb with openbox, drives the page from the keyboard (xdotool) and saves a
# screenshot of the screen at each stage into build/demo-window/.

shots=$build/demo-window
launcher_pid=
launcher_log=
window_id=
headless=0
launcher_base_bytes=0

# The launcher's lines that mark a download job: its start, and the end of its thread.
job_started='[libupdater] Started updater'
job_ended='Thread "LibUpdaterThread" done'

# Lays out the launcher folder in the game's folder, with the launcher's settings for the demo's game.
window_install_launcher() {
  echo "=== installing the launcher folder: cmake --install $build --prefix $game"
  cmake --install "$build" --prefix "$game" >"$work/install.log" 2>&1 || fail "cmake --install failed: $(tail -5 "$work/install.log")"
  # The services' project; no DHT nor uTP (loopback only); the job ends when the game is verified.
  cat >"$game/settings.blk" <<'EOF'
game{
  project:t="game"
}
download{
  seed:b=no
  no_dht:b=yes
  no_utp:b=yes
}
EOF
  launcher_base_bytes=$(du -sB1 "$game" | cut -f1)
  launcher_size=$(du -sb "$game" | cut -f1)
}

# Every web service of the deployment on loopback: the demo's services where it has them, else a port
# where nothing listens.
window_deployment() {
  local host
  : >"$work/deployment.blk"
  for host in auth_host api_host purchase_host web_host statsd_host event_log_host dht_router; do
    echo "$host:t=\"127.0.0.1:1\"" >>"$work/deployment.blk"
  done
  cat >>"$work/deployment.blk" <<EOF
package_master_host:t="127.0.0.1:$services_port"
cdn_config_host:t="127.0.0.1:$services_port"
launcher_update_host:t="127.0.0.1:$services_port"
package_ca_bundle:t="$services_ca"
launcher_update_ca_bundle:t="$services_ca"
crash_submit_url:t="https://127.0.0.1:1/submit"
failback_ip:t="127.0.0.1"
port_mapping:t="off"
local_discovery:t="off"
EOF
  # The update service knows the installed launcher's version: the self-updater finds nothing newer.
  unzip -p "$game/scapp.zip" version.js | sed -n 's/^const LAUNCHER_VERSION = "\(.*\)";$/\1/p' \
    >"$work/publish/launcher_version.txt"
  [ -s "$work/publish/launcher_version.txt" ] || fail "cannot read the launcher's version from its scapp.zip"
}

# The user's display, or a virtual one with a window manager.
window_display() {
  if [ -n "${DISPLAY:-}" ]; then
    echo "the launcher window opens on display $DISPLAY"
    return
  fi
  headless=1
  rm -rf "$shots" && mkdir -p "$shots" || fail "cannot make $shots"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/xvfb.display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$work/xvfb.display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(head -1 "$work/xvfb.display")
  window_manager
  echo "no display: the launcher window opens on a virtual one ($DISPLAY), screenshots go to $shots/"
}

# Runs openbox on the virtual display unless it runs there already: it closes the window on Alt+F4, as
# a person's desktop does. A start that cannot reach the display yet is tried again.
wm_pid=
window_manager() {
  local try
  [ -n "$wm_pid" ] && kill -0 "$wm_pid" 2>/dev/null && return 0
  for try in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
    pids+=($wm_pid)
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$wm_pid" 2>/dev/null
    sleep 1
  done
  fail "openbox did not start on $DISPLAY: $(tail -3 "$work/openbox.log")"
}

window_log_tail() {
  tail -15 "$launcher_log" 2>/dev/null
}

# How often the launcher's log holds the line.
log_count() { # text
  local n
  n=$(grep -cF -- "$1" "$launcher_log" 2>/dev/null) || n=0
  echo "$n"
}

# Waits until the launcher's log holds the line at least count times; fails when the launcher ends
# first or the bound passes.
wait_log() { # text count seconds what
  local deadline=$((SECONDS + $3))
  while [ "$(log_count "$1")" -lt "$2" ]; do
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended while $4; last lines of its log:
$(window_log_tail)"
    [ $SECONDS -lt $deadline ] || fail "$4 took longer than $3 s; last lines of the launcher's log:
$(window_log_tail)"
    sleep 0.2
  done
}

screenshot() { # name what
  [ $headless -eq 1 ] || return 0
  import -window root "$shots/$1.png" 2>>"$work/import.log" || fail "cannot take the screenshot $1"
  echo "screenshot ($2): $shots/$1.png"
}

# Starts the launcher from the game's folder as a player does, its user folders in the work folder.
window_start() {
  window_deployment
  window_display
  mkdir -p "$work/runtime" "$work/config" "$work/cache" && chmod 700 "$work/runtime"
  (cd "$work/run" && exec env -u WAYLAND_DISPLAY GDK_BACKEND=x11 NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$work/runtime" \
    XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    VORNAK_DEPLOYMENT_FILE="$work/deployment.blk" "$game/hovlan") >"$work/hovlan.out" 2>&1 &
  launcher_pid=$!
  pids=("$launcher_pid" "${pids[@]}") # stopped first, while its services are still there
  for _ in $(seq 200); do
    launcher_log=$(ls "$game"/.launcher_log/*_"$launcher_pid".txt 2>/dev/null | head -1)
    [ -n "$launcher_log" ] && break
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended at start: $(tail -5 "$work/hovlan.out")"
    sleep 0.1
  done
  [ -n "$launcher_log" ] || fail "the launcher wrote no log: $(tail -5 "$work/hovlan.out")"
  echo "launcher: $game/hovlan (log $launcher_log)"
  if [ $headless -eq 1 ]; then
    for _ in $(seq 300); do
      window_id=$(xdotool search --onlyvisible --pid "$launcher_pid" 2>/dev/null | head -1)
      [ -n "$window_id" ] && break
      sleep 0.1
    done
    [ -n "$window_id" ] || fail "the launcher showed no window: $(window_log_tail)"
  fi
}

# Waits until the page has painted into the window: a view that has not painted yet is one flat
# colour, a painted page has text.
wait_painted() {
  local X Y WIDTH HEIGHT SCREEN WINDOW colours
  for _ in $(seq 60); do
    eval "$(xdotool getwindowgeometry --shell "$window_id" 2>/dev/null)"
    if [ -n "${WIDTH:-}" ] && import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/probe.png" 2>/dev/null; then
      colours=$(convert "$work/probe.png" -format %k info: 2>/dev/null) || colours=0
      [ "$colours" -gt 16 ] && return 0
    fi
    sleep 0.5
  done
  fail "the launcher's page did not paint within 30 s: $(window_log_tail)"
}

# Bytes of game data in the game's folder so far.
game_bytes() {
  echo $(($(du -sB1 "$game" | cut -f1) - launcher_base_bytes))
}

# The app page starts the download of a game that is not installed by itself.
window_install() {
  window_start
  local timeout=${VN_DEMO_TIMEOUT:-1800} size
  wait_log "$job_started" 1 60 "the app page started its download"
  if [ $headless -eq 0 ]; then
    echo "The launcher window shows the game's page; it installs the game by itself. Waiting for the install..."
  else
    wait_painted
    screenshot 1-opened "the app page as it first shows: it starts the install by itself"
    # Mid-download: halfway through what was left when the page first showed, while the job still
    # runs (on a loaded machine the page may show first when much of the game is there).
    size=$(du -sB1 "$work/www/v1/game" | cut -f1)
    local halfway=$(($(game_bytes) + (size - $(game_bytes)) / 2))
    while [ "$(log_count "$job_ended")" -lt 1 ] && [ "$(game_bytes)" -lt $halfway ]; do
      kill -0 "$launcher_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$(log_count "$job_ended")" -lt 1 ]; then
      screenshot 2-installing "the install in progress"
    else
      echo "demo: the install ended before the page could show it under way (no screenshot of it)"
    fi
  fi
  wait_log "$job_ended" 1 "$timeout" "the install ran"
}

window_installed() {
  [ $headless -eq 1 ] || { echo "The game is installed and verified (version 1)."; return; }
  sleep 2 # the page shows the end of the job
  screenshot 3-installed "the game installed"
}

# The person presses "Update" on the page, the first control of the page: Tab reaches it.
window_update() {
  local timeout=${VN_DEMO_TIMEOUT:-1800}
  if [ $headless -eq 0 ]; then
    echo "Version 2 is published: click \"Update\" in the launcher window."
    wait_log "$job_started" 2 "$timeout" "waiting for a click on Update"
  else
    xdotool windowfocus --sync "$window_id" key --delay 100 Tab space || fail "cannot press Update on the page"
    wait_log "$job_started" 2 30 "the page started the update after Update was pressed"
    sleep 1
    screenshot 4-updating "the update to version 2 started"
  fi
  wait_log "$job_ended" 2 "$timeout" "the update ran"
}

# After the update: the last screenshot, then the window closes as a person closes it.
window_close() {
  local status=0 wait_end
  if [ $headless -eq 1 ]; then
    sleep 2
    screenshot 5-updated "the game updated to version 2"
    window_manager
    xdotool windowfocus --sync "$window_id" key alt+F4 || fail "cannot close the launcher window"
    wait_end=60
  else
    echo "The game is updated and verified (version 2). Close the launcher window to end the demo."
    wait_end=${VN_DEMO_TIMEOUT:-1800}
  fi
  for _ in $(seq $((wait_end * 10))); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launcher_pid" 2>/dev/null && fail "the launcher did not end after its window closed"
  wait "$launcher_pid" || status=$?
  [ $status -eq 0 ] || fail "the launcher ended with $status: $(window_log_tail)"
  echo "the launcher window closed; the launcher ended with 0"
}
