#!/usr/bin/env bash
# Starts a cluster server of Octave's parallel package (Debian octave-parallel)
# for matchbatch's 'Connections', bound to one address of this machine
# (127.0.0.1 unless --address says otherwise) instead of every address.
#
#   cluster-server.sh [--address ADDRESS] [--auth-file FILE | --no-auth [--trusted-network]]
#                     [--cmd-port PORT] [--data-port PORT]
#
# Whoever connects to a server runs any Octave or shell command as the
# server's user. With TLS (the default) only clients holding the
# authentication data made by parallel_generate_srp_data get in, and the
# traffic is encrypted (where the package was built with TLS: Debian's
# octave-parallel 4.0.1 was not, and its server then stops with "TLS not
# available"); --no-auth drops both and is refused on any address but a
# loopback one (reach such a server from elsewhere through an SSH tunnel, see
# README.md) unless --trusted-network says that only trusted people can
# reach ADDRESS (a private network behind a firewall). The server forks into the background; stop it with
# `pserver ('kill')` in Octave on this machine, or by the process id it
# prints.
#
# The package's server binds every address; a small preloaded library
# (cluster-server-shim.c, built here into a folder only this user can write)
# moves its listening sockets to ADDRESS.
set -euo pipefail

usage="usage: cluster-server.sh [--address ADDRESS] [--auth-file FILE | --no-auth [--trusted-network]] [--cmd-port PORT] [--data-port PORT]"
address=127.0.0.1
options=()
no_auth=0
trusted=0
while [ $# -gt 0 ]; do
  case "$1" in
    --address) address=${2:?$usage}; shift 2 ;;
    --auth-file) options+=(--auth-file "${2:?$usage}"); shift 2 ;;
    --no-auth) no_auth=1; options+=(--no-auth); shift ;;
    --trusted-network) trusted=1; shift ;;
    --cmd-port | --data-port) options+=("$1" "${2:?$usage}"); shift 2 ;;
    -h | --help) echo "$usage"; exit 0 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

if [[ ! "$address" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "cluster-server.sh: --address takes an IPv4 address of this machine, not '$address'" >&2
  exit 2
fi
if [ "$no_auth" -eq 1 ] && [ "$trusted" -eq 0 ] && [[ ! "$address" =~ ^127\. ]]; then
  echo "cluster-server.sh: refusing --no-auth on $address: anyone who reaches it runs" \
    "commands as $(id -un); use TLS, or a loopback address and an SSH tunnel, or say" \
    "--trusted-network if only trusted people can reach $address" >&2
  exit 2
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "cluster-server.sh: run it as an ordinary user, not root" >&2
  exit 2
fi
server=/usr/libexec/octave-pserver
[ -x "$server" ] || { echo "cluster-server.sh: $server is missing (Debian octave-parallel)" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/scanalign-cluster
mkdir -p -m 700 "$cache"
if [ "$(stat -c %u "$cache")" != "$(id -u)" ] || [ -L "$cache" ] ||
  [ $((0$(stat -c %a "$cache") & 022)) -ne 0 ]; then
  echo "cluster-server.sh: $cache must be a folder of $(id -un) that others cannot write" >&2
  exit 1
fi
# Built anew and moved into place, so that a running server's copy stays.
built=$(mktemp "$cache/shim.XXXXXX")
cc -shared -fPIC -O2 -Wall -Werror -o "$built" "$here/cluster-server-shim.c" -ldl
chmod 755 "$built"
mv -f "$built" "$cache/cluster-server-shim.so"

octave=$(command -v octave-cli)
SCANALIGN_BIND_ADDRESS="$address" LD_PRELOAD="$cache/cluster-server-shim.so" \
  "$server" --octave-binary "$octave" "${options[@]}"
pidfile="/tmp/.octave-$(uname -n).pid"
for _ in $(seq 1 50); do
  [ -s "$pidfile" ] && break
  sleep 0.1
done
if [ ! -s "$pidfile" ]; then
  echo "cluster-server.sh: the server did not start (its message is above)" >&2
  exit 1
fi
echo "cluster-server.sh: server on $address, process $(cat "$pidfile")"
