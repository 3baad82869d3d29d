"""The ERP web API's stand-in: POST /Authentication/SignIn and GET /Api/GetById, answered from the
demo dictionary database (tables DemoApiUsuario and DemoApiRegistro).

Options (--option KEY=VALUE):
  application_authorization=TEXT  sign-in requests must carry this ApplicationAuthorization header
  api_authorization=TEXT          GET requests must carry this ApiAuthorization header
  delay_ms=N                      wait N milliseconds before every answer (time-limit tests)
  status=N                        answer every request with status N and a JSON error body
  body=TEXT                       answer every request with status 200 and this body as it is
--data is the dictionary's .db file.
"""
import hashlib
import hmac
import json
import sqlite3
import time

from standin import json_reply, text_reply


def _collate(a, b):
    # The demo store's text collation: case and trailing blanks ignored.
    a, b = a.rstrip(" ").casefold(), b.rstrip(" ").casefold()
    return (a > b) - (a < b)


def _open(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, check_same_thread=False)
    db.create_collation("OVCI", _collate)
    return db


def routes(options):
    data = options.get("data")
    if not data:
        raise SystemExit("erp_api: --data names the dictionary's .db file")
    app_auth = options.get("application_authorization")
    api_auth = options.get("api_authorization")
    delay = int(options.get("delay_ms", "0")) / 1000.0
    forced_status = int(options["status"]) if "status" in options else None
    forced_body = options.get("body")

    def forced():
        if delay:
            time.sleep(delay)
        if forced_status is not None:
            return json_reply(forced_status, {"message": "forced status %d" % forced_status})
        if forced_body is not None:
            return text_reply(200, forced_body, "application/json; charset=utf-8")
        return None

    def refused(message):
        return json_reply(401, {"userName": "", "message": message, "succeeded": False})

    def sign_in(req):
        answer = forced()
        if answer:
            return answer
        if app_auth is not None and req.headers.get("ApplicationAuthorization") != app_auth:
            return refused("ApplicationAuthorization inválido")
        try:
            body = req.json()
            user, password = body["username"], body["password"]
            if not isinstance(user, str) or not isinstance(password, str):
                raise ValueError
        except (ValueError, KeyError, TypeError):
            return json_reply(400, {"message": "cuerpo inválido", "succeeded": False})
        db = _open(data)
        try:
            row = db.execute("SELECT NombreUsuario, Sal, Hash, Iteraciones FROM DemoApiUsuario "
                             "WHERE NombreUsuario = ? COLLATE OVCI", (user,)).fetchone()
        finally:
            db.close()
        if row is None:
            return refused("Usuario o contraseña incorrectos")
        name, salt, stored, rounds = row
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt),
                                     int(rounds)).hex()
        if not hmac.compare_digest(digest, stored.lower()):
            return refused("Usuario o contraseña incorrectos")
        # The ERP answers with the user's name as it keeps it.
        return json_reply(200, {"userName": name, "message": "", "succeeded": True})

    def get_by_id(req):
        answer = forced()
        if answer:
            return answer
        if api_auth is not None and req.headers.get("ApiAuthorization") != api_auth:
            return json_reply(401, {"message": "ApiAuthorization inválido"})
        try:
            company = int(req.headers.get("Company") or "")
            process = int(req.query.get("process", ""))
            ident = int(req.query.get("id", ""))
        except ValueError:
            return json_reply(400, {"message": "Company, process e id son números"})
        db = _open(data)
        try:
            row = db.execute("SELECT Valor FROM DemoApiRegistro WHERE IdEmpresa = ? AND "
                             "Proceso = ? AND Id = ?", (company, process, ident)).fetchone()
        finally:
            db.close()
        if row is None:
            return json_reply(404, {"message": "registro inexistente"})
        return json_reply(200, {"value": json.loads(row[0])})

    return [("POST", r"/Authentication/SignIn", sign_in),
            ("GET", r"/Api/GetById", get_by_id)]
