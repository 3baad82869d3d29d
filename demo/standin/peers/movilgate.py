"""MovilGate SMS gateway stand-in: one MTRequest XML document per message, posted as text/xml
and decoded in the charset its XML declaration names.

Options: proveedor=<provider id>, password=<provider password>, path=<post path, "/mt">.
Cases driven by the phone number: "500" (status 500), "888" (a broken answer), "999" (answers
after 5 s)."""
import itertools
import threading
import time
import xml.etree.ElementTree as ET

from standin import text_reply
from peers.gateway_log import RequestLog

XML = "text/xml; charset=ISO-8859-1"


def answer(code, text, tran=""):
    return text_reply(200, '<?xml version="1.0" encoding="ISO-8859-1"?><MTResponse>'
                      "<Codigo>%d</Codigo><Texto>%s</Texto><IdTran>%s</IdTran></MTResponse>"
                      % (code, text, tran), XML)


def routes(options):
    proveedor = options.get("proveedor", "OVDEMO")
    password = options.get("password", "demo-sms-clave")
    log = RequestLog()
    ids = itertools.count(1)
    lock = threading.Lock()

    def post(req):
        try:
            root = ET.fromstring(req.body)  # honours the declared encoding
        except ET.ParseError as exc:
            log.add(req, parsed=False)
            return text_reply(400, "XML mal formado: %s" % exc)
        prov = root.find("Proveedor")
        serv = root.find("Servicio")
        tel = root.find("Telefono")
        cont = root.find("Contenido")
        parsed = {
            "parsed": True,
            "root": root.tag,
            "children": [c.tag for c in root],
            "proveedor_id": prov.get("Id") if prov is not None else None,
            "short_number": serv.get("ShortNumber") if serv is not None else None,
            "msisdn": tel.get("msisdn") if tel is not None else None,
            "service_name": cont.get("ServiceName") if cont is not None else None,
            "text": cont.text if cont is not None else None,
        }
        log.add(req, **parsed)
        if not req.headers.get("Content-Type", "").startswith("text/xml"):
            return text_reply(415, "Content-Type debe ser text/xml")
        if root.tag != "MTRequest" or None in (prov, serv, tel, cont):
            return answer(2, "Documento incompleto")
        if prov.get("Id") != proveedor or prov.get("Password") != password:
            return answer(3, "Proveedor o clave invalidos")
        msisdn = tel.get("msisdn") or ""
        if msisdn == "500":
            return text_reply(500, "Internal Server Error")
        if msisdn == "888":
            return 200, {"Content-Type": XML}, b"<MTResponse><Texto>OK"
        if msisdn == "999":
            time.sleep(5)
        if not msisdn.isdigit():
            return answer(4, "Numero invalido")
        if len(cont.text or "") > 160:
            return answer(5, "Mensaje demasiado largo")
        with lock:
            tran = next(ids)
        return answer(0, "OK", str(tran))

    return [log.route(), ("POST", options.get("path", "/mt"), post)]
