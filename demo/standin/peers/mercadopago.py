"""MercadoPago REST API stand-in: stores, points of sale, checkout preferences, in-store QR
orders and merchant orders, with the API's bearer-token check and error bodies.

Options: token=<access token> (its fifth dash-separated part is the user id); pay=manual: a
preference or in-store QR order has a paid order only once POST /_standin/pay
{"preference_id", "amount"?, "status"?, "add"?} pays it (as a buyer would on the checkout; with
"add": true the payment joins the order's earlier ones instead of replacing them), and merchant
orders are read by the id that call answers. In place of "preference_id", "item_id" names the
latest preference or QR order that carries an item with that id (so a written example needs no
id it cannot know), and "order_id" gives a new order that id instead of the next one. As on the checkout, a preference that has expired or carries no items cannot
be paid (409).
Cases driven by the request: statement_descriptor "RECHAZAR" (400), "MALFORMADO" (a broken
body), "LENTO" (answers after 5 s); preference ids "pref-fecha-mala" (an order with a date that
is not RFC 3339) and anything unknown (no orders)."""
import datetime
import json
import threading
import time
import uuid

from standin import json_reply, text_reply
from peers.gateway_log import RequestLog

DEFAULT_TOKEN = "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321"


def routes(options):
    token = options.get("token", DEFAULT_TOKEN)
    user_id = token.split("-")[4]
    log = RequestLog()
    lock = threading.Lock()
    preferences = {}
    manual = options.get("pay") == "manual"
    paid = {}  # preference id -> (order id, [(amount, status), ...])
    orders_by_id = {}
    order_ids = iter(range(7002001, 7999999))
    stores = [{
        "id": "31090211", "name": "Sede Central", "date_creation": "2024-02-01T12:30:45.123Z",
        "location": {"address_line": "Av. Colón 1234, Córdoba", "reference": "Frente a la plaza",
                     "latitude": -31.4135, "longitude": -64.18105, "id": "AR-X",
                     "type": "city", "city": "Córdoba", "state_id": "AR-X"},
        "external_id": "SUC001"}]
    pos_list = [
        {"id": 2345678, "qr": {"image": "https://www.mercadopago.com/instore/merchant/qr/2345678/a.png",
                               "template_document": "https://x/doc.pdf",
                               "template_image": "https://x/img.png"},
         "status": "active", "date_created": "2024-02-01T12:35:00.000-04:00",
         "date_last_updated": "2024-02-02T09:00:00.000-04:00", "uuid": "c1a2",
         "user_id": int(user_id) if user_id.isdigit() else 0, "name": "Caja 1",
         "fixed_amount": False, "category": 621102, "store_id": "31090211",
         "external_store_id": "SUC001", "external_id": "SUC001POS001", "site": "MLA",
         "qr_code": ""},
        {"id": 2345679, "qr": {"image": "", "template_document": "", "template_image": ""},
         "status": "active", "date_created": "2024-02-01T12:36:00.000-04:00",
         "date_last_updated": "2024-02-01T12:36:00.000-04:00", "uuid": "c1a3",
         "user_id": int(user_id) if user_id.isdigit() else 0, "name": "Caja 2",
         "fixed_amount": True, "category": 621102, "store_id": "31090211",
         "external_store_id": "SUC001", "external_id": "SUC001POS002", "site": "MLA",
         "qr_code": ""}]

    def error(status, message, code):
        return json_reply(status, {"message": message, "error": code, "status": status,
                                   "cause": []})

    def authorized(handler):
        def wrapped(req):
            log.add(req)
            if req.headers.get("Authorization") != "Bearer " + token:
                return error(401, "invalid access token", "unauthorized")
            return handler(req)
        return wrapped

    def paging(results):
        return {"paging": {"total": len(results), "offset": 0, "limit": 50}, "results": results}

    def get_stores(req):
        if req.match.group(1) != user_id:
            return error(404, "user not found", "not_found")
        return json_reply(200, paging(stores))

    def get_pos(req):
        if "external_store_id" in req.query:
            found = [p for p in pos_list if p["external_store_id"] == req.query["external_store_id"]]
        elif req.query.get("external_id") == "MALFORMADO":
            return json_reply(200, {"paging": {"total": 1}, "results": "not a list"})
        elif "external_id" in req.query:
            found = [p for p in pos_list if p["external_id"] == req.query["external_id"]]
        else:
            found = pos_list
        return json_reply(200, paging(found))

    def get_pos_by_id(req):
        for p in pos_list:
            if str(p["id"]) == req.match.group(1):
                return json_reply(200, p)
        return error(404, "Point of sale not found", "not_found")

    def special(body):
        """The refusal, broken-body and slow cases; None for an ordinary request."""
        descriptor = body.get("statement_descriptor")
        if descriptor == "RECHAZAR":
            return error(400, "statement_descriptor rejected", "bad_request")
        if descriptor == "MALFORMADO":
            return 201, {"Content-Type": "application/json"}, b'{"id": "pref-'
        if descriptor == "LENTO":
            time.sleep(5)
        return None

    def preference_reply(pref_id, body, status):
        items = [dict(i) for i in body.get("items", [])]
        pref = {
            "id": pref_id,
            "collector_id": int(user_id) if user_id.isdigit() else 0,
            "client_id": token.split("-")[1],
            "date_created": "2024-05-01T10:00:00.123-04:00",
            "init_point": "https://www.mercadopago.com.ar/checkout/v1/redirect?pref_id=" + pref_id,
            "sandbox_init_point": "https://sandbox.mercadopago.com.ar/checkout/v1/redirect?pref_id=" + pref_id,
            "statement_descriptor": body.get("statement_descriptor", ""),
            "external_reference": body.get("external_reference", ""),
            "expires": body.get("expires", False),
            "expiration_date_to": body.get("expiration_date_to"),
            "notification_url": body.get("notification_url"),
            "back_urls": body.get("back_urls", {"failure": "", "pending": "", "success": ""}),
            "payer": {"name": "", "surname": "", "email": "",
                      "phone": {"area_code": "", "number": ""},
                      "identification": {"type": "", "number": ""},
                      "address": {"zip_code": "", "street_name": "", "street_number": None}},
            "items": items,
        }
        return json_reply(status, pref)

    def add_preference(req):
        try:
            body = req.json()
        except ValueError:
            return error(400, "invalid json body", "bad_request")
        answer = special(body)
        if answer:
            return answer
        if not isinstance(body.get("items"), list) or not body["items"]:
            return error(400, "items needed", "bad_request")
        for item in body["items"]:
            if not isinstance(item.get("unit_price"), (int, float)):
                return error(400, "unit_price invalid", "bad_request")
        pref_id = "%s-%s" % (user_id, uuid.uuid4())
        with lock:
            preferences[pref_id] = body
        return preference_reply(pref_id, body, 201)

    def get_preference(req):
        pref_id = req.match.group(1)
        with lock:
            body = preferences.get(pref_id)
        if body is None:
            return error(404, "Preference not found", "not_found")
        return preference_reply(pref_id, body, 200)

    def payable(body):
        """Whether the checkout still takes a payment for this preference."""
        if not body.get("items"):
            return False
        if body.get("expires") and body.get("expiration_date_to"):
            try:
                until = datetime.datetime.fromisoformat(body["expiration_date_to"])
            except ValueError:
                return True
            if until.tzinfo is None:
                return True
            return until > datetime.datetime.now(datetime.timezone.utc)
        return True

    def update_preference(req):
        pref_id = req.match.group(1)
        try:
            body = req.json()
        except ValueError:
            return error(400, "invalid json body", "bad_request")
        with lock:
            if pref_id not in preferences:
                return error(404, "Preference not found", "not_found")
            stored = dict(preferences[pref_id])
            stored.update(body)
            preferences[pref_id] = stored
        answer = special(body)
        return answer or preference_reply(pref_id, stored, 200)

    def order_for(pref_id, body, date_created="2024-05-01T10:05:00.000-04:00", order_id=7001001,
                  payments=((None, "approved"),)):
        items = [{"id": i.get("id", ""), "title": i.get("title", ""),
                  "description": i.get("description", ""), "unit_price": i.get("unit_price", 0),
                  "quantity": i.get("quantity", 0), "currency_id": "ARS", "picture_url": None,
                  "category_id": None} for i in body.get("items", [])]
        total = sum(i["unit_price"] * i["quantity"] for i in items)
        payments = [(total if a is None else a, st) for a, st in payments]
        approved = sum(a for a, st in payments if st == "approved")
        closed = any(st == "approved" for _, st in payments) and approved >= total
        return {
            "id": order_id, "status": "closed", "external_reference": body.get("external_reference", ""),
            "preference_id": pref_id, "cancelled": False, "marketplace": "NONE",
            "date_created": date_created, "last_updated": "2024-05-01T10:06:30.5Z",
            "order_status": "paid" if closed else "payment_in_process",
            "paid_amount": approved, "refunded_amount": 0,
            "sanitized_version": 1, "shipping_cost": 0, "site_id": "MLA", "total_amount": total,
            "additional_info": "", "collector": {"id": int(user_id) if user_id.isdigit() else 0},
            "payments": [{"id": 80010001 + n, "transaction_amount": a, "total_paid_amount": a,
                          "shipping_cost": 0, "currency_id": "ARS", "status": st,
                          "status_detail": "accredited" if st == "approved" else st,
                          "operation_type": "regular_payment",
                          "date_approved": "2024-05-01T10:05:10.000-04:00",
                          "date_created": "2024-05-01T10:05:00.000-04:00",
                          "last_modified": "2024-05-01T10:05:10.000-04:00",
                          "amount_refunded": a if st == "refunded" else 0}
                         for n, (a, st) in enumerate(payments)],
            "items": items,
        }

    def merchant_orders(req):
        pref_id = req.query.get("preference_id", "")
        if req.query.get("status") != "closed" or req.query.get("order_status") != "paid":
            return json_reply(200, {"elements": [], "next_offset": 0, "total": 0})
        with lock:
            body = preferences.get(pref_id)
        if manual:
            with lock:
                state = paid.get(pref_id)
            elements = []
            if state and body is not None:
                order = order_for(pref_id, body, order_id=state[0], payments=state[1])
                if order["order_status"] == "paid":
                    elements = [order]
        elif pref_id == "pref-fecha-mala":
            elements = [order_for(pref_id, {}, date_created="01/05/2024 10:05:00")]
        elif body is None:
            elements = []
        else:
            elements = [order_for(pref_id, body)]
        return json_reply(200, {"elements": elements, "next_offset": 0, "total": len(elements)})

    def merchant_order(req):
        if manual:
            with lock:
                pref_id = orders_by_id.get(req.match.group(1))
                state = paid.get(pref_id)
                body = preferences.get(pref_id)
            if state is None or body is None:
                return error(404, "Merchant order not found", "not_found")
            return json_reply(200, order_for(pref_id, body, order_id=state[0],
                                             payments=state[1]))
        if req.match.group(1) != "7001001":
            return error(404, "Merchant order not found", "not_found")
        with lock:
            pref_id, body = next(iter(preferences.items()), ("pref-demo", {}))
        return json_reply(200, order_for(pref_id, body))

    def qr_order(req):
        if req.match.group(1) != user_id:
            return error(403, "user mismatch", "forbidden")
        if not any(p["external_id"] == req.match.group(2) for p in pos_list):
            return error(404, "Point of sale not found", "not_found")
        try:
            body = req.json()
        except ValueError:
            return error(400, "invalid json body", "bad_request")
        answer = special(body)
        if answer:
            return answer
        if not body.get("items"):
            return error(400, "items needed", "bad_request")
        pref_id = "qr-%s" % uuid.uuid4()
        with lock:
            preferences[pref_id] = body
        return preference_reply(pref_id, body, 200)

    def pay(req):
        try:
            body = req.json()
        except ValueError:
            return error(400, "invalid json body", "bad_request")
        pref_id = body.get("preference_id", "")
        with lock:
            if not pref_id and body.get("item_id"):
                # Dicts keep insertion order: the last match is the latest.
                matches = [p for p, b in preferences.items()
                           if any(i.get("id") == body["item_id"] for i in b.get("items", []))]
                pref_id = matches[-1] if matches else ""
            if pref_id not in preferences:
                return error(404, "Preference not found", "not_found")
            if not payable(preferences[pref_id]):
                return error(409, "Preference expired", "conflict")
            if pref_id in paid:
                order_id, earlier = paid[pref_id]
            else:
                wanted = body.get("order_id")
                if wanted is not None and (not isinstance(wanted, int) or str(wanted) in orders_by_id):
                    return error(400, "order_id invalid or taken", "bad_request")
                order_id, earlier = (wanted if wanted is not None else next(order_ids)), []
            payment = (body.get("amount"), body.get("status", "approved"))
            paid[pref_id] = (order_id, earlier + [payment] if body.get("add") else [payment])
            orders_by_id[str(order_id)] = pref_id
        return json_reply(200, {"order_id": order_id})

    return [
        log.route(),
        ("POST", r"/_standin/pay", pay),
        ("GET", r"/users/([^/]+)/stores/search", authorized(get_stores)),
        ("GET", r"/pos", authorized(get_pos)),
        ("GET", r"/pos/([^/]+)", authorized(get_pos_by_id)),
        ("POST", r"/checkout/preferences", authorized(add_preference)),
        ("GET", r"/checkout/preferences/([^/]+)", authorized(get_preference)),
        ("PUT", r"/checkout/preferences/([^/]+)", authorized(update_preference)),
        ("GET", r"/merchant_orders", authorized(merchant_orders)),
        ("GET", r"/merchant_orders/([^/]+)", authorized(merchant_order)),
        ("POST", r"/mpmobile/instore/qr/([^/]+)/([^/]+)", authorized(qr_order)),
    ]
