/*
 * Checks the WSFE SOAP client: how requests become an envelope, how the Writer orders members and
 * formats reals, and how answers, faults and malformed bodies are decoded. The wire tests run
 * against a StandIn HTTPS server built from a per-test PKI, and against DroppingPeer, a plain-HTTP
 * server that drops a chosen request. Together they pin down several behaviours: agency failures
 * reach the caller as errors, calls end within their time limits, each thread keeps one connection
 * across calls, and after a dead connection only calls that read are sent again.
 */
#include "helper/afip/wsfe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

// kEnv is the SOAP 1.1 envelope namespace. kFe is the service's namespace and, as the header check
// below shows, also the prefix of each SOAPAction.
constexpr const char* kEnv = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kFe = "http://ar.gov.afip.dif.FEV1/";

// Builds a one-voucher CAE request whose values exercise omission and formatting. Opcionales
// exists but has no items, and ImpNeto has seven integer digits to show that reals are written
// without an exponent.
FECAESolicitar SmallRequest() {
  FECAESolicitar req;
  req.Auth = FEAuthRequest{"tok", "sig", 20111111112};
  auto& cae = req.FeCAEReq.emplace();
  cae.FeCabReq = FECAECabRequest{1, 3, 6};
  FECAEDetRequest d;
  d.Concepto = 1;
  d.DocTipo = 96;
  d.DocNro = 0;  // left out
  d.CbteDesde = d.CbteHasta = 7;
  d.CbteFch = "20240305";
  d.ImpTotal = 1210.5;
  d.ImpNeto = 1234567.5;
  d.MonId = "PES";
  d.MonCotiz = 1;
  d.Opcionales.emplace();  // made, no items: sent empty
  // Iva is set after Opcionales but is written before it, because the Writer follows the WSDL
  // order rather than the order of assignment.
  d.Iva = std::vector<AlicIva>{{5, 1000, 210.5}};
  cae.FeDetReq = std::vector<FECAEDetRequest>{d};
  return req;
}

TEST(SoapWire, EnvelopeHasDefaultNamespacesAndLeavesZeroMembersOut) {
  // BuildEnvelope needs no connection, so this URL is never contacted. With no headers the
  // envelope has no Header element, and Envelope and Body use default namespace declarations
  // rather than prefixes.
  const SOAPClient client = NewSOAPClient("https://127.0.0.1/");
  const std::string wire = client.BuildEnvelope(soap::Encode(SmallRequest()));
  const std::string expected =
      std::string("<Envelope xmlns=\"") + kEnv + "\"><Body xmlns=\"" + kEnv +
      "\"><FECAESolicitar xmlns=\"" + kFe +
      "\"><Auth><Token>tok</Token><Sign>sig</Sign><Cuit>20111111112</Cuit></Auth>"
      "<FeCAEReq><FeCabReq><CantReg>1</CantReg><PtoVta>3</PtoVta><CbteTipo>6</CbteTipo>"
      "</FeCabReq><FeDetReq><FECAEDetRequest><Concepto>1</Concepto><DocTipo>96</DocTipo>"
      "<CbteDesde>7</CbteDesde><CbteHasta>7</CbteHasta><CbteFch>20240305</CbteFch>"
      "<ImpTotal>1210.50</ImpTotal><ImpNeto>1234567.50</ImpNeto><MonId>PES</MonId>"
      "<MonCotiz>1</MonCotiz><Iva><AlicIva><Id>5</Id><BaseImp>1000.00</BaseImp>"
      "<Importe>210.50</Importe></AlicIva></Iva><Opcionales></Opcionales>"
      "</FECAEDetRequest></FeDetReq></FeCAEReq></FECAESolicitar></Body></Envelope>";
  EXPECT_EQ(wire, expected);
}

