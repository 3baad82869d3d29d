// The printed forms of stored documents over HTTP (PDF kept or answered, PDF by e-mail through a
// real SMTP server, ticket text printed on an in-test printer) and the MercadoPago payment
// requests on the network's stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/payments/mercado_pago.h"
#include "service/rest/detached.h"
#include "service/rest/rest_reporte.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/documents/servicio_demo.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/smtp_sink.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// An invoice with CAE and a receipt of Ferretería del Centro, and an invoice of talonario 10,
// which the supervisor's profile does not list.
constexpr const char* kDocumentosRutas[] = {
    "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
    "importe, caicae, caicae_vto, doc_electr, cod_vended, cond_vta, nro_de_lis) values "
    "('FAC', 'A0000100000901', 1, 'FC', '000001', '20241201 00:00:00', 'PEN', 10, "
    "'74000000000901', '20241211 00:00:00', 1, 'V1', 2, 1), "
    "('REC', 'X0000100000901', 4, 'RC', '000001', '20241202 00:00:00', 'CAN', 10, NULL, NULL, 0, "
    "'V1', 2, 1), "
    "('FAC', 'A0001000000901', 10, 'FC', '000001', '20241201 00:00:00', 'PEN', 10, "
    "'74000000000902', '20241211 00:00:00', 1, 'V1', 2, 1)",
    "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, can_equi_v, cantidad_2, "
    "precio_pan, porc_dto, precio_net, porc_iva) values "
    "('FAC', 'A0000100000901', 1, 'A002', 2, 1, 0, 5, 0, 5, 21)",
};

using test::Vacio;

// Fixture for the output routes; every test starts from the demo service plus the three vouchers
// and one invoice line inserted by SetUp, with the profile's templates, copies, printers and
// talonarios set there.
class SalidasRutasTest : public test_util::ServicioDemo {
 protected:
  // Base SetUp runs first: the inserts and updates below use conn_, which the base fixture
  // provides.
  void SetUp() override {
    ServicioDemo::SetUp();
    // Passes the build's bin folder, the ov_report_runner path in it and sixty seconds to
    // SetReporteOpciones, so PDF routes render with the built runner.
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    // Inserts the two gva12 invoices, the receipt and the single gva53 line of the first invoice.
    for (const char* sql : kDocumentosRutas) conn_->EjecutarSQL(sql);
    // Kept PDFs go into the test's temporary folder, which is where
    // OutputsShowOnlyTheProfilesTalonarios looks for the saved file.
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1",
                       {pdfs_.path().string()});
    // Talonario 10 is left out of the list, so the third invoice stays outside the profile;
    // copias_factura = 2 is what the ticket test counts as two copies and as copias_typ.
    conn_->EjecutarSQL(
        "update OVGateDB_Perfil set pdf_factura = 'comprobante.fr3', pdf_pedido = 'pedido.fr3', "
        "pdf_recibo = 'recibo.fr3', typ_factura = 'comprobante.typ', copias_factura = 2, "
        "impresoras_ip = '1, 2', talonarios = '1, 2, 4, 5, 6, 7' where codigo_perfil = 1");
  }
  // Waits for detached work such as queued mails before the fixture is torn down.
  void TearDown() override { WaitDetached(); }

  // Builds the query string; extra is appended as is, so it must start with '&'. Example:
  // Salida("/pdf_comprobante", "FAC", 1, "A0000100000901") requests
  // "/pdf_comprobante?nombre_base=DEMO&tipo_comprobante=FAC&talonario=1&numero_comprobante=A0000100000901".
  test::HttpReply Salida(const std::string& ruta, const std::string& tipo, int talonario,
                         const std::string& numero, const std::string& extra = "") {
    return Get(ruta + "?nombre_base=DEMO&tipo_comprobante=" + tipo +
               "&talonario=" + std::to_string(talonario) + "&numero_comprobante=" + numero + extra);
  }
  // Gives the reply's "error" string, or the raw body when the reply is not an object or has no
  // string "error", so a failed assertion still shows what came back.
  static std::string Error(const test::HttpReply& r) {
    const Json j = Cuerpo(r);
    return j.is_object() && j["error"].is_string() ? j["error"].get<std::string>() : r.body;
  }
  // True only when "pdf" is a string whose base64 decodes and whose text begins with "%PDF"; rfind
  // from position 0 checks just the prefix.
  static bool EsPdf(const Json& reply) {
    if (!reply.is_object() || !reply["pdf"].is_string()) return false;
    const auto pdf = helper::DecodeBase64Text(reply["pdf"].get<std::string>());
    return pdf && pdf->rfind("%PDF", 0) == 0;
  }
  // MercadoPago's settings of the company on the stand-in.
  void MercadoPago(const test::StandIn& peer, const std::string& tabla = "OVGateDB_Param") {
    helper::SetMercadoPagoApiUrl(peer.base_url());
    helper::MercadoPago mp;
    mp.Conn = conn_.get();
    mp.AccessToken = test::kMercadoPagoToken;
    mp.NotificationUrl = "https://avisos.demo.example";
    mp.NotificationEndPoint = "/mercadopago/notification";
    mp.NotificationToken = "aviso-secreto-del-demo";
    // ASSERT_TRUE in a void helper ends only this helper on failure; the calling test goes on and
    // fails later on its own checks.
    ASSERT_TRUE(mp.GrabarDatos(tabla));
  }

  // Temporary folder named in WSFE_PathPDF by SetUp.
  test::TempDir pdfs_;
};

