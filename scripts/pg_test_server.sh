#!/usr/bin/env bash
# A private PostgreSQL server for the tests and benchmarks of the record
# archive: made in DIR by initdb, listening only on a Unix socket in DIR (no
# TCP port), reachable by the user who started it and by root.
#
#   pg_test_server.sh start DIR   make (anew) and start; prints the connection
#   pg_test_server.sh stop DIR    stop it and remove DIR
#   pg_test_server.sh halt DIR    stop it at once (as a crash would), keep DIR
#   pg_test_server.sh resume DIR  start it again after halt
#
# The server refuses to run as root: under root the server's files belong
# to the unprivileged user `nobody` and every server program runs as it.
# Writes are not synced to disk (a scratch server) unless $PELLIX_PG_FSYNC
# is "on" (the benchmarks).
# The connection (libpq key/value form, without a database name) is printed
# on standard output and written to DIR.conninfo.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|halt|resume DIR" >&2
  exit 2
fi

bindir=""
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/initdb" ] && bindir=$d
done
if [ -z "$bindir" ]; then
  echo "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): scripts/deps.sh installs it" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

data="$dir/data"
log="$dir/server.log"
superuser=pellix_admin

start_server() {
  if ! as_server "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 start >/dev/null; then
    echo "the test server did not start; its log:" >&2
    cat "$log" >&2 || true
    exit 1
  fi
}

stop_server() {
  local mode=$1
  if [ -f "$data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$data" -m "$mode" -w -t 60 stop >/dev/null 2>&1 || true
  fi
}

case "$cmd" in
  start)
    # A server left by an earlier run that ended badly goes first.
    stop_server immediate
    rm -rf "$dir"
    mkdir -p "$dir"
    chmod 0700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
    as_server "$bindir/initdb" -D "$data" -U "$superuser" --auth=trust --encoding=UTF8 \
      --locale=C.UTF-8 --no-sync >/dev/null
    {
      echo "listen_addresses = ''"
      echo "unix_socket_directories = '$dir'"
      echo "unix_socket_permissions = 0700"
      echo "fsync = ${PELLIX_PG_FSYNC:-off}"
      echo "max_connections = 60"
      echo "shared_buffers = 32MB"
    } | as_server tee -a "$data/postgresql.conf" >/dev/null
    start_server
    info="host=$dir user=$superuser"
    echo "$info" > "$dir.conninfo"
    echo "$info"
    ;;
  resume)
    start_server
    ;;
  halt)
    stop_server immediate
    ;;
  stop)
    stop_server fast
    rm -rf "$dir" "$dir.conninfo"
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