// The members of a voucher detail in the order of the agency's WSDL (manual 4.0 and later).
constexpr const char* kWsdlDetailSequence[] = {
    "Concepto",
    "DocTipo",
    "DocNro",
    "CbteDesde",
    "CbteHasta",
    "CbteFch",
    "ImpTotal",
    "ImpTotConc",
    "ImpNeto",
    "ImpOpEx",
    "ImpTrib",
    "ImpIVA",
    "FchServDesde",
    "FchServHasta",
    "FchVtoPago",
    "MonId",
    "MonCotiz",
    "CanMisMonExt",
    "CondicionIVAReceptorId",
    "CbtesAsoc",
    "Tributos",
    "Iva",
    "Opcionales",
    "Compradores",
    "PeriodoAsoc",
    "Actividades",
};

// Sets every member the detail record has, with no zero values, so that none is left out.
TEST(SoapWire, DetailWithEveryMemberFollowsTheWsdlSequence) {
  FECAEDetRequest d;
  d.Concepto = 3;
  d.DocTipo = 80;
  d.DocNro = 30712345671;
  d.CbteDesde = d.CbteHasta = 12;
  d.CbteFch = "20261214";
  d.ImpTotal = 1331.5;
  d.ImpTotConc = 10;
  d.ImpNeto = 1000;
  d.ImpOpEx = 20;
  d.ImpTrib = 91.5;
  d.ImpIVA = 210;
  d.FchServDesde = "20261201";
  d.FchServHasta = "20261231";
  d.FchVtoPago = "20270110";
  d.MonId = "DOL";
  // Rates are written rounded to six decimals: 1045.1234565 becomes 1045.123457.
  d.MonCotiz = 1045.1234565;
  d.CanMisMonExt = "N";
  d.CondicionIVAReceptorId = 1;
  d.CbtesAsoc = std::vector<CbteAsoc>{{201, 3, 11, "30712345671", "20261130"}};
  d.Tributos = std::vector<Tributo>{{4, "Impuestos internos", 1000, 9.15, 91.5}};
  d.Iva = std::vector<AlicIva>{{5, 1000, 210}};
  d.Opcionales = std::vector<Opcional>{{"27", "SCA"}};
  d.Compradores = std::vector<Comprador>{{80, 20111111112, 100}};
  d.PeriodoAsoc = Periodo{"20261101", "20261130"};

  soap::Writer w;
  // Record writes d as an element named FECAEDetRequest::kItem with kFe as its default namespace,
  // which the children then inherit.
  w.Record(FECAEDetRequest::kItem, d, kFe);
  EXPECT_EQ(w.out,
            std::string("<FECAEDetRequest xmlns=\"") + kFe +
                "\"><Concepto>3</Concepto><DocTipo>80</DocTipo><DocNro>30712345671</DocNro>"
                "<CbteDesde>12</CbteDesde><CbteHasta>12</CbteHasta><CbteFch>20261214</CbteFch>"
                "<ImpTotal>1331.50</ImpTotal><ImpTotConc>10.00</ImpTotConc>"
                "<ImpNeto>1000.00</ImpNeto><ImpOpEx>20.00</ImpOpEx><ImpTrib>91.50</ImpTrib>"
                "<ImpIVA>210.00</ImpIVA><FchServDesde>20261201</FchServDesde>"
                "<FchServHasta>20261231</FchServHasta><FchVtoPago>20270110</FchVtoPago>"
                "<MonId>DOL</MonId><MonCotiz>1045.123457</MonCotiz>"
                "<CanMisMonExt>N</CanMisMonExt><CondicionIVAReceptorId>1</CondicionIVAReceptorId>"
                "<CbtesAsoc><CbteAsoc><Tipo>201</Tipo><PtoVta>3</PtoVta><Nro>11</Nro>"
                "<Cuit>30712345671</Cuit><CbteFch>20261130</CbteFch></CbteAsoc></CbtesAsoc>"
                "<Tributos><Tributo><Id>4</Id><Desc>Impuestos internos</Desc>"
                "<BaseImp>1000.00</BaseImp><Alic>9.15</Alic><Importe>91.50</Importe></Tributo>"
                "</Tributos><Iva><AlicIva><Id>5</Id><BaseImp>1000.00</BaseImp>"
                "<Importe>210.00</Importe></AlicIva></Iva><Opcionales><Opcional><Id>27</Id>"
                "<Valor>SCA</Valor></Opcional></Opcionales><Compradores><Comprador>"
                "<DocTipo>80</DocTipo><DocNro>20111111112</DocNro><Porcentaje>100.00</Porcentaje>"
                "</Comprador></Compradores><PeriodoAsoc><FchDesde>20261101</FchDesde>"
                "<FchHasta>20261130</FchHasta></PeriodoAsoc></FECAEDetRequest>");

  // Every member present, each in the service's namespace, in the WSDL's order (the record has
  // no Actividades).
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(w.out.c_str()));
  std::vector<std::string> sent;
  for (pugi::xml_node c = doc.document_element().first_child(); c; c = c.next_sibling()) {
    EXPECT_EQ(soap::NamespaceOf(c), kFe) << c.name();
    sent.push_back(c.name());
  }
  std::vector<std::string> expected(std::begin(kWsdlDetailSequence),
                                    std::end(kWsdlDetailSequence) - 1);
  EXPECT_EQ(sent, expected);
}