// Every output route refuses a voucher whose talonario the profile does not list, prints nothing
// for it, and a kept PDF must match a stored voucher.
TEST_F(SalidasRutasTest, OutputsShowOnlyTheProfilesTalonarios) {
  test::ByteRecorder impresora;
  db_.Open(test::kDictionary)
      ->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip = 1",
                    {impresora.port()});
  Start();
  // Each route is tried twice: with talonario 10 outside the profile, then with it briefly added.
  for (const char* ruta :
       {"/grabar_pdf_comprobante", "/pdf_comprobante", "/pdf_email", "/typ_comprobante"}) {
    SCOPED_TRACE(ruta);
    // id_impresora_ip=1 is a profile printer listening on the recorder, so a print would show up
    // as a connection.
    const auto fuera = Salida(ruta, "FAC", 10, "A0001000000901", "&id_impresora_ip=1");
    EXPECT_EQ(fuera.status, 400u);
    EXPECT_EQ(Error(fuera), Vacio(ruta));
    // The same voucher once its talonario is the profile's.
    conn_->EjecutarSQL("update OVGateDB_Perfil set talonarios = '1, 10' where codigo_perfil = 1");
    const auto dentro = Salida(ruta, "FAC", 10, "A0001000000901");
    // Narrows the list to '1, 4' after the request; talonarios 1 and 4 are the ones the later
    // calls use.
    conn_->EjecutarSQL("update OVGateDB_Perfil set talonarios = '1, 4' where codigo_perfil = 1");
    // For /pdf_email the status of the inside request is not checked.
    if (std::string(ruta) != "/pdf_email") {
      EXPECT_EQ(dentro.status, 200u) << dentro.body;
    }
  }
  // No printer connection was recorded across all four refused requests.
  EXPECT_TRUE(impresora.Connections(0).empty()) << "nothing printed for a foreign talonario";

  // A kept PDF is the profile's: talonario, type and number must all match a stored voucher.
  auto r = Salida("/grabar_pdf_comprobante", "FAC", 1, "A0000100000901");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_TRUE(EsPdf(Cuerpo(r)));
  EXPECT_EQ(Cuerpo(r)["talonario"], 1);
  // The kept PDF reply carries a Current-Count header of "4".
  EXPECT_EQ(r.Header("Current-Count"), "4");
  // Expected file name combines 01, the voucher number and the client code 000001.
  EXPECT_TRUE(fs::exists(pdfs_.path() / "01_A0000100000901_000001.pdf"));
  // Same talonario and type, but a number with no stored voucher is refused.
  r = Salida("/grabar_pdf_comprobante", "FAC", 1, "A0000100000999");
  EXPECT_EQ(r.status, 400u);
}

