#!/usr/bin/env python3
"""Runs every curl example of README.md and docs/*.md, in order, against a demo of its own.

The demo is the one `make run` starts (scripts/run-demo), on fresh demo databases, a copy of the
program folder and free ports; the examples run as written from a folder that looks like the top
of the clone (docs/, demo/, build/bin/), with the demo's ports put in place of 3000, 8090… An
example fails when an answer is not 2xx. A block the docs show failing on purpose carries
`<!-- docs-check: fails -->` on the line before it (then every answer must be an error), and one
that cannot run here `<!-- docs-check: skip -->`. A command with a placeholder (`<id of the
answer>`) is not runnable as written and is left out.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

# The ports the docs name and the variable of run-demo that moves each.
PORTS = {
    3000: "OV_DEMO_PORT",
    8090: "OV_DEMO_API_PORT",
    8091: "OV_DEMO_P360_PORT",
    8092: "OV_DEMO_MP_PORT",
    8443: "OV_AFIP_PORT",
    2525: "OV_DEMO_SMTP_PORT",
    50005: "OV_DEMO_TCP_PORT",
}
# What the program folder of the demo needs from the build's.
PROGRAM_FILES = ["ovrestservergo", "ov_report_runner", "ov_formula_runner", "libOVReporteDll.so",
                 "libov_sqlite_ext.so"]
PROGRAM_FOLDERS = ["rpt", "typ", "sql"]
# Commands of an example block that are run; anything else (make run, a desktop program) is not.
RUNNABLE = re.compile(
    r"^((curl|cp|mkdir|echo|jq|base64|sleep|sqlite3)(\s|$)|[A-Za-z_][A-Za-z0-9_]*=)")
PLACEHOLDER = re.compile(r"<[A-Za-z_][^<>\n]*>")
MARKER = re.compile(r"<!--\s*docs-check:\s*(\w+)")
FENCE = re.compile(r"^\s*(```+|~~~+)\s*([\w-]*)")
SHELL_FENCES = {"", "sh", "bash", "shell", "console"}


class Example:
    def __init__(self, where, command, expect):
        self.where, self.command, self.expect = where, command, expect


def commands_of(lines):
    """Joins continued lines into commands; drops comments, blanks and '$ ' prompts."""
    out, current, start = [], "", 0
    for number, line in lines:
        text = line.strip()
        if not current:
            if not text or text.startswith("#"):
                continue
            if text.startswith("$ "):
                text = text[2:]
            start = number
        current = current + " " + text if current else text
        if current.endswith("\\"):
            current = current[:-1].rstrip()
            continue
        out.append((start, current))
        current = ""
    if current:
        out.append((start, current))
    return out


def blocks_of(path):
    """The code blocks of a Markdown file: (first line number, [(number, line)], marker)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, marker, i = [], None, 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        m = MARKER.search(line)
        if m:
            marker = m.group(1)
            i += 1
            continue
        fence = FENCE.match(line)
        if fence:
            close, info = fence.group(1), fence.group(2).lower()
            body, i = [], i + 1
            while i < len(lines) and not lines[i].strip().startswith(close):
                body.append((i + 1, lines[i]))
                i += 1
            if info in SHELL_FENCES:
                blocks.append((body[0][0] if body else i, body, marker))
            marker, previous_blank = None, False
            i += 1
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append((i + 1, lines[i][4:]))
                i += 1
            blocks.append((body[0][0], body, marker))
            marker, previous_blank = None, True
            continue
        if line.strip():
            # A marker belongs to the block right after it, past blank lines only.
            marker = None
        previous_blank = not line.strip()
        i += 1
    return blocks


def examples_of(source, files):
    examples, left_out = [], []
    for path in files:
        name = os.path.relpath(path, source)
        for _, body, marker in blocks_of(path):
            commands = commands_of(body)
            if not any(c.startswith("curl ") or "$(curl " in c for _, c in commands):
                continue
            for number, command in commands:
                where = "%s:%d" % (name, number)
                if marker == "skip":
                    left_out.append((where, "marked skip"))
                elif not RUNNABLE.match(command):
                    left_out.append((where, "not an example command"))
                elif PLACEHOLDER.search(command):
                    left_out.append((where, "placeholder"))
                else:
                    examples.append(Example(where, command,
                                            "fails" if marker == "fails" else "succeeds"))
    return examples, left_out


