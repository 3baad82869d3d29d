#!/usr/bin/env bash
# The health probe beside nginx (Debian's package, installed when missing) and a gin server (when
# Debian's Go and gin packages are there) serving the same JSON, the service with its request log
# off and on, and an authenticated company route against a sign-in peer that answers at once.
# Rounds alternate between the servers, all kept up for the whole run, so ratios within one run
# compare like with like. Loopback only; about rounds x servers x seconds long.
#   bench/http_compare.sh [build] [seconds] [rounds]
# Cores (taskset lists): OV_BENCH_SERVER_CPUS (default 0-3) for every server under test,
# OV_BENCH_LOAD_CPUS (4-6) for wrk, OV_BENCH_PEER_CPUS (7) for the sign-in peer.
set -euo pipefail
build=${1:-build}
secs=${2:-10}
rounds=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
data="$root/demo/data"
. "$root/bench/http_bench_lib.sh"
server_cpus=${OV_BENCH_SERVER_CPUS:-0-3}
load_cpus=${OV_BENCH_LOAD_CPUS:-4-6}
peer_cpus=${OV_BENCH_PEER_CPUS:-7}
base=${OV_BENCH_BASE_PORT:-13100}
nginx_port=$base gin_port=$((base + 1)) ov_port=$((base + 2)) log_port=$((base + 3))
peer_port=$((base + 4))
server_cores=$(taskset -c "$server_cpus" nproc)

[ -x "$bin/rest_load_server" ] && [ -x "$bin/signin_peer" ] ||
  { echo "http_compare: build first (make build)" >&2; exit 1; }
[ -f "$data/DICCIONARIO.db" ] || "$root/scripts/make-demo" "$build"
if ! command -v nginx > /dev/null; then
  # The yardstick, not a dependency of the project; its own service is kept from starting.
  policy=/usr/sbin/policy-rc.d
  made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod +x "$policy" && made_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx-light \
    > /dev/null
  [ -n "$made_policy" ] && rm -f "$policy"
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

servers=(nginx)
sed -e "s|@DIR@|$tmp|g" -e "s|@PORT@|$nginx_port|g" -e "s|@WORKERS@|$server_cores|g" \
  "$root/bench/nginx.conf.in" > "$tmp/nginx.conf"
taskset -c "$server_cpus" nginx -p "$tmp" -c "$tmp/nginx.conf" -g 'daemon off;' &
pids+=($!)
urls=("http://127.0.0.1:$nginx_port/estado_servidor")

gin_src=/usr/share/gocode/src/github.com/gin-gonic/gin
if command -v go > /dev/null && [ -d "$gin_src" ]; then
  gin_bin="$root/$build/bench-gin/gin_probe"
  if [ ! -x "$gin_bin" ] || [ "$root/bench/gin_probe/main.go" -nt "$gin_bin" ]; then
    mkdir -p "$(dirname "$gin_bin")"
    (cd "$root/bench/gin_probe" && GOPATH=/usr/share/gocode GO111MODULE=off GOFLAGS= \
      GOCACHE="$tmp/gocache" go build -o "$gin_bin" main.go)
  fi
  GOMAXPROCS=$server_cores taskset -c "$server_cpus" "$gin_bin" "$gin_port" &
  pids+=($!)
  servers+=(gin)
  urls+=("http://127.0.0.1:$gin_port/estado_servidor")
else
  echo "http_compare: no gin (Debian's golang-go and golang-github-gin-gonic-gin-dev)"
fi

taskset -c "$peer_cpus" "$bin/signin_peer" "$peer_port" > /dev/null &
pids+=($!)
taskset -c "$server_cpus" "$bin/rest_load_server" "$data" "http://127.0.0.1:$peer_port" \
  "$ov_port" pool > /dev/null 2>&1 &
ov_pid=$!
pids+=($ov_pid)
# The request log goes to a file, as a service's standard output under a supervisor would.
taskset -c "$server_cpus" "$bin/rest_load_server" "$data" "http://127.0.0.1:$peer_port" \
  "$log_port" log pool > "$tmp/request.log" 2>&1 &
