"""The tax agency: WSAA loginCms (services "wsfe" and "wsct"), WSFEv1 (FECAESolicitar,
FECompUltimoAutorizado, FECompConsultar, FEParamGetCondicionIvaReceptor, FEDummy,
FECompTotXRequest) and the tourism-voucher service WSCT (dummy,
consultarUltimoComprobanteAutorizado) in the agency's SOAP 1.1 envelope forms.

WSCT answers as the agency's JAX-WS service does: the request element in the service's
namespace, its children unqualified (qualified ones count as absent), an `info` element in the
S:Header, token faults "[wscommon_002]" (token or sign not valid) and "[wscommon_007]" (CUIT not
represented by the ticket), error 1002 in arrayErrores when no voucher was issued yet.

As the real service does: WSAA reads the login ticket request's times on the agency's clock
(UTC-3) whatever zone the stand-in runs in, allows a few minutes of skew and refuses a second
login of one certificate and service while its ticket is valid (coe.alreadyAuthenticated);
WSFEv1 answers carry FEHeaderInfo, ignore child elements outside the service's namespace (the
request then fails as if they were absent), refuse a detail without CondicionIVAReceptorId
(10246) or with a condition that does not fit the voucher's class (10243), and report a number
that is not the next one in the result's Errors (10016) with an empty CAE.

Options (--option KEY=VALUE):
  ca=FILE          authority that must have issued the company certificate of a login (required)
  mode=MODE        how WSFEv1 answers: normal (default), fault (SOAP fault, HTTP 500),
                   html (HTML error page, HTTP 502), delay (answers after `delay` seconds),
                   empty (HTTP 200, no body), status500 (a normal answer with HTTP 500),
                   reject (header refused with two Errors, each detail with one observation)
  op=OPERATION     mode applies to that WSFEv1 operation alone (e.g. op=FECAESolicitar with
                   mode=delay: the request is answered late and still authorised; the other
                   operations answer at once)
  events=1         WSFEv1 results also carry an Events list
  observe=1        approved vouchers carry an observation, as the agency adds to some (also
                   "?observe=1" on the WSFEv1 endpoint)
  wsaa_mode=MODE   the same for WSAA: normal, fault, html, delay, empty
  wsaa_ns=endpoint the login answer's element in the endpoint's namespace, as some agency hosts
                   answer (also "?wsaa_ns=endpoint" on the WSAA endpoint)
  delay=SECONDS    pause of the delay modes (default 5)
  ta_seconds=N     lifetime of issued tickets (default 43200)
  dummy=down       FEDummy and WSCT dummy answer DbServer "ERROR" (the call itself succeeds)
  wsct_last=LIST   last WSCT numbers, "PTO:TYPE:NUMBER" items separated by commas
With --data DIR the tickets and authorised numbers are kept in DIR/afip-state.json.

The request selects the same answers for one call: a query "?mode=MODE" (with "&op=OPERATION",
and "?events=1") on
either endpoint, or a WSFEv1 request whose PtoVta is 9901 (fault), 9902 (HTML page), 9903 (delay) or 9904 (empty
body).

GET /standin/stats answers counters (vouchers authorised included) and the last SOAP request
received (headers and body). POST /standin/expire ends every ticket issued so far, as the agency's
clock would: WSFEv1 then refuses them (600) and WSAA issues new ones.
"""
import base64
import datetime
import json
import os
import re
import secrets
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

from standin import json_reply

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
WSAA_NS = "http://wsaa.view.sua.dvadac.desein.afip.gov"
WSFE_NS = "http://ar.gov.afip.dif.FEV1/"
WSCT_NS = "http://ar.gob.afip.wsct/CTService/"
WSCT_TYPES = {195, 196, 197}
TYPES = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 15, 51, 52, 53, 54, 201, 202, 203, 206, 207, 208,
         211, 212, 213}
C_TYPES = {11, 12, 13, 15, 211, 212, 213}
A_TYPES = {1, 2, 3, 4, 201, 202, 203}
B_TYPES = {6, 7, 8, 9, 206, 207, 208}
M_TYPES = {51, 52, 53, 54}
# Some agency hosts answer the login in their endpoint's namespace instead of the service's.
WSAA_ENDPOINT_NS = "https://wsaahomo.afip.gov.ar/ws/services/LoginCms"

