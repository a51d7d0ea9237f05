#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL 15 cluster for the database tests.
#   pg_cluster.sh start <info-file>   writes PGTEST_DIR / PGTEST_PORT / PGTEST_SOCKET lines
#   pg_cluster.sh stop <info-file>
# PGTEST_SSL=off starts a cluster without TLS.
# The cluster listens on a free loopback port and a socket in its own temporary folder, offers
# TLS with a certificate made here, trusts local users and asks "pwuser" for a password;
# "tlsonly" may only connect over TLS; "tlspw" only over TLS and with its password, and a
# plain attempt of hers is rejected (and logged) before any password is asked for. The server refuses to run as root, so under root it
# runs as the postgres system user.
set -euo pipefail

action=${1:?start or stop}
info=${2:?info file}
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}

as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  as_owner=(runuser -u postgres --)
fi

stop_cluster() {
  [[ -f "$info" ]] || return 0
  # shellcheck disable=SC1090
  source "$info"
  if [[ -n "${PGTEST_DIR:-}" && -d "$PGTEST_DIR/data" ]]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$PGTEST_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  [[ -n "${PGTEST_DIR:-}" ]] && rm -rf "$PGTEST_DIR"
  rm -f "$info"
}

stop_cluster # also before a start: a cluster named by a stale info file is not left running
[[ "$action" == stop ]] && exit 0

dir=$(mktemp -d /tmp/corvenmoor-pg.XXXXXX)
chmod 755 "$dir"
if [[ $(id -u) -eq 0 ]]; then chown postgres: "$dir"; fi
trap 'echo "cluster start failed; log:" >&2; cat "$dir/server.log" >&2 2>/dev/null || true; rm -rf "$dir"' ERR

"${as_owner[@]}" "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=corvenmoor-test-server" \
  -keyout "$dir/server.key" -out "$dir/server.crt" >/dev/null 2>&1
chmod 600 "$dir/server.key"
if [[ $(id -u) -eq 0 ]]; then chown postgres: "$dir/server.key" "$dir/server.crt"; fi

cat > "$dir/hba.conf" <<HBA
local     all all                      trust
hostssl   all tlsonly 127.0.0.1/32     trust
hostnossl all tlsonly 127.0.0.1/32     reject
hostssl   all tlspw   127.0.0.1/32     scram-sha-256
hostnossl all tlspw   127.0.0.1/32     reject
host      all pwuser  127.0.0.1/32     scram-sha-256
host      all all     127.0.0.1/32     trust
HBA
if [[ $(id -u) -eq 0 ]]; then chown postgres: "$dir/hba.conf"; fi

cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
hba_file = '$dir/hba.conf'
ssl = ${PGTEST_SSL:-on}
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
lc_messages = 'C'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF

started=0
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  if "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "-p $port" start >/dev/null; then
    started=1
    break
  fi
done
[[ $started -eq 1 ]] || { echo "could not start PostgreSQL" >&2; false; }

"$bin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q >/dev/null <<SQL
CREATE ROLE pwuser LOGIN PASSWORD 'secret-pw';
CREATE ROLE tlsonly LOGIN SUPERUSER;
CREATE ROLE tlspw LOGIN PASSWORD 'tls-pw';
SQL

printf 'PGTEST_DIR=%q\nPGTEST_PORT=%q\nPGTEST_SOCKET=%q\n' "$dir" "$port" "$dir" > "$info.tmp"
mv "$info.tmp" "$info"
trap - ERR
