# Shared by the HTTP load benches (sourced): wrk runs, waiting for servers, process figures.
# wrk: 4 threads, 64 keep-alive connections; pinned to $load_cpus when set.

# Waits up to 30 s for every URL to answer.
bench_wait_up() {
  local url
  for url in "$@"; do
    for _ in $(seq 1 150); do
      curl -s -o /dev/null "$url" && continue 2
      sleep 0.2
    done
    echo "bench: $url did not come up" >&2
    return 1
  done
}

# bench_wrk SECONDS [wrk args...]: sets rps, p99 (ms), requests and bad (non-2xx and errors).
bench_wrk() {
  local secs=$1; shift
  local pin=()
  [ -n "${load_cpus:-}" ] && pin=(taskset -c "$load_cpus")
  local out
  out=$("${pin[@]}" wrk -t4 -c64 -d"${secs}s" --latency "$@")
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  requests=$(echo "$out" | awk '/requests in/ {print $1}')
  p99=$(echo "$out" | awk '$1 == "99%" {
    v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v)
    if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000
    printf "%.3f", v }')
  bad=$(echo "$out" | awk '/Non-2xx/ {n += $5} /Socket errors/ {
    for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) n += $i } END {print n + 0}')
}

# CPU time of a process so far, in milliseconds.
bench_cpu_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"
}

# Resident size of a process, in kB.
bench_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
