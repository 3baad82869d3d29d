// Named SQL queries kept in texts compiled into the program, loaded into query sets.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "helper/result.h"

namespace ov::rest {

// The six texts ("-- query: name" sections).
extern const std::string_view queryStock;
extern const std::string_view queryVentas;
extern const std::string_view queryDocumentos;
extern const std::string_view queryClub;
extern const std::string_view queryCoop;
extern const std::string_view queryProveedores;

// Every section of a text by name; a later section of the same name wins.
Result<std::map<std::string, std::string>> ParseQueries(std::string_view text);

// The query of that name in the text; raises std::runtime_error ("could not to find query " and
// the name) when the text lacks it.
std::string ConsultaNombrada(std::string_view text, const std::string& name);

// One field of a query set and the query it holds. A set declares
//   static constexpr QueryTag<Set> kQueries[] = {{"name", &Set::Field}, ...};
template <class Set>
struct QueryTag {
  const char* name;
  std::string Set::*field;
};

template <class Set>
Result<Set> LoadFromString(std::string_view text) {
  auto queries = ParseQueries(text);
  if (!queries) return queries.status();
  Set set{};
  for (const auto& tag : Set::kQueries) {
    const auto it = queries->find(tag.name);
    if (it == queries->end()) {
      return Status::Error(std::string("could not to find query ") + tag.name);
    }
    set.*(tag.field) = it->second;
  }
  return set;
}

template <class Set>
Set MustLoadFromString(std::string_view text) {
  auto set = LoadFromString<Set>(text);
  if (!set) throw std::runtime_error(set.error());
  return std::move(*set);
}

// The read-back of a stored sales voucher in queryDocumentos: header, lines and instalments.
struct ConsultasComprobante {
  std::string Enc, Det, Cuotas;
  static constexpr QueryTag<ConsultasComprobante> kQueries[] = {
      {"v_OVComprobanteEnc", &ConsultasComprobante::Enc},
      {"v_OVComprobanteDet", &ConsultasComprobante::Det},
      {"v_OVComprobanteCuotas", &ConsultasComprobante::Cuotas},
  };
};

// The read-back of a stored remit: header and lines.
struct ConsultasRemito {
  std::string Enc, Det;
  static constexpr QueryTag<ConsultasRemito> kQueries[] = {
      {"v_OVRemitoEnc", &ConsultasRemito::Enc},
      {"v_OVRemitoDet", &ConsultasRemito::Det},
  };
};

}  // namespace ov::rest
