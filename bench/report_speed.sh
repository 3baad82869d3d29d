#!/usr/bin/env bash
# Report speed beside ReportLab on the same rows: the demo voucher page and a ~52-page listing,
# cold (first run in a process) and warm (median of the runs after it), and the voucher through
# the service's report bridge with a new runner per job and with the runner kept.
#   bench/report_speed.sh [build] [warm runs]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
[ -x "$bin/report_speed" ] || { echo "report_speed: build first (make build)" >&2; exit 1; }
# Debian's package is for Debian's Python, whichever python3 comes first on the path.
py=/usr/bin/python3
if ! "$py" -c 'import reportlab' 2>/dev/null; then
  # ReportLab is the yardstick, not a dependency of the project.
  apt-get install -y python3-reportlab > /dev/null
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

TZ=America/Argentina/Buenos_Aires OV_SOURCE_DIR="$root" "$bin/report_speed" "$out" "$runs" \
  > "$out/ours.txt"
"$py" "$root/bench/reportlab_same_rows.py" "$out" "$runs" > "$out/theirs.txt"

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); cold = first run in its process," \
  "warm = median of $runs"
awk '
  { cold[$1] = $2; warm[$1] = $3; pages[$1] = $4 }
  END {
    printf "%-18s %9s %9s %6s %12s %12s\n", "", "cold ms", "warm ms", "pages", "cold ms/pg", "warm ms/pg"
    n = split("engine_voucher reportlab_voucher engine_listing reportlab_listing service_voucher", k, " ")
    for (i = 1; i <= n; i++) {
      p = pages[k[i]] > 0 ? pages[k[i]] : 1
      printf "%-18s %9.2f %9.2f %6d %12.3f %12.3f\n", k[i], cold[k[i]], warm[k[i]], pages[k[i]],
        cold[k[i]] / p, warm[k[i]] / p
    }
    print ""
    printf "voucher, engine / ReportLab per page:  cold %.2f  warm %.2f\n",
      cold["engine_voucher"] / cold["reportlab_voucher"], warm["engine_voucher"] / warm["reportlab_voucher"]
    printf "listing, engine / ReportLab per page:  cold %.2f  warm %.2f\n",
      (cold["engine_listing"] / pages["engine_listing"]) / (cold["reportlab_listing"] / pages["reportlab_listing"]),
      (warm["engine_listing"] / pages["engine_listing"]) / (warm["reportlab_listing"] / pages["reportlab_listing"])
    printf "voucher through the service, new runner per job / runner kept:  %.1fx\n",
      cold["service_voucher"] / warm["service_voucher"]
  }' "$out/ours.txt" "$out/theirs.txt"
