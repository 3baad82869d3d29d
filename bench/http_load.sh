#!/usr/bin/env bash
# Load run of the HTTP engine with wrk: requests/s and p99 latency for the health probe, for an
# authenticated company route (login check + company connection + one read) with the ERP web
# API stand-in and with a sign-in peer that answers at once, and for the stand-in's sign-in alone;
# 64 keep-alive connections each. The service runs as the demo does (SQL pool on).
#   bench/http_load.sh [build] [seconds]
# OV_BENCH_SERVER_CPUS / OV_BENCH_LOAD_CPUS / OV_BENCH_PEER_CPUS pin the service, wrk and the
# peers to cores (taskset lists); unset, nothing is pinned.
set -euo pipefail
build=${1:-build}
secs=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
data="$root/demo/data"
. "$root/bench/http_bench_lib.sh"
[ -f "$data/DICCIONARIO.db" ] || "$root/scripts/make-demo" "$build"
api_port=${OV_BENCH_API_PORT:-18090}
peer_port=${OV_BENCH_PEER_PORT:-18091}
port=${OV_BENCH_PORT:-13000}
instant_port=${OV_BENCH_INSTANT_PORT:-13001}
load_cpus=${OV_BENCH_LOAD_CPUS:-}
pin() {
  local cpus=$1
  shift
  # exec: the pid the cleanup kills is the program's, not a subshell's.
  if [ -n "$cpus" ]; then exec taskset -c "$cpus" "$@"; else exec "$@"; fi
}

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
}
trap cleanup EXIT INT TERM

pin "${OV_BENCH_PEER_CPUS:-}" python3 "$root/demo/standin/standin.py" --peer erp_api \
  --port "$api_port" --data "$data/DICCIONARIO.db" > /dev/null 2>&1 &
pids+=($!)
pin "${OV_BENCH_PEER_CPUS:-}" "$bin/signin_peer" "$peer_port" > /dev/null &
pids+=($!)
pin "${OV_BENCH_SERVER_CPUS:-}" "$bin/rest_load_server" "$data" "http://127.0.0.1:$api_port" \
  "$port" pool > /dev/null 2>&1 &
pids+=($!)
pin "${OV_BENCH_SERVER_CPUS:-}" "$bin/rest_load_server" "$data" "http://127.0.0.1:$peer_port" \
  "$instant_port" pool > /dev/null 2>&1 &
pids+=($!)
bench_wait_up "http://127.0.0.1:$port/estado_servidor" "http://127.0.0.1:$api_port/" \
  "http://127.0.0.1:$instant_port/estado_servidor" "http://127.0.0.1:$peer_port/"

auth=$(printf 'SUPERVISOR:Supervisor.2024' | base64)
for p in "$port" "$instant_port"; do
  check=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Basic $auth" \
    "http://127.0.0.1:$p/bench/empresa?nombre_base=DEMO")
  [ "$check" = 200 ] || { echo "http_load: the authenticated route answered $check" >&2; exit 1; }
done

run() {
  local name=$1
  shift
  bench_wrk "$secs" "$@"
  printf '%-34s %12s req/s   p99 %9s ms   non-2xx/errors %s\n' "$name" "$rps" "$p99" "$bad"
}
echo "64 keep-alive connections, 4 wrk threads, ${secs}s each, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
run "health probe" "http://127.0.0.1:$port/estado_servidor"
run "authenticated company route" -H "Authorization: Basic $auth" \
  "http://127.0.0.1:$port/bench/empresa?nombre_base=DEMO"
run "company route, instant sign-in" -H "Authorization: Basic $auth" \
  "http://127.0.0.1:$instant_port/bench/empresa?nombre_base=DEMO"
# What the ERP web API stand-in's sign-in alone sustains: the ceiling of the second line.
lua=$(mktemp)
cat > "$lua" << 'LUA'
wrk.method = "POST"
wrk.body = '{"username":"SUPERVISOR","password":"Supervisor.2024","loginType":0}'
wrk.headers["Content-Type"] = "application/json; charset=UTF-8"
LUA
run "stand-in sign-in alone" -s "$lua" "http://127.0.0.1:$api_port/Authentication/SignIn"
rm -f "$lua"
