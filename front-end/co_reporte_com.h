// The report COM server as the front end holds it: loaded from the program folder, one object
// for the whole run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "report-com/reporte_com.h"

namespace ov::front {

class CoReporteCOM {
 public:
  // Loads "libOVReporteCOM.so" of `carpeta` and makes the object; the cause in `error` when
  // either fails.
  static std::unique_ptr<CoReporteCOM> Create(const std::filesystem::path& carpeta,
                                              std::string* error);
  ~CoReporteCOM();
  CoReporteCOM(const CoReporteCOM&) = delete;
  CoReporteCOM& operator=(const CoReporteCOM&) = delete;

  report_com::IReporteCOM& Objeto() const { return *objeto_; }

 private:
  CoReporteCOM(void* biblioteca, report_com::IReporteCOM* objeto)
      : biblioteca_(biblioteca), objeto_(objeto) {}
  void* biblioteca_;
  report_com::IReporteCOM* objeto_;
};

}  // namespace ov::front
