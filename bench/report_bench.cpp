// Rendering speed of the report engine: the demo voucher and a long listing, to PDF.
#include <benchmark/benchmark.h>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/report.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"
#include "tests/support/fixtures.h"

namespace {

using namespace ov::report;

struct Setup {
  ov::test::DemoDb db;
  std::unique_ptr<ov::helper::ConnSQL> conn = db.Open();
  ov::test::TempDir out;
  TCampos vars;
  TOVReportFunctions functions;

  Setup() {
    RegisterScriptModule(&functions);
    conn->BeginTrans();
    // The demo voucher grows to 20 lines; the listing gets enough lines for 50 pages.
    for (int i = 6; i <= 20; ++i)
      conn->EjecutarSQL(
          "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, "
          "precio_net, porc_iva) values ('FAC', 'A0000100000123', ?, 'R003', 2, 100, 21)",
          {i});
    for (int i = 1; i <= 2700; ++i)
      conn->EjecutarSQL(
          "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, "
          "precio_net, porc_iva) values ('LST', 'X0000000000001', ?, ?, 1, ?, 21)",
          {i, i % 3 == 0 ? "R001" : "R002", 10.0 + i});
    (void)conn->Commit();
    const std::pair<const char*, Variant> v[] = {
        {"EMPRESA", Variant::Str("Cooperativa de Agua Demo")},
        {"USUARIO", Variant::Str("SUPERVISOR")},
        {"TALONARIO", Variant::Int(10)},
        {"T_COMP", Variant::Str("FAC")},
        {"N_COMP", Variant::Str("A0000100000123")},
        {"TIPO_COMP", Variant::Str("FACTURA")},
        {"CBU", Variant::Str("0110599520000001234567")},
        {"ALIAS_CBU", Variant::Str("AGUA.DEMO")},
        {"CODIGO", Variant::Str("01")},
        {"CAE", Variant::Str("74123456789012")},
        {"CAEVTO", Variant::Str("25/03/2024")},
        {"CODEBARCAE", Variant::Str("3070123456701000017412345678901220240325")},
        {"QRAFIP", Variant::Str("https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9")},
        {"TIPO_IVA_CLIENTE", Variant::Str("RI")}};
    for (const auto& [name, value] : v) vars.Add(name, value);
  }

  PrepareInput Input() {
    return {conn.get(), [this](const std::string& name, Variant& value) {
              const int i = vars.IndexOf(name);
              if (i < 0) return false;
              value = vars.GetValue(i);
              return true;
            }};
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Render(benchmark::State& state, const Template& tpl) {
  Setup& s = Shared();
  const std::string pdf = (s.out.path() / "bench.pdf").string();
  std::size_t pages = 0;
  for (auto _ : state) {
    PreparedReport prepared;
    if (!Prepare(tpl, s.Input(), prepared).ok() || !ExportPdf(prepared, pdf).ok()) {
      state.SkipWithError("render failed");
      return;
    }
    pages = prepared.pages.size();
  }
  state.counters["pages"] = static_cast<double>(pages);
  // Seconds per page; the console shows it in the counter's own unit.
  state.counters["per_page"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_VoucherPdf(benchmark::State& state) {
  auto tpl = LoadTemplate((ov::test::SourceDir() / "rpt" / "comprobante.fr3").string());
  if (!tpl) return state.SkipWithError(tpl.error().c_str());
  Render(state, *tpl);
}
BENCHMARK(BM_VoucherPdf)->Unit(benchmark::kMillisecond);

void BM_Listing50PagesPdf(benchmark::State& state) {
  auto tpl = ParseTemplate(R"(<report font="DejaVu Sans" size="9">
    <dataset name="l"><sql>select n_rengl_v, cod_articu, cantidad, precio_net from gva53
      where t_comp = 'LST' order by n_rengl_v</sql></dataset>
    <pageheader height="8"><text x="0" y="0" w="190" h="6" bold="true">Listado de renglones</text></pageheader>
    <pagefooter height="6"><text x="0" y="0" w="190" h="5" align="right">Página [Page] de [TotalPages]</text></pagefooter>
    <data dataset="l">
      <row height="5">
        <text x="0" y="0" w="20" h="5">[l.n_rengl_v]</text>
        <text x="20" y="0" w="30" h="5">[l.cod_articu]</text>
        <text x="50" y="0" w="40" h="5" align="right" format="#,##0.00">[l.cantidad]</text>
        <text x="90" y="0" w="50" h="5" align="right" format="#,##0.00">[l.precio_net]</text>
        <text x="140" y="0" w="50" h="5">[NumeroATexto(l.precio_net)]</text>
      </row>
    </data>
    <summary height="6"><text x="0" y="0" w="190" h="5" format="#,##0.00">Total [SUM(l.precio_net)]</text></summary>
  </report>)");
  if (!tpl) return state.SkipWithError(tpl.error().c_str());
  Render(state, *tpl);
}
BENCHMARK(BM_Listing50PagesPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