// Amounts go through the two-argument call and get two decimals. Rates go through the call with
// kDecimalesCotizacion, which rounds to six places and drops trailing zeros, so 1 is written as
// "1" and 0.1+0.2 as "0.3". Rounding follows the decimal value as written: 2.675 gives 2.68 and
// -1210.555 gives -1210.56. An amount of 0.004 rounds to zero and, like any zero member, is not
// written at all.
TEST(SoapWire, RealsHaveFixedDecimalsAndNeverAnExponent) {
  const struct {
    const char* name;
    double value;
    int decimals;      // 0: an amount
    const char* text;  // nullptr: left out
  } cases[] = {
      {"unrounded sum", 0.1 + 0.2, 0, "0.30"},
      {"seven digits", 1234567.5, 0, "1234567.50"},
      {"one million", 1e6, 0, "1000000.00"},
      {"largest amount", 99999999999.99, 0, "99999999999.99"},
      {"negative credit", -1210.555, 0, "-1210.56"},
      {"half cent up", 2.675, 0, "2.68"},
      {"cut by representation", 0.29, 0, "0.29"},
      {"cuts to zero", 0.004, 0, nullptr},
      {"rate of one", 1, soap::kDecimalesCotizacion, "1"},
      {"rate to six decimals", 1045.1234565, soap::kDecimalesCotizacion, "1045.123457"},
      {"rate sum", 0.1 + 0.2, soap::kDecimalesCotizacion, "0.3"},
      {"rate of a large currency", 1234567.25, soap::kDecimalesCotizacion, "1234567.25"},
  };
  for (const auto& c : cases) {
    soap::Writer w;
    if (c.decimals == 0) {
      w("X", c.value);
    } else {
      w("X", c.value, c.decimals);
    }
    EXPECT_EQ(w.out, c.text ? std::string("<X>") + c.text + "</X>" : std::string()) << c.name;
  }
}

TEST(SoapWire, HeaderOnlyWithItemsAndTextIsEscaped) {
  // One raw header item makes a Header element, holding the item unchanged, appear before the
  // Body.
  SOAPClient client = NewSOAPClient("https://127.0.0.1/");
  client.headers.push_back("<Item>x</Item>");
  FECompUltimoAutorizado req;
  // The token holds each character that needs escaping. The empty Sign and the zero Cuit are left
  // out of Auth.
  req.Auth = FEAuthRequest{"a<b&\"c'\n", "", 0};
  EXPECT_EQ(client.BuildEnvelope(soap::Encode(req)),
            std::string("<Envelope xmlns=\"") + kEnv + "\"><Header xmlns=\"" + kEnv +
                "\"><Item>x</Item></Header><Body xmlns=\"" + kEnv +
                "\"><FECompUltimoAutorizado xmlns=\"" + kFe +
                "\"><Auth><Token>a&lt;b&amp;&#34;c&#39;&#xA;</Token></Auth>"
                "</FECompUltimoAutorizado></Body></Envelope>");
}

// Decodes an answer body the way Call does.
template <class R>
Status DecodeAnswer(const std::string& raw, R& out, std::optional<SOAPFault>* fault) {
  // A Fault in the Body fills *fault and still yields an ok status. Any other problem comes back
  // as a failed Status.
  return DecodeEnvelope(
      raw, [&out](pugi::xml_node n) { return soap::DecodeRoot(n, out); }, fault);
}