// An order uses pdf_pedido, then pdf_factura when pdf_pedido is empty, and fails when both are
// empty or the name climbs out of the template folder.
TEST_F(SalidasRutasTest, ThePdfFallsBackToTheInvoiceTemplate) {
  Start();
  // The order's own template.
  auto r = Salida("/pdf_comprobante", "PED", 6, "X0000100000001");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_TRUE(EsPdf(Cuerpo(r)));
  EXPECT_EQ(Cuerpo(r)["numero_comprobante"], "X0000100000001");
  // Without it, the invoice template; without both, nothing.
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_pedido = '' where codigo_perfil = 1");
  r = Salida("/pdf_comprobante", "PED", 6, "X0000100000001");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_TRUE(EsPdf(Cuerpo(r)));
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  r = Salida("/pdf_comprobante", "PED", 6, "X0000100000001");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), Vacio("/pdf_comprobante"));

  // A template name that leaves the folder is no template.
  conn_->EjecutarSQL(
      "update OVGateDB_Perfil set pdf_factura = '../rpt/comprobante.fr3' where codigo_perfil = 1");
  // Even the invoice in talonario 1, which rendered before, is refused with this name.
  EXPECT_EQ(Salida("/pdf_comprobante", "FAC", 1, "A0000100000901").status, 400u);
}

// Mail goes to the client's address through a local SMTP sink; the test is skipped when the
// aiosmtpd sink cannot run.
TEST_F(SalidasRutasTest, TheMailFallsBackToTheVoucherMailAndNeedsItsPdf) {
  test::SmtpSink sink(test::SmtpSink::Mode::Plain);
  if (!sink.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
  // Points SMTP at the sink's port with no user, password or SSL.
  conn_->EjecutarSQL(
      "update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, SMTP_User = '', "
      "SMTP_Password = '', SMTP_FromAddress = 'ventas@demo.example', SMTP_UsaSSL = 0 "
      "where ID = 1",
      {sink.port()});
  // The mail's recipient is taken from this client address, as the checks on "to" below show.
  conn_->EjecutarSQL(
      "update gva14 set e_mail = 'compras@ferreteria.com.ar' where cod_client = '000001'");
  // The receipt has no template of its own: the voucher mail sends it with the invoice's.
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_recibo = '' where codigo_perfil = 1");
  Start();
  // The receipt has pdf_recibo emptied, yet it is still mailed.
  auto r = Salida("/pdf_email", "REC", 4, "X0000100000901");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Cuerpo(r), (Json{{"message", "Método /pdf_email ok"}}));
  // The mail route answers plain JSON with no Current-Count header, unlike the kept PDF.
  EXPECT_TRUE(r.Header("Current-Count").empty()) << "a plain JSON reply";
  r = Salida("/pdf_email", "FAC", 1, "A0000100000901");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Mails are sent in detached work, so the sink is read only after it finishes.
  WaitDetached();
  const auto mails = sink.Messages();
  ASSERT_EQ(mails.size(), 2u);
  std::vector<std::string> asuntos;
  for (const auto& m : mails) {
    EXPECT_EQ(m["to"], "compras@ferreteria.com.ar");
    EXPECT_EQ(m["attachments"].size(), 1u);
    asuntos.push_back(m["subject"]);
  }
  // Sorted because the two detached sends may arrive in either order.
  std::sort(asuntos.begin(), asuntos.end());
  EXPECT_EQ(asuntos, (std::vector<std::string>{"Comprobante FAC A0000100000901",
                                               "Comprobante REC X0000100000901"}));

  // A template that renders no PDF: no mail leaves, and the reply says so.
  const fs::path roto =
      fs::path(helper::GetPathExe()) / "rpt" / ("roto_" + std::to_string(::getpid()) + ".fr3");
  {
    // The stream is a temporary inside its own block, so the file is closed and complete before
    // the request reads it.
    std::ofstream(roto) << "<report><dataset name='x'><sql>select * from no_existe</sql>"
                           "</dataset></report>";
  }
  conn_->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = ? where codigo_perfil = 1",
                     {roto.filename().string()});
  r = Salida("/pdf_email", "FAC", 1, "A0000100000901");
  // Removed right after the request so the broken template does not stay in the shared rpt folder.
  fs::remove(roto);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), Vacio("/pdf_email"));
  WaitDetached();
  // Still only the two earlier mails: the failed render sent nothing.
  EXPECT_EQ(sink.Messages().size(), 2u);
}

