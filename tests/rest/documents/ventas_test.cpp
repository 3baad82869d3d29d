// Posting a sales voucher over HTTP on the demo store, with the ERP web API and the tax agency
// stand-ins: the checks, the stored rows, the reply, the CAE and what a lost one leaves, and
// concurrent posters on one talonario.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "service/config/config.h"
#include "service/rest/detached.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::HttpClient;

using test::kAuth;
using test::kCuit;
constexpr const char* kRuta = "/comprobante?nombre_base=DEMO";

using test::Comando;

using test::Hoy;

// An invoice of one service line of 121 with VAT included to the final consumer 000002.
Json Factura(int talonario) {
  return Json{
      {"codigo_perfil", 1},
      {"codigo_cliente", "000002"},
      {"talonario", talonario},
      {"fecha", Hoy()},
      {"codigo_vendedor", "V1"},
      {"codigo_transporte", "01"},
      {"codigo_deposito", "01"},
      {"numero_lista", 1},
      {"codigo_condicion", 2},
      {"total", 121},
      {"detalle", Json::array({{{"codigo_articulo", "A002"}, {"cantidad", 1}, {"precio", 121}}})}};
}

// The reply's document: the JSON string's base64 decoded.
Json Documento(const test::HttpReply& r) {
  const Json s = Json::parse(r.body, nullptr, false);
  if (!s.is_string()) return nullptr;
  const auto bytes = helper::DecodeBase64Text(s.get<std::string>());
  return bytes ? Json::parse(*bytes, nullptr, false) : Json(nullptr);
}

class VentasTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    agency_ = std::make_unique<test::StandIn>(pki_.StandInFor());
    if (!api_->running() || !agency_->running()) OV_PEER_UNAVAILABLE("erp_api or afip");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "Clave-De-La-Base";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    conn_ = db_.Open();
    Agencia("");
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1",
                       {pdfs_.path().string()});
    antes_ = Cuenta("select count(*) from gva12");
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
  }
  void TearDown() override { helper::SetCommitFault(nullptr); }

  // Points the company's WSFEv1 at the stand-in, with a mode for FECAESolicitar alone.
  void Agencia(const std::string& modo) {
    auto j = Json::parse(test::WsfeJsonFor(pki_, company_, kCuit, agency_->base_url()));
    if (!modo.empty()) {
      j["UrlWSFEPrueba"] =
          j["UrlWSFEPrueba"].get<std::string>() + "?mode=" + modo + "&op=FECAESolicitar";
    }
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
  }
  void Start() {
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  test::HttpReply Post(const Json& body, const std::string& ruta = kRuta) {
    HttpClient c(port_);
    return c.Send("POST", ruta, {{"Authorization", kAuth}, {"Content-Type", "application/json"}},
                  body.dump());
  }
  // The numbers of `posters` invoices posted at once; a refused one adds an empty number.
  std::set<std::string> PostAtOnce(int posters) {
    std::vector<std::string> numeros(posters);
    std::vector<std::thread> hilos;
    for (int i = 0; i < posters; ++i) {
      hilos.emplace_back([&, i] {
        const auto r = Post(Factura(1));
        if (r.status == 200) numeros[i] = Documento(r)["numero_comprobante"];
      });
    }
    for (auto& h : hilos) h.join();
    return {numeros.begin(), numeros.end()};
  }
  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->IntMaxCodigo(sql, args);
  }
  // The error entries of a 400 as "code detail" lines.
  static std::string Errores(const test::HttpReply& r) {
    const Json j = Json::parse(r.body, nullptr, false);
    std::string out;
    if (!j.is_object() || !j["errores"].is_array()) return r.body;
    for (const auto& e : j["errores"]) {
      out += std::to_string(e["codigo_error"].get<int>()) + " " +
             e["detalle_error"].get<std::string>() + "\n";
    }
    return out;
  }

  test::TempDir dir_;
  test::TempDir pdfs_;
  test::AfipPki pki_{dir_.path()};
  test::CompanyCert company_ = pki_.MakeCompany("empresa", kCuit);
  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  std::unique_ptr<test::StandIn> api_, agency_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
  std::int64_t antes_ = 0;  // the demo's own vouchers
};