// Wraps an answer the way an ASMX service sends it: with an XML declaration and a soap: prefix
// instead of default namespaces. This shows the decoder matches on namespace, not on prefix.
std::string AsmxEnvelope(const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
         kEnv + "\"><soap:Body>" + inner + "</soap:Body></soap:Envelope>";
}

// Elements are matched by local name within the service namespace. The Unknown branch in FeCabResp
// is skipped, the empty CAE decodes, and the Err bound to urn:other is not counted. Members absent
// from the answer, such as Events, stay empty optionals.
TEST(SoapAnswer, ReadsResultsByLocalNameAndChecksNamespaces) {
  const std::string raw = AsmxEnvelope(
      std::string("<FECAESolicitarResponse xmlns=\"") + kFe +
      "\"><FECAESolicitarResult><FeCabResp><Cuit>20111111112</Cuit><PtoVta>3</PtoVta>"
      "<Resultado>R</Resultado><Unknown><Deep>1</Deep></Unknown></FeCabResp><FeDetResp>"
      "<FECAEDetResponse><CbteDesde>7</CbteDesde><Resultado>R</Resultado><Observaciones>"
      "<Obs><Code>10016</Code><Msg>numero</Msg></Obs></Observaciones><CAE></CAE>"
      "</FECAEDetResponse></FeDetResp><Errors><Err><Code>600</Code><Msg>uno</Msg></Err>"
      "<x:Err xmlns:x=\"urn:other\"><Code>1</Code><Msg>ajeno</Msg></x:Err></Errors>"
      "</FECAESolicitarResult></FECAESolicitarResponse>");
  FECAESolicitarResponse r;
  std::optional<SOAPFault> fault;
  ASSERT_TRUE(DecodeAnswer(raw, r, &fault).ok());
  ASSERT_FALSE(fault);
  ASSERT_TRUE(r.FECAESolicitarResult && r.FECAESolicitarResult->FeCabResp);
  const auto& res = *r.FECAESolicitarResult;
  EXPECT_EQ(res.FeCabResp->Cuit, 20111111112);
  EXPECT_EQ(res.FeCabResp->Resultado, "R");
  ASSERT_TRUE(res.FeDetResp && res.FeDetResp->size() == 1);
  EXPECT_EQ((*res.FeDetResp)[0].CbteDesde, 7);
  ASSERT_TRUE((*res.FeDetResp)[0].Observaciones);
  EXPECT_EQ((*(*res.FeDetResp)[0].Observaciones)[0].Code, 10016);
  ASSERT_TRUE(res.Errors);
  ASSERT_EQ(res.Errors->size(), 1u) << "an Err outside the service namespace is not one";
  EXPECT_EQ((*res.Errors)[0].Msg, "uno");
  EXPECT_FALSE(res.Events);
}

// Each case must fail with an error containing the given text. The cases are two elements in Body,
// the right name in another namespace, another element name, a SOAP 1.2 envelope, an HTML error
// page, text that is not XML, and a non-numeric integer.
TEST(SoapAnswer, RefusesWhatIsNotOneWellFormedAnswer) {
  const std::string ok_answer = std::string("<FECompUltimoAutorizadoResponse xmlns=\"") + kFe +
                                "\"><FECompUltimoAutorizadoResult><CbteNro>4</CbteNro>"
                                "</FECompUltimoAutorizadoResult></FECompUltimoAutorizadoResponse>";
  const struct {
    const char* name;
    std::string raw;
    const char* error;
  } cases[] = {
      {"two elements in body", AsmxEnvelope(ok_answer + ok_answer), "not wrapped-document"},
      {"answer in another namespace",
       AsmxEnvelope("<FECompUltimoAutorizadoResponse xmlns=\"urn:x\"/>"), "expected element"},
      {"other answer element", AsmxEnvelope(std::string("<Other xmlns=\"") + kFe + "\"/>"),
       "expected element"},
      {"envelope of another SOAP version",
       "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Body/></Envelope>",
       "Envelope"},
      {"html page", "<html><body><h1>502 Bad Gateway</h1></body></html>", "Envelope"},
      {"not xml", "Service Unavailable", "XML"},
      {"bad number",
       AsmxEnvelope(std::string("<FECompUltimoAutorizadoResponse xmlns=\"") + kFe +
                    "\"><FECompUltimoAutorizadoResult><CbteNro>x4</CbteNro>"
                    "</FECompUltimoAutorizadoResult></FECompUltimoAutorizadoResponse>"),
       "invalid integer"},
  };
  for (const auto& c : cases) {
    FECompUltimoAutorizadoResponse r;
    std::optional<SOAPFault> fault;
    const Status st = DecodeAnswer(c.raw, r, &fault);
    EXPECT_FALSE(st.ok()) << c.name;
    EXPECT_NE(st.message().find(c.error), std::string::npos) << c.name << ": " << st.message();
  }
}

