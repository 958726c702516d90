# Sourced by the bench scripts: the load watcher and a NATS server of the run's own, both started
# from the sourcing shell, so that they are its children and their time is the run's.
# Needs `work` (the run's folder) and `pids` (the processes to end on exit) set first.

bench_common=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# watch_load [DB_PORT]: samples the machine into $work/load.txt for bench/common/load.py judge;
# the database server on DB_PORT is the shared one whose other clients count as other work.
# Exports BENCH_LOAD, the file the drivers judge from, and BENCH_LOAD_TOOL, the judge.
watch_load() {
  export BENCH_LOAD=$work/load.txt BENCH_LOAD_TOOL=$bench_common/load.py
  python3 "$bench_common/load.py" watch --root $$ ${1:+--db "$1"} "$BENCH_LOAD" &
  pids+=($!)
  for _ in $(seq 1 50); do grep -qs '^[0-9]' "$BENCH_LOAD" && return 0; sleep 0.1; done
}

# await_load_history: waits until the watcher has sampled for as long as a stretch's "before"
# (BENCH_BEFORE, 5 s), so that the first timed part is judged on as much as the rest.
await_load_history() {
  local first
  first=$(grep -m1 '^[0-9]' "$BENCH_LOAD" | cut -d' ' -f1)
  while awk -v f="$first" -v now="$(date +%s.%N)" -v b="${BENCH_BEFORE:-5}" 'BEGIN { exit !(now - f < b + 1) }'; do
    sleep 0.5
  done
}

# judge_load T0 T1: "BUSY<TAB>LINE" of the busy rule over T0..T1 (date +%s.%N).
judge_load() { python3 "$bench_common/load.py" judge "$BENCH_LOAD" "$1" "$2"; }

# own_nats [NAME]: a NATS server with JetStream on free loopback ports, its data under
# $work/NAME (nats); sets nats_port, nats_http and nats_pid. The shared server's time would be
# other clients' work.
own_nats() {
  local name=${1:-nats}
  nats_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  nats_http=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$work/$name"
  nats-server -a 127.0.0.1 -p "$nats_port" -m "$nats_http" -js -sd "$work/$name" -P "$work/$name/pid" \
    >"$work/$name.log" 2>&1 &
  nats_pid=$!
  pids+=($nats_pid)
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$nats_http/healthz?js-enabled-only=true" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the run's NATS server did not start: $(tail -5 "$work/$name.log")" >&2
  return 1
}

# own_mariadb: a database server of the run's own on a free loopback port, its data under
# $work/mariadb, with table statistics on (information_schema.TABLE_STATISTICS counts the rows
# each table gave, whatever protocol read them), and the account plindor/plindor; sets db_port
# and db_pid. Its time is the run's; no other client's statements count in its figures.
own_mariadb() {
  local dir=$work/mariadb
  mkdir -p "$dir"
  mariadb-install-db --no-defaults --datadir="$dir/db" --user="$(id -un)" \
    --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 ||
    { echo "mariadb-install-db failed: $(tail -5 "$dir/install.log")" >&2; return 1; }
  db_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mariadbd --no-defaults --datadir="$dir/db" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" \
    --bind-address=127.0.0.1 --port="$db_port" --user="$(id -un)" --skip-name-resolve \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --userstat=1 \
    --innodb-flush-log-at-trx-commit=2 --max-connections=1000 --log-error="$dir/mariadb.log" \
    </dev/null >/dev/null 2>&1 &
  db_pid=$!
  pids+=($db_pid)
  for _ in $(seq 1 300); do
    mysql -S "$dir/mysqld.sock" -uroot -e 'SELECT 1' >/dev/null 2>&1 && break
    sleep 0.1
  done
  mysql -S "$dir/mysqld.sock" -uroot -e "CREATE USER 'plindor'@'127.0.0.1' IDENTIFIED BY 'plindor';
    GRANT ALL PRIVILEGES ON *.* TO 'plindor'@'127.0.0.1'" ||
    { echo "the run's database server did not start: $(tail -5 "$dir/mariadb.log")" >&2; return 1; }
}

# rows_read DB TABLE: the rows the run's own database server has read from DB.TABLE so far.
rows_read() {
  mysql -h127.0.0.1 -P"$db_port" -uplindor -pplindor -N -B -e "SELECT COALESCE(SUM(ROWS_READ), 0)
    FROM information_schema.TABLE_STATISTICS WHERE TABLE_SCHEMA = '$1' AND TABLE_NAME = '$2'" 2>/dev/null || echo -1
}