TEST_P(VentasTest, RefusedVouchersLeaveNothingBehind) {
  conn_->EjecutarSQL(
      "update gva43 set fecha_vto = DATEADD(day, -1, GETDATE()) "
      "where talonario = 6");
  conn_->EjecutarSQL("update gva43 set comprob = 'FAC' where talonario = 6");
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario) values "
      "('FAC', 'A0000100000077', 1)");
  Start();
  const auto con = [](int talonario, std::function<void(Json&)> cambio) {
    Json j = Factura(talonario);
    cambio(j);
    return j;
  };
  const struct {
    const char* que;
    Json body;
    std::string errores;
  } cases[] = {
      {"no lines", con(1, [](Json& j) { j["detalle"] = Json::array(); }),
       "3000 Json Inválido. Falta detalle\n"},
      {"lower-case transmission option",
       con(1, [](Json& j) { j["opcion_transmision_fc"] = "sca"; }),
       "3000 Opción de transmisión Factura Crédito inválido. Debe ser SCA o ADC\n"},
      {"unknown type", con(1, [](Json& j) { j["tipo_comprobante"] = "XYZ"; }),
       "3000 Tipo Comprobante XYZ inválido\n"},
      {"talonario expired yesterday", con(6, [](Json&) {}), "3000 Talonario 6 inválido\n"},
      {"talonario outside the profile", con(7, [](Json&) {}), "3000 Talonario 7 inválido\n"},
      {"number taken", con(1, [](Json& j) { j["numero_comprobante"] = "A0000100000077"; }),
       "3000 Comprobante FAC A0000100000077 ya existe\n"},
      {"electronic credit note without reference",
       con(9, [](Json& j) { j["tipo_comprobante"] = "CRE"; }),
       "3000 Falta Comprobante Referencia\n"},
      {"electronic credit note of an unknown voucher",
       con(9,
           [](Json& j) {
             j["tipo_comprobante"] = "CRE";
             j["comprobante_referencia"] = "B0000200009999";
           }),
       "3000 Comprobante Referencia B0000200009999 Inválido\n"},
      {"unknown accounting model", con(1, [](Json& j) { j["codigo_asiento"] = "ZZ"; }),
       "3000 Código Asiento ZZ inválido\n"},
      {"total off by 0.11", con(1, [](Json& j) { j["total"] = 121.11; }),
       "3000 Total Informado: 121.11 distinto Total Calculado: 121.00\n"},
      // Checked for a credit sale too, not only for cash.
      {"unknown fund account of a credit sale",
       con(1,
           [](Json& j) {
             j["cuentas_fondo"] = {{{"codigo_cuenta", 77}, {"importe", 121}}};
           }),
       "1000 Cuenta 77 no existe en Tango\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Post(c.body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Errores(r), c.errores);
  }
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_comprobante = 0 where codigo_perfil = 1");
  const auto r = Post(Factura(1));
  EXPECT_EQ(Errores(r), "2000 GrabarComprobante: NO se permite Ingreso Comprobantes\n");
  EXPECT_EQ(Cuenta("select count(*) from gva12"), antes_ + 1);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log"), 0);
}

TEST_P(VentasTest, TotalsWithinATenthOrNotControlledAreStored) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  const struct {
    double total;
    const char* control;
  } cases[] = {{121.10, ""}, {120.90, ""}, {500, "N"}};
  int numero = 0;
  for (const auto& c : cases) {
    Json j = Factura(1);
    j["total"] = c.total;
    if (*c.control) j["control_total_articulos"] = c.control;
    const auto r = Post(j);
    ASSERT_EQ(r.status, 200u) << c.total << " " << r.body;
    EXPECT_EQ(Documento(r)["numero_comprobante"],
              "A00001" + std::string(7, '0') + std::to_string(++numero));
  }
}

// S001 has no price in list 1, which includes VAT: the stored net and VAT follow the list, as
// the total check does, so the stored amounts add up to the total that was accepted.
TEST_P(VentasTest, AnArticleWithoutAListPriceIsStoredWithTheListsVatIncluded) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  Json j = Factura(1);
  j["detalle"][0]["codigo_articulo"] = "S001";
  const auto r = Post(j);
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::string numero = Documento(r)["numero_comprobante"];
  const auto importe = [&](const char* columna) {
    return conn_->MaxCodigo(
        std::string("select ") + columna + " from gva12 where t_comp = 'FAC' and n_comp = ?",
        {numero});
  };
  EXPECT_DOUBLE_EQ(importe("importe_gr"), 100);
  EXPECT_DOUBLE_EQ(importe("importe_iv"), 21);
  EXPECT_DOUBLE_EQ(importe("importe"), 121);
}

