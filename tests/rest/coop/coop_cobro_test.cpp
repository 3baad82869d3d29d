// The cooperative's electronic collection and claims over real HTTP on the demo company: debt
// files written into the networks' folders, result files read back and set aside, and claims.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "helper/helper_utils.h"
#include "helper/payments/pago_facil_archivo.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/coop/coop_fixture.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

// Reads the whole file in binary; a missing file gives an empty string, which the size checks then
// catch.
std::string Leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Binary mode keeps the "\n" separators exactly as written.
void Escribir(const fs::path& p, const std::string& texto) {
  std::ofstream(p, std::ios::binary) << texto;
}
// A set, so comparisons don't depend on the order the directory lists its entries.
std::set<std::string> Nombres(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Creates one folder per network under the database folder and points each network's JSON settings
// at it. Only the Path key is replaced; the rest of the demo's settings are kept.
class CoopCobroTest : public test_coop::CoopDbTest,
                      public ::testing::WithParamInterface<test::Driver> {
 protected:
  CoopCobroTest() : CoopDbTest(GetParam()) {}
  void SetUp() override {
    CoopDbTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    StartHttp();
    for (const char* red : {"link", "pagofacil", "rapipago"}) {
      fs::create_directories(db_.folder() / "cobro" / red);
    }
    // The demo's settings with folders of this test.
    for (const auto& [columna, red] : {std::pair{"link_json", "link"},
                                       {"pagofacil_json", "pagofacil"},
                                       {"rapipago_json", "rapipago"}}) {
      Json s = Json::parse(conn_->GetDescripcion(
          std::string("select ") + columna + " from OVCpParam where ID = 1", ""));
      s["Path"] = Carpeta(red).string();
      // The whole JSON is written back, so the other keys keep their demo values.
      conn_->EjecutarSQL(std::string("update OVCpParam set ") + columna + " = ? where ID = 1",
                         {helper::Value(s.dump())});
    }
  }

  fs::path Carpeta(const std::string& red) const { return db_.folder() / "cobro" / red; }
  // Adds the database name and the authorization header, for methods other than POST.
  HttpReply Send(const std::string& method, const std::string& path, const std::string& body) {
    return client_->Send(method, path + "?nombre_base=DEMO",
                         {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}}, body);
  }
  static std::vector<std::string> Entradas(const HttpReply& r) {
    std::vector<std::string> out;
    const Json j = Body(r);
    if (j.is_object() && j.contains("errores")) {
      for (const auto& e : j["errores"]) out.push_back(e["detalle_error"].get<std::string>());
    }
    return out;
  }
  // The base request has a date and a period; merge_patch replaces or adds the keys given.
  static Json Pedido(Json cambios) {
    Json b = {
        {"fecha", "05/10/2024"}, {"fecha_desde", "01/09/2024"}, {"fecha_hasta", "30/09/2024"}};
    b.merge_patch(cambios);
    return b;
  }
  // Opens its own connection and merges the changes into one JSON settings column, leaving the
  // other keys as they were.
  void Ajustar(const char* columna, const Json& cambios) {
    auto db = db_.Open();
    Json s = Json::parse(
        db->GetDescripcion(std::string("select ") + columna + " from OVCpParam where ID = 1", ""));
    s.merge_patch(cambios);
    db->EjecutarSQL(std::string("update OVCpParam set ") + columna + " = ? where ID = 1",
                    {helper::Value(s.dump())});
  }
};

// ---- debt files

