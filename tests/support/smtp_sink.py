"""Loopback SMTP server for tests: writes every accepted message as a JSON summary."""
import argparse
import base64
import email
import email.policy
import json
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, out, drop_after_accept=False, eml=False):
        self.out = out
        self.drop_after_accept = drop_after_accept
        self.eml = eml
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body, attachments = "", []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_filename():
                attachments.append({
                    "filename": part.get_filename(),
                    "content_type": part.get_content_type(),
                    "data_b64": base64.b64encode(part.get_payload(decode=True)).decode(),
                })
            elif not body:
                body = part.get_content()
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "from": str(msg["From"]),
            "to": str(msg["To"]),
            "subject": str(msg["Subject"]),
            "raw_subject": email.message_from_bytes(raw)["Subject"],
            "content_type": (msg.get_body(("plain", "html")) or msg).get_content_type(),
            "body": body,
            "html": msg.get_body(("html",)).get_content() if msg.get_body(("html",)) else "",
            "mime_type": msg.get_content_type(),
            "attachments": attachments,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "auth_user": session.auth_data if isinstance(session.auth_data, str) else "",
        }
        with self.lock:
            self.count += 1
            path = os.path.join(self.out, "msg-%d.json" % self.count)
        if self.eml:
            # The message as it came, for a mail reader.
            with open(path[:-len(".json")] + ".eml", "wb") as f:
                f.write(raw)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f)
        os.rename(path + ".tmp", path)
        if self.drop_after_accept:
            # The message is kept, but the client never hears so (a connection lost at the end).
            server.transport.abort()
        return "250 OK"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--out", required=True)
    p.add_argument("--auth", default="")
    p.add_argument("--drop-after-accept", action="store_true")
    p.add_argument("--eml", action="store_true", help="also keep each message as msg-N.eml")
    a = p.parse_args()

    ctx = None
    if a.cert:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)
    kwargs = {}
    if a.auth:
        user, password = a.auth.split(":", 1)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            # handled=False: the server itself answers 535 to a refused login.
            return AuthResult(success=ok, handled=False,
                              auth_data=auth_data.login.decode() if ok else None)

        kwargs.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=(a.mode != "plain"))
    if a.mode == "starttls":
        kwargs.update(tls_context=ctx, require_starttls=True)
    controller = Controller(Sink(a.out, a.drop_after_accept, a.eml), hostname="127.0.0.1", port=a.port,
                            ssl_context=ctx if a.mode == "tls" else None,
                            server_hostname="localhost", **kwargs)
    controller.start()
    print("ready %d" % a.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