// The reply's ticket is filled from the rows read for the reply itself: it is the stored
// voucher's ticket, line by line, as one read alone gives it.
TEST_P(VentasTest, TheReplysTicketIsTheStoredVouchersTicket) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  Json j = Factura(1);
  j["total"] = 363;
  j["detalle"] = Json::array({{{"codigo_articulo", "A002"}, {"cantidad", 1}, {"precio", 121}},
                              {{"codigo_articulo", "A002"}, {"cantidad", 2}, {"precio", 121}}});
  const auto r = Post(j);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json d = Documento(r);
  ASSERT_TRUE(d.is_object()) << r.body;
  RestComprobante rc;
  rc.Usuario = "SUPERVISOR";
  rc.Conn = db_.Open();
  rc.Perfil = LeerPerfil(*rc.Conn, 1, "SUPERVISOR");
  const auto solo = rc.GetTyp(1, "FAC", d["numero_comprobante"].get<std::string>());
  ASSERT_TRUE(solo.ok);
  // The time of day is written when each ticket is filled.
  const auto sin_hora = [](std::string t) {
    const auto h = t.find("Hora: ");
    return h == std::string::npos ? t : t.erase(h, t.find('\n', h) - h);
  };
  EXPECT_EQ(sin_hora(d["typ"].get<std::string>()), sin_hora(solo.texto));
  EXPECT_EQ(d["copias_typ"], solo.copias);
  EXPECT_NE(solo.texto.find("2.00x"), std::string::npos) << solo.texto;

  // A voucher of another type than the header's has no ticket.
  RestComprobante::DocumentoTyp leido;
  leido.cab.Add("tipo_comprobante", "FAC");
  EXPECT_FALSE(rc.GetTyp(*rc.Perfil, "CRE", leido).ok);
  EXPECT_TRUE(rc.GetTyp(*rc.Perfil, "FAC", leido).ok);
}

TEST_P(VentasTest, AnElectronicInvoiceIsStoredWithItsCaeLogRowPdfAndReply) {
  Start();
  const auto r = Post(Factura(2));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  const Json d = Documento(r);
  ASSERT_TRUE(d.is_object()) << r.body;
  EXPECT_EQ(d["numero_comprobante"], "B0000200000001");
  EXPECT_EQ(d["talonario"], 2);
  EXPECT_EQ(d["total"], 121);
  const std::string cae = d["cae"];
  EXPECT_EQ(cae.size(), 14u);
  EXPECT_EQ(d["detalle"].size(), 1u);
  EXPECT_EQ(d["cuotas"].size(), 3u);
  EXPECT_EQ(d["copias_typ"], 1);
  EXPECT_NE(d["typ"].get<std::string>().find("Comprobante B0000200000001"), std::string::npos)
      << d["typ"];
  EXPECT_FALSE(d.contains("datos_adicionales"));
  const auto pdf = helper::DecodeBase64Text(d["pdf"].get<std::string>());
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(pdf->rfind("%PDF", 0), 0u);
  // Keys in the order of their names.
  const nlohmann::ordered_json orden = nlohmann::ordered_json::parse(
      *helper::DecodeBase64Text(Json::parse(r.body).get<std::string>()));
  std::vector<std::string> claves;
  for (auto it = orden.begin(); it != orden.end(); ++it) claves.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(claves.begin(), claves.end()));

  EXPECT_EQ(
      Cuenta("select count(*) from gva12 where n_comp = 'B0000200000001' and caicae = ?", {cae}),
      1);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log where talonario = 2 and t_comp = 'FAC' "
                   "and n_comp = 'B0000200000001' and usuario = 'SUPERVISOR' and ip = '0.0.0.0'"),
            1);
  const fs::path archivo = pdfs_.path() / "06_B0000200000001_000002.pdf";
  ASSERT_TRUE(fs::exists(archivo));
  const std::string texto = Comando("pdftotext -layout '" + archivo.string() + "' - 2>/dev/null");
  EXPECT_NE(texto.find("00000001"), std::string::npos) << texto;
  EXPECT_NE(texto.find(cae), std::string::npos) << texto;
}

