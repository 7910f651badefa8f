#!/usr/bin/env bash
# Starts and stops cluster servers of Octave's parallel package (without
# TLS) on loopback addresses of this machine, for the tests and benchmarks of
# matchbatch's cluster path.
#
#   loopback_servers.sh start DIR N [SECONDS]
#       starts N servers, each on an address 127.0.X.i of its own (X from
#       this script's process id, so that two runs seldom meet), writes
#       their addresses to DIR/addresses (one a line) and prints them. DIR
#       must not exist yet (it is made, mode 700) or be an empty folder of
#       this user that nobody else can write (as mktemp -d makes). A
#       watchdog ends the servers after SECONDS (default 600) even if nobody
#       stops them.
#   loopback_servers.sh stop DIR
#       ends the servers started with DIR and removes what they left.
#
# Under root the servers (which refuse root) run as nobody. Everything this
# script later acts on (the servers' process ids and names) stays in DIR,
# which only its user can write; a process id is only signalled while it
# still belongs to the servers' user. The servers' home and the preloaded
# library (../../scripts/cluster-server-shim.c, which gives each server its
# address and, as its host name, a random name that names its pid file) sit
# in folders of their own that the servers cannot write either.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage="usage: loopback_servers.sh start DIR N [SECONDS] | stop DIR"
command=${1:?$usage}
dir=${2:?$usage}

# True when the process PID still runs as the user UID (and is not a zombie).
owned_by() {
  local pid=$1 uid=$2
  [ -r "/proc/$pid/status" ] || return 1
  awk -v uid="$uid" '$1 == "Uid:" { found = ($2 == uid) } $1 == "State:" { zombie = ($2 == "Z") }
    END { exit !(found && !zombie) }' "/proc/$pid/status"
}

stop() {
  [ -f "$dir/pids" ] || return 0
  local uid
  uid=$(cat "$dir/uid")
  while read -r pid; do
    if owned_by "$pid" "$uid"; then kill "$pid" 2>/dev/null || true; fi
  done <"$dir/pids"
  # A server writes its error log as it exits, so wait (3 s at most) until
  # each is gone, or a zombie that nobody reaps.
  for _ in $(seq 1 30); do
    running=0
    while read -r pid; do
      if owned_by "$pid" "$uid"; then running=1; fi
    done <"$dir/pids"
    [ "$running" -eq 0 ] && break
    sleep 0.1
  done
  # Besides its pid file a server leaves a log of errors per network, all
  # named after the random name it was given.
  while read -r name; do
    rm -f "/tmp/.octave-$name.pid" "/tmp/octave_error-$name.log" "/tmp/octave_error-${name}_"*.log
  done <"$dir/names"
  while read -r folder; do
    rm -rf "$folder"
  done <"$dir/folders"
  rm -f "$dir/pids"
}

# Refuses a DIR that someone else could have prepared or could change.
private_folder() {
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    if [ -L "$dir" ] || [ ! -d "$dir" ] || [ "$(stat -c %u "$dir")" != "$(id -u)" ] ||
      [ $((0$(stat -c %a "$dir") & 022)) -ne 0 ] || [ -n "$(ls -A "$dir")" ]; then
      echo "loopback_servers.sh: $dir must be a new or empty folder of $(id -un) that others cannot write" >&2
      exit 1
    fi
    chmod 700 "$dir"
  else
    mkdir -m 700 "$dir"
  fi
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi
[ "$command" = start ] || { echo "loopback_servers.sh: unknown command $command" >&2; exit 2; }
count=${3:?$usage}
seconds=${4:-600}

server=/usr/libexec/octave-pserver
[ -x "$server" ] || { echo "loopback_servers.sh: $server is missing (Debian octave-parallel)" >&2; exit 1; }
private_folder
: >"$dir/folders"
# The library and the servers' home: readable by the servers, writable only
# by this user (the home by the servers' user alone).
library=$(mktemp -d)
echo "$library" >>"$dir/folders"
chmod 755 "$library"
cc -shared -fPIC -O2 -Wall -Werror -o "$library/cluster-server-shim.so" \
  "$here/../../scripts/cluster-server-shim.c" -ldl
chmod 644 "$library/cluster-server-shim.so"
home=$(mktemp -d)
echo "$home" >>"$dir/folders"
user=()
if [ "$(id -u)" -eq 0 ]; then
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown 65534:65534 "$home"
  echo 65534 >"$dir/uid"
else
  id -u >"$dir/uid"
fi

network=$(($$ % 250 + 1))
: >"$dir/addresses"
: >"$dir/names"
: >"$dir/pids"
trap 'stop' ERR
for i in $(seq 1 "$count"); do
  address=127.0.$network.$i
  name=scanalign-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')
  echo "$name" >>"$dir/names"
  # The server forks into the background and exits; its pid file names
  # the process that stays.
  (cd "$home" && env HOME="$home" SCANALIGN_BIND_ADDRESS="$address" \
    SCANALIGN_NODENAME="$name" LD_PRELOAD="$library/cluster-server-shim.so" \
    "${user[@]}" "$server" --octave-binary "$(command -v octave-cli)" --no-auth \
    >"$dir/server-$i.log" 2>&1)
  # Listening on the command port (12502, 30D6 in /proc/net/tcp, whose
  # addresses are little-endian hexadecimal; state 0A is LISTEN).
  listening=$(printf '%02X%02X%02X%02X:30D6' "$i" "$network" 0 127)
  pidfile="/tmp/.octave-$name.pid"
  for _ in $(seq 1 100); do
    if [ -s "$pidfile" ] &&
      awk -v a="$listening" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; then
      break
    fi
    sleep 0.1
  done
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if ! [[ "$pid" =~ ^[0-9]+$ ]] || ! owned_by "$pid" "$(cat "$dir/uid")"; then
    echo "loopback_servers.sh: the server on $address did not start:" >&2
    cat "$dir/server-$i.log" >&2
    stop
    exit 1
  fi
  echo "$pid" >>"$dir/pids"
  echo "$address" >>"$dir/addresses"
done
# The watchdog ends the servers at the deadline, or itself within a second
# of their being stopped.
(
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ] && [ -f "$dir/pids" ]; do sleep 1; done
  [ -f "$dir/pids" ] && "$here/loopback_servers.sh" stop "$dir"
) >/dev/null 2>&1 &
cat "$dir/addresses"
