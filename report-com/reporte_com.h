// The report COM server's interface, IReporteCOM, with its type library's names and identifiers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "helper/sql/driver.h"
#include "report-library/units/variant.h"

namespace ov::report_com {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A BSTR handed in: zero-terminated UTF-16; null reads as the empty text.
using BSTR = const char16_t*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
  }
};

inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID LIBID_OVReporteCOM = {
    0x67C4AC27, 0xD9FB, 0x4B68, {0x93, 0x67, 0x64, 0xCE, 0x73, 0x1F, 0xF7, 0xBA}};
inline constexpr GUID IID_IReporteCOM = {
    0x109CA297, 0xC192, 0x45AF, {0x87, 0xA8, 0x27, 0x1E, 0xC4, 0xB7, 0x16, 0x48}};
inline constexpr GUID CLASS_ReporteCOM = {
    0xBC43B88A, 0xAF2A, 0x4037, {0x92, 0x08, 0x86, 0x57, 0xB0, 0xCA, 0x9B, 0xE5}};
inline constexpr GUID IID_EReporte = {
    0xA01FFFB6, 0x9F1B, 0x434F, {0xBE, 0xF9, 0x42, 0xDA, 0xE8, 0x28, 0xA8, 0x08}};
inline constexpr GUID IID_RReporte = {
    0xE6E2D947, 0x5249, 0x4EA7, {0xA8, 0x8D, 0x30, 0x69, 0x11, 0xC6, 0xA7, 0x99}};

enum EReporte : std::int32_t {
  erVer = 0,
  erEditar = 1,
  erNuevo = 2,
  erPrint = 3,
  erDirectPrint = 4,
};

struct RReporte {
  std::u16string Nombre;
  std::u16string Autor;
  std::u16string Descripcion;
  std::u16string Version;
};

// A caller's recordset: column names and types with its rows, as the data layer reads them.
using Recordset = helper::QueryResult;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& riid, void** ppvObject) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Members in the type library's slot order (3 to 14).
class IReporteCOM : public IUnknown {
 public:
  virtual std::u16string Accion(BSTR Informe, EReporte Operacion) = 0;
  virtual HRESULT ServerName(BSTR Value) = 0;
  virtual HRESULT Database(BSTR Value) = 0;
  virtual HRESULT Username(BSTR Value) = 0;
  virtual HRESULT Password(BSTR Value) = 0;
  virtual HRESULT AddValue(BSTR Nombre, const report::Variant& Valor) = 0;
  // Null or a malformed recordset fails the next rendering call.
  virtual HRESULT AddRecordset(const Recordset* Recordset, BSTR Name) = 0;
  virtual HRESULT Path(BSTR Value) = 0;
  virtual RReporte DatosReporte(BSTR Informe) = 0;
  virtual HRESULT ExportHTML(BSTR Filename, BSTR HtmFile) = 0;
  virtual HRESULT ClearAllValues() = 0;
  virtual HRESULT ExportPDF(BSTR Filename, BSTR PDFFile) = 0;

 protected:
  ~IReporteCOM() = default;
};

}  // namespace ov::report_com

extern "C" {
// A new object holding one reference.
using CreateReporteCOMFn = ov::report_com::IReporteCOM* (*)();
// The cause of the last failure of a member (empty when none failed), until the next failure.
using ReporteCOMLastErrorFn = const char* (*)();
}
