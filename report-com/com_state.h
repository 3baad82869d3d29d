// The COM server's process-wide state: settings, values list and recordset registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report-com/reporte_com.h"
#include "report-library/units/clases_ov.h"

namespace ov::report_com {

struct TQueryReg {
  std::shared_ptr<const helper::QueryResult> Recordset;  // null: not a usable recordset
  std::string Name;
};

class TQReg {
 public:
  TQueryReg& Add(std::shared_ptr<const helper::QueryResult> recordset, const std::string& name) {
    items_.push_back(TQueryReg{std::move(recordset), name});
    return items_.back();
  }
  int Count() const { return static_cast<int>(items_.size()); }
  const TQueryReg& Items(int i) const { return items_.at(static_cast<std::size_t>(i)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TQueryReg> items_;
};

struct ComState {
  std::string ServerName, Database, Username, Password, Path;
  report::TCampos valores;
  TQReg registro;
  std::string last_error;

  // Unload empties the five settings.
  ~ComState() {
    ServerName.clear();
    Database.clear();
    Username.clear();
    Password.clear();
    Path.clear();
  }
};

ComState& State();

}  // namespace ov::report_com
