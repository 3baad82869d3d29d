#!/usr/bin/env bash
# Load run of the HTTP engine with wrk: requests/s and p99 latency for the health probe and for an
# authenticated company route (login check + company connection + one read), 64 keep-alive
# connections each.   bench/http_load.sh [build] [seconds]
set -euo pipefail
build=${1:-build}
secs=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
data="$root/demo/data"
[ -f "$data/DICCIONARIO.db" ] || "$root/scripts/make-demo" "$build"
api_port=${OV_BENCH_API_PORT:-18090}
port=${OV_BENCH_PORT:-13000}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

python3 "$root/demo/standin/standin.py" --peer erp_api --port "$api_port" \
  --data "$data/DICCIONARIO.db" > /dev/null &
pids+=($!)
"$bin/rest_load_server" "$data" "http://127.0.0.1:$api_port" "$port" > /dev/null 2>&1 &
pids+=($!)
up() { curl -s -o /dev/null "$1"; }
for _ in $(seq 1 150); do
  up "http://127.0.0.1:$port/estado_servidor" && up "http://127.0.0.1:$api_port/" && break
  sleep 0.2
done

auth=$(printf 'SUPERVISOR:Supervisor.2024' | base64)
check=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Basic $auth" \
  "http://127.0.0.1:$port/bench/empresa?nombre_base=DEMO")
[ "$check" = 200 ] || { echo "http_load: the authenticated route answered $check" >&2; exit 1; }

run() {
  local name=$1; shift
  local out
  out=$(wrk -t4 -c64 -d"${secs}s" --latency "$@")
  local rps p99
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  bad=$(echo "$out" | awk '/Non-2xx/ {print $5}')
  printf '%-28s %12s req/s   p99 %-9s non-2xx %s\n' "$name" "$rps" "$p99" "${bad:-0}"
}
echo "64 keep-alive connections, 4 wrk threads, ${secs}s each, $(nproc) cores"
run "health probe" "http://127.0.0.1:$port/estado_servidor"
run "authenticated company route" -H "Authorization: Basic $auth" \
  "http://127.0.0.1:$port/bench/empresa?nombre_base=DEMO"
# What the ERP web API stand-in's sign-in alone sustains: the ceiling of the route above.
lua=$(mktemp)
cat > "$lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"username":"SUPERVISOR","password":"Supervisor.2024","loginType":0}'
wrk.headers["Content-Type"] = "application/json; charset=UTF-8"
LUA
run "stand-in sign-in alone" -s "$lua" "http://127.0.0.1:$api_port/Authentication/SignIn"
rm -f "$lua"
