#!/usr/bin/env bash
# Starts Tarvik offscreen with 100,000 demo rows and the perf probe, drives it through the
# control file (select, scroll, source and tab switches, a dialog) and prints what the perf
# file recorded: time to first frame, frame times while scrolling, resident memory; before
# that, the idle CPU use of short runs with 5 and 1,000 demo rows and 60 live favourites.
#
#   BUILD_DIR=build bench/perf_window.sh        # ROWS, SECONDS_SCROLL and KEEP=1 optional
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bin="$build/tarvik"
rows="${ROWS:-100000}"
scroll_seconds="${SECONDS_SCROLL:-3}"
[ -x "$bin" ] || { echo "no $bin: build the tarvik target first" >&2; exit 1; }

work="$(mktemp -d)"
perf="$work/perf.jsonl"
ctl="$perf.ctl"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  if [ -n "${farm_pid:-}" ]; then kill "$farm_pid" 2>/dev/null || true; fi
  if [ "${KEEP:-0}" = 1 ]; then echo "perf file kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export QLM_CONFIG_DIR="$work/config" QLM_CACHE_DIR="$work/cache"
export QLM_DEMO_ROWS="$rows" QLM_PERF_FILE="$perf" QLM_PERF_SPIN=1
export QLM_ASSETS="${QLM_ASSETS:-$root/assets}" QLM_NO_KEYCHAIN=1
# The update check at start goes to loopback, where nothing listens.
export QLM_UPDATE_URL="http://127.0.0.1:9/latest.json"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
mkdir -p "$QLM_CONFIG_DIR" "$QLM_CACHE_DIR"

# Idle CPU: the app started with nothing arriving, after it settled, without the perf
# probe's continuous redraw. Prints the share of one core over IDLE_SECONDS.
idle_seconds="${IDLE_SECONDS:-5}"
farm_pid=""
idle_cpu() { # $1 label, $2 demo rows, $3 servers.json for the favourites or ""
  local dir="$work/idle-$1"
  mkdir -p "$dir/config" "$dir/cache"
  [ -z "$3" ] || cp "$3" "$dir/config/servers.json"
  QLM_CONFIG_DIR="$dir/config" QLM_CACHE_DIR="$dir/cache" QLM_DEMO_ROWS="$2" \
    QLM_PERF_FILE="$dir/perf.jsonl" QLM_PERF_SPIN=0 "$bin" >"$dir/stdout.log" 2>"$dir/stderr.log" &
  local app=$! i
  for ((i = 0; i < 300; i++)); do
    grep -q '"type":"firstFrame"' "$dir/perf.jsonl" 2>/dev/null && break
    sleep 0.1
  done
  sleep 3
  local tck before after
  tck="$(getconf CLK_TCK)"
  ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
  before="$(ticks)"
  sleep "$idle_seconds"
  after="$(ticks)"
  kill "$app"
  wait "$app" 2>/dev/null || true
  idle_pct["$1"]="$(awk -v d=$((after - before)) -v t="$tck" -v s="$idle_seconds" \
    'BEGIN { printf "%.1f", 100 * d / t / s }')"
  printf 'idle CPU %-16s %5s %% of a core (target < 2 %%)\n' "$1" "${idle_pct[$1]}"
}
declare -A idle_pct
idle_cpu "5 demo rows" 5 ""
idle_cpu "1000 demo rows" 1000 ""
if [ -x "$build/fakefarm" ]; then
  "$build/fakefarm" 60 >"$work/farm.txt" &
  farm_pid=$!
  for ((i = 0; i < 50; i++)); do (($(wc -l <"$work/farm.txt") >= 60)) && break; sleep 0.1; done
  awk 'BEGIN { printf "{\"version\": 2, \"servers\": [" }
       { printf "%s{\"address\": \"%s\", \"engine\": \"source\"}", (NR > 1 ? "," : ""), $1 }
       END { print "]}" }' "$work/farm.txt" >"$work/favourites.json"
  idle_cpu "60 favourites" 0 "$work/favourites.json"
  kill "$farm_pid"
  wait "$farm_pid" 2>/dev/null || true
  farm_pid=""
fi

"$bin" >"$work/stdout.log" 2>"$work/stderr.log" &
pid=$!

# Waits until the perf file holds a line matching $1 (at most $2 tenths of a second).
wait_for() {
  local i
  for ((i = 0; i < $2; i++)); do
    if grep -q "$1" "$perf" 2>/dev/null; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "tarvik ended early:" >&2; cat "$work/stderr.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "timed out waiting for $1 in the perf file" >&2
  exit 1
}
send() { printf '%s\n' "$1" >>"$ctl"; }
address() { # the demo row address of row index $1
  local i=$1
  printf '10.%d.%d.%d:%d' $(((i >> 16) & 255)) $(((i >> 8) & 255)) $((i & 255)) $((27015 + (i & 3)))
}