log_pid=$!
pids+=($log_pid)
servers+=(ov ov_log ov_company)
urls+=("http://127.0.0.1:$ov_port/estado_servidor" "http://127.0.0.1:$log_port/estado_servidor")
bench_wait_up "${urls[@]}" "http://127.0.0.1:$peer_port/"

auth=$(printf 'SUPERVISOR:Supervisor.2024' | base64)
company="http://127.0.0.1:$ov_port/bench/empresa?nombre_base=DEMO"
check=$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Basic $auth" "$company")
[ "$check" = 200 ] || { echo "http_compare: the company route answered $check" >&2; exit 1; }

url_of() {
  case $1 in
    nginx) echo "http://127.0.0.1:$nginx_port/estado_servidor" ;;
    gin) echo "http://127.0.0.1:$gin_port/estado_servidor" ;;
    ov) echo "http://127.0.0.1:$ov_port/estado_servidor" ;;
    ov_log) echo "http://127.0.0.1:$log_port/estado_servidor" ;;
  esac
}

rss_before=$(bench_rss_kb "$ov_pid")
log_rss_before=$(bench_rss_kb "$log_pid")
echo "server cores $server_cpus, wrk cores $load_cpus (4 threads, 64 keep-alive connections)," \
  "sign-in peer core $peer_cpus; ${secs}s a run, $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-11s %12s %11s %8s %12s\n' round server "req/s" "p99 ms" errors "cpu ms/req"
results="$tmp/results"
# The company route fills the SQL pool in the first round (a connection per busy worker, each
# with the schemas of its attached databases); resident size after each round shows whether it
# keeps growing after that.
rss_rounds=() log_rss_rounds=()
for round in $(seq 1 "$rounds"); do
  for s in "${servers[@]}"; do
    # CPU per request of the service's own process: sturdier than req/s on a shared machine.
    cpu_ms=- pid=
    case $s in ov | ov_company) pid=$ov_pid ;; ov_log) pid=$log_pid ;; esac
    [ -n "$pid" ] && before=$(bench_cpu_ms "$pid")
    if [ "$s" = ov_company ]; then
      bench_wrk "$secs" -H "Authorization: Basic $auth" "$company"
    else
      bench_wrk "$secs" "$(url_of "$s")"
    fi
    if [ -n "$pid" ]; then
      after=$(bench_cpu_ms "$pid")
      cpu_ms=$(awk -v a="$before" -v b="$after" -v n="$requests" 'BEGIN {printf "%.4f", (b - a) / n}')
    fi
    printf '%-6s %-11s %12s %11s %8s %12s\n' "$round" "$s" "$rps" "$p99" "$bad" "$cpu_ms"
    echo "$s $rps $p99" >> "$results"
  done
  rss_rounds+=("$(bench_rss_kb "$ov_pid")")
  log_rss_rounds+=("$(bench_rss_kb "$log_pid")")
done

echo
echo "median of the rounds:"
awk '
  { n[$1]++; r[$1, n[$1]] = $2 }
  function median(s,   i, j, k, t, v) {
    k = n[s]; for (i = 1; i <= k; i++) v[i] = r[s, i]
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (s in n) m[s] = median(s)
    printf "  ov / nginx            %.2f\n", m["ov"] / m["nginx"]
    if ("gin" in m) printf "  ov / gin              %.2f\n", m["ov"] / m["gin"]
    printf "  ov log on / off       %.2f\n", m["ov_log"] / m["ov"]
    if ("gin" in m) printf "  ov log on / nginx     %.2f   / gin %.2f\n", m["ov_log"] / m["nginx"], m["ov_log"] / m["gin"]
    printf "  company / probe       %.3f\n", m["ov_company"] / m["ov"]
  }' "$results"
echo "resident kB, service: $rss_before before, $(bench_rss_kb "$ov_pid") after;" \
  "with the log: $log_rss_before before, $(bench_rss_kb "$log_pid") after"
echo "resident kB after each round, service: ${rss_rounds[*]}; with the log: ${log_rss_rounds[*]}"
echo "request log lines written: $(grep -c '^\[HTTP\]' "$tmp/request.log" || true)"