// A Fault does not count as a decoding error: the status is ok, and the fault carries faultcode
// and, through Error(), the faultstring.
TEST(SoapAnswer, FaultIsReadWithItsTexts) {
  const std::string raw = AsmxEnvelope(
      "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was unable</faultstring>"
      "<detail /></soap:Fault>");
  FECompConsultarResponse r;
  std::optional<SOAPFault> fault;
  ASSERT_TRUE(DecodeAnswer(raw, r, &fault).ok());
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->faultcode, "soap:Server");
  EXPECT_EQ(fault->Error(), "Server was unable");
}

// ---- over HTTPS against the stand-in --------------------------------------------------------

class SoapOverHttps : public ::testing::Test {
 protected:
  // Each test gets its own directory and PKI, unlike the suite-wide ones of the certificate tests.
  // pki is declared after dir, so dir's path exists when pki is built.
  test::TempDir dir;
  test::AfipPki pki{dir.path()};

  // The client is given the test CA so that the StandIn server's certificate verifies, and a 1500
  // ms timeout per call.
  SOAPClient Client(const test::StandIn& s) const {
    SOAPClient c = NewSOAPClient(s.base_url() + "/wsfev1/service.asmx", TLSConfig{pki.ca});
    c.timeout = std::chrono::milliseconds(1500);
    return c;
  }
  static FECompUltimoAutorizado Last(int pto) {
    FECompUltimoAutorizado req;
    req.Auth = FEAuthRequest{"t", "s", 20111111112};
    req.PtoVta = pto;
    req.CbteTipo = 6;
    return req;
  }
};

// Each point of sale in the cases asks the StandIn server for one kind of failure, and the
// matching text must appear in the caller's error. Every call, the timeout case included, must end
// within 3 seconds.
TEST_F(SoapOverHttps, FailuresOfTheAgencyReachTheCaller) {
  test::StandIn s(pki.StandInFor({"delay=4"}));
  const struct {
    int pto;
    const char* error;
  } cases[] = {
      {9901, "Server was unable to process request. ---> Error de prueba del servicio"},
      {9902, "HTTP status 502"},
      {9903, "Timeout"},
      {9904, "empty response"},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    auto ws = NewServiceSoap(Client(s));
    const auto start = std::chrono::steady_clock::now();
    const auto r = ws.FECompUltimoAutorizado(Last(c.pto));
    ASSERT_FALSE(r.ok()) << c.pto;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.pto << ": " << r.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.pto;
  }
}

TEST_F(SoapOverHttps, StatusOtherThan200WithoutFaultIsAFailure) {
  test::StandIn s(pki.StandInFor({"mode=status500"}));
  auto ws = NewServiceSoap(Client(s));
  const auto r = ws.FECompUltimoAutorizado(Last(1));
  ASSERT_FALSE(r.ok());
  // A status of 500 whose body holds no Fault is reported with exactly this message.
  EXPECT_EQ(r.error(), "HTTP status 500 without SOAP fault");
}