// Ticket text is always returned, but sent to a printer only when the id is one of the profile's
// printers and has an address.
TEST_F(SalidasRutasTest, TheTicketIsPrintedOnlyOnTheProfilesPrinter) {
  test::ByteRecorder impresora;
  auto dic = db_.Open(test::kDictionary);
  // 1 is the profile's; 2 is the profile's without an address; 3 is not the profile's.
  dic->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip in (1, 3)",
                   {impresora.port()});
  // Printer 2 is recreated with an empty ip_dns but the recorder's port, so a print to it would be
  // caught.
  dic->EjecutarSQL("delete from OVGateDB_ImpresoraIP where id_impresora_ip = 2");
  dic->EjecutarSQL(
      "insert into OVGateDB_ImpresoraIP (id_impresora_ip, descripcion, ip_dns, puerto) "
      "values (2, 'Sin dirección', '', ?)",
      {impresora.port()});
  Start();
  // 0 and 99 name no row, 2 has no address, 3 is not in the profile's '1, 2'.
  for (int id : {0, 2, 3, 99}) {
    SCOPED_TRACE(id);
    const auto r = Salida("/typ_comprobante", "FAC", 1, "A0000100000901",
                          "&id_impresora_ip=" + std::to_string(id));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_NE(Cuerpo(r)["typ"].get<std::string>().find("A0000100000901"), std::string::npos);
    EXPECT_EQ(Cuerpo(r)["copias_typ"], 2);
  }
  // None of the four ids reached the recorder.
  EXPECT_TRUE(impresora.Connections(0).empty());

  const auto r = Salida("/typ_comprobante", "FAC", 1, "A0000100000901", "&id_impresora_ip=1");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Printed before the reply: the connection is already there.
  const auto recibido = impresora.Connections(1);
  ASSERT_EQ(recibido.size(), 1u);
  std::size_t veces = 0;
  // Counts each occurrence of the number, restarting one past the last match; with copias_factura
  // = 2 the bytes hold it twice.
  for (auto at = recibido[0].find("A0000100000901"); at != std::string::npos;
       at = recibido[0].find("A0000100000901", at + 1)) {
    ++veces;
  }
  EXPECT_EQ(veces, 2u) << "two copies";

  // No copies configured: no text and nothing printed.
  conn_->EjecutarSQL("update OVGateDB_Perfil set copias_factura = 0 where codigo_perfil = 1");
  const auto sin = Salida("/typ_comprobante", "FAC", 1, "A0000100000901", "&id_impresora_ip=1");
  EXPECT_EQ(sin.status, 400u);
  EXPECT_EQ(impresora.Connections(1).size(), 1u);
}

