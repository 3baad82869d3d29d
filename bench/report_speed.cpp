// Report speed on the demo voucher and a ~52-page listing: the engine in this process (the first
// run cold, then warm) and the library through the service's report worker (a new runner for
// every job, as the worker once did, and the runner kept between jobs). Writes the rows it
// rendered to <folder>/rows.json, so bench/report_speed.sh can have ReportLab draw the same ones.
//   report_speed <folder> [warm runs]
// Prints one line per figure: "<what> <cold ms> <warm ms> <pages>".
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/report_rows.h"
#include "helper/helper_files.h"
#include "helper/sql/helper_sql.h"
#include "report-library/engine/report.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"
#include "service/rest/regdevice.h"
#include "service/rest/rest_reporte.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace ov::report;
using Clock = std::chrono::steady_clock;

using ov::bench::kVoucherValues;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figure {
  double cold = 0, warm = 0;
  std::size_t pages = 0;
};

void Print(const char* what, const Figure& f) {
  std::printf("%s %.2f %.2f %zu\n", what, f.cold, f.warm, f.pages);
  std::fflush(stdout);
}

nlohmann::json Rows(ov::helper::ConnSQL& conn, const std::string& sql) {
  nlohmann::json out = nlohmann::json::array();
  auto rows = conn.CursorSQL(sql);
  const auto columns = rows.Columns();
  while (rows.Next()) {
    nlohmann::json row;
    for (const auto& c : columns) {
      std::string key = c;
      for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      row[key] = ov::helper::Field{rows.ValueOf(c)}.AsString();
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("uso: report_speed <carpeta> [corridas]\n", stderr);
    return 2;
  }
  const fs::path folder = argv[1];
  const int runs = argc > 2 ? std::max(3, std::atoi(argv[2])) : 20;
  fs::create_directories(folder);

  ov::test::DemoDb db;
  auto conn = db.Open();
  ov::bench::AddBenchRows(*conn);

  // The same rows for ReportLab, the amounts in words as the engine words them.
  nlohmann::json rows;
  rows["voucher_head"] = Rows(*conn,
                              "select c.t_comp, c.n_comp, c.fecha_emis, c.importe, c.importe_gr, "
                              "c.importe_iv, c.importe_ex, cl.razon_soci, cl.cuit "
                              "from gva12 c left join gva14 cl on cl.cod_client = c.cod_client "
                              "where c.t_comp = 'FAC' and c.n_comp = 'A0001000000123'");
  rows["voucher_lines"] = Rows(*conn,
                               "select d.n_rengl_v, d.cod_articu, a.descripcio, d.cantidad, "
                               "d.precio_net, d.porc_iva from gva53 d left join sta11 a on "
                               "a.cod_articu = d.cod_articu where d.t_comp = 'FAC' and d.n_comp = "
                               "'A0001000000123' order by d.n_rengl_v");
  rows["listing"] = Rows(*conn,
                         "select n_rengl_v, cod_articu, cantidad, precio_net from gva53 "
                         "where t_comp = 'LST' order by n_rengl_v");
  for (auto& r : rows["listing"])
    r["words"] = NumeroATexto(Variant::Float(std::stod(r["precio_net"].get<std::string>())));
  for (const auto& [name, value] : kVoucherValues) rows["values"][name] = value;
  std::ofstream(folder / "rows.json") << rows.dump();

  // The engine in this process.
  TCampos vars;
  TOVReportFunctions functions;
  RegisterScriptModule(&functions);
  for (const auto& [name, value] : kVoucherValues) vars.Add(name, Variant::Str(value));
  vars.Add("TALONARIO", Variant::Int(ov::bench::kVoucherTalonario));
  const PrepareInput input{conn.get(), [&vars](const std::string& name, Variant& value) {
                             const int i = vars.IndexOf(name);
                             if (i < 0) return false;
                             value = vars.GetValue(i);
                             return true;
                           }};
  const fs::path voucher = ov::test::SourceDir() / "rpt" / "comprobante.fr3";
  auto engine = [&](const Template& tpl, const char* name) {
    Figure f;
    std::vector<double> warm;
    for (int i = 0; i <= runs; ++i) {
      const auto start = Clock::now();
      PreparedReport prepared;
      const fs::path pdf = folder / (std::string(name) + ".pdf");
      if (!Prepare(tpl, input, prepared).ok() || !ExportPdf(prepared, pdf.string()).ok()) {
        std::fprintf(stderr, "report_speed: %s did not render\n", name);
        std::exit(1);
      }
      const double ms = Ms(Clock::now() - start);
      if (i == 0)
        f.cold = ms;
      else
        warm.push_back(ms);
      f.pages = prepared.pages.size();
    }
    f.warm = Median(warm);
    return f;
  };
  std::size_t voucher_pages = 1;
  {
    auto tpl = LoadTemplate(voucher.string());
    if (!tpl) return std::fprintf(stderr, "%s\n", tpl.error().c_str()), 1;
    const Figure f = engine(*tpl, "voucher");
    voucher_pages = f.pages;
    Print("engine_voucher", f);
  }
  {
    auto tpl = ParseTemplate(ov::bench::kListingTemplate);
    if (!tpl) return std::fprintf(stderr, "%s\n", tpl.error().c_str()), 1;
    Print("engine_listing", engine(*tpl, "listing"));
  }

  // Through the service's report bridge, with the real library and runner of the program folder.
  const std::string bin = ov::helper::GetPathExe();
  ov::helper::ConnSQL job_conn;
  job_conn.ServerName = db.ServerName();
  job_conn.Database = "DEMO";
  auto export_pdf = [&](const std::string& runner) {
    ov::rest::SetReporteOpciones({bin, runner, std::chrono::minutes(1)});
    ov::rest::RestReporte r(job_conn);
    for (const auto& [name, value] : kVoucherValues) r.AddValue(name, value);
    r.AddValue("TALONARIO", ov::bench::kVoucherTalonario);
    const auto start = Clock::now();
    const std::string b64 = r.ExportPDF(voucher.string(), (folder / "service.pdf").string(), true);
    const double ms = Ms(Clock::now() - start);
    if (b64.empty()) {
      std::fputs("report_speed: the voucher did not come through the service\n", stderr);
      std::exit(1);
    }
    return ms;
  };
  // A runner program named differently from the last one is a new runner: every job cold.
  const std::string names[] = {bin + "/ov_report_runner", bin + "/./ov_report_runner"};
  Figure service;
  std::vector<double> cold, warm;
  for (int i = 0; i < runs; ++i) cold.push_back(export_pdf(names[i % 2]));
  for (int i = 0; i <= runs; ++i) {
    const double ms = export_pdf(names[0]);
    if (i > 0) warm.push_back(ms);
  }
  service.cold = Median(cold);
  service.warm = Median(warm);
  service.pages = voucher_pages;  // the same template on the same rows
  Print("service_voucher", service);
  return 0;
}