TEST_F(SoapOverHttps, SendsTheAgencysHeadersAndRefusesAnUntrustedServer) {
  test::StandIn s(pki.StandInFor());
  auto ws = NewServiceSoap(Client(s));
  auto r = ws.FECompUltimoAutorizado(Last(1));
  ASSERT_TRUE(r.ok()) << r.error();
  // The stand-in refuses the made-up ticket in the answer's Errors.
  ASSERT_TRUE(r->FECompUltimoAutorizadoResult && r->FECompUltimoAutorizadoResult->Errors);
  EXPECT_EQ((*r->FECompUltimoAutorizadoResult->Errors)[0].Code, 600);

  // The StandIn server reports the last request it received at /standin/stats, so the headers and
  // body the client sent can be compared with what it builds locally.
  const auto stats = nlohmann::json::parse(test::HttpsGet(pki, s.base_url() + "/standin/stats"));
  const auto& last = stats["last_request"];
  EXPECT_EQ(last["headers"]["Content-Type"], "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(last["headers"]["SOAPAction"], std::string(kFe) + "FECompUltimoAutorizado");
  // No Connection header is sent, which leaves HTTP/1.1's default of keeping the connection open.
  EXPECT_FALSE(last["headers"].contains("Connection")) << "the connection is kept";
  EXPECT_FALSE(last["headers"]["User-Agent"].get<std::string>().empty());
  EXPECT_EQ(last["body"], Client(s).BuildEnvelope(soap::Encode(Last(1))));

  // Built without the test CA, this client must fail to verify the server, and its error must
  // mention the certificate.
  SOAPClient untrusted = NewSOAPClient(s.base_url() + "/wsfev1/service.asmx");
  const auto refused = NewServiceSoap(untrusted).FECompUltimoAutorizado(Last(1));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("certificate"), std::string::npos) << refused.error();
}

// With events=1 the answer carries both an Events list and an Errors list, and both must be
// decoded.
TEST_F(SoapOverHttps, AnswersWithHeaderInfoAndEventsAreRead) {
  test::StandIn s(pki.StandInFor({"events=1"}));
  auto r = NewServiceSoap(Client(s)).FECompUltimoAutorizado(Last(1));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->FECompUltimoAutorizadoResult);
  ASSERT_TRUE(r->FECompUltimoAutorizadoResult->Events);
  ASSERT_EQ(r->FECompUltimoAutorizadoResult->Events->size(), 1u);
  EXPECT_EQ(r->FECompUltimoAutorizadoResult->Events->at(0).Code, 39);
  ASSERT_TRUE(r->FECompUltimoAutorizadoResult->Errors);
  EXPECT_EQ(r->FECompUltimoAutorizadoResult->Errors->at(0).Code, 600);
}

// The calls of one thread go over one kept connection; one the peer closed between two calls,
// with or without saying so, costs a new connection and nothing else.
TEST_F(SoapOverHttps, CallsOfAThreadKeepTheirConnection) {
  // With keep_requests at 1 the server closes after each answer, either openly or silently. Either
  // way, three calls cost three connections, against one when the connection is kept.
  const struct {
    const char* name;
    int keep_requests;
    bool silently;
    int connections;
  } cases[] = {
      {"kept", 0, false, 1},
      {"closed after each answer", 1, false, 3},
      {"dropped after each answer", 1, true, 3},
  };
  for (const auto& c : cases) {
    test::StandInOptions o = pki.StandInFor();
    o.keep_requests = c.keep_requests;
    o.close_silently = c.silently;
    test::StandIn s(o);
    for (int i = 0; i < 3; ++i) {
      // A new SOAPClient and service are built for each call, yet they share one connection, so
      // the kept connection belongs to the thread rather than to a client object.
      const auto r = NewServiceSoap(Client(s)).FECompUltimoAutorizado(Last(1));
      EXPECT_TRUE(r.ok()) << c.name << " " << i << ": " << r.error();
    }
    EXPECT_EQ(test::StandInConnections(pki, s), c.connections) << c.name;
    // Another thread has a connection of its own.
    std::thread([&] {
      EXPECT_TRUE(NewServiceSoap(Client(s)).FECompUltimoAutorizado(Last(1)).ok());
    }).join();
    EXPECT_EQ(test::StandInConnections(pki, s), c.connections + 1) << c.name;
  }
}

