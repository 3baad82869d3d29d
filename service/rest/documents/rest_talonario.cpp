// The report and ticket templates that a sales talonario names in its remarks.
#include <spdlog/spdlog.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

namespace {

bool Blanco(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Recortar(std::string_view s) {
  while (!s.empty() && Blanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blanco(s.back())) s.remove_suffix(1);
  return s;
}

// The value after the first marker up to the next of the same kind; the other kind is no
// boundary. The blanks before a marker belong to it, and they go with the trim.
std::string Entrada(std::string_view texto, std::string_view marca) {
  const auto pos = texto.find(marca);
  if (pos == std::string_view::npos) return {};
  texto.remove_prefix(pos + marca.size());
  return std::string(Recortar(texto.substr(0, texto.find(marca))));
}

std::int64_t Entero(std::string_view pieza) {
  std::string digitos;
  for (char c : pieza) {
    if (!Blanco(c)) digitos += c;
  }
  return helper::IntNum(digitos);
}

std::string Observaciones(helper::ConnSQL* conn, std::int64_t talonario) {
  if (!conn) return {};
  return conn->GetDescripcion("select observaciones from gva43 where talonario = ?", "",
                              {talonario});
}

}  // namespace

std::string RestBase::GetModeloReporteComprobante(std::int64_t talonario) {
  std::string modelo = Entrada(Observaciones(Conn.get(), talonario), "FR3:");
  if (modelo.empty()) return {};
  SPDLOG_INFO("GetModeloReporteComprobante: {}", modelo);
  // A name from an ERP row that is not a plain file name is no template.
  if (!helper::RutaPlantilla("rpt", modelo)) return {};
  return modelo;
}

ModeloTyp RestBase::GetModeloTypComprobante(std::int64_t talonario) {
  const std::string valor = Entrada(Observaciones(Conn.get(), talonario), "TYP:");
  if (valor.empty()) return {};
  SPDLOG_INFO("GetModeloTypComprobante: {}", valor);
  std::vector<std::string_view> piezas;
  std::string_view resto = valor;
  while (true) {
    const auto coma = resto.find(',');
    piezas.push_back(resto.substr(0, coma));
    if (coma == std::string_view::npos) break;
    resto.remove_prefix(coma + 1);
  }
  if (piezas.size() < 3 || !helper::RutaPlantilla("typ", piezas[0])) return {};
  return {std::string(piezas[0]), Entero(piezas[1]), Entero(piezas[2])};
}

ModeloTyp RestBase::GetStrTypComprobante(std::int64_t talonario) {
  ModeloTyp m = GetModeloTypComprobante(talonario);
  const auto ruta = helper::RutaPlantilla("typ", m.texto);
  if (!ruta || !helper::FileExists(*ruta)) return {};
  std::ifstream in(*ruta, std::ios::binary);
  std::ostringstream contenido;
  contenido << in.rdbuf();
  if (!in.good() && !in.eof()) return {};
  m.texto = contenido.str();
  return m;
}

}  // namespace ov::rest
