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

# own_nats: a NATS server with JetStream on free loopback ports, its data under $work/nats; sets
# nats_port, nats_http and nats_pid. The shared server's time would be other clients' work.
own_nats() {
  nats_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  nats_http=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$work/nats"
  nats-server -a 127.0.0.1 -p "$nats_port" -m "$nats_http" -js -sd "$work/nats" -P "$work/nats/pid" \
    >"$work/nats.log" 2>&1 &
  nats_pid=$!
  pids+=($nats_pid)
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$nats_http/healthz?js-enabled-only=true" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the run's NATS server did not start: $(tail -5 "$work/nats.log")" >&2
  return 1
}