# The receiver VAT conditions as FEParamGetCondicionIvaReceptor lists them: id, text, classes.
CONDICIONES_IVA = [
    (1, "IVA Responsable Inscripto", "A/M/C"),
    (4, "IVA Sujeto Exento", "B/C"),
    (5, "Consumidor Final", "B/C"),
    (6, "Responsable Monotributo", "A/M/C"),
    (7, "Sujeto No Categorizado", "B/C"),
    (8, "Proveedor del Exterior", "B/C"),
    (9, "Cliente del Exterior", "B/C"),
    (10, "IVA Liberado \u2013 Ley N\u00b0 19.640", "B/C"),
    (13, "Monotributista Social", "A/M/C"),
    (15, "IVA No Alcanzado", "B/C"),
    (16, "Monotributo Trabajador Independiente Promovido", "A/M/C"),
]

# The agency's clock: Argentina keeps UTC-3 all year.
AGENCY_TZ = datetime.timezone(datetime.timedelta(hours=-3))
# How far ahead of the agency's clock a login ticket request may be generated.
SKEW = datetime.timedelta(minutes=5)

HTML_PAGE = ("<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head><body>"
             "<h1>Bad Gateway</h1><p>The proxy server received an invalid response from an "
             "upstream server.</p></body></html>")


class Fault(Exception):
    def __init__(self, code, text, status=500):
        super().__init__(text)
        self.code, self.text, self.status = code, text, status


def local(tag):
    return tag.rsplit("}", 1)[-1]


def ns_of(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def child(node, name):
    for c in node:
        if local(c.tag) == name:
            return c
    return None


def text(node, name, default=""):
    c = child(node, name) if node is not None else None
    return (c.text or "").strip() if c is not None and c.text else default


def num(node, name):
    value = text(node, name, "0")
    return float(value) if any(ch in value for ch in ".eE") else int(value)


def fmt_num(v):
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return repr(v) if isinstance(v, float) else str(v)


def el(name, value):
    """One element; lists of (name, value) pairs nest, None leaves the element out."""
    if value is None:
        return ""
    if isinstance(value, list):
        return "<%s>%s</%s>" % (name, "".join(el(n, v) for n, v in value), name)
    if isinstance(value, (int, float)):
        value = fmt_num(value)
    return "<%s>%s</%s>" % (name, escape(str(value)), name)


# ---- envelopes --------------------------------------------------------------------------------

def agency_now():
    return datetime.datetime.now(AGENCY_TZ)


def asmx_envelope(inner, header=""):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema">%s<soap:Body>%s</soap:Body>'
            '</soap:Envelope>' % (SOAP_NS, header and "<soap:Header>%s</soap:Header>" % header,
                                  inner))


def fe_header_info():
    """What the real WSFEv1 puts in the header of every answer."""
    return ('<FEHeaderInfo xmlns="%s"><ambiente>HomologacionExterno - standin</ambiente>'
            '<fecha>%s</fecha><id>4.0.0.0</id></FEHeaderInfo>'
            % (WSFE_NS, agency_now().isoformat(timespec="microseconds")))


def drop_foreign(node):
    """Removes the child elements outside the service's namespace, as the real service's reader
    skips them: what they carried counts as absent."""
    for c in list(node):
        if ns_of(c.tag) != WSFE_NS:
            node.remove(c)
        else:
            drop_foreign(c)


def agency_time(value):
    """A login ticket request time; one without a zone is on the agency's clock."""
    t = datetime.datetime.fromisoformat(value)
    return t if t.tzinfo is not None else t.replace(tzinfo=AGENCY_TZ)


def asmx_fault(text_, code="soap:Server"):
    return asmx_envelope("<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring>"
                         "<detail /></soap:Fault>" % (code, escape(text_)))


def axis_envelope(inner):
    return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soapenv:Body>%s'
            '</soapenv:Body></soapenv:Envelope>' % (SOAP_NS, inner))


def axis_fault(code, text_):
    return axis_envelope(
        '<soapenv:Fault><faultcode xmlns:ns1="http://xml.apache.org/axis/">ns1:%s</faultcode>'
        '<faultstring>%s</faultstring><detail><ns2:exceptionName '
        'xmlns:ns2="http://xml.apache.org/axis/">gov.afip.desein.dvadac.sua.view.wsaa.LoginFault'
        '</ns2:exceptionName><ns3:hostname xmlns:ns3="http://xml.apache.org/axis/">wsaa-standin'
        '</ns3:hostname></detail></soapenv:Fault>' % (code, escape(text_)))


def xml_reply(status, body):
    return status, {"Content-Type": "text/xml; charset=utf-8"}, body.encode("utf-8")