TEST_F(SalidasRutasTest, AClientPreferenceReachesTheNetworkWithItsKnownMembersOnly) {
  test::StandIn peer(
      {.peer = "mercadopago", .options = {std::string("token=") + test::kMercadoPagoToken}});
  if (!peer.running()) OV_PEER_UNAVAILABLE("mercadopago");
  MercadoPago(peer);
  Start();
  // Started before the requests so every log line they write is captured.
  test::LogCapture log;
  // marketplace_fee, back_urls.extra and items[0].category_id are the members expected to be
  // dropped on the way out.
  const Json pedido{{"codigo_perfil", 1},
                    {"preference",
                     {{"statement_descriptor", "DEMO"},
                      {"marketplace_fee", 99},
                      {"back_urls", {{"success", "https://demo.example/bien"}, {"extra", "x"}}},
                      {"items",
                       {{{"id", "A002"},
                         {"title", "Tornillos"},
                         {"quantity", 2},
                         {"unit_price", 3.5},
                         {"category_id", "otros"}}}}}}};
  auto r = Post("/preferencia_mercado_pago?nombre_base=DEMO", pedido);
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const Json doc = Documento(r);
  EXPECT_FALSE(doc["init_point"].get<std::string>().empty()) << doc;
  EXPECT_FALSE(doc["preference_id"].get<std::string>().empty()) << doc;

  const Json enviados = test::Recorded(peer);
  ASSERT_EQ(enviados.size(), 1u);
  const Json enviado = Json::parse(enviados[0]["body"].get<std::string>());
  EXPECT_FALSE(enviado.contains("marketplace_fee"));
  EXPECT_FALSE(enviado["back_urls"].contains("extra"));
  EXPECT_FALSE(enviado["items"][0].contains("category_id"));
  EXPECT_EQ(enviado["items"][0]["unit_price"], 3.5);
  EXPECT_EQ(enviado["back_urls"]["success"], "https://demo.example/bien");
  // Both dates are sent as the zero time "0001-01-01T00:00:00Z".
  EXPECT_EQ(enviado["date"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(enviado["date_created"], "0001-01-01T00:00:00Z");

  // 0 is no profile; a body that is not a request is refused; neither reaches the network.
  auto cero = pedido;
  cero["codigo_perfil"] = 0;
  r = Post("/preferencia_mercado_pago?nombre_base=DEMO", cero);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Errores(r), "3000 Perfil/Usuario inválido\n");
  r = Enviar("POST", "/preferencia_mercado_pago?nombre_base=DEMO", R"({"preference": 5})");
  EXPECT_EQ(r.status, 400u);
  // Still the single recorded request: neither refused body was forwarded.
  EXPECT_EQ(test::Recorded(peer).size(), 1u);

  // Settings without an access token.
  conn_->EjecutarSQL("update OVGateDB_Param set mercadopago_json = '{}' where ID = 1");
  r = Post("/preferencia_mercado_pago?nombre_base=DEMO", pedido);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Errores(r), "1000 Error Parámetros MP\n");
  // Neither the access token nor the notification token may appear in captured log text.
  EXPECT_EQ(log.text().find(test::kMercadoPagoToken), std::string::npos);
  EXPECT_EQ(log.text().find("aviso-secreto-del-demo"), std::string::npos);
}