// A plain-HTTP agency on loopback. It answers every request with `answer`, but the `dropped`th
// one, which it reads whole and then closes its connection without an answer: the request
// reached it and the caller cannot know.
class DroppingPeer {
 public:
  // seen_ counts requests from 1 in arrival order, and the handler returns false for the
  // dropped-th one, so no answer is written for it. The request itself and the bool parameter are
  // not used.
  DroppingPeer(const std::string& answer, int dropped)
      : peer_([this, answer, dropped](const test::HttpPeer::Request&, test::HttpPeer::Reply& reply,
                                      bool&) {
          if (++seen_ == dropped) return false;
          reply.set(boost::beast::http::field::content_type, "text/xml; charset=utf-8");
          reply.body() = answer;
          return true;
        }) {}
  std::string url() const { return peer_.base_url() + "/wsfe"; }
  int connections() const { return peer_.connections(); }
  int requests() const { return peer_.requests(); }

 private:
  // Declared before peer_, so it is built before the handler can run and is destroyed only after
  // the peer.
  std::atomic<int> seen_{0};
  test::HttpPeer peer_;
};

// A call that only reads goes again on a fresh connection when the kept one dies under it; the
// CAE request never does, as the agency may have received it: its fate is unknown.
TEST(KeptConnection, OnlyACallThatReadsIsSentAgainAfterItsConnectionDied) {
  const std::string answer = AsmxEnvelope(
      std::string("<FECompUltimoAutorizadoResponse xmlns=\"") + kFe +
      "\"><FECompUltimoAutorizadoResult><CbteNro>4</CbteNro></FECompUltimoAutorizadoResult>"
      "</FECompUltimoAutorizadoResponse>");
  // Only PtoVta is set, since the peer answers by arrival order alone and ignores the request's
  // content.
  const auto last = [](SOAPClient& client) {
    FECompUltimoAutorizado req;
    req.PtoVta = 1;
    return NewServiceSoap(client).FECompUltimoAutorizado(req);
  };
  {
    // Request 2 is dropped and the read call is sent again on a new connection as request 3. The
    // caller sees success, and the peer sees three requests over two connections.
    DroppingPeer peer(answer, 2);
    SOAPClient client = NewSOAPClient(peer.url());
    ASSERT_TRUE(last(client).ok());
    auto again = last(client);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->FECompUltimoAutorizadoResult->CbteNro, 4);
    EXPECT_EQ(peer.requests(), 3);
    EXPECT_EQ(peer.connections(), 2);
  }
  {
    // Here request 2 is the CAE request. It is dropped and not sent again, so the call fails with
    // a message saying the agency may have received it, and answer_status stays at 0.
    DroppingPeer peer(answer, 2);
    SOAPClient client = NewSOAPClient(peer.url());
    ASSERT_TRUE(last(client).ok());
    auto service = NewServiceSoap(client);
    const auto lost = service.FECAESolicitar(SmallRequest());
    ASSERT_FALSE(lost.ok());
    EXPECT_NE(lost.error().find("may have received"), std::string::npos) << lost.error();
    EXPECT_EQ(service.client().answer_status, 0) << "no answer came";
    EXPECT_EQ(peer.requests(), 2) << "sent once";
    // The next call goes on a new connection.
    EXPECT_TRUE(last(client).ok());
    // The next read call opens a new connection and arrives as request 3.
    EXPECT_EQ(peer.requests(), 3);
    EXPECT_GE(peer.connections(), 2);
  }
}

TEST_F(SoapOverHttps, UnansweredConnectionIsBoundedToo) {
  // A listener that accepts nothing: the connection limit ends the call.
  SOAPClient c = NewSOAPClient("https://10.255.255.1:9/wsfev1/service.asmx", TLSConfig{pki.ca});
  // connect_timeout alone bounds the connection attempt, so the call must fail within 2 seconds
  // even though nothing ever accepts it.
  c.connect_timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const auto r = NewServiceSoap(c).FECompUltimoAutorizado(Last(1));
  EXPECT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace ov::helper