TEST_P(CoopCobroTest, DebtFilesOfTheThreeNetworksHoldTheDemoInstalments) {
  // Generating for all three networks writes each one's fixed-width files plus a second file or
  // zip beside them.
  const auto r = Post("/coop/generar_cobro_electronico",
                      Pedido({{"link", true}, {"pago_facil", true}, {"rapi_pago", true}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["message"], "Método /coop/generar_cobro_electronico ok");

  const std::string refresh = Leer(Carpeta("link") / "P1231A05");
  // Four records of 101 characters each.
  ASSERT_EQ(refresh.size(), 4u * 101u);
  // The second record's first 97 characters, compared as concatenated fixed-width fields.
  EXPECT_EQ(refresh.substr(101, 97),
            "24284001"
            "00003501  "
            "241010"
            "000000100000"
            "241025"
            "000000105000"
            "000000"
            "000000000000"
            "FACA0003500000001"
            "20241010");
  EXPECT_EQ(refresh.substr(202 + 36, 24),
            "000000"
            "000000000000"
            "000000");
  EXPECT_TRUE(fs::exists(Carpeta("link") / "C1231A05"));

  const helper::DateTime hoy = helper::GetCurrentDate();
  const std::string pf =
      Leer(Carpeta("pagofacil") / ("12345678_" + helper::Yyyymmdd(hoy) + ".ONL"));
  // Three records of 201 characters; the file name carries today's date as yyyymmdd.
  ASSERT_EQ(pf.size(), 3u * 201u);
  EXPECT_EQ(pf.substr(0, 12), "01000000002T");
  // A 40-character field starting at offset 79 of the second record, padded with spaces.
  EXPECT_EQ(pf.substr(201 + 79, 40), "Nunez, Estela" + std::string(27, ' '));
  EXPECT_TRUE(fs::exists(Carpeta("pagofacil") / ("12345678_" + helper::Yyyymmdd(hoy) + ".zip")));

  const std::string dia = fmt::format("{:02}", hoy.Day());
  // The file name is built from today's day, month and year; the zip name below uses only the day.
  const std::string rp =
      Leer(Carpeta("rapipago") /
           ("FC" + dia + fmt::format("{:02}{:04}", hoy.Month(), hoy.Year()) + "0000001.1234"));
  // Four records of 91 characters; the check reads 39 characters of the last one.
  ASSERT_EQ(rp.size(), 4u * 91u);
  EXPECT_EQ(rp.substr(3 * 91, 39),
            "981400"
            "20241005"
            "0000002"
            "0000000"
            "00000290050");
  EXPECT_TRUE(fs::exists(Carpeta("rapipago") / ("1234G" + dia + "01.zip")));
}

// Empty settings for one network give two entries in order, the read error and then the
// no-instalment entry, and the answer is 400. The other network's files are still written.
TEST_P(CoopCobroTest, AFailedNetworkKeepsItsEntriesAndTheOthersStillWriteTheirFiles) {
  auto db = db_.Open();
  db->EjecutarSQL("update OVCpParam set rapipago_json = '{}' where ID = 1");
  const auto r =
      Post("/coop/generar_cobro_electronico", Pedido({{"rapi_pago", true}, {"link", true}}));
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Entradas(r), (std::vector<std::string>{"Error al leer parámetros RapiPago",
                                                   "No se procesó ninguna cuota con RapiPago"}));
  EXPECT_TRUE(fs::exists(Carpeta("link") / "P1231A05"));
  EXPECT_TRUE(fs::exists(Carpeta("link") / "C1231A05"));
}

// No instalments in the period: an entry, and not even a zip in the folder.
TEST_P(CoopCobroTest, PagoFacilWithoutPendingInstalmentsWritesNothing) {
  const auto r = Post(
      "/coop/generar_cobro_electronico",
      Pedido({{"pago_facil", true}, {"fecha_desde", "01/01/2031"}, {"fecha_hasta", "31/01/2031"}}));
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Entradas(r), (std::vector<std::string>{"No se procesó ninguna cuota con Pago Fácil"}));
  EXPECT_TRUE(Nombres(Carpeta("pagofacil")).empty());
}

