"""What a payment-network or SMS stand-in was sent, readable at GET /_standin/requests."""
import base64
import threading

from standin import json_reply


class RequestLog:
    def __init__(self):
        self._items = []
        self._lock = threading.Lock()

    def add(self, req, **extra):
        item = {
            "method": req.method,
            "path": req.path,
            "query": req.query,
            "headers": {k.lower(): v for k, v in req.headers.items()},
            "body": req.body.decode("utf-8", "replace"),
            "body_b64": base64.b64encode(req.body).decode("ascii"),
        }
        item.update(extra)
        with self._lock:
            self._items.append(item)

    def route(self):
        def handler(req):
            with self._lock:
                return json_reply(200, list(self._items))
        return ("GET", r"/_standin/requests", handler)