// The text of the first <tag> element of an XML text; empty when there is none.
std::string Elemento(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const auto from = xml.find(open);
  if (from == std::string::npos) return {};
  const auto start = from + open.size();
  return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// The demo's own data, posted as a point-of-sale client would: the printed QR carries what the
// agency authorised, and the header total is the sum of the stored amounts.
TEST_P(VentasTest, AnElectronicVoucherOfTheDemoPrintsWhatTheAgencyAuthorised) {
  Start();
  const struct {
    const char* caso;
    int talonario;
    const char* cliente;
    const char* archivo;
    int tipo, doc_tipo;
  } cases[] = {
      {"B invoice to a final consumer", 2, "000002", "06_B0000200000001_000002.pdf", 6, 99},
      {"A invoice to a registered client", 14, "000001", "01_A0001400000001_000001.pdf", 1, 80},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.caso);
    Json body = Factura(tc.talonario);
    body["codigo_cliente"] = tc.cliente;
    body["detalle"] =
        Json::array({{{"codigo_articulo", "A002"}, {"cantidad", 3}, {"precio", 3}},
                     {{"codigo_articulo", "B001"}, {"cantidad", 7}, {"precio", 110.5}},
                     {{"codigo_articulo", "B002"}, {"cantidad", 2}, {"precio", 121}}});
    body["total"] = 1029.46;
    const auto r = Post(body);
    ASSERT_EQ(r.status, 200u) << Errores(r);
    const std::string n_comp = Documento(r)["numero_comprobante"];
    const std::string pedido = Json::parse(
        test::HttpsGet(pki_, agency_->base_url() + "/standin/stats"))["last_request"]["body"];
    ASSERT_NE(pedido.find("<FECAESolicitar"), std::string::npos) << pedido;
    EXPECT_EQ(Elemento(pedido, "CbteTipo"), std::to_string(tc.tipo));
    EXPECT_EQ(Elemento(pedido, "DocTipo"), std::to_string(tc.doc_tipo));

    // Header total = taxed + exempt + tax rows, to the cent.
    const auto cab = conn_->RowSQL(
        "select importe, importe_gr, importe_ex, caicae, talonario from gva12 where n_comp = ?",
        {n_comp});
    const double filas =
        conn_->RowSQL("select sum(importe) as s from gva42 where n_comp = ?", {n_comp})
            .Get("s")
            .AsFloat();
    EXPECT_NEAR(cab.Get("importe").AsFloat(),
                cab.Get("importe_gr").AsFloat() + cab.Get("importe_ex").AsFloat() + filas, 0.005);

    const fs::path pdf = pdfs_.path() / tc.archivo;
    ASSERT_TRUE(fs::exists(pdf));
    const fs::path png = dir_.path() / (std::string(tc.archivo) + "-pagina");
    Comando("pdftoppm -r 200 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'");
    const std::string leido = Comando("zbarimg --quiet '" + png.string() + ".png' 2>&1");
    const std::string marca = "QR-Code:https://www.afip.gob.ar/fe/qr/?p=";
    const auto at = leido.find(marca);
    ASSERT_NE(at, std::string::npos) << leido;
    const std::string p = leido.substr(at + marca.size(), leido.find('\n', at) - at - marca.size());
    const auto bytes = helper::DecodeBase64Text(p);
    ASSERT_TRUE(bytes.has_value()) << p;
    const Json qr = Json::parse(*bytes);
    const std::string fch = Elemento(pedido, "CbteFch");
    const auto numero = [](const std::string& t) { return t.empty() ? 0.0 : std::stod(t); };
    EXPECT_EQ(qr["ver"], 1);
    EXPECT_EQ(qr["fecha"], fch.substr(0, 4) + "-" + fch.substr(4, 2) + "-" + fch.substr(6, 2));
    EXPECT_EQ(qr["cuit"].get<double>(), numero(Elemento(pedido, "Cuit")));
    EXPECT_EQ(qr["ptoVta"].get<double>(), numero(Elemento(pedido, "PtoVta")));
    EXPECT_EQ(qr["tipoCmp"].get<double>(), numero(Elemento(pedido, "CbteTipo")));
    EXPECT_EQ(qr["nroCmp"].get<double>(), numero(Elemento(pedido, "CbteDesde")));
    EXPECT_EQ(qr["importe"].get<double>(), numero(Elemento(pedido, "ImpTotal")));
    EXPECT_EQ(qr["moneda"], Elemento(pedido, "MonId"));
    EXPECT_EQ(qr["ctz"].get<double>(), numero(Elemento(pedido, "MonCotiz")));
    EXPECT_EQ(qr["tipoDocRec"].get<double>(), numero(Elemento(pedido, "DocTipo")));
    EXPECT_EQ(qr["nroDocRec"].get<double>(), numero(Elemento(pedido, "DocNro")));
    EXPECT_EQ(qr["tipoCodAut"], "E");
    EXPECT_EQ(std::to_string(qr["codAut"].get<std::int64_t>()), cab.Get("caicae").AsString());
  }
}

