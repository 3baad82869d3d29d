// ov-reporte: sends one DEMO report job to the report library, with the connection of the
// program folder's config.ini, and prints the library's answer.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "helper/iconv_text.h"
#include "service/config/config.h"

// Any argument that is not an option names the template, and the last one wins. A trailing
// "--accion" or "--salida" with no value is taken as the template.
int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  int accion = 0;
  std::string informe, salida;
  for (int i = 1; i < argc; ++i) {
    // A non-numeric action gives 0 through atoi, which is the preview.
    if (std::strcmp(argv[i], "--accion") == 0 && i + 1 < argc)
      accion = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--salida") == 0 && i + 1 < argc)
      salida = argv[++i];
    else
      informe = argv[i];
  }
  if (informe.empty()) {
    std::fprintf(stderr,
                 "usage: ov-reporte [--accion N] [--salida FILE] TEMPLATE\n"
                 "  0 preview, 1 designer, 2 new template, 3 print dialog, 4 print,\n"
                 "  5 HTML into FILE, 6 PDF into FILE\n");
    return 2;
  }
  // config.ini and the report library are both looked for in the executable's own folder, found
  // through /proc/self/exe.
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  auto config = ov::service::LoadConfig((folder / "config.ini").string(), folder.string());
  if (!config) {
    std::fprintf(stderr, "ov-reporte: config.ini: %s\n", config.status().message().c_str());
    return 1;
  }
  // The database is always DEMO. The output file goes into htm_file only for action 5 and into
  // pdf_file only for action 6, and path is the template's folder.
  const nlohmann::json job = {{"servername", config->sqlserver.ServerName},
                              {"database", "DEMO"},
                              {"username", config->sqlserver.UserName},
                              {"password", config->sqlserver.Password},
                              {"path", fs::absolute(informe).parent_path().string()},
                              {"informe", informe},
                              {"htm_file", accion == 5 ? salida : ""},
                              {"pdf_file", accion == 6 ? salida : ""},
                              {"accion", accion},
                              {"valores", {{{"nombre", "EMPRESA"}, {"valor", "DEMO"}}}}};
  void* lib = dlopen((folder / "libOVReporteDll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "ov-reporte: %s\n", dlerror());
    return 1;
  }
  // VerReporte takes the job as null-terminated UTF-16 JSON, so the UTF-8 dump is converted first.
  auto ver = reinterpret_cast<std::int32_t (*)(const char16_t*)>(dlsym(lib, "VerReporte"));
  if (!ver) {
    std::fprintf(stderr, "ov-reporte: the library has no VerReporte\n");
    return 1;
  }
  const std::u16string text = ov::helper::Utf8ToUtf16(job.dump());
  const std::int32_t result = ver(text.c_str());
  dlclose(lib);
  std::printf("VerReporte: %d\n", result);
  // The library's answer becomes the exit status, of which the shell sees only the low 8 bits.
  return result;
}
