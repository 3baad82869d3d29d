// Rendering speed of the report engine: the demo voucher and a long listing, to PDF.
#include <benchmark/benchmark.h>

#include "bench/report_rows.h"
#include "helper/sql/helper_sql.h"
#include "report-library/engine/report.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"
#include "tests/support/fixtures.h"

namespace {

using namespace ov::report;

// Shared fixture for both benchmarks. Members are built in declaration order, so conn opens the
// demo store only after db exists; the constructor then registers the report functions, adds the
// benchmark rows and fills the voucher variables.
struct Setup {
  ov::test::DemoDb db;
  std::unique_ptr<ov::helper::ConnSQL> conn = db.Open();
  ov::test::TempDir out;
  TCampos vars;
  TOVReportFunctions functions;

  Setup() {
    RegisterScriptModule(&functions);
    ov::bench::AddBenchRows(*conn);
    for (const auto& [name, value] : ov::bench::kVoucherValues) vars.Add(name, Variant::Str(value));
    vars.Add("TALONARIO", Variant::Int(ov::bench::kVoucherTalonario));
  }

  // The connection plus a lookup that copies a named variable into value and returns false when
  // vars lacks it. It captures this, which stays valid because Setup lives in a static.
  PrepareInput Input() {
    return {conn.get(), [this](const std::string& name, Variant& value) {
              const int i = vars.IndexOf(name);
              if (i < 0) return false;
              value = vars.GetValue(i);
              return true;
            }};
  }
};

// A function-local static, built on first use, so the rows are inserted once even though both
// benchmarks share the store.
Setup& Shared() {
  static Setup setup;
  return setup;
}

void Render(benchmark::State& state, const Template& tpl) {
  Setup& s = Shared();
  const std::string pdf = (s.out.path() / "bench.pdf").string();
  std::size_t pages = 0;
  // Each iteration prepares and exports afresh, overwriting the same PDF; a failure skips the
  // benchmark before the counters are set.
  for (auto _ : state) {
    PreparedReport prepared;
    if (!Prepare(tpl, s.Input(), prepared).ok() || !ExportPdf(prepared, pdf).ok()) {
      state.SkipWithError("render failed");
      return;
    }
    // The page count from the last iteration.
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
  // A template that fails to load skips this benchmark instead of rendering.
  if (!tpl) return state.SkipWithError(tpl.error().c_str());
  Render(state, *tpl);
}
BENCHMARK(BM_VoucherPdf)->Unit(benchmark::kMillisecond);

void BM_Listing50PagesPdf(benchmark::State& state) {
  auto tpl = ParseTemplate(ov::bench::kListingTemplate);
  if (!tpl) return state.SkipWithError(tpl.error().c_str());
  Render(state, *tpl);
}
BENCHMARK(BM_Listing50PagesPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