TEST_P(VentasTest, ARefusedCaeStoresNothingAndTheNextPostIsAuthorised) {
  Agencia("reject");
  Start();
  auto r = Post(Factura(2));
  EXPECT_EQ(r.status, 400u);
  const std::string errores = Errores(r);
  EXPECT_EQ(errores.rfind("2000 GrabarComprobante: Error CAE: ", 0), 0u) << errores;
  EXPECT_NE(errores.find("(10015)"), std::string::npos) << errores;
  EXPECT_EQ(Cuenta("select count(*) from gva12"), antes_);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log"), 0);

  Agencia("");
  r = Post(Factura(2));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Documento(r)["numero_comprobante"], "B0000200000001");
}

// The agency authorised number 1 and the commit was lost: the voucher is gone, and the next
// post is refused instead of issuing a second voucher as number 1.
TEST_P(VentasTest, ACommitLostAfterItsCaeRefusesTheNextNumber) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  helper::SetCommitFault([](const helper::ConnSQL& c) {
    return c.Database == "DEMO" ? Status::Error("disk I/O error") : Status();
  });
  auto r = Post(Factura(2));
  helper::SetCommitFault(nullptr);
  EXPECT_EQ(Errores(r), "2000 GrabarComprobante: disk I/O error\n");
  EXPECT_EQ(Cuenta("select count(*) from gva12"), antes_);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log"), 0);

  r = Post(Factura(2));
  EXPECT_EQ(Errores(r),
            "2000 GrabarComprobante: Error CAE: Próximo número 1 no sigue al último autorizado "
            "por AFIP 1\n");
  EXPECT_EQ(Cuenta("select count(*) from gva12"), antes_);
}

// A talonario without a letter writes a blank in its place, and its vouchers are stored so.
TEST_P(VentasTest, ATalonarioWithoutALetterNumbersItsVouchers) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  conn_->EjecutarSQL(
      "insert into gva43 (talonario, comprob, descrip, tipo, sucursal, proximo, edita_nro, "
      "doc_electr, cont_fisca, destino, nro_desde, nro_hasta, met_con_de, comprobante_credito) "
      "values (13, 'FAC', 'Facturas sin letra', '', 13, ?, 0, 0, 0, 'I', 1, 99999999, '', 0)",
      {conn_->GetDescripcion("select proximo from gva43 where talonario = 1", "")});
  conn_->EjecutarSQL(
      "update OVGateDB_Perfil set talonarios = concat(talonarios, ', 13') where codigo_perfil = 1");
  Start();
  for (const char* numero : {" 0001300000001", " 0001300000002"}) {
    const auto r = Post(Factura(13));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(Documento(r)["numero_comprobante"], numero);
    EXPECT_EQ(Cuenta("select count(*) from gva12 where talonario = 13 and n_comp = ?", {numero}),
              1);
  }
}

// A legend of 60 characters fits its column of 60, accented or not.
TEST_P(VentasTest, ALegendOfSixtyAccentedCharactersIsStoredWhole) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  std::string sesenta;
  for (int i = 0; i < 60; ++i) sesenta += "á";
  Json j = Factura(1);
  j["leyenda_1"] = sesenta;
  const auto r = Post(j);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json d = Documento(r);
  EXPECT_EQ(d["leyenda_1"], sesenta);
  const auto fila = conn_->RowSQL(
      "select leyenda_1, LEN(leyenda_1) as largo from gva12 where t_comp = 'FAC' and n_comp = ?",
      {d["numero_comprobante"].get<std::string>()});
  EXPECT_EQ(fila.AsString("leyenda_1"), sesenta);
  EXPECT_EQ(fila.Get("largo").AsInteger(), 60);
  // One more is refused by the request's own limit.
  j["leyenda_1"] = sesenta + "é";
  EXPECT_EQ(Post(j).status, 400u);
}