def special_reply(mode, delay, fault_body):
    """The answers a test can ask for, or None for a normal one."""
    if mode == "fault":
        return xml_reply(500, fault_body)
    if mode == "html":
        return 502, {"Content-Type": "text/html"}, HTML_PAGE.encode("utf-8")
    if mode == "delay":
        time.sleep(delay)
        return None
    if mode == "empty":
        return 200, {"Content-Type": "text/xml; charset=utf-8"}, b""
    return None


def parse_body(raw):
    """The operation element of a SOAP 1.1 request."""
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as exc:
        raise Fault("soap:Client", "Server was unable to read request. ---> %s" % exc)
    if root.tag != "{%s}Envelope" % SOAP_NS:
        raise Fault("soap:VersionMismatch", "Possible SOAP version mismatch: Envelope "
                    "namespaces unexpected.")
    body = root.find("{%s}Body" % SOAP_NS)
    if body is None or len(body) != 1:
        raise Fault("soap:Client", "Server was unable to read request: no operation in Body.")
    return body[0]


# ---- the agency ---------------------------------------------------------------------------------

class Agency:
    def __init__(self, options):
        self.ca = options.get("ca")
        self.mode = options.get("mode", "normal")
        self.op = options.get("op", "")
        self.events = options.get("events", "0") == "1"
        self.observe = options.get("observe", "0") == "1"
        self.wsaa_mode = options.get("wsaa_mode", "normal")
        self.wsaa_ns = options.get("wsaa_ns", "")
        self.delay = float(options.get("delay", "5"))
        self.ta_seconds = int(options.get("ta_seconds", "43200"))
        self.dummy_down = options.get("dummy", "") == "down"
        self.ct_last = {}        # (PtoVta, tipo) -> last number, as text
        for item in filter(None, options.get("wsct_last", "").split(",")):
            pto, tipo, number = item.split(":")
            self.ct_last[(int(pto), int(tipo))] = number
        self.lock = threading.Lock()
        self.tickets = {}        # token -> {sign, cuit, expires}
        self.valid_by_cert = {}  # "fingerprint|service" -> expiry of its ticket
        self.last = {}           # (cuit, PtoVta, CbteTipo) -> last authorised number
        self.vouchers = {}       # (cuit, PtoVta, CbteTipo, number) -> stored record
        self.stats = {"logins": 0, "wsfe_calls": 0, "last_request": None}
        self.cae_seq = 0
        # With --data the agency remembers its tickets and numbers across restarts (the demo).
        self.state_file = (os.path.join(options["data"], "afip-state.json")
                           if options.get("data") else None)
        self.load()

    def load(self):
        if not self.state_file or not os.path.exists(self.state_file):
            return
        with open(self.state_file) as f:
            state = json.load(f)
        self.tickets = state["tickets"]
        self.valid_by_cert = state["valid_by_cert"]
        self.last = {tuple(k): n for k, n in state["last"]}
        self.vouchers = {tuple(k): v for k, v in state["vouchers"]}
        self.cae_seq = state["cae_seq"]

    def save(self):
        """Called with the lock held."""
        if not self.state_file:
            return
        state = {"tickets": self.tickets, "valid_by_cert": self.valid_by_cert,
                 "last": [[list(k), n] for k, n in self.last.items()],
                 "vouchers": [[list(k), v] for k, v in self.vouchers.items()],
                 "cae_seq": self.cae_seq}
        tmp = self.state_file + ".tmp"
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump(state, f)
        os.replace(tmp, self.state_file)

    def record(self, req):
        with self.lock:
            self.stats["last_request"] = {
                "path": req.path,
                "headers": {k: v for k, v in req.headers.items()},
                "body": req.body.decode("utf-8", "replace"),
            }

    # ---- WSAA ----

    def wsaa(self, req):
        self.record(req)
        special = special_reply(req.query.get("mode", self.wsaa_mode), self.delay,
                                axis_fault("cms.bad", "Error de prueba del servicio"))
        if special:
            return special
        try:
            ns = WSAA_ENDPOINT_NS if req.query.get("wsaa_ns", self.wsaa_ns) == "endpoint" \
                else WSAA_NS
            return xml_reply(200, axis_envelope(self.login(req.body, ns)))
        except Fault as f:
            return xml_reply(f.status, axis_fault(f.code, f.text))

    def login(self, raw, answer_ns=WSAA_NS):
        try:
            op = parse_body(raw)
        except Fault as f:
            raise Fault("Client", f.text)
        if op.tag != "{%s}loginCms" % WSAA_NS:
            raise Fault("Client", "No such operation '%s'" % local(op.tag))
        try:
            der = base64.b64decode(text(op, "in0"), validate=True)
        except ValueError:
            raise Fault("cms.bad", "El CMS no es valido")
        content, subject, fingerprint = self.verify_cms(der)
        try:
            ticket_req = ET.fromstring(content)
        except ET.ParseError:
            raise Fault("xml.bad", "El XML de entrada no es valido")
        if ticket_req.tag != "loginTicketRequest":
            raise Fault("xml.bad", "El XML de entrada no es valido")
        header = child(ticket_req, "header")
        service = text(ticket_req, "service")
        if service not in ("wsfe", "wsct"):
            raise Fault("wsn.unavailable", "El servicio al que se desea acceder no esta "
                        "disponible")
        now = agency_now()
        try:
            generation = agency_time(text(header, "generationTime"))
            expiration = agency_time(text(header, "expirationTime"))
        except ValueError:
            raise Fault("xml.generationTime.invalid", "generationTime posee formato o dato "
                        "inválido")
        if generation > now + SKEW:
            raise Fault("xml.generationTime.invalid", "generationTime posee formato o dato "
                        "inválido")
        if expiration <= now or expiration - generation > datetime.timedelta(hours=24):
            raise Fault("xml.expirationTime.invalid", "expirationTime posee formato o dato "
                        "inválido")
        match = re.search(r"serialNumber=CUIT (\d{11})", subject)
        if not match:
            raise Fault("cms.cert.invalid", "El certificado no contiene la CUIT del "
                        "computador")
        cuit = int(match.group(1))
        stamp = time.time()
        key = fingerprint + "|" + service
        with self.lock:
            if self.valid_by_cert.get(key, 0) > stamp:
                raise Fault("coe.alreadyAuthenticated", "El CEE ya posee un TA valido para el "
                            "acceso al WSN solicitado")
            token = base64.b64encode(secrets.token_bytes(96)).decode()
            sign = base64.b64encode(secrets.token_bytes(48)).decode()
            expires = stamp + self.ta_seconds
            self.tickets[token] = {"sign": sign, "cuit": cuit, "expires": expires,
                                   "service": service}
            self.valid_by_cert[key] = expires
            self.stats["logins"] += 1
            self.save()
        gen = datetime.datetime.fromtimestamp(stamp, AGENCY_TZ)
        exp = datetime.datetime.fromtimestamp(expires, AGENCY_TZ)
        ticket = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<loginTicketResponse version="1"><header>'
            '<source>CN=wsaahomo, O=AFIP, C=AR, SERIALNUMBER=CUIT 33693450239</source>'
            '<destination>%s</destination><uniqueId>%d</uniqueId>'
            '<generationTime>%s</generationTime><expirationTime>%s</expirationTime>'
            '</header><credentials><token>%s</token><sign>%s</sign></credentials>'
            '</loginTicketResponse>\n' % (
                escape(subject), secrets.randbelow(2**31), gen.isoformat(timespec="milliseconds"),
                exp.isoformat(timespec="milliseconds"), token, sign))
        return ('<loginCmsResponse xmlns="%s"><loginCmsReturn>%s</loginCmsReturn>'
                '</loginCmsResponse>' % (answer_ns, escape(ticket)))

    def verify_cms(self, der):
        """The signed content, the signer's subject and fingerprint, or the agency's fault."""
        if not self.ca:
            raise Fault("cms.cert.untrusted", "Certificado no emitido por AC de confianza")
        with tempfile.TemporaryDirectory() as tmp:
            cms = os.path.join(tmp, "in.der")
            signer = os.path.join(tmp, "signer.pem")
            content = os.path.join(tmp, "content.xml")
            with open(cms, "wb") as f:
                f.write(der)
            base = ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", cms,
                    "-out", content, "-signer", signer]
            # The signature alone first, so a forged one and an unknown issuer fault apart.
            alone = subprocess.run(base + ["-noverify"], capture_output=True)
            if alone.returncode != 0:
                raise Fault("cms.sign.invalid", "Firma inválida o algoritmo no soportado")
            chain = subprocess.run(base + ["-CAfile", self.ca, "-purpose", "any"],
                                   capture_output=True)
            if chain.returncode != 0:
                raise Fault("cms.cert.untrusted", "Certificado no emitido por AC de confianza")
            info = subprocess.run(["openssl", "x509", "-in", signer, "-noout", "-subject",
                                   "-nameopt", "RFC2253", "-fingerprint", "-sha256"],
                                  capture_output=True, text=True)
            subject = fingerprint = ""
            for line in info.stdout.splitlines():
                if line.startswith("subject="):
                    subject = line[len("subject="):].strip()
                elif "Fingerprint=" in line:
                    fingerprint = line.split("=", 1)[1].strip()
            with open(content, "rb") as f:
                return f.read(), subject, fingerprint

    # ---- WSFEv1 ----

    def wsfe(self, req):
        self.record(req)
        with self.lock:
            self.stats["wsfe_calls"] += 1
        try:
            op = parse_body(req.body)
        except Fault as f:
            return xml_reply(f.status, asmx_fault(f.text, f.code))
        drop_foreign(op)
        mode = req.query.get("mode", self.mode)
        only = req.query.get("op", self.op)
        if only and only != local(op.tag):
            mode = "normal"
        pto = text(child(child(op, "FeCAEReq"), "FeCabReq") if child(op, "FeCAEReq") is not None
                   else op, "PtoVta")
        mode = {"9901": "fault", "9902": "html", "9903": "delay", "9904": "empty"}.get(pto, mode)
        special = special_reply(mode, self.delay, asmx_fault(
            "Server was unable to process request. ---> Error de prueba del servicio"))
        if special:
            return special
        name = local(op.tag)
        action = (req.headers.get("SOAPAction") or "").strip('"')
        if ns_of(op.tag) != WSFE_NS or action != WSFE_NS + name:
            return xml_reply(500, asmx_fault("Server did not recognize the value of HTTP Header "
                                             "SOAPAction: %s." % action, "soap:Client"))
        handler = {"FECAESolicitar": self.cae, "FECompUltimoAutorizado": self.last_number,
                   "FECompConsultar": self.query,
                   "FEParamGetCondicionIvaReceptor": self.vat_conditions,
                   "FEDummy": self.dummy, "FECompTotXRequest": self.max_per_request}.get(name)
        if handler is None:
            return xml_reply(500, asmx_fault("Server did not recognize the value of HTTP Header "
                                             "SOAPAction: %s." % action, "soap:Client"))
        if req.query.get("observe", "1" if self.observe else "0") == "1":
            op.set("observe", "1")
        result = handler(op, mode)
        if req.query.get("events", "1" if self.events else "0") == "1":
            result += el("Events", [("Evt", [("Code", 39), ("Msg", "Evento de prueba del "
                                                                  "servicio")])])
        body = asmx_envelope('<%sResponse xmlns="%s"><%sResult>%s</%sResult></%sResponse>' % (
            name, WSFE_NS, name, result, name, name), fe_header_info())
        return xml_reply(500 if mode == "status500" else 200, body)

    def auth(self, op):
        """The represented CUIT, or the Errors element of a refused Auth."""
        a = child(op, "Auth")
        token, sign = text(a, "Token"), text(a, "Sign")
        cuit = int(text(a, "Cuit", "0") or 0)
        with self.lock:
            t = self.tickets.get(token)
        if (t is None or t["sign"] != sign or t["expires"] < time.time()
                or t.get("service", "wsfe") != "wsfe"):
            return None, errors([(600, "ValidacionDeToken: No validaron las credenciales de "
                                       "token y sign.")])
        if t["cuit"] != cuit:
            return None, errors([(600, "ValidacionDeToken: No aparecio CUIT en lista de "
                                       "relaciones: %d" % cuit)])
        return cuit, None

    def cae(self, op, mode):
        cuit, refused = self.auth(op)
        if refused:
            return refused
        req = child(op, "FeCAEReq")
        cab = child(req, "FeCabReq") if req is not None else None
        if cab is None:
            return errors([(10000, "Error en la estructura del mensaje: falta FeCabReq")])
        details = list(child(req, "FeDetReq") or [])
        pto, tipo, cant = num(cab, "PtoVta"), num(cab, "CbteTipo"), num(cab, "CantReg")
        header_errors = []
        if mode == "reject":
            header_errors = [(10015, "Error de prueba del encabezado uno"),
                             (10016, "Error de prueba del encabezado dos")]
        if cant != len(details):
            header_errors.append((10001, "La cantidad de registros informada en CantReg no "
                                         "coincide con la cantidad de comprobantes"))
        if tipo not in TYPES:
            header_errors.append((10007, "El campo CbteTipo no es valido"))
        now = agency_now()
        out, approved = [], 0
        for d in details:
            obs, errs = [], []
            desde, hasta = num(d, "CbteDesde"), num(d, "CbteHasta")
            fch = text(d, "CbteFch") or now.strftime("%Y%m%d")
            with self.lock:
                expected = self.last.get((cuit, pto, tipo), 0) + 1
            if mode == "reject":
                obs.append((10048, "Observacion de prueba del detalle"))
            if desde != expected or hasta != desde:
                errs.append((10016, "El numero o fecha del comprobante no se corresponde con el "
                                    "proximo a autorizar. Consultar metodo FECompUltimoAutorizado."))
            obs += vat_condition_observations(d, tipo)
            amounts = {k: num(d, k) for k in ("ImpTotal", "ImpTotConc", "ImpNeto", "ImpOpEx",
                                             "ImpTrib", "ImpIVA")}
            parts = sum(v for k, v in amounts.items() if k != "ImpTotal")
            if abs(amounts["ImpTotal"] - parts) > 0.01:
                obs.append((10048, "El campo 'Importe Total' ImpTotal, debe ser igual  a la suma "
                                   "de ImpTotConc + ImpNeto + ImpOpEx + ImpTrib + ImpIVA."))
            iva = child(d, "Iva")
            iva_sum = sum(num(a, "Importe") for a in iva) if iva is not None else 0
            if tipo in C_TYPES and iva is not None:
                obs.append((10071, "Para comprobantes tipo C el objeto IVA no debe informarse."))
            elif abs(iva_sum - amounts["ImpIVA"]) > 0.01:
                obs.append((10023, "La suma de los campos Importe en AlicIva debe ser igual al "
                                   "valor ingresado en ImpIVA."))
            fields = [("Concepto", num(d, "Concepto")), ("DocTipo", num(d, "DocTipo")),
                      ("DocNro", num(d, "DocNro")), ("CbteDesde", desde), ("CbteHasta", hasta),
                      ("CbteFch", fch)]
            header_errors += errs
            if header_errors or obs:
                fields.append(("Resultado", "R"))
                if obs:
                    fields.append(("Observaciones", [("Obs", [("Code", c), ("Msg", m)])
                                                     for c, m in obs]))
                fields += [("CAE", ""), ("CAEFchVto", "")]
            else:
                with self.lock:
                    self.cae_seq += 1
                    cae = "7%013d" % (int(time.time()) % 10**9 * 1000 + self.cae_seq)
                    self.last[(cuit, pto, tipo)] = hasta
                due = (datetime.datetime.strptime(fch, "%Y%m%d")
                       + datetime.timedelta(days=10)).strftime("%Y%m%d")
                with self.lock:
                    self.vouchers[(cuit, pto, tipo, desde)] = {
                        "detail": ET.tostring(d, encoding="unicode"), "cae": cae, "due": due,
                        "when": now.strftime("%Y%m%d%H%M%S")}
                    self.save()
                fields.append(("Resultado", "A"))
                if op.get("observe") == "1":
                    fields.append(("Observaciones", [("Obs", [
                        ("Code", 10217), ("Msg", "El credito fiscal discriminado en el presente "
                                                 "comprobante solo podra ser computado a efectos "
                                                 "del Procedimiento permanente de transicion al "
                                                 "Regimen General.")])]))
                fields += [("CAE", cae), ("CAEFchVto", due)]
                approved += 1
            out.append(("FECAEDetResponse", fields))
        result = "A" if approved == len(details) and details else ("P" if approved else "R")
        cab_resp = [("Cuit", cuit), ("PtoVta", pto), ("CbteTipo", tipo),
                    ("FchProceso", now.strftime("%Y%m%d%H%M%S")), ("CantReg", len(details)),
                    ("Resultado", result), ("Reproceso", "N")]
        xml = el("FeCabResp", cab_resp) + el("FeDetResp", out)
        if header_errors:
            xml += errors(header_errors)
        return xml

    def last_number(self, op, mode):
        cuit, refused = self.auth(op)
        pto, tipo = num(op, "PtoVta"), num(op, "CbteTipo")
        if refused:
            return el("PtoVta", pto) + el("CbteTipo", tipo) + el("CbteNro", 0) + refused
        if tipo not in TYPES:
            return (el("PtoVta", pto) + el("CbteTipo", tipo) + el("CbteNro", 0)
                    + errors([(10007, "El campo CbteTipo no es valido")]))
        with self.lock:
            n = self.last.get((cuit, pto, tipo), 0)
        return el("PtoVta", pto) + el("CbteTipo", tipo) + el("CbteNro", n)

    def query(self, op, mode):
        cuit, refused = self.auth(op)
        if refused:
            return refused
        q = child(op, "FeCompConsReq")
        key = (cuit, num(q, "PtoVta"), num(q, "CbteTipo"), num(q, "CbteNro"))
        with self.lock:
            v = self.vouchers.get(key)
        if v is None:
            return errors([(602, "No existen datos en nuestros registros para los parametros "
                                 "ingresados.")])
        # The stored detail as it was sent, then what the agency adds.
        d = ET.fromstring(v["detail"])
        inner = "".join(ET.tostring(c, encoding="unicode").replace(' xmlns="%s"' % WSFE_NS, "")
                        .replace("ns0:", "") for c in d)
        inner = re.sub(r' xmlns:ns0="[^"]*"', "", inner)
        inner += (el("Resultado", "A") + el("CodAutorizacion", v["cae"]) +
                  el("EmisionTipo", "CAE") + el("FchVto", v["due"]) +
                  el("FchProceso", v["when"]) + el("PtoVta", key[1]) + el("CbteTipo", key[2]))
        return "<ResultGet>%s</ResultGet>" % inner

    def vat_conditions(self, op, mode):
        cuit, refused = self.auth(op)
        if refused:
            return refused
        clase = text(op, "ClaseCmp").upper()
        if clase and clase not in ("A", "B", "C", "M"):
            return errors([(10007, "El campo ClaseCmp no es valido")])
        return el("ResultGet", [("CondicionIvaReceptor", [("Id", i), ("Desc", d),
                                                          ("Cmp_Clase", c)])
                                for i, d, c in CONDICIONES_IVA
                                if not clase or clase in c.split("/")])

    def dummy(self, op, mode):
        return (el("AppServer", "OK") + el("DbServer", "ERROR" if self.dummy_down else "OK")
                + el("AuthServer", "OK"))

    def max_per_request(self, op, mode):
        cuit, refused = self.auth(op)
        if refused:
            return el("RegXReq", 0) + refused
        return el("RegXReq", 250)

    # ---- WSCT ----

    def wsct(self, req):
        self.record(req)
        with self.lock:
            self.stats["wsct_calls"] = self.stats.get("wsct_calls", 0) + 1
        action = (req.headers.get("SOAPAction") or "").strip('"')
        name = action[len(WSCT_NS):] if action.startswith(WSCT_NS) else ""
        try:
            root = ET.fromstring(req.body)
        except ET.ParseError as exc:
            return xml_reply(500, ct_fault("S:Client", "Couldn't create SOAP message due to "
                                           "exception: %s" % exc))
        body = root.find("{%s}Body" % SOAP_NS)
        if root.tag != "{%s}Envelope" % SOAP_NS or body is None:
            return xml_reply(500, ct_fault("S:Client", "Couldn't create SOAP message"))
        special = special_reply(req.query.get("mode", "normal"), self.delay,
                                ct_fault("S:Server", "Error de prueba del servicio"))
        if special:
            return special
        if name == "dummy":
            if len(body):
                return xml_reply(500, ct_fault("S:Client", "Cannot find dispatch method for "
                                               "{%s}%s" % (ns_of(body[0].tag), local(body[0].tag))))
            ret = [("appserver", "OK"), ("authserver", "OK"),
                   ("dbserver", "ERROR" if self.dummy_down else "OK")]
            return xml_reply(200, ct_envelope("dummyResponse", el("dummyReturn", ret)))
        if name != "consultarUltimoComprobanteAutorizado" or len(body) != 1 or \
                body[0].tag != "{%s}consultarUltimoComprobanteAutorizadoRequest" % WSCT_NS:
            return xml_reply(500, ct_fault("S:Client", "Cannot find dispatch method for %s"
                                           % action))
        op = body[0]
        # The schema's local elements are unqualified: qualified ones are not read.
        for c in list(op):
            if ns_of(c.tag):
                op.remove(c)
        auth = child(op, "authRequest")
        for c in list(auth if auth is not None else []):
            if ns_of(c.tag):
                auth.remove(c)
        token, sign = text(auth, "token"), text(auth, "sign")
        with self.lock:
            t = self.tickets.get(token)
        if (t is None or t["sign"] != sign or t["expires"] < time.time()
                or t.get("service") != "wsct"):
            return xml_reply(500, ct_fault(CT_RECEIVER, "[wscommon_002] El token o la firma "
                                           "informados no son validos o estan vencidos"))
        cuit = text(auth, "cuitRepresentada")
        if not cuit.isdigit() or int(cuit) != t["cuit"]:
            return xml_reply(500, ct_fault(CT_RECEIVER, "[wscommon_007] La CUIT representada "
                                           "%s no esta autorizada por el ticket" % cuit))
        tipo, pto = num(op, "codigoTipoComprobante"), num(op, "numeroPuntoVenta")
        errs = []
        if tipo not in WSCT_TYPES:
            errs.append((1001, "El campo codigoTipoComprobante no es valido"))
        if not 1 <= pto <= 9999:
            errs.append((1003, "El campo numeroPuntoVenta no es valido"))
        with self.lock:
            number = self.ct_last.get((pto, tipo))
        ret = []
        if not errs and number is None:
            errs.append((1002, "No existen comprobantes autorizados para el punto de venta y "
                               "tipo de comprobante informados"))
        if not errs:
            ret = [("numeroComprobante", number),
                   ("fechaEmision", agency_now().strftime("%Y-%m-%d"))]
        if errs:
            ret.append(("arrayErrores", [("codigoDescripcion", [("codigo", c),
                                                                ("descripcion", d)])
                                         for c, d in errs]))
        return xml_reply(200, ct_envelope("consultarUltimoComprobanteAutorizadoResponse",
                                          el("consultarUltimoComprobanteAutorizadoReturn", ret)))

    def expire_route(self, req):
        with self.lock:
            for t in self.tickets.values():
                t["expires"] = 0
            self.valid_by_cert.clear()
            self.save()
        return json_reply(200, {"expired": len(self.tickets)})

    def stats_route(self, req):
        with self.lock:
            return json_reply(200, dict(self.stats, authorised=self.cae_seq))


