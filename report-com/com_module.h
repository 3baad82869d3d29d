// The COM server's report module: one per rendering call; connects on creation and consumes the
// caller's values and recordsets when freed.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "helper/sql/driver.h"

namespace ov::report_com {

class TDataModule1 {
 public:
  TDataModule1();   // DataModuleCreate
  ~TDataModule1();  // DataModuleDestroy
  TDataModule1(const TDataModule1&) = delete;
  TDataModule1& operator=(const TDataModule1&) = delete;

  void SetDesignerFolder(const std::string& folder) { designer_folder_ = folder; }
  // Every registered recordset as a dataset of its name; raises for one that is not usable.
  void ArmarRecordsetTemporal();

  // Each raises the engine's failure.
  void VerReporte(const std::string& AFilename);
  void PrintReporte(const std::string& AFilename, bool AShowDialog);
  std::string EditReporte(const std::string& AFilename);
  std::string NuevoReporte();
  void ExportHTML(const std::string& AFilename, const std::string& AHTMLFile);
  void ExportPDF(const std::string& AFilename, const std::string& APDFFile);

 private:
  std::string designer_folder_;
  std::map<std::string, std::shared_ptr<const helper::QueryResult>> datasets_;
};

}  // namespace ov::report_com
