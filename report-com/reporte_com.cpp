// TReporteCOM: the IReporteCOM object and the library's exports.
#include "report-com/reporte_com.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>

#include "desktop-common/general.h"
#include "helper/iconv_text.h"
#include "report-com/com_module.h"
#include "report-com/com_state.h"
#include "report-library/engine/report.h"
#include "report-library/units/ov_functions.h"

namespace ov::report_com {

// A function-local static built on first call; every TReporteCOM object and both exports share it,
// so settings, values and recordsets stay in place across objects and calls.
ComState& State() {
  static ComState state;
  return state;
}

namespace {

// The script functions are there for every template the module runs.
struct Registro {
  // The functions object lives as long as the process, so the pointer handed to
  // RegisterScriptModule stays valid for every later evaluation.
  report::TOVReportFunctions functions;
  Registro() { report::RegisterScriptModule(&functions); }
};
Registro& Funciones() {
  static Registro registro;
  return registro;
}
// The comma expression runs State() and then Funciones() while the library loads, so the state
// exists and the script functions are registered before any exported call.
[[maybe_unused]] const bool kCargado = (State(), Funciones(), true);

// A null BSTR reads as the empty text, so an unset argument reaches the module as "".
std::string Texto(BSTR b) { return b ? helper::Utf16ToUtf8(b) : std::string(); }
std::u16string Bstr(const std::string& s) { return helper::Utf8ToUtf16(s); }

// No exception crosses the interface: the cause goes to the log and to ReporteCOMLastError.
void Registrar(const char* miembro, const std::string& causa) {
  // Each failure overwrites the previous cause and nothing here clears it on success, so
  // ReporteCOMLastError reports the latest failure.
  State().last_error = std::string(miembro) + ": " + causa;
  desktop::RegistrarLog("OVReporteCOM " + State().last_error);
}

// Runs f and turns any exception into E_FAIL after recording the member's name and cause; S_OK
// means f returned normally.
template <typename F>
HRESULT Proteger(const char* miembro, F&& f) {
  try {
    f();
    return S_OK;
  } catch (const std::exception& e) {
    Registrar(miembro, e.what());
  } catch (...) {
    Registrar(miembro, "unknown failure");
  }
  return E_FAIL;
}

// A path that is not a regular file, including one whose check itself fails, gives an empty
// RReporte without error; only a file that exists but does not load as a template throws.
RReporte LeerDatos(const std::string& informe) {
  RReporte r;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(informe, ec)) return r;
  auto tpl = report::LoadTemplate(informe);
  if (!tpl) throw std::runtime_error(tpl.status().message());
  r.Nombre = Bstr(tpl->name);
  r.Autor = Bstr(tpl->author);
  std::string descripcion, linea;
  // Line ends become CRLF and stray CRs are dropped, with a CRLF after the last line too: "a\n\nb"
  // gives "a\r\n\r\nb\r\n".
  for (char c : tpl->description) {
    if (c == '\n') {
      descripcion += linea + "\r\n";
      linea.clear();
    } else if (c != '\r') {
      linea += c;
    }
  }
  if (!linea.empty()) descripcion += linea + "\r\n";
  r.Descripcion = Bstr(descripcion);
  r.Version = Bstr(tpl->version);
  return r;
}

// The count starts at one for the caller of CreateReporteCOM; the destructor is private, so only
// Release deletes the object.
class TReporteCOM final : public IReporteCOM {
 public:
  HRESULT QueryInterface(const GUID& riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReporteCOM) {
      *ppvObject = static_cast<IReporteCOM*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Each call builds a fresh module with the current Path and arms the registered recordsets
  // before the operation. Only erEditar and erNuevo return text. On failure the result stays empty
  // and the cause goes to ReporteCOMLastError.
  std::u16string Accion(BSTR Informe, EReporte Operacion) override {
    std::u16string result;
    const std::string informe = Texto(Informe);
    Proteger("Accion", [&] {
      TDataModule1 module;
      module.SetDesignerFolder(State().Path);
      module.ArmarRecordsetTemporal();
      // This runs after ArmarRecordsetTemporal, so the datasets exist when the template renders;
      // an operation outside the enum still builds and frees a module.
      switch (Operacion) {
        case erVer:
          module.VerReporte(informe);
          break;
        case erPrint:
          module.PrintReporte(informe, true);
          break;
        case erDirectPrint:
          module.PrintReporte(informe, false);
          break;
        case erEditar:
          result = Bstr(module.EditReporte(informe));
          break;
        case erNuevo:
          result = Bstr(module.NuevoReporte());
          break;
        default:
          break;
      }
    });
    return result;
  }

  // Setters store UTF-8 copies in the shared state; a later Accion or export reads them, whichever
  // object set them.
  HRESULT ServerName(BSTR Value) override { return Fijar(State().ServerName, Value); }
  HRESULT Database(BSTR Value) override { return Fijar(State().Database, Value); }
  HRESULT Username(BSTR Value) override { return Fijar(State().Username, Value); }
  HRESULT Password(BSTR Value) override { return Fijar(State().Password, Value); }
  HRESULT Path(BSTR Value) override { return Fijar(State().Path, Value); }

  HRESULT AddValue(BSTR Nombre, const report::Variant& Valor) override {
    // Values accumulate in the shared list until ClearAllValues.
    return Proteger("AddValue", [&] { State().valores.Add(Texto(Nombre), Valor); });
  }

  HRESULT AddRecordset(const Recordset* recordset, BSTR Name) override {
    return Proteger("AddRecordset", [&] {
      // The caller's recordset is copied, so the caller may free it afterwards; a null one is kept
      // as a null entry.
      State().registro.Add(recordset ? std::make_shared<const Recordset>(*recordset) : nullptr,
                           Texto(Name));
    });
  }

  RReporte DatosReporte(BSTR Informe) override {
    RReporte r;
    const std::string informe = Texto(Informe);
    Proteger("DatosReporte", [&] {
      // The registered recordsets are not turned into datasets here, only consumed.
      TDataModule1 module;
      // r is assigned only after LeerDatos returns, so a failure leaves all four fields empty.
      r = LeerDatos(informe);
    });
    return r;
  }

  HRESULT ExportHTML(BSTR Filename, BSTR HtmFile) override {
    return Exportar("ExportHTML", Filename, HtmFile, &TDataModule1::ExportHTML);
  }

  HRESULT ClearAllValues() override {
    return Proteger("ClearAllValues", [] { State().valores.Clear(); });
  }

  HRESULT ExportPDF(BSTR Filename, BSTR PDFFile) override {
    return Exportar("ExportPDF", Filename, PDFFile, &TDataModule1::ExportPDF);
  }

 private:
  // Private so that only Release can end the object.
  ~TReporteCOM() = default;

  // Steps 2 to 4 of Accion, then the module's export.
  static HRESULT Exportar(const char* miembro, BSTR Filename, BSTR Salida,
                          void (TDataModule1::*exportar)(const std::string&, const std::string&)) {
    const std::string file = Texto(Filename), out = Texto(Salida);
    return Proteger(miembro, [&] {
      TDataModule1 module;
      module.SetDesignerFolder(State().Path);
      module.ArmarRecordsetTemporal();
      (module.*exportar)(file, out);
    });
  }

  static HRESULT Fijar(std::string& setting, BSTR value) {
    // Every setter's failure is logged under the same name, "property".
    return Proteger("property", [&] { setting = Texto(value); });
  }

  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

}  // namespace ov::report_com

// An allocation failure returns nullptr instead of throwing across the C boundary.
extern "C" __attribute__((visibility("default"))) ov::report_com::IReporteCOM* CreateReporteCOM() {
  try {
    return new ov::report_com::TReporteCOM;
  } catch (...) {
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) const char* ReporteCOMLastError() {
  // The pointer points into the shared string, so it changes when the next failure overwrites
  // last_error.
  return ov::report_com::State().last_error.c_str();
}
