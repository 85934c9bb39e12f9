#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: its own data folder, listening only on a Unix
# socket in the same folder (no TCP port, so two builds on one machine never meet), anyone on
# the socket let in without a password but for the roles the tests refuse on purpose.
#   pg-server.sh start FOLDER   a fresh server in FOLDER (an old one there is stopped first)
#   pg-server.sh stop FOLDER    stops it and removes FOLDER's data
# PostgreSQL refuses to run as root; root (CI) runs it as the postgres user the package made.
set -euo pipefail

action=${1:-}
folder=${2:-}
if [ -z "$action" ] || [ -z "$folder" ]; then
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
fi

bin=""
for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
        bin=$candidate
        break
    fi
done
if [ -z "$bin" ] && command -v initdb >/dev/null && command -v pg_ctl >/dev/null; then
    bin=$(dirname "$(command -v initdb)")
fi
if [ -z "$bin" ]; then
    echo "PostgreSQL's initdb and pg_ctl were not found: install the postgresql package" \
         "(scripts/dev.sh test does)." >&2
    exit 1
fi

as_server=()
if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
        echo "Running as root, and there is no postgres user to run the server as." >&2
        exit 1
    fi
    as_server=(runuser -u postgres --)
fi
run() { "${as_server[@]}" "$@"; }

data="$folder/data"
stop() {
    if [ -f "$data/postmaster.pid" ]; then
        run "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$data" "$folder/server.log"
}

case "$action" in
start)
    mkdir -p "$folder"
    stop
    if [ ${#as_server[@]} -gt 0 ]; then
        chown postgres: "$folder"
        chmod 700 "$folder"
        # The server's user must reach the folder through every folder above it.
        if ! run test -w "$folder"; then
            echo "The postgres user cannot reach $folder (a folder above it is closed to" \
                 "others); build in a folder others may enter." >&2
            exit 1
        fi
    fi
    run "$bin/initdb" -D "$data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C \
        >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
    # Roles the tests use to see a refused login (reject) and a password taken from PGPASSWORD.
    cat >"$data/pg_hba.conf" <<'EOF'
local all quorvel_refused reject
local all quorvel_secret scram-sha-256
local all all trust
EOF
    run "$bin/pg_ctl" -D "$data" -l "$folder/server.log" -w -t 60 start \
        -o "-c listen_addresses='' -k '$folder' -c fsync=off -c max_connections=100" \
        >/dev/null || { cat "$folder/server.log" >&2; exit 1; }
    # The roles of tests/support/TestPostgres.h.
    run "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$folder" -U postgres -d postgres <<'EOF'
CREATE ROLE quorvel_refused LOGIN;
CREATE ROLE quorvel_secret LOGIN SUPERUSER PASSWORD 'pg-test-password-7f3a';
CREATE ROLE quorvel_reader LOGIN;
EOF
    ;;
stop)
    stop
    ;;
*)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
