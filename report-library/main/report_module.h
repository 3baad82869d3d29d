// The report module of one job: loads the template, prepares it and runs the job's action.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "helper/result.h"
#include "helper/sql/driver.h"
#include "report-library/units/clases_ov.h"

namespace ov::helper {
class ConnSQL;
}

namespace ov::report {

struct Template;
struct PreparedReport;

// Lives for one job; holds the job's connection and the designer folder.
class TDataModule1 {
 public:
  TDataModule1(helper::ConnSQL* conn, const TCampos* variables)
      : conn_(conn), variables_(variables) {}

  void SetDesignerFolder(const std::string& folder) { designer_folder_ = folder; }
  // Rows a caller gives under a dataset's name, used in place of that dataset's SQL.
  void SetCallerDatasets(
      std::map<std::string, std::shared_ptr<const helper::QueryResult>> datasets) {
    caller_datasets_ = std::move(datasets);
  }

  // Each answers a failure of the engine (a template that does not load, an output that
  // cannot be written). Nothing is written or printed unless the whole report was prepared; a
  // failed preparation then ends an export normally and fails a print, whose caller has no
  // file to look for.
  Status PrintReporte(const std::string& AFilename, bool AShowDialog);
  Status ExportHTML(const std::string& AFilename, const std::string& AHTMLFile);
  Status ExportPDF(const std::string& AFilename, const std::string& APDFFile);

  // The report's request for a variable: the first item of the job's list whose Name matches.
  bool frxReport1GetValue(const std::string& name, Variant& value) const;

 private:
  Status PrepareJob(const Template& tpl, PreparedReport& prepared) const;

  helper::ConnSQL* conn_;
  const TCampos* variables_;
  std::string designer_folder_;
  std::map<std::string, std::shared_ptr<const helper::QueryResult>> caller_datasets_;
};

}  // namespace ov::report
