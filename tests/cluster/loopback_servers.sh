#!/usr/bin/env bash
# Starts and stops cluster servers of Octave's parallel package (pserver,
# without TLS) on loopback addresses of this machine, for the tests and
# benchmarks of matchbatch's cluster path.
#
#   loopback_servers.sh start DIR N [SECONDS]
#       starts N servers, each on an address 127.0.X.i of its own (X from
#       this script's process id, so that two runs do not meet), writes their
#       addresses to DIR/addresses (one a line) and their process ids to
#       DIR/pids, and prints the addresses. A watchdog ends the servers after
#       SECONDS (default 600) even if nobody stops them.
#   loopback_servers.sh stop DIR
#       ends the servers started with DIR, by their ids, and removes their
#       pid files and error logs; the watchdog then ends by itself.
#
# The servers refuse to run as root; under root they run as nobody. A
# server binds every address, and names its pid file after the host, so a
# small preloaded library (loopback_shim.c, built into DIR) gives each one
# its own address and host name.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
command=${1:?usage: loopback_servers.sh start DIR N [SECONDS] | stop DIR}
dir=${2:?usage: loopback_servers.sh start DIR N [SECONDS] | stop DIR}

stop() {
  [ -f "$dir/pids" ] || return 0
  while read -r pid; do
    kill "$pid" 2>/dev/null || true
  done <"$dir/pids"
  # A server writes its error log as it exits, so wait (3 s at most) until
  # each is gone, or a zombie that nobody reaps.
  for _ in $(seq 1 30); do
    running=0
    while read -r pid; do
      if [ -r "/proc/$pid/stat" ] && [ "$(awk '{ print $3 }' "/proc/$pid/stat")" != Z ]; then
        running=1
      fi
    done <"$dir/pids"
    [ "$running" -eq 0 ] && break
    sleep 0.1
  done
  # Besides its pid file a server leaves a log of errors per network.
  while read -r name; do
    rm -f "/tmp/.octave-$name.pid" "/tmp/octave_error-$name.log" "/tmp/octave_error-${name}_"*.log
  done <"$dir/names"
  rm -f "$dir/pids"
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi
[ "$command" = start ] || { echo "loopback_servers.sh: unknown command $command" >&2; exit 2; }
count=${3:?usage: loopback_servers.sh start DIR N [SECONDS]}
seconds=${4:-600}

server=/usr/libexec/octave-pserver
[ -x "$server" ] || { echo "loopback_servers.sh: $server is missing (Debian octave-parallel)" >&2; exit 1; }
mkdir -p "$dir/home"
chmod 777 "$dir" "$dir/home"
cc -shared -fPIC -O2 -Wall -Werror -o "$dir/loopback_shim.so" "$here/loopback_shim.c" -ldl
chmod 755 "$dir/loopback_shim.so"
user=()
if [ "$(id -u)" -eq 0 ]; then
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

network=$(($$ % 250 + 1))
: >"$dir/addresses"
: >"$dir/names"
: >"$dir/pids"
trap 'stop' ERR
for i in $(seq 1 "$count"); do
  address=127.0.$network.$i
  name=scanalign-loopback-$$-$i
  echo "$name" >>"$dir/names"
  # The server forks into the background and exits; its pid file names
  # the process that stays.
  (cd "$dir" && env HOME="$dir/home" SCANALIGN_BIND_ADDRESS="$address" \
    SCANALIGN_NODENAME="$name" LD_PRELOAD="$dir/loopback_shim.so" \
    "${user[@]}" "$server" --octave-binary "$(command -v octave-cli)" --no-auth \
    >"$dir/server-$i.log" 2>&1)
  # Listening on the command port (12502, 30D6 in /proc/net/tcp, whose
  # addresses are little-endian hexadecimal; state 0A is LISTEN).
  listening=$(printf '%02X%02X%02X%02X:30D6' "$i" "$network" 0 127)
  for _ in $(seq 1 100); do
    if [ -s "/tmp/.octave-$name.pid" ] &&
      awk -v a="$listening" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp; then
      break
    fi
    sleep 0.1
  done
  if ! [ -s "/tmp/.octave-$name.pid" ]; then
    echo "loopback_servers.sh: the server on $address did not start:" >&2
    cat "$dir/server-$i.log" >&2
    exit 1
  fi
  cat "/tmp/.octave-$name.pid" >>"$dir/pids"
  echo >>"$dir/pids"
  echo "$address" >>"$dir/addresses"
done
sed -i '/^$/d' "$dir/pids"
# The watchdog ends the servers at the deadline, or itself within a second
# of their being stopped.
(
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ] && [ -f "$dir/pids" ]; do sleep 1; done
  [ -f "$dir/pids" ] && "$here/loopback_servers.sh" stop "$dir"
) >/dev/null 2>&1 &
cat "$dir/addresses"
