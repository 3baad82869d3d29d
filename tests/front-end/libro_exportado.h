// The workbook a form's "Excel" writes: the desktop's opening of it is intercepted, its first
// sheet read and the file removed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop-common/widgets/excel_printer.h"
#include "tests/support/xlsx_cells.h"

namespace ov::test {

// The cells of the one workbook `exportar` opens; empty (and a failure) when it opens none.
inline std::map<std::string, Cell> CeldasExportadas(const std::function<void()>& exportar) {
  std::vector<std::string> libros;
  desktop::AbrirLibro = [&](const std::string& ruta) {
    libros.push_back(ruta);
    return true;
  };
  exportar();
  desktop::AbrirLibro = nullptr;
  EXPECT_EQ(libros.size(), 1u);
  if (libros.size() != 1) return {};
  auto celdas = Cells(libros[0]);
  std::filesystem::remove(libros[0]);
  return celdas;
}

}  // namespace ov::test