def vat_condition_observations(detail, tipo):
    """The receiver's VAT condition is required and must fit the voucher's class."""
    value = text(detail, "CondicionIVAReceptorId")
    if not value:
        return [(10246, "Campo Condicion Frente al IVA del receptor es obligatorio conforme lo "
                        "reglamentado por la Resolución General N° 5616. Para mas información "
                        "consultar método FEParamGetCondicionIvaReceptor.")]
    clase = ("A" if tipo in A_TYPES else "B" if tipo in B_TYPES else "M" if tipo in M_TYPES
             else "C")
    fits = {i: c.split("/") for i, _, c in CONDICIONES_IVA}
    if clase not in fits.get(int(value) if value.lstrip("-").isdigit() else -1, []):
        return [(10243, "El campo Condicion Frente al IVA del receptor no es valido para la clase "
                        "de comprobante informado. Consultar metodo "
                        "FEParamGetCondicionIvaReceptor.")]
    return []


CT_RECEIVER = "ns3:Receiver"


def ct_envelope(name, inner):
    return ('<?xml version="1.0" encoding="UTF-8"?><S:Envelope xmlns:S="%s"><S:Header>'
            '<ns2:info xmlns:ns2="%s"><ambiente>HOMOLOGACION - standin</ambiente>'
            '<fecha>%s</fecha></ns2:info></S:Header><S:Body><ns2:%s xmlns:ns2="%s">%s</ns2:%s>'
            '</S:Body></S:Envelope>' % (SOAP_NS, WSCT_NS, agency_now().isoformat(
                timespec="seconds"), name, WSCT_NS, inner, name))


def ct_fault(code, text_):
    return ('<?xml version="1.0" encoding="UTF-8"?><S:Envelope xmlns:S="%s"><S:Body>'
            '<S:Fault xmlns:ns3="http://www.w3.org/2003/05/soap-envelope"><faultcode>%s'
            '</faultcode><faultstring>%s</faultstring></S:Fault></S:Body></S:Envelope>'
            % (SOAP_NS, code, escape(text_)))


def errors(items):
    return el("Errors", [("Err", [("Code", c), ("Msg", m)]) for c, m in items])


def routes(options):
    agency = Agency(options)
    return [
        ("POST", r"/ws/services/LoginCms", agency.wsaa),
        ("POST", r"/wsfev1/service\.asmx", agency.wsfe),
        ("POST", r"/wsct/CTService", agency.wsct),
        ("GET", r"/standin/stats", agency.stats_route),
        ("POST", r"/standin/expire", agency.expire_route),
    ]