def free_ports(n):
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def copy_program_folder(bin_dir, dest):
    os.makedirs(dest)
    for name in PROGRAM_FILES:
        src = os.path.join(bin_dir, name)
        try:
            os.link(src, os.path.join(dest, name))
        except OSError:
            shutil.copy2(src, os.path.join(dest, name))
    for name in PROGRAM_FOLDERS:
        if os.path.isdir(os.path.join(bin_dir, name)):
            shutil.copytree(os.path.join(bin_dir, name), os.path.join(dest, name))


def wait_ready(port, proc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/estado_servidor" % port, timeout=2):
                return True
        except OSError:
            time.sleep(0.2)
    return False


def wait_listening(ports, seconds):
    deadline = time.monotonic() + seconds
    for port in ports:
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    return port
                time.sleep(0.1)
    return None


# Each example runs in one shell that keeps its variables; curl is wrapped to aim at this demo's
# ports and to note the status of every answer.
SHELL_PRELUDE = r'''
curl() {
  local a args=() hdr code rc
  for a in "$@"; do
    a=$(printf '%s' "$a" | sed -E "$OV_PORT_SED")
    args+=("$a")
  done
  hdr=$(mktemp -p "$OV_CHECK_TMP")
  command curl --max-time 120 -D "$hdr" "${args[@]}"
  rc=$?
  code=$(grep -a '^HTTP/' "$hdr" | tail -n 1 | cut -d' ' -f2)
  echo "${code:-000}" >> "$OV_STATUS"
  rm -f "$hdr"
  return $rc
}
# Waits (60 s at most) until the background runs an example started have ended, as a reader
# would before the next step.
ov_wait_tasks() {
  local n
  for n in $(seq 1 300); do
    [ "$(sqlite3 "$OV_DB" "select count(*) from OVGateDB_Tarea2Plano where estado like 'En proceso'" \
         2>/dev/null || echo 0)" -le "$OV_BASELINE" ] && return 0
    sleep 0.2
  done
}
'''


def running_tasks(db):
    """Background runs still "En proceso" in the company's task table."""
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=10)
    try:
        # LIKE, unlike "=", needs none of the store's collations.
        return con.execute("select count(*) from OVGateDB_Tarea2Plano "
                           "where estado like 'En proceso'").fetchone()[0]
    finally:
        con.close()


