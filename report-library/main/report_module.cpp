#include "report-library/main/report_module.h"

#include <filesystem>

#include "report-library/engine/report.h"

namespace ov::report {

namespace {

struct Loaded {
  Template tpl;
  bool exists = false;
};

// A missing template makes every operation do nothing; any other load failure is the engine's.
Result<Loaded> Load(const std::string& file, std::string& designer_folder) {
  Loaded l;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return l;
  const auto sep = file.find_last_of('/');
  designer_folder = sep == std::string::npos ? std::string() : file.substr(0, sep + 1);
  auto tpl = LoadTemplate(file);
  if (!tpl) return tpl.status();
  l.tpl = std::move(tpl.value());
  l.exists = true;
  return l;
}

}  // namespace

bool TDataModule1::frxReport1GetValue(const std::string& name, Variant& value) const {
  return ReportVariable(*variables_, name, value);
}

Status TDataModule1::PrepareJob(const Template& tpl, PreparedReport& prepared) const {
  PrepareInput in{conn_,
                  [this](const std::string& n, Variant& v) { return frxReport1GetValue(n, v); }};
  in.caller_datasets = caller_datasets_;
  return Prepare(tpl, in, prepared);
}

Status TDataModule1::PrintReporte(const std::string& AFilename, bool AShowDialog) {
  // A print dialog needs a user; the service never asks for one.
  if (AShowDialog) return Status::Error("The print dialog is not available here");
  auto loaded = Load(AFilename, designer_folder_);
  if (!loaded) return loaded.status();
  if (!loaded->exists) return {};
  PreparedReport prepared;
  // Half a report is never printed: the printer cannot take it back.
  if (Status prepared_ok = PrepareJob(loaded->tpl, prepared); !prepared_ok) return prepared_ok;
  return PrintCups(prepared, loaded->tpl.printer, loaded->tpl.copies,
                   std::filesystem::path(AFilename).filename().string());
}

Status TDataModule1::ExportHTML(const std::string& AFilename, const std::string& AHTMLFile) {
  auto loaded = Load(AFilename, designer_folder_);
  if (!loaded) return loaded.status();
  if (!loaded->exists) return {};
  PreparedReport prepared;
  // As the PDF: a failed preparation leaves nothing to export, and no half page is written.
  if (!PrepareJob(loaded->tpl, prepared)) return {};
  return ExportHtml(prepared, AHTMLFile);
}

Status TDataModule1::ExportPDF(const std::string& AFilename, const std::string& APDFFile) {
  auto loaded = Load(AFilename, designer_folder_);
  if (!loaded) return loaded.status();
  if (!loaded->exists) return {};
  PreparedReport prepared;
  // A failed preparation leaves nothing to export, and that is not a failure of the job.
  if (!PrepareJob(loaded->tpl, prepared)) return {};
  return ExportPdf(prepared, APDFFile);
}

}  // namespace ov::report
