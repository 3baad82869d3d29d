#include "service/rest/lista_paginada.h"

#include <algorithm>
#include <stdexcept>

namespace ov::rest {

void ListaPaginada::Buscar(std::initializer_list<std::string_view> columnas,
                           std::string_view valor) {
  if (valor.empty()) return;
  std::string grupo;
  for (std::string_view c : columnas) {
    grupo += (grupo.empty() ? "" : " OR ") + std::string(c) + " LIKE ?";
    args_.emplace_back("%" + std::string(valor) + "%");
  }
  condiciones_ += " AND (" + grupo + ")";
}

void ListaPaginada::Ordenar(
    std::string_view sort_by,
    std::initializer_list<std::pair<std::string_view, std::string_view>> opciones,
    std::string_view defecto) {
  orden_ = defecto;
  for (const auto& [clave, orden] : opciones) {
    if (clave == sort_by) orden_ = orden;
  }
}

void ListaPaginada::Paginar(std::int64_t page, std::int64_t per_page) {
  filas_ = per_page;
  saltar_ = std::max<std::int64_t>((page - 1) * per_page, 0);
}

void ListaPaginada::Condicion(std::string_view fragmento, std::vector<helper::Value> valores) {
  condiciones_ += fragmento;
  for (auto& v : valores) args_.push_back(std::move(v));
}

std::string RellenarSql(std::string_view plantilla, const std::vector<std::string>& valores) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (plantilla[i] == '%' && i + 1 < plantilla.size() &&
        (plantilla[i + 1] == 's' || plantilla[i + 1] == 'd')) {
      if (n == valores.size()) throw std::logic_error("RellenarSql: too many placeholders");
      out += valores[n++];
      ++i;
    } else {
      out += plantilla[i];
    }
  }
  if (n != valores.size()) throw std::logic_error("RellenarSql: missing placeholders");
  return out;
}

std::string ListaPaginada::Sql(std::string_view plantilla) const {
  return RellenarSql(plantilla,
                     {condiciones_, orden_, std::to_string(saltar_), std::to_string(filas_)});
}

helper::PagedList ListaPaginada::Leer(helper::ConnSQL& conn, std::string_view plantilla,
                                      int size) const {
  helper::Helper h(conn);
  return h.DatasetToJSONListPagination(Sql(plantilla), size, args_);
}

ListaPaginada ListaMaestroClientes(const FiltroClientes& f) {
  ListaPaginada l;
  l.Buscar({"gva14.cod_client", "gva14.razon_soci", "gva14.cuit", "gva14.telefono_1",
            "gva14.telefono_2", "gva14.telefono_movil", "gva14.e_mail"},
           f.q);
  l.Buscar({"gva14.cod_client"}, f.codigo_cliente);
  l.Buscar({"gva14.cuit"}, f.cuit);
  l.Buscar({"gva14.razon_soci"}, f.nombre_cliente);
  l.Ordenar(f.sort_by,
            {{"code-asc", "gva14.cod_client ASC"},
             {"code-desc", "gva14.cod_client DESC"},
             {"alpha-asc", "gva14.razon_soci ASC"},
             {"alpha-desc", "gva14.razon_soci DESC"}},
            "gva14.razon_soci");
  l.Paginar(f.page, f.per_page);
  return l;
}

}  // namespace ov::rest
