// Pago Fácil files: frame, barcode, archive, upload and result records.
#include "helper/payments/pago_facil_archivo.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/helper_utils.h"
#include "helper/iconv_text.h"
#include "helper/sftp.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string Yyyymmdd(const DateTime& d) {
  return fmt::format("{:04}{:02}{:02}", d.Year(), d.Month(), d.Day());
}

int DiaDelAnio(const DateTime& d) {
  const sys_days dia{year_month_day{year{d.Year()}, month{static_cast<unsigned>(d.Month())},
                                    day{static_cast<unsigned>(d.Day())}}};
  const sys_days enero{year_month_day{year{d.Year()}, January, day{1}}};
  return static_cast<int>((dia - enero).count()) + 1;
}

std::int64_t DiasEntre(const DateTime& desde, const DateTime& hasta) {
  return duration_cast<days>(hasta.time_point() - desde.time_point()).count();
}

std::string Digitos(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

int Entero(std::string_view text) {
  int v = 0;
  for (const char c : text) v = v * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
  return v;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

Status Comprimir(const fs::path& texto, const fs::path& archivo) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) return Status::Error("zip: no se pudo crear " + archivo.string());
  zip_source_t* src = zip_source_file(z.get(), texto.c_str(), 0, -1);
  if (!src) return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  const zip_int64_t idx =
      zip_file_add(z.get(), texto.filename().c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  }
  if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0 ||
      zip_close(z.get()) != 0) {
    return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  }
  (void)z.release();
  return {};
}

}  // namespace

std::string CampoTextoPagoFacil(std::string_view text, int width) {
  // Latin-1 letters by hand: iconv's transliteration depends on the process locale.
  static constexpr std::string_view kLatin1 =
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::u32string wide = Utf8ToUtf32(text);
  for (char32_t& c : wide) {
    if (c >= 0xC0 && c <= 0xFF) c = static_cast<char32_t>(kLatin1[c - 0xC0]);
  }
  return FormatStrLine(Utf8ToCharset(Utf32ToUtf8(wide), "ASCII//TRANSLIT"), width);
}

