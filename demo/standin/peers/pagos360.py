"""Pagos360 REST API stand-in: payment requests, debts of the self-service mode, debts paid
elsewhere and the payment list, with the bearer-token check and the API's error bodies.

Options: token=<API key>; pagos=registrados: the payment list holds only the payments made
with POST /_standin/pay {"reference", "paid_total", "paid_at", "debts": [{"id", "period",
"description"}]} (as a payer would at a counter).
Cases driven by the request: payer_name / external_reference "RECHAZAR" (422 or 404),
description "MALFORMADO" (a broken body), description "LENTO" (answers after 5 s)."""
import itertools
import threading
import time

from standin import json_reply
from peers.gateway_log import RequestLog


def routes(options):
    token = options.get("token", "p360-demo-api-key")
    log = RequestLog()
    lock = threading.Lock()
    ids = itertools.count(1001)
    requests = {}
    recorded = []
    only_recorded = options.get("pagos") == "registrados"

    def authorized(handler):
        def wrapped(req):
            log.add(req)
            if req.headers.get("Authorization") != "Bearer " + token:
                return json_reply(401, {"message": "Unauthorized"})
            try:
                body = req.json() if req.body else {}
            except ValueError:
                return json_reply(400, {"message": "Invalid JSON"})
            return handler(req, body)
        return wrapped

    def special(fields):
        if fields.get("description") == "MALFORMADO":
            return 201, {"Content-Type": "application/json"}, b"<html>Bad Gateway</html>"
        if fields.get("description") == "LENTO":
            time.sleep(5)
        return None

    def add_payment(req, body):
        pr = body.get("payment_request")
        if not isinstance(pr, dict):
            return json_reply(422, {"message": "Unprocessable Entity",
                                    "errors": {"payment_request": ["required"]}})
        missing = [k for k in ("description", "first_due_date", "first_total", "payer_name")
                   if k not in pr]
        if missing or pr.get("payer_name") == "RECHAZAR":
            return json_reply(422, {"message": "Unprocessable Entity",
                                    "errors": {k: ["invalid"] for k in missing or ["payer_name"]}})
        answer = special(pr)
        if answer:
            return answer
        with lock:
            rid = next(ids)
        reply = {
            "id": rid, "type": "payment_request", "state": "pending",
            "created_at": "2024-05-01T10:00:00-03:00", "payer_name": pr["payer_name"],
            "description": pr["description"], "first_due_date": pr["first_due_date"],
            "first_total": pr["first_total"], "second_due_date": pr.get("second_due_date"),
            "second_total": pr.get("second_total"),
            "checkout_url": "https://checkout.pagos360.com/payment-request/%d" % rid,
            "barcode": "29860001%010d" % rid,
            "barcode_url": "https://admin.pagos360.com/api/payment-request/barcode/%d" % rid,
            "pdf_url": "https://admin.pagos360.com/api/payment-request/pdf/%d" % rid,
            "request_result": [], "items": pr.get("items", []),
            "external_reference": pr.get("external_reference"),
        }
        with lock:
            requests[rid] = reply
        return json_reply(201, reply)

    def get_payment(req, body):
        rid = int(req.match.group(1))
        with lock:
            stored = requests.get(rid)
        if stored is None:
            return json_reply(404, {"message": "Not Found"})
        paid = dict(stored, state="paid", request_result=[{
            "id": 55001, "type": "payment", "channel": "debit_card",
            "paid_at": "2024-05-02T11:00:00-03:00", "created_at": "2024-05-02T11:00:00-03:00",
            "available_at": "2024-05-04T00:00:00-03:00", "is_available": False,
            "amount": stored["first_total"], "total_retentions": 0, "gross_fee": 12.5,
            "net_fee": 10.33, "fee_iva": 2.17, "net_amount": stored["first_total"] - 12.5,
            "payment_metadata": {"holder_name": "ANA PEREZ", "holder_email": "ana@example.com",
                                 "authorization_code": "A1B2", "card_brand": "visa",
                                 "card_last_four_digits": "4242", "amount": stored["first_total"],
                                 "installments": 1, "installment_amount": stored["first_total"]}}])
        return json_reply(200, paid)

    def add_debt(req, body):
        debt = body.get("debt")
        if not isinstance(debt, dict) or debt.get("external_reference") == "RECHAZAR":
            return json_reply(422, {"message": "Unprocessable Entity",
                                    "errors": {"external_reference": ["invalid"]}})
        if "id" in debt:
            return json_reply(422, {"message": "Unprocessable Entity",
                                    "errors": {"id": ["must not be sent"]}})
        answer = special(debt)
        if answer:
            return answer
        with lock:
            did = next(ids)
        return json_reply(201, dict(debt, id=did, state="pending"))

    def pay_debt(req, body):
        debt = body.get("debt")
        if not isinstance(debt, dict) or debt.get("external_reference") == "RECHAZAR":
            return json_reply(404, {"message": "Debt not found"})
        return json_reply(200, {"message": "Debt paid"})

    def payments(req, body):
        if only_recorded:
            with lock:
                data = list(recorded)
            return json_reply(200, {"data": data, "total_count": len(data)})
        data = [{"available_at": "2024-05-04", "channel": "rapipago", "description": "Cuota mayo",
                 "fee_iva": "2.17", "id": "90001", "informate_at": "2024-05-03",
                 "name": "Ana Perez", "net_amount": "987.50", "net_fee": "10.33",
                 "paid_at": "2024-05-02", "paid_total": "1000.00", "reference": "SOC-15",
                 "debts": [{"id": "1001", "period": "202405", "description": "Cuota mayo"}]}]
        return json_reply(200, {"data": data, "total_count": len(data)})

    def pay(req):
        try:
            body = req.json()
        except ValueError:
            return json_reply(400, {"message": "Invalid JSON"})
        with lock:
            pid = next(ids)
            recorded.append({
                "available_at": body.get("paid_at", ""), "channel": "pagofacil",
                "description": "", "fee_iva": "0.00", "id": str(pid),
                "informate_at": body.get("paid_at", ""), "name": body.get("name", ""),
                "net_amount": body.get("paid_total", "0"), "net_fee": "0.00",
                "paid_at": body.get("paid_at", ""), "paid_total": body.get("paid_total", "0"),
                "reference": body.get("reference", ""),
                "debts": [{"id": str(d.get("id", "")), "period": d.get("period", ""),
                           "description": d.get("description", "")}
                          for d in body.get("debts", [])]})
        return json_reply(200, {"id": pid})

    return [
        log.route(),
        ("POST", r"/_standin/pay", pay),
        ("POST", r"/payment-request", authorized(add_payment)),
        ("GET", r"/payment-request/(\d+)", authorized(get_payment)),
        ("POST", r"/debts", authorized(add_debt)),
        ("POST", r"/debts/pay", authorized(pay_debt)),
        ("GET", r"/payments", authorized(payments)),
    ]