wait_for '"type":"firstFrame"' 300
# Let start-up settle: a large list's rows are built after the first frame; three tick
# records (one a second) give them time.
for ((t = 0; t < 100; t++)); do
  (($(grep -c '"type":"tick"' "$perf" 2>/dev/null || true) >= 3)) && break
  sleep 0.1
done

# Idle frames with continuous redraw.
send '{"mark":"idle"}'
sleep 1

# Scrolling: each pass of the control task moves the selection far enough that the table
# scrolls by about a page, top to bottom and back.
send '{"mark":"scroll"}'
steps=$((scroll_seconds * 20))
for ((s = 0; s < steps; s++)); do
  if ((s < steps / 2)); then i=$((s * 30)); else i=$(((steps - s) * 30)); fi
  send "{\"select\":\"$(address $((i % rows)))\"}"
  sleep 0.05
done

# Selecting far-apart rows: a jump across the whole list each time.
send '{"mark":"select"}'
for i in 0 99999 50000 1 77777 12345 99998 2; do
  send "{\"select\":\"$(address $((i % rows)))\"}"
  sleep 0.1
done

# Source switches re-filter and re-sort the shown list; tab switches redraw the bottom panel.
send '{"mark":"switch"}'
for a in SourceInternet SourceFavorites TabRules TabLog TabPlayers SourceHistory SourceFavorites; do
  send "{\"action\":\"$a\"}"
  sleep 0.2
done

# A dialog over the list, and a refresh round of the demo rows.
send '{"mark":"dialog"}'
send '{"action":"OpenSettings"}'
sleep 0.5
send '{"demoRefresh":true,"refreshNow":true,"mark":"refresh"}'
sleep 2
send '{"end":true}'
wait_for '"name":"refresh"' 50
sleep 1.2

# Figures: fields of the records, read with grep and sed so nothing beyond coreutils is needed.
field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
stat_of() { # $1 record name, $2 object key, $3 statistic
  grep "\"name\":\"$1\"" "$perf" | tail -1 | grep -o "\"$2\":{[^}]*}" | field "$3"
}
first_ms="$(grep '"type":"firstFrame"' "$perf" | field sinceMainMs)"
rss="$(grep -o '"rssMaxMb":[0-9.]*' "$perf" | field rssMaxMb | sort -n | tail -1)"
echo "rows: $rows"
printf 'time to first frame: %s ms (target < 300 ms)\n' "$first_ms"
for seg in idle scroll select switch dialog refresh; do
  line="$(grep "\"name\":\"$seg\"" "$perf" | tail -1)"
  [ -n "$line" ] || continue
  printf '%-8s frames %-5s fps %-7s frame p50 %-6s p99 %-6s max %-7s draw p99 %-6s over budget %s\n' \
    "$seg" "$(echo "$line" | field frames)" "$(echo "$line" | field fps)" \
    "$(stat_of "$seg" frameMs p50)" "$(stat_of "$seg" frameMs p99)" \
    "$(stat_of "$seg" frameMs max)" "$(stat_of "$seg" drawMs p99)" \
    "$(echo "$line" | field overBudget)"
done
rss_mb="$(awk -v m="$rss" 'BEGIN { printf "%.1f", m * 1.048576 }')"
printf 'peak resident memory: %s MiB = %s MB (target < 200 MB)\n' "$rss" "$rss_mb"

# The targets, each with its figure; the missed ones are listed at the end.
missed=()
check() { # $1 what, $2 figure, $3 "lt" or "le", $4 limit
  local ok
  ok="$(awk -v v="$2" -v op="$3" -v l="$4" 'BEGIN { if (v == "") print 0; else if (op == "lt") print (v < l); else print (v <= l) }')"
  local sign="<"
  [ "$3" = le ] && sign="<="
  if [ "$ok" = 1 ]; then
    printf '  met     %-28s %8s (target %s %s)\n' "$1" "$2" "$sign" "$4"
  else
    printf '  MISSED  %-28s %8s (target %s %s)\n' "$1" "${2:-none}" "$sign" "$4"
    missed+=("$1")
  fi
}
echo "targets:"
check "first frame ms" "$first_ms" lt 300
for seg in scroll dialog refresh; do
  check "$seg frame p99 ms" "$(stat_of "$seg" frameMs p99)" le 4.1667
done
check "scroll frame max ms" "$(stat_of scroll frameMs max)" le 8
check "dialog frame max ms" "$(stat_of dialog frameMs max)" le 8
check "refresh frame max ms" "$(stat_of refresh frameMs max)" le 16
check "peak resident MB" "$rss_mb" lt 200
for label in "${!idle_pct[@]}"; do
  check "idle CPU % ($label)" "${idle_pct[$label]}" lt 2
done
if ((${#missed[@]} == 0)); then
  echo "all targets met"
else
  echo "missed: ${#missed[@]} of $((9 + ${#idle_pct[@]})) ($(IFS=,; echo "${missed[*]}" | sed 's/,/, /g'))"
fi