std::string CampoNumeroPagoFacil(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (value < 0 || digits.size() > static_cast<std::size_t>(width)) {
    throw std::length_error(fmt::format("el valor {} no entra en {} posiciones", value, width));
  }
  return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

std::string CodigoBarrasPagoFacil(const BarraPagoFacil& b) {
  const std::string id = b.IDEmpresa.size() >= 8 ? b.IDEmpresa.substr(4, 4) : "0000";
  const double recargo = b.importe2 > b.importe1 ? b.importe2 - b.importe1 : 0;
  std::int64_t dias = DiasEntre(b.fecha1, b.fecha2);
  if (dias <= 0 || dias >= 100) dias = 0;
  std::string code = id + GetNumTXT(8, b.importe1) + fmt::format("{:02}", b.fecha1.Year() % 100) +
                     fmt::format("{:03}", DiaDelAnio(b.fecha1)) +
                     CampoNumeroPagoFacil(b.id_gva14, 8) + fmt::format("{:04}", b.anio) +
                     fmt::format("{:02}", b.mes) + "0" + GetNumTXT(6, recargo) +
                     fmt::format("{:02}", dias);
  code += CalculoDigitoVerificadorMod10(code);
  code += CalculoDigitoVerificadorMod10(code);
  return code;
}

std::string CabeceraPagoFacil(std::size_t registros, bool reemplaza_base,
                              std::string_view id_empresa, const DateTime& hoy) {
  std::string h = "01" + CampoNumeroPagoFacil(static_cast<std::int64_t>(registros), 9) +
                  (reemplaza_base ? "T" : "A") + CampoTextoPagoFacil(id_empresa, 8) + Yyyymmdd(hoy);
  h.append(kAnchoRegistroPagoFacil - h.size(), ' ');
  return h;
}

ArchivoPagoFacil NombresPagoFacil(const PagoFacil& s, const DateTime& hoy) {
  const std::string base = s.IDEmpresa + "_" + Yyyymmdd(hoy);
  return {fs::path(s.Path) / (base + ".ONL"), fs::path(s.Path) / (base + ".zip")};
}

bool SftpConfigurado(const PagoFacil& s) {
  std::error_code ec;
  return !s.SFTP_PrivateKeyFile.empty() && fs::is_regular_file(s.SFTP_PrivateKeyFile, ec) &&
         !s.SFTP_Hostname.empty() && !s.SFTP_Username.empty() && s.SFTP_Portumber > 0;
}

Result<ArchivoPagoFacil> PublicarArchivoPagoFacil(const PagoFacil& s,
                                                  const std::vector<std::string>& registros,
                                                  const DateTime& hoy) {
  std::string texto = CabeceraPagoFacil(registros.size(), s.ReemplazaBase, s.IDEmpresa, hoy);
  texto += '\n';
  for (const std::string& r : registros) {
    if (r.size() != kAnchoRegistroPagoFacil) {
      return Status::Error(fmt::format("registro de {} posiciones", r.size()));
    }
    texto += r;
    texto += '\n';
  }
  const ArchivoPagoFacil nombres = NombresPagoFacil(s, hoy);
  std::error_code ec;
  fs::remove(nombres.texto, ec);
  if (ec) return Status::Error("no se pudo borrar " + nombres.texto.string() + ": " + ec.message());
  {
    std::ofstream out(nombres.texto, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(texto.data(), static_cast<std::streamsize>(texto.size())) ||
        !out.flush()) {
      return Status::Error("no se pudo escribir " + nombres.texto.string());
    }
  }
  if (Status st = Comprimir(nombres.texto, nombres.archivo); !st.ok()) return st;
  if (SftpConfigurado(s)) {
    const std::string remoto = s.SFTP_PathIN + "/" + nombres.archivo.filename().string();
    if (Status st = SFTPUploadFile(s.SFTP_Hostname, s.SFTP_Portumber, s.SFTP_Username,
                                   s.SFTP_PrivateKeyFile, nombres.archivo.string(), remoto);
        !st.ok()) {
      return st;
    }
  }
  return nombres;
}

Result<std::optional<PagoRegistroPagoFacil>> LeerPagoPagoFacil(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() != '3') return std::optional<PagoRegistroPagoFacil>{};
  if (line.size() < 131) {
    return Status::Error(fmt::format("registro de pago de {} posiciones", line.size()));
  }
  std::string_view barra = line.substr(23, 42);
  while (!barra.empty() && barra.front() == ' ') barra.remove_prefix(1);
  while (!barra.empty() && barra.back() == ' ') barra.remove_suffix(1);
  if (barra.size() < 31) return Status::Error("código de barras inválido: " + std::string(barra));
  PagoRegistroPagoFacil p;
  p.id_gva14 = std::stoll("0" + Digitos(barra.substr(17, 8)));
  p.anio = Entero(barra.substr(25, 4));
  p.mes = Entero(barra.substr(29, 2));
  p.importe = Entero(line.substr(107, 8)) + Entero(line.substr(115, 2)) / 100.0;
  p.fecha = DateTime::FromCivil(Entero(line.substr(127, 4)), Entero(line.substr(125, 2)),
                                Entero(line.substr(123, 2)));
  return std::optional<PagoRegistroPagoFacil>(p);
}

Result<std::vector<fs::path>> ArchivosResultadoPagoFacil(const std::string& path) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("PF", 0) == 0 && !it->is_directory()) out.push_back(it->path());
  }
  if (ec) return Status::Error("no se pudo leer " + path + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_lock<std::mutex> BloqueoCobroElectronico(const std::string& base,
                                                     const std::string& red) {
  return BloqueoPorClave("cobro\n" + AsciiUpper(base) + "\n" + red);
}

}  // namespace ov::helper
