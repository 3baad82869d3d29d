/*
 * Loads the report library from the given folder and gets the object from its CreateReporteCOM
 * export. The wrapper owns both the object and the library and releases them in reverse order.
 */
#include "front-end/co_reporte_com.h"

#include <dlfcn.h>

namespace ov::front {

std::unique_ptr<CoReporteCOM> CoReporteCOM::Create(const std::filesystem::path& carpeta,
                                                   std::string* error) {
  const auto archivo = carpeta / "libOVReporteCOM.so";
  // RTLD_NOW resolves every symbol at load, so a broken library fails here. `error` must be
  // non-null for the failure paths.
  void* biblioteca = ::dlopen(archivo.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!biblioteca) {
    const char* causa = ::dlerror();
    *error = "No se encontró el componente de reportes: " + archivo.string() +
             (causa ? std::string(" (") + causa + ")" : std::string());
    return nullptr;
  }
  auto crear = reinterpret_cast<CreateReporteCOMFn>(::dlsym(biblioteca, "CreateReporteCOM"));
  report_com::IReporteCOM* objeto = crear ? crear() : nullptr;
  // A missing export or a null object lands here, and the library is closed again.
  if (!objeto) {
    ::dlclose(biblioteca);
    *error = "No se pudo crear el componente de reportes: " + archivo.string();
    return nullptr;
  }
  return std::unique_ptr<CoReporteCOM>(new CoReporteCOM(biblioteca, objeto));
}

CoReporteCOM::~CoReporteCOM() {
  // The object is released before its library is unloaded.
  objeto_->Release();
  ::dlclose(biblioteca_);
}

}  // namespace ov::front
