// Helpers of the report tests: templates on disk, running the PDF tools, preparing against the
// demo.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "report-library/engine/report.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"

namespace ov::report::testing {

// The system's script functions, registered once for the whole test program.
inline void RegisterReportFunctions() {
  static TOVReportFunctions functions;
  static const bool registered = (RegisterScriptModule(&functions), true);
  (void)registered;
}

// The job's variables as the library answers them: the first item of that name.
inline VariableLookup LookupIn(const TCampos& vars) {
  return [&vars](const std::string& name, Variant& value) {
    const int i = vars.IndexOf(name);
    if (i < 0) return false;
    value = vars.GetValue(i);
    return true;
  };
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command and answers its standard output; the exit status goes to `status`.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

inline std::string PdfText(const std::filesystem::path& pdf) {
  return RunCommand("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
}

inline int PdfPages(const std::filesystem::path& pdf) {
  const std::string info = RunCommand("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// One job sent to `VerReporte` of the library at `library`, loaded for the call; the DEMO company
// of `servername`, the template's folder as "path".
inline std::int32_t VerReporteJob(const std::filesystem::path& library,
                                  const std::string& servername,
                                  const std::filesystem::path& informe, int accion,
                                  const nlohmann::json& valores = nlohmann::json::array()) {
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return -1;
  auto ver = reinterpret_cast<std::int32_t (*)(const char16_t*)>(dlsym(lib, "VerReporte"));
  const nlohmann::json job = {{"servername", servername},
                              {"database", "DEMO"},
                              {"username", "sa"},
                              {"password", ""},
                              {"path", informe.parent_path().string()},
                              {"informe", informe.string()},
                              {"htm_file", ""},
                              {"pdf_file", ""},
                              {"accion", accion},
                              {"valores", valores}};
  const std::string text = job.dump();
  const std::int32_t r = ver ? ver(std::u16string(text.begin(), text.end()).c_str()) : -1;
  dlclose(lib);
  return r;
}

}  // namespace ov::report::testing