TEST_P(VentasTest, ABeginThatCannotStartIsOneEntry) {
  cfg_.sqlserver.StatementTimeout = 1;
  Start();
  auto otro = db_.Open();
  ASSERT_TRUE(otro->BeginTrans());
  const auto r = Post(Factura(1));
  (void)otro->Rollback();
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Errores(r), "2000 GrabarComprobante: no se pudo iniciar la transacción\n");
}

TEST_P(VentasTest, AFailureAfterTheCommitAnswersSuccessWithAWarning) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  // The header's read needs the zones; the writer does not.
  conn_->EjecutarSQL("drop table gva05");
  Start();
  const auto r = Post(Factura(1));
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json d = Documento(r);
  EXPECT_EQ(d["talonario"], 1);
  EXPECT_EQ(d["tipo_comprobante"], "FAC");
  EXPECT_EQ(d["numero_comprobante"], "A0000100000001");
  EXPECT_NE(d["advertencia"].get<std::string>().find("gva05"), std::string::npos) << d;
  EXPECT_EQ(Cuenta("select count(*) from gva12"), antes_ + 1);
}

TEST_P(VentasTest, RequestsThatReachNoWriter) {
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> json{{"Content-Type", "application/json"}};
  auto r = c.Send("POST", kRuta, json, Factura(1).dump());
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Json::parse(r.body)["error"], "Credenciales Inválidas");

  r = c.Send("POST", "/comprobante?nombre_base=NOEXISTE", {{"Authorization", kAuth}}, "{}");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Json::parse(r.body)["error"], "Error al abrir base: NOEXISTE");

  r = c.Send("POST", kRuta, {{"Authorization", kAuth}}, "{no es json");
  EXPECT_EQ(r.status, 400u);
  const Json j = Json::parse(r.body);
  EXPECT_EQ(j["uri"], "/comprobante");
  ASSERT_EQ(j["errores"].size(), 1u);
  EXPECT_EQ(j["errores"][0]["codigo_error"], 2000);

  r = c.Send("POST", "/preferencia_mercado_pago?nombre_base=DEMO", {{"Authorization", kAuth}},
             "{}");
  EXPECT_EQ(r.status, 400u);
  // Served now: a body without a profile is refused by the profile check.
  EXPECT_EQ(Json::parse(r.body)["error"], "Perfil/Usuario inválido");
}

TEST_P(VentasTest, SixtyFourPostersOnOneTalonarioGetContiguousNumbers) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  constexpr int kPosters = 64;
  const std::set<std::string> vistos = PostAtOnce(kPosters);
  ASSERT_EQ(vistos.size(), static_cast<std::size_t>(kPosters)) << "a refused or repeated number";
  int esperado = 1;
  for (const std::string& n : vistos) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "A00001%08d", esperado++);
    EXPECT_EQ(n, texto);
    EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'FAC' and n_comp = ?", {n}), 1);
    EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log where n_comp = ?", {n}), 1);
  }
}