def run_examples(examples, root, tmp, port_map, log, db):
    sed = ";".join(r"s#(127\.0\.0\.1|localhost):%d([^0-9]|$)#\1:%d\2#g" % (old, new)
                   for old, new in port_map.items())
    script = [SHELL_PRELUDE]
    for k, ex in enumerate(examples):
        script.append("OV_STATUS=\"$OV_STATUS_BASE.%d\"; : > \"$OV_STATUS\"" % k)
        script.append("echo \"== %s\"" % ex.where)
        script.append("eval %s" % shlex.quote(ex.command))
        script.append("echo $? > \"$OV_STATUS_BASE.%d.exit\"" % k)
        if re.search(r"\s(-d|--data)\b", ex.command):
            script.append("ov_wait_tasks")
    script_path = os.path.join(tmp, "examples.sh")
    with open(script_path, "w", encoding="utf-8") as f:
        f.write("\n".join(script) + "\n")
    env = dict(os.environ, OV_PORT_SED=sed, OV_CHECK_TMP=tmp,
               OV_STATUS_BASE=os.path.join(tmp, "status"), OV_DB=db,
               OV_BASELINE=str(running_tasks(db)))
    subprocess.run(["bash", script_path], cwd=root, env=env, stdout=log, stderr=subprocess.STDOUT,
                   stdin=subprocess.DEVNULL, check=False)
    failures = []
    for k, ex in enumerate(examples):
        try:
            with open(os.path.join(tmp, "status.%d" % k), encoding="utf-8") as f:
                codes = f.read().split()
        except OSError:
            codes = []
        ok_codes = [c for c in codes if c.startswith("2")]
        if "curl " in ex.command:
            if not codes:
                bad = "no answer"
            elif ex.expect == "succeeds" and len(ok_codes) != len(codes):
                bad = "answered " + " ".join(codes)
            elif ex.expect == "fails" and ok_codes:
                bad = "answered %s where the docs show a failure" % " ".join(codes)
            else:
                bad = None
        else:
            bad = None
        print("%-5s %s  %s%s" % ("FAIL" if bad else "ok", ex.where, " ".join(codes) or "-",
                                 ("  (" + bad + ")") if bad else ""))
        if bad:
            failures.append(ex)
    return failures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True, help="top of the clone")
    p.add_argument("--bin", required=True, help="the build's program folder")
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    a = p.parse_args()
    source = os.path.abspath(a.source)
    files = [os.path.join(source, "README.md")] + sorted(
        os.path.join(source, "docs", f) for f in os.listdir(os.path.join(source, "docs"))
        if f.endswith(".md"))
    examples, left_out = examples_of(source, files)
    for where, why in left_out:
        print("skip  %s  (%s)" % (where, why))

    started = time.monotonic()
    tmp = tempfile.mkdtemp(prefix="ov-docs-check-")
    root = os.path.join(tmp, "root")
    program = os.path.join(root, "build", "bin")
    data = os.path.join(tmp, "data")
    copy_program_folder(os.path.abspath(a.bin), program)
    os.symlink(os.path.join(source, "docs"), os.path.join(root, "docs"))
    # demo/ of the clone, but with this demo's own databases as demo/data.
    os.makedirs(os.path.join(root, "demo"))
    for name in os.listdir(os.path.join(source, "demo")):
        if name != "data":
            os.symlink(os.path.join(source, "demo", name), os.path.join(root, "demo", name))
    os.symlink(data, os.path.join(root, "demo", "data"))
    built = subprocess.run([os.path.join(a.bin, "ov-demo-db"), os.path.join(source, "demo", "sql"),
                            data, os.path.join(source, "sql")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if built.returncode != 0:
        print(built.stdout.decode(errors="replace"))
        print("FAIL: the demo databases were not built")
        return 1

    ports = dict(zip(PORTS, free_ports(len(PORTS))))
    env = dict(os.environ, OV_DEMO_BIN=program, OV_DEMO_DATA=data)
    env.update({PORTS[old]: str(new) for old, new in ports.items()})
    log_path = os.path.join(tmp, "demo.log")
    log = open(log_path, "w", encoding="utf-8")
    demo = subprocess.Popen([os.path.join(source, "scripts", "run-demo")], cwd=root, env=env,
                            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    failures = None
    try:
        if not wait_ready(ports[3000], demo, 120):
            print("FAIL: the demo did not start")
        else:
            # The front end's listener is not part of the demo.
            late = wait_listening([v for k, v in ports.items() if k != 50005], 30)
            if late:
                print("FAIL: nothing listens on port %d of the demo" % late)
            else:
                with open(os.path.join(tmp, "examples.log"), "w", encoding="utf-8") as out:
                    failures = run_examples(examples, root, tmp, ports, out,
                                            os.path.join(data, "DEMO.db"))
    finally:
        try:
            os.killpg(demo.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            demo.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(demo.pid, signal.SIGKILL)
            demo.wait()
        log.close()
    if failures is None or failures:
        for name in ("demo.log", "examples.log", os.path.join("root", "build", "bin", "debug.log")):
            path = os.path.join(tmp, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    tail = f.read()[-6000:]
                print("---- %s (end)\n%s" % (name, tail))
        print("kept %s" % tmp)
        return 1
    print("%d examples ran, %d left out, in %.0f s" % (len(examples), len(left_out),
                                                     time.monotonic() - started))
    if not a.keep:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