// The client entry with an empty code is ignored, so only 003502's instalments are written; its
// code sits at offset 14 of the second record.
TEST_P(CoopCobroTest, FiltersBySellerAndClientAndRefusesAMissingDate) {
  const auto r =
      Post("/coop/generar_cobro_electronico",
           Pedido({{"rapi_pago", true},
                   {"clientes", {{{"codigo_cliente", ""}}, {{"codigo_cliente", "003502"}}}},
                   {"vendedores", {{{"codigo_vendedor", "1"}}}}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  std::string texto;
  for (const auto& e : fs::directory_iterator(Carpeta("rapipago"))) {
    // Skips the zip and keeps the text file.
    if (e.path().extension() != ".zip") texto = Leer(e.path());
  }
  ASSERT_EQ(texto.size(), 3u * 91u);
  EXPECT_EQ(texto.substr(91 + 14, 6), "003502");

  Json sin_fecha = Pedido({{"link", true}});
  sin_fecha.erase("fecha");
  // A missing fecha is refused the same way by the generating route and the reading route.
  for (const char* ruta : {"/coop/generar_cobro_electronico", "/coop/cobro_electronico"}) {
    const auto e = Post(ruta, sin_fecha);
    EXPECT_EQ(e.status, 400u) << ruta;
    EXPECT_EQ(Entradas(e), (std::vector<std::string>{"Field: fecha - Tag: required - Value: "}))
        << ruta;
  }
}

// ---- result files

// A RapiPago payment line naming invoice A0003500000001 due 10/10/2024.
std::string LineaRapiPago(const std::string& importe13, const std::string& centavos) {
  // Payment date, a 13-digit amount and 2-digit cents, FAC, spaces up to 45 characters, then the
  // invoice number and its due date; "0000000001050" with "00" reads as 1050.00.
  std::string l = "20241008" + importe13 + centavos + "FAC";
  l.resize(45, ' ');
  return l + " A0003500000001   20241010\n";
}
// A Red Link payment record of the demo's layout.
std::string LineaLink(const std::string& n_comp, const std::string& vto,
                      const std::string& importe12) {
  // Record type 1, payment date, a 12-digit amount with two implied decimals ("000000099950" is
  // 999.50), FAC, invoice number and due date. The file needs a header line naming the entity
  // before these records.
  return "1"
         "20241011" +
         importe12 + "FAC " + n_comp + " " + vto + "\n";
}

TEST_P(CoopCobroTest, SimulationReadsEveryNetworkInOrderAndLeavesTheFiles) {
  Escribir(Carpeta("rapipago") / "RP20241008", LineaRapiPago("0000000001050", "00"));
  // A 190-character line with its fields placed at fixed offsets, followed by an ending line in
  // the file below.
  std::string linea_pf(190, ' ');
  linea_pf[0] = '3';
  linea_pf.replace(35, 5, "24286");  // day 286 of 2024: 12 October
  linea_pf[83] = '1';
  linea_pf.replace(84, 13, "0003500000002");
  linea_pf.replace(123, 8, "09102024");
  linea_pf.replace(175, 12, "000000000850");
  linea_pf.replace(188, 2, "00");
  Escribir(Carpeta("pagofacil") / "PF20241009", linea_pf + "\n9 fin\n");
  // The second Link record names an invoice the demo doesn't have, so it yields no row: four
  // payment lines give three rows.
  Escribir(Carpeta("link") / "0123_01",
           "0123 BANCO\n" + LineaLink("A0003500000001", "20241010", "000000099950") +
               LineaLink("A0009900000001", "20241010", "000000001000"));
  // Snapshot of every folder, used to show that a simulation neither moves nor renames any file.
  const auto antes = std::make_tuple(Nombres(Carpeta("rapipago")), Nombres(Carpeta("pagofacil")),
                                     Nombres(Carpeta("link")));
  const auto r = Post("/coop/cobro_electronico", Pedido({{"link", true},
                                                         {"pago_facil", true},
                                                         {"rapi_pago", true},
                                                         {"simular_cobro", true},
                                                         {"e_mail", true}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json filas = Body(r);
  ASSERT_EQ(filas.size(), 3u) << r.body;
  // Rows come grouped by network in the order of these cases. interes is the bank amount minus the
  // balance owed: 1050 against 1000 gives 50, and 999.50 gives -0.5.
  const struct {
    const char* origen;
    const char* cliente;
    const char* numero;
    double banco, interes;
    const char* archivo;
  } cases[] = {
      {"RapiPago", "003501", "A0003500000001", 1050, 50, "RP20241008"},
      {"Pago Fácil", "003502", "A0003500000002", 850, -0.5, "PF20241009"},
      {"Link", "003501", "A0003500000001", 999.5, -0.5, "0123_01"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& f = filas[i];
    EXPECT_EQ(f["origen_cobro"], cases[i].origen);
    EXPECT_EQ(f["codigo_cliente"], cases[i].cliente);
    EXPECT_EQ(f["numero_comprobante"], cases[i].numero);
    EXPECT_EQ(f["tipo_comprobante"], "FAC");
    EXPECT_DOUBLE_EQ(f["importe_banco"].get<double>(), cases[i].banco) << cases[i].origen;
    EXPECT_DOUBLE_EQ(f["interes"].get<double>(), cases[i].interes) << cases[i].origen;
    EXPECT_EQ(f["archivo"], cases[i].archivo);
    EXPECT_EQ(f["observacion"], "Simulación. Cuota no cobrada");
    EXPECT_EQ(f["tipo_comprobante_rec"], "");
    EXPECT_EQ(f["talonario"], 34);
  }
  // Dates are answered as ISO strings in UTC.
  EXPECT_EQ(filas[0]["fecha_vencimiento"], "2024-10-10T00:00:00Z");
  EXPECT_EQ(filas[0]["fecha_cobro"], "2024-10-08T00:00:00Z");
  EXPECT_EQ(filas[0]["fecha_comprobante"], "2024-09-10T00:00:00Z");
  // The first field of each row is codigo_cliente, so the JSON key order is part of the answer.
  EXPECT_EQ(nlohmann::ordered_json::parse(r.body)[0].begin().key(), "codigo_cliente");
  EXPECT_EQ(antes, std::make_tuple(Nombres(Carpeta("rapipago")), Nombres(Carpeta("pagofacil")),
                                   Nombres(Carpeta("link"))));
}

TEST_P(CoopCobroTest, AWrongEntityRefusesLinkKeepsTheFileAndTheOtherNetworkStillAnswers) {
  // The header names entity 0999, not the configured one, so Link refuses the file and answers
  // three entries, ending with the overall one.
  Escribir(Carpeta("link") / "0123_01",
           "0999 OTRO\n" + LineaLink("A0003500000001", "20241010", "000000100000"));
  const auto solo = Post("/coop/cobro_electronico", Pedido({{"link", true}}));
  EXPECT_EQ(solo.status, 400u);
  EXPECT_EQ(Entradas(solo),
            (std::vector<std::string>{
                "Archivo Banco Incorrecto. Distinto código de Ente en registro inicial",
                "No se procesaron cuotas por Link",
                "No se procesó ninguna cuota con cobro electrónico"}));
  Escribir(Carpeta("rapipago") / "RP1", LineaRapiPago("0000000001000", "00"));
  // With a good RapiPago file as well, the run answers 200 with only that row, and the Link file
  // keeps its name.
  const auto ambas = Post("/coop/cobro_electronico",
                          Pedido({{"link", true}, {"rapi_pago", true}, {"simular_cobro", true}}));
  ASSERT_EQ(ambas.status, 200u) << ambas.body;
  EXPECT_EQ(Body(ambas).size(), 1u);
  EXPECT_EQ(Nombres(Carpeta("link")), (std::set<std::string>{"0123_01"}));
}

TEST_P(CoopCobroTest, ABrokenLineDropsThatFilesRowsAndKeepsItsName) {
  Escribir(Carpeta("rapipago") / "RP1", LineaRapiPago("0000000001000", "00"));
  // RP2's valid first line is dropped too, because the broken line drops every row of its file;
  // RP1's row is kept.
  Escribir(Carpeta("rapipago") / "RP2", LineaRapiPago("0000000001000", "00") + "corta\n");
  const auto r =
      Post("/coop/cobro_electronico", Pedido({{"rapi_pago", true}, {"simular_cobro", true}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  ASSERT_EQ(Body(r).size(), 1u);
  EXPECT_EQ(Body(r)[0]["archivo"], "RP1");
}

// ---- recording

// A RapiPago payment line of any invoice due 10/10/2024.
std::string PagoRapiPago(const std::string& n_comp, const std::string& importe13) {
  // Same layout as LineaRapiPago, for any invoice, with cents fixed at 00.
  std::string l = "20241008" + importe13 + "00" + "FAC";
  l.resize(45, ' ');
  return l + " " + n_comp + "   20241010\n";
}

// Adds five pending invoices of 1000 for client 003502 on talonario 37, each with one pending
// instalment, so a run can be checked by counting receipts and pending instalments.
class CoopRegistroTest : public CoopCobroTest {
 protected:
  void SetUp() override {
    CoopCobroTest::SetUp();
    // Five invoices of 1000.00, due 10/10/2024, of one customer.
    auto db = db_.Open();
    for (int i = 1; i <= 5; ++i) {
      // {:08} pads the sequence to eight digits: 3 gives A0003700000003.
      const std::string n = fmt::format("A00037{:08}", i);
      db->EjecutarSQL(
          "insert into GVA12 (T_COMP, N_COMP, TALONARIO, COD_CLIENT, FECHA_EMIS, IMPORTE, ESTADO) "
          "values ('FAC', ?, 37, '003502', '20240915 00:00:00', 1000, 'PEN')",
          {helper::Value(n)});
      db->EjecutarSQL(
          "insert into GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT, "
          "IMPORTE_TOTAL_1) values ('FAC', ?, 'PEN', '20241010 00:00:00', 1000, 0)",
          {helper::Value(n)});
    }
  }
  std::int64_t Recibos() {
    return db_.Open()->IntMaxCodigo("select count(*) from GVA12 where T_COMP = 'REC'");
  }
  std::int64_t Pendientes() {
    return db_.Open()->IntMaxCodigo(
        "select count(*) from GVA46 where N_COMP like 'A00037%' and ESTADO_VTO = 'PEN'");
  }
};

// The demo invoice paid 1050 and a new invoice paid 1000 give two receipts; the first row's 50 of
// interest adds one more document for client 003501 that is neither FAC nor REC.
TEST_P(CoopRegistroTest, ReceiptsDebitNoteAndFilesSetAsideAfterTheCommit) {
  Escribir(Carpeta("rapipago") / "RP1",
           LineaRapiPago("0000000001050", "00") + PagoRapiPago("A0003700000001", "0000000001000"));
  const auto antes = Recibos();
  const auto r = Post("/coop/cobro_electronico", Pedido({{"rapi_pago", true}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json filas = Body(r);
  ASSERT_EQ(filas.size(), 2u);
  for (const auto& f : filas) {
    EXPECT_EQ(f["tipo_comprobante_rec"], "REC");
    EXPECT_FALSE(f["numero_comprobante_rec"].get<std::string>().empty());
    EXPECT_EQ(f["observacion"], "");
  }
  EXPECT_DOUBLE_EQ(filas[0]["interes"].get<double>(), 50);
  EXPECT_EQ(Recibos(), antes + 2);
  // 50.00 above the balance makes the late-payment debit note of the first invoice.
  EXPECT_EQ(db_.Open()->IntMaxCodigo("select count(*) from GVA12 where COD_CLIENT = '003501' and "
                                     "T_COMP not in ('FAC', 'REC')"),
            1);
  // After the commit the file is renamed bak_RP1, and a later run doesn't read it: it answers 400
  // and adds no receipt.
  EXPECT_EQ(Nombres(Carpeta("rapipago")), (std::set<std::string>{"bak_RP1"}));
  const auto otra = Post("/coop/cobro_electronico", Pedido({{"rapi_pago", true}}));
  EXPECT_EQ(otra.status, 400u);
  EXPECT_EQ(Recibos(), antes + 2);
}

// Two RapiPago records and three Link records. Link's fund account 999 doesn't exist, so the
// receipt for the third record fails. The whole run is undone, including the two RapiPago
// receipts, and both files keep their names.
TEST_P(CoopRegistroTest, AReceiptRefusedOnTheThirdOfFiveRecordsNoneAndTheNextRunAllOnce) {
  std::string rp, link = "0123 BANCO\n";
  for (int i = 1; i <= 2; ++i) rp += PagoRapiPago(fmt::format("A00037{:08}", i), "0000000001000");
  for (int i = 3; i <= 5; ++i) {
    link += LineaLink(fmt::format("A00037{:08}", i), "20241010", "000000100000");
  }
  Escribir(Carpeta("rapipago") / "RP1", rp);
  Escribir(Carpeta("link") / "0123_01", link);
  Ajustar("link_json", {{"Cuenta", 999}});  // no such fund account
  const auto antes = Recibos();
  const auto r = Post("/coop/cobro_electronico", Pedido({{"rapi_pago", true}, {"link", true}}));
  EXPECT_EQ(r.status, 400u);
  ASSERT_FALSE(Entradas(r).empty());
  EXPECT_EQ(Entradas(r).back().rfind("CobroElectronico: ", 0), 0u) << r.body;
  EXPECT_EQ(Recibos(), antes);
  EXPECT_EQ(Pendientes(), 5);
  EXPECT_EQ(Nombres(Carpeta("rapipago")), (std::set<std::string>{"RP1"}));
  EXPECT_EQ(Nombres(Carpeta("link")), (std::set<std::string>{"0123_01"}));

  // With a real fund account, the same files record all five receipts exactly once, and the Link
  // file is set aside as bak_.
  Ajustar("link_json", {{"Cuenta", 4}});
  const auto bien = Post("/coop/cobro_electronico", Pedido({{"rapi_pago", true}, {"link", true}}));
  ASSERT_EQ(bien.status, 200u) << bien.body;
  EXPECT_EQ(Body(bien).size(), 5u);
  EXPECT_EQ(Recibos(), antes + 5);
  EXPECT_EQ(Pendientes(), 0);
  EXPECT_EQ(Nombres(Carpeta("link")), (std::set<std::string>{"bak_0123_01"}));
}

// Two runs over the same five-record file at once: one records all five and the other is refused,
// so no instalment gets two receipts.
TEST_P(CoopRegistroTest, TwoConcurrentCollectionsRecordEachInstalmentOnce) {
  std::string rp;
  for (int i = 1; i <= 5; ++i) rp += PagoRapiPago(fmt::format("A00037{:08}", i), "0000000001000");
  Escribir(Carpeta("rapipago") / "RP1", rp);
  const auto antes = Recibos();
  std::vector<std::future<HttpReply>> f;
  for (int i = 0; i < 2; ++i) {
    f.push_back(std::async(std::launch::async, [this] {
      // Each thread uses its own client on the server's port.
      HttpClient c(port_);
      return c.Send("POST", "/coop/cobro_electronico?nombre_base=DEMO",
                    {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}},
                    Pedido({{"rapi_pago", true}}).dump());
    }));
  }
  std::size_t filas = 0, rehusadas = 0;
  for (auto& x : f) {
    const HttpReply r = x.get();
    if (r.status == 200u)
      filas += Body(r).size();
    else
      ++rehusadas;
  }
  EXPECT_EQ(filas, 5u);
  EXPECT_EQ(rehusadas, 1u);
  EXPECT_EQ(Recibos(), antes + 5);
  EXPECT_EQ(Pendientes(), 0);
}

// ---- claims

Json Reclamo(const Json& cambios = Json::object()) {
  // A valid new claim; merge_patch replaces the keys given, and an empty string stays as a value,
  // which the server treats as no date.
  Json r = {{"cod_conexion", "C0001"},          {"fecha", "10/05/2024"},
            {"desc_motivo_reclamo", "Pérdida"}, {"estado", "Abierto"},
            {"nombre_reclamo", "Ana"},          {"domicilio_reclamo", "Calle 1 101"},
            {"nombre_recibe", "SUPERVISOR"}};
  r.merge_patch(cambios);
  return r;
}

TEST_P(CoopCobroTest, ClaimRulesAndDates) {
  const struct {
    const char* caso;
    Json cambios;
    const char* error;
  } cases[] = {
      {"state", {{"estado", "Pendiente"}}, "Field: estado - Tag: oneof - Value: Abierto Cerrado"},
      {"connection", {{"cod_conexion", "X1"}}, "Código de conexión X1 no existe"},
      {"taken before",
       {{"fecha_toma", "09/05/2024"}},
       "Fecha Inválida. No puede ser mayor a Fecha Toma"},
      {"solved before",
       {{"fecha_solucion", "09/05/2024"}},
       "Fecha Inválida. No puede ser mayor a Fecha Solución"},
      {"taken after solved",
       {{"fecha_toma", "12/05/2024"}, {"fecha_solucion", "11/05/2024"}},
       "Fecha Toma Inválida. No puede ser mayor a Fecha Solución"},
  };
  const auto cuantos = [&] { return db_.Open()->IntMaxCodigo("select count(*) from OVCpReclamo"); };
  const auto inicial = cuantos();
  for (const auto& c : cases) {
    const auto r = Post("/coop/reclamo", Reclamo(c.cambios));
    EXPECT_EQ(r.status, 400u) << c.caso;
    EXPECT_EQ(Entradas(r), (std::vector<std::string>{c.error})) << c.caso;
  }
  // No refused claim was stored.
  EXPECT_EQ(cuantos(), inicial);
  // Only the date against the take applies without a solution date; an empty date is no date.
  const auto ok =
      Post("/coop/reclamo", Reclamo({{"fecha_toma", "11/05/2024"}, {"fecha_solucion", ""}}));
  ASSERT_EQ(ok.status, 200u) << ok.body;
  // Dates left out are stored as NULL, not the year-1 date.
  const auto omitida = Post("/coop/reclamo", Reclamo());
  ASSERT_EQ(omitida.status, 200u) << omitida.body;
  const auto n = Body(omitida)["numero_reclamo"].get<std::int64_t>();
  EXPECT_EQ(db_.Open()->IntMaxCodigo(
                "select count(*) from OVCpReclamo where numero_reclamo = ? and fecha_toma is null "
                "and fecha_solucion is null and fecha is not null",
                {n}),
            1);
}

TEST_P(CoopCobroTest, ClaimLockAnswersTheStoredVersion) {
  const auto nuevo = Post("/coop/reclamo", Reclamo());
  ASSERT_EQ(nuevo.status, 200u) << nuevo.body;
  const Json guardado = Body(nuevo);
  // The answer carries the stored timestamp, which the client must send back to save changes.
  EXPECT_EQ(guardado["numero_reclamo"], 2);  // the demo has claim 1
  const auto ts = guardado["timestamp"].get<std::int64_t>();
  EXPECT_EQ(
      ts, db_.Open()->IntMaxCodigo("select [timestamp] from OVCpReclamo where numero_reclamo = 2"));
  // The client saves what it got back: accepted; an older version is refused.
  Json cambio = guardado;
  cambio["estado"] = "Cerrado";
  ASSERT_EQ(Post("/coop/reclamo", cambio).status, 200u);
  // Raising the stored timestamp by 100 makes the client's copy older, so the same post is
  // refused.
  db_.Open()->EjecutarSQL("update OVCpReclamo set [timestamp] = ? where numero_reclamo = 2",
                          {helper::Value(ts + 100)});
  const auto viejo = Post("/coop/reclamo", cambio);
  EXPECT_EQ(viejo.status, 400u);
  EXPECT_EQ(Entradas(viejo),
            (std::vector<std::string>{"El reclamo 2 fue modificado en otra instancia"}));

  const auto borrar = Send("DELETE", "/coop/reclamo/2", "");
  EXPECT_EQ(borrar.status, 200u) << borrar.body;
  const auto otra = Send("DELETE", "/coop/reclamo/99", "");
  EXPECT_EQ(Entradas(otra), (std::vector<std::string>{"Reclamo 99 no existe"}));
}

// Six new claims at once each get a different number, giving seven claims including the demo's.
TEST_P(CoopCobroTest, ConcurrentNewClaimsGetOneNumberEach) {
  constexpr int kN = 6;
  std::vector<std::future<HttpReply>> f;
  for (int i = 0; i < kN; ++i) {
    // i is captured by value so every request carries its own claim name.
    f.push_back(std::async(std::launch::async, [this, i] {
      HttpClient c(port_);
      return c.Send("POST", "/coop/reclamo?nombre_base=DEMO",
                    {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}},
                    Reclamo({{"nombre_reclamo", "Vecino " + std::to_string(i)}}).dump());
    }));
  }
  std::set<std::int64_t> numeros;
  for (auto& x : f) {
    const HttpReply r = x.get();
    ASSERT_EQ(r.status, 200u) << r.body;
    numeros.insert(Body(r)["numero_reclamo"].get<std::int64_t>());
  }
  EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kN));
  EXPECT_EQ(db_.Open()->IntMaxCodigo("select count(*) from OVCpReclamo"), kN + 1);
}

// ---- SMS notices

class CoopSmsTest : public CoopCobroTest {
 protected:
  void SetUp() override {
    CoopCobroTest::SetUp();
    sms_ = std::make_unique<test::StandIn>(
        test::StandInOptions{.peer = "movilgate", .options = {"proveedor=OVCOOP", "password=s"}});
    const helper::DateTime hoy = helper::GetCurrentDate();
    // Builds a date in the current month and year with day d.
    const auto dia = [&](int d) {
      return fmt::format("{:04}{:02}{:02} 00:00:00", hoy.Year(), hoy.Month(), d);
    };
    auto db = db_.Open();
    db->EjecutarSQL("update OVCpParam set sms_json = ? where ID = 1",
                    {helper::Value(Json{{"url", sms_->base_url() + "/mt"},
                                        {"short_number", "22522"},
                                        {"proveedor_id", "OVCOOP"},
                                        {"password", "s"},
                                        {"service_name", "AVISOS"}}
                                       .dump())});
    // Connection C0001 owes this month's instalment of two due dates, and an older one later
    // in the month; C0002's client has only a second phone, written with signs.
    db->EjecutarSQL(
        "insert into GVA12 (T_COMP, N_COMP, TALONARIO, COD_CLIENT, FECHA_EMIS, IMPORTE, ESTADO) "
        "values ('FAC', 'A0003600000001', 36, '000001', ?, 1234.5, 'PEN'), ('FAC', "
        "'A0003600000002', 36, '000001', ?, 99, 'PEN')",
        {helper::Value(dia(1)), helper::Value(dia(1))});
    db->EjecutarSQL(
        "insert into GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT, ALTERNATIVA_1, "
        "IMPORTE_TOTAL_1) values ('FAC', 'A0003600000002', 'PEN', ?, 99, NULL, 0), ('FAC', "
        "'A0003600000001', 'PEN', ?, 1234.5, ?, 1300)",
        {helper::Value(dia(20)), helper::Value(dia(15)), helper::Value(dia(25))});
    db->EjecutarSQL(
        "insert into OVCpConexionComp (cod_conexion, t_comp, n_comp) values ('C0001', 'FAC', "
        "'A0003600000001'), ('C0001', 'FAC', 'A0003600000002')");
    db->EjecutarSQL(
        "update GVA14 set TELEFONO_MOVIL = NULL, TELEFONO_1 = NULL, TELEFONO_2 = '(0261) "
        "15-444 5555' where COD_CLIENT = '000002'");
    // The first due date as the listing writes it, dd/mm/yyyy.
    fv1_ = fmt::format("15/{:02}/{:04}", hoy.Month(), hoy.Year());
  }
  std::unique_ptr<test::StandIn> sms_;
  std::string fv1_;
};

TEST_P(CoopSmsTest, ListingFillsWhatItKnowsAndLeavesTheRest) {
  // For C0001, @FV1 and @IM1 come from the instalment due on the 15th, and @FV2 and @IM2 from its
  // alternative, with amounts in two decimals. @SCC is left as typed and @FEE becomes the given
  // fecha. C0002 has no instalments, so its due-date and amount placeholders stay.
  const auto r = Post("/coop/listar_avisos_sms",
                      {{"mensaje", "@CON vence @FV1 por @IM1, luego @FV2 @IM2. Saldo @SCC @FEE"},
                       {"fecha", "hoy"},
                       {"conexiones", {{{"cod_conexion", "C0001"}}, {{"cod_conexion", "C0002"}}}}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json l = Body(r);
  ASSERT_EQ(l.size(), 2u) << r.body;
  EXPECT_EQ(l[0]["cod_conexion"], "C0001");
  EXPECT_EQ(l[0]["telefono"], "261155000000");
  EXPECT_EQ(l[0]["mensaje"], "C0001 vence " + fv1_ + " por 1234.50, luego " + "25" +
                                 fv1_.substr(2) + " 1300.00. Saldo @SCC hoy");
  EXPECT_EQ(l[0]["enviado"], "");
  // Signs and spaces are stripped from the phone, giving only digits.
  EXPECT_EQ(l[1]["telefono"], "0261154445555");
  EXPECT_EQ(l[1]["mensaje"], "C0002 vence @FV1 por @IM1, luego @FV2 @IM2. Saldo @SCC hoy");

  // Only C0001 has two unpaid invoices, so only it is listed.
  const auto dos =
      Post("/coop/listar_avisos_sms",
           {{"mensaje", "x"}, {"comprobantes_impagos", {{"cantidad", 2}, {"opcion", 0}}}});
  ASSERT_EQ(dos.status, 200u) << dos.body;
  ASSERT_EQ(Body(dos).size(), 1u);
  EXPECT_EQ(Body(dos)[0]["cod_conexion"], "C0001");
  const auto falta = Post("/coop/listar_avisos_sms", Json::object());
  EXPECT_EQ(Entradas(falta),
            (std::vector<std::string>{"Field: mensaje - Tag: required - Value: "}));
}

// Each entry is checked again before sending. 160 accented letters pass while 161 plain ones
// don't; any placeholder left in the text, a phone without digits, an unknown connection or an
// empty text gives N. The hyphenated phone reaches the gateway as digits only.
TEST_P(CoopSmsTest, SendingRechecksEveryEntryBeforeTheGateway) {
  std::string acentos;
  for (int i = 0; i < 160; ++i) acentos += "ñ";
  const struct {
    const char* caso;
    std::string conexion, telefono, mensaje;
    const char* enviado;
  } cases[] = {
      {"filled", "C0001", "261-155000000", "Su factura vence el " + fv1_, "S"},
      {"160 accented", "C0001", "261155000000", acentos, "S"},
      {"161", "C0001", "261155000000", std::string(161, 'a'), "N"},
      {"placeholder left", "C0002", "0261154445555", "Vence @FV1", "N"},
      {"company left", "C0002", "0261154445555", "Saluda @EMP", "N"},
      {"no phone", "C0001", "sin número", "Hola", "N"},
      {"unknown connection", "X9", "261155000000", "Hola", "N"},
      {"empty text", "C0001", "261155000000", "", "N"},
  };
  Json lista = Json::array();
  for (const auto& c : cases) {
    lista.push_back({{"cod_conexion", c.conexion},
                     {"telefono", c.telefono},
                     {"mensaje", c.mensaje},
                     {"ultima_fecha", "1900-01-01T00:00:00Z"},
                     {"enviado", ""}});
  }
  const auto r = Post("/coop/enviar_avisos_sms", lista);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json out = Body(r);
  ASSERT_EQ(out.size(), std::size(cases));
  // Every entry is answered in request order with its ultima_fecha unchanged.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(out[i]["enviado"], cases[i].enviado) << cases[i].caso;
    EXPECT_EQ(out[i]["ultima_fecha"], "1900-01-01T00:00:00Z");
  }
  const Json enviados = test::Recorded(*sms_);
  // Only the two S entries reached the gateway.
  ASSERT_EQ(enviados.size(), 2u);
  EXPECT_EQ(enviados[0]["msisdn"], "261155000000");
  EXPECT_EQ(enviados[1]["text"], acentos);
  const auto vacia = Post("/coop/enviar_avisos_sms", Json::array());
  // An empty list is answered with an empty array.
  EXPECT_EQ(vacia.body, "[]");
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopCobroTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, CoopRegistroTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, CoopSmsTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