// The checks before the write turn read one snapshot of the store each; the lines, the
// instalments, the stock and the balance are written inside the turn, so a voucher posted beside
// others loses none of them and takes none of another's.
TEST_P(VentasTest, ConcurrentPostersLeaveEveryLineStockAndBalance) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  const auto saldo = [&] {
    return conn_->MaxCodigo("select saldo_cc from gva14 where cod_client = '000002'");
  };
  const auto stock = [&] {
    return conn_->MaxCodigo(
        "select cant_stock from sta19 where cod_articu = 'A002' and cod_deposi = '01'");
  };
  // Rows of one voucher in each table its lines go to.
  const auto filas = [&](const std::string& n) {
    return std::vector<std::int64_t>{
        Cuenta("select count(*) from gva53 where t_comp = 'FAC' and n_comp = ?", {n}),
        Cuenta("select count(*) from gva46 where t_comp = 'FAC' and n_comp = ?", {n}),
        Cuenta("select count(*) from gva42 where t_comp = 'FAC' and n_comp = ?", {n}),
        // The stock movement's lines name its internal number only.
        Cuenta("select count(*) from sta20 where tcomp_in_s = 'FR' and ncomp_in_s = (select "
               "ncomp_in_s from sta14 where t_comp = 'FAC' and n_comp = ?)",
               {n})};
  };
  // One voucher alone gives what each adds.
  const double saldo0 = saldo(), stock0 = stock();
  const auto sola = Post(Factura(1));
  ASSERT_EQ(sola.status, 200u) << sola.body;
  const double suma = saldo() - saldo0, descarga = stock() - stock0;
  const auto por_voucher = filas(Documento(sola)["numero_comprobante"]);
  ASSERT_NE(suma, 0);
  ASSERT_NE(descarga, 0);
  ASSERT_EQ(por_voucher, (std::vector<std::int64_t>{1, por_voucher[1], 1, 1}));

  constexpr int kPosters = 24;
  const double saldo1 = saldo(), stock1 = stock();
  const std::set<std::string> vistos = PostAtOnce(kPosters);
  ASSERT_EQ(vistos.size(), static_cast<std::size_t>(kPosters)) << "a refused or repeated number";
  for (const std::string& n : vistos) EXPECT_EQ(filas(n), por_voucher) << n;
  EXPECT_NEAR(saldo(), saldo1 + kPosters * suma, 1e-6);
  EXPECT_NEAR(stock(), stock1 + kPosters * descarga, 1e-6);
}

// A voucher's total check and its lines read the article's rate from one snapshot: while the
// rate changes under the posters, a voucher whose total (VAT on top of list 2) passed the check
// at 21% is stored with 21% on its line, its tax row and its header, never half of it.
// Native driver only: the one snapshot is its shared snapshot reads (helper::SnapshotReads);
// through the SQLite ODBC driver each read sees the latest commit.
class VentasUnaLecturaTest : public VentasTest {};

TEST_P(VentasUnaLecturaTest, ConcurrentPostersCheckAndPriceEachVoucherWithOneRate) {
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  Start();
  std::atomic<bool> listo{false};
  std::thread cambios([&] {
    auto otra = db_.Open();
    for (int i = 0; !listo; ++i) {
      otra->EjecutarSQL(
          "update gva41 set porcentaje = ? where cod_alicuo = "
          "(select cod_iva from sta11 where cod_articu = 'A002')",
          {i % 2 ? 10.5 : 21.0});
    }
  });
  Json factura = Factura(1);
  factura["numero_lista"] = 2;
  factura["detalle"][0]["precio"] = 100;
  // Waves until both rates were met: the rate changer waits for the write turn behind every
  // poster, so in a slow build (sanitizers) one wave can see one rate only.
  constexpr int kPosters = 16;
  int aceptadas = 0, rechazadas = 0;
  for (int ola = 0; ola < 32 && (aceptadas + rechazadas < 64 || !aceptadas || !rechazadas); ++ola) {
    std::vector<test::HttpReply> respuestas(kPosters);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kPosters; ++i) {
      hilos.emplace_back([&, i] { respuestas[i] = Post(factura); });
    }
    for (auto& h : hilos) h.join();
    for (const auto& r : respuestas) {
      if (r.status != 200) {
        ++rechazadas;
        EXPECT_NE(r.body.find("distinto Total Calculado: 110.50"), std::string::npos) << r.body;
        continue;
      }
      ++aceptadas;
      const std::string n = Documento(r)["numero_comprobante"];
      for (const char* sql : {"select porc_iva from gva53 where t_comp = 'FAC' and n_comp = ?",
                              "select porcentaje from gva42 where t_comp = 'FAC' and n_comp = ?",
                              "select 100 * importe_iv / importe_gr from gva12 where t_comp = "
                              "'FAC' and n_comp = ?"}) {
        EXPECT_NEAR(conn_->MaxCodigo(sql, {n}), 21, 1e-9) << n << ": " << sql;
      }
    }
  }
  listo = true;
  cambios.join();
  EXPECT_GT(aceptadas, 0);
  EXPECT_GT(rechazadas, 0) << "the rate did not change while the vouchers were posted";
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, VentasTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, VentasUnaLecturaTest, ::testing::Values(test::Driver::Sqlite),
                         test::DriverParamName);

}  // namespace
}  // namespace ov::rest