// A QR order is checked for its required fields, reads settings only from a parameters table, and
// sends notification_url built from the caller's route.
TEST_F(SalidasRutasTest, AQrOrderGoesToTheCallersNotificationRoute) {
  test::StandIn peer(
      {.peer = "mercadopago", .options = {std::string("token=") + test::kMercadoPagoToken}});
  if (!peer.running()) OV_PEER_UNAVAILABLE("mercadopago");
  MercadoPago(peer, "ClubParam");
  test::LogCapture log;
  // A fresh RestBase per call, so each case reads only its own log_err.
  const auto contexto = [&] {
    auto rb = std::make_unique<RestBase>();
    rb->Usuario = "SUPERVISOR";
    rb->Conn = db_.Open();
    return rb;
  };
  const Json items = {
      {{"id", "001"}, {"title", "Cuota social"}, {"quantity", 1}, {"unit_price", 1500}}};

  // Each case lists the expected "code detail" strings in order; an empty list means only one
  // entry with code 2000 is expected.
  const struct {
    const char* que;
    std::string body;
    std::vector<std::string> errores;  // "code detail"
  } fallidos[] = {
      {"not JSON", "{", {}},
      {"no pos",
       Json{{"external_reference", "SOC-1"}, {"items", items}}.dump(),
       {"1000 Field: pos - Tag: required - Value: "}},
      {"neither",
       Json{{"items", items}}.dump(),
       {"1000 Field: external_reference - Tag: required - Value: ",
        "1000 Field: pos - Tag: required - Value: "}},
      {"no items",
       Json{{"external_reference", "SOC-1"}, {"pos", "SUC001POS001"}}.dump(),
       {"2000 Faltan items"}},
  };
  for (const auto& c : fallidos) {
    SCOPED_TRACE(c.que);
    auto rb = contexto();
    EXPECT_FALSE(
        rb->GenerarQRMercadopago(c.body, "ClubParam", "/club/mercadopago/notification/qr"));
    std::vector<std::string> got;
    for (const auto& e : rb->log_err) {
      got.push_back(std::to_string(e.CodigoError) + " " + e.DetalleError);
    }
    // For unparsable JSON only the code is checked, not the detail.
    if (c.errores.empty()) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(rb->log_err[0].CodigoError, 2000);
    } else {
      EXPECT_EQ(got, c.errores);
    }
  }
  // Only the parameters tables hold settings.
  auto rb = contexto();
  const std::string bueno = Json{
      {"external_reference", "SOC-15-202405"},
      {"pos", "SUC001POS001"},
      {"items", items}}.dump();
  // gva14 is not a parameters table, so the well-formed order fails before any request is sent.
  EXPECT_FALSE(rb->GenerarQRMercadopago(bueno, "gva14", "/club/mercadopago/notification/qr"));
  ASSERT_EQ(rb->log_err.size(), 1u);
  EXPECT_EQ(rb->log_err[0].DetalleError, "Error al leer parámetros Mercado Pago");
  EXPECT_TRUE(test::Recorded(peer).empty());

  rb = contexto();
  // Same body with ClubParam, where MercadoPago saved the settings.
  const auto orden =
      rb->GenerarQRMercadopago(bueno, "ClubParam", "/club/mercadopago/notification/qr");
  ASSERT_TRUE(orden) << (rb->log_err.empty() ? "" : rb->log_err[0].DetalleError);
  const Json respuesta = Json::parse(*orden);
  EXPECT_TRUE(respuesta.contains("date") && respuesta.contains("date_created")) << respuesta;
  const Json enviados = test::Recorded(peer);
  ASSERT_EQ(enviados.size(), 1u);
  // The pos value is part of the request path.
  EXPECT_NE(enviados[0]["path"].get<std::string>().find("/SUC001POS001"), std::string::npos)
      << enviados[0];
  const Json enviado = Json::parse(enviados[0]["body"].get<std::string>());
  EXPECT_EQ(enviado["external_reference"], "SOC-15-202405");
  // Built as NotificationUrl, then the caller's route, then ?Token= with the notification token
  // and &Database=DEMO.
  EXPECT_EQ(enviado["notification_url"],
            "https://avisos.demo.example/club/mercadopago/notification/qr?Token="
            "aviso-secreto-del-demo&Database=DEMO");
  // Each item gets currency ARS and a description copied from its title.
  EXPECT_EQ(enviado["items"][0]["currency_id"], "ARS");
  EXPECT_EQ(enviado["items"][0]["description"], "Cuota social");
  EXPECT_EQ(log.text().find(test::kMercadoPagoToken), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("aviso-secreto-del-demo"), std::string::npos) << log.text();
}

}  // namespace
}  // namespace ov::rest
