#!/usr/bin/env python3
"""Loopback stand-ins for the outside peers the service talks to (ERP web API, tax agency,
payment networks, SMS gateway). Demo and test scaffolding only, never part of the service.

    python3 standin.py --peer NAME --port PORT [--host 127.0.0.1] [--cert F --key F] [--data DIR]
                       [--connect-delay MS] [--keep-requests N [--close-silently]]
                       [--option KEY=VALUE ...]

A peer is the module peers/NAME.py; it defines `routes(options)` answering a list of
(method, path_regex, handler) where handler(request) answers (status, headers, body).
Prints "ready <port>" on stdout once it listens.

Connections are kept between requests (HTTP/1.1). --connect-delay holds every new connection
for MS milliseconds before its TLS handshake or first request, as a network round trip would.
--keep-requests closes a connection after its Nth answer, which says so ("Connection: close"),
or, with --close-silently, does not, as a server that drops idle connections does.
GET /standin/connections answers {"connections": N}: how many connections carried a request of
the peer (requests to /standin/ not counted).
"""
import argparse
import importlib
import json
import re
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))


class Request:
    def __init__(self, method, path, query, headers, body, match):
        self.method = method
        self.path = path
        self.query = query          # dict name -> first value
        self.headers = headers      # email.message.Message (case-insensitive get)
        self.body = body            # bytes
        self.match = match          # re.Match of the route

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def json_reply(status, obj, headers=None):
    h = {"Content-Type": "application/json; charset=utf-8"}
    h.update(headers or {})
    return status, h, json.dumps(obj).encode("utf-8")


def text_reply(status, text, content_type="text/plain; charset=utf-8"):
    return status, {"Content-Type": content_type}, text.encode("utf-8")


def make_handler(route_table):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in two writes: with Nagle on, the body waits for the client's
        # delayed ACK of the headers (40 ms on Linux), which a real agency does not cost.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):  # quiet: tests read stdout
            pass

        def handle(self):
            self.counted = False
            self.served = 0
            limit = self.server.keep_requests
            self.close_connection = False
            while not self.close_connection and (not limit or self.served < limit):
                self.served += 1
                self.handle_one_request()

        def _reply(self, status, headers, payload):
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(payload)))
            limit = self.server.keep_requests
            if limit and self.served >= limit and not self.server.close_silently:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload)

        def _dispatch(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            parts = urlsplit(self.path)
            if parts.path == "/standin/connections":
                self._reply(*json_reply(200, {"connections": self.server.connections}))
                return
            if not self.counted and not parts.path.startswith("/standin/"):
                self.counted = True
                self.server.count_connection()
            query = {k: v[0] for k, v in parse_qs(parts.query, keep_blank_values=True).items()}
            for method, pattern, handler in route_table:
                if method != self.command and method != "*":
                    continue
                m = re.fullmatch(pattern, parts.path)
                if not m:
                    continue
                try:
                    status, headers, payload = handler(
                        Request(self.command, parts.path, query, self.headers, body, m))
                except Exception as exc:  # a stand-in fault is a 500, like a real server's
                    status, headers, payload = text_reply(500, "stand-in error: %s" % exc)
                if status is None:   # the handler chose to drop the connection
                    self.close_connection = True
                    return
                self._reply(status, headers, payload)
                return
            self._reply(*text_reply(404, "not found"))

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _dispatch

    return Handler


class Server(ThreadingHTTPServer):
    # socketserver's backlog of 5 overflows under a load run: each overflow costs the client a
    # one-second SYN retry, and the run measures that instead of the peer.
    request_queue_size = socket.SOMAXCONN
    daemon_threads = True

    def __init__(self, address, handler, tls=None, connect_delay=0.0, keep_requests=0,
                 close_silently=False):
        super().__init__(address, handler)
        self.tls = tls
        self.connect_delay = connect_delay
        self.keep_requests = keep_requests
        self.close_silently = close_silently
        self.connections = 0
        self.count_lock = threading.Lock()

    def count_connection(self):
        with self.count_lock:
            self.connections += 1

    def finish_request(self, request, client_address):
        # On the connection's own thread: a delayed or slow handshake holds no other client.
        if self.connect_delay:
            time.sleep(self.connect_delay)
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except OSError:  # a client that refuses our certificate, or hangs up
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            if self.tls:
                request.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--data", help="folder with the peer's data (demo database files, ...)")
    ap.add_argument("--connect-delay", type=float, default=0,
                    help="milliseconds each new connection waits before it is served")
    ap.add_argument("--keep-requests", type=int, default=0,
                    help="close a connection after this many answers (0: never)")
    ap.add_argument("--close-silently", action="store_true",
                    help="the last answer of a connection does not say it closes")
    ap.add_argument("--option", action="append", default=[], help="KEY=VALUE for the peer")
    args = ap.parse_args()
    if args.host not in ("127.0.0.1", "localhost", "::1"):
        sys.exit("stand-ins listen on loopback only")
    options = dict(o.split("=", 1) for o in args.option)
    options["data"] = args.data
    peer = importlib.import_module("peers." + args.peer)
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    server = Server((args.host, args.port), make_handler(peer.routes(options)), tls,
                    args.connect_delay / 1000, args.keep_requests, args.close_silently)
    print("ready %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
