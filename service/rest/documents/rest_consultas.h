// What the query routes share: named sales queries, lists read without failing the route, the
// profile a request works under and what that profile lets the user see.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

// The statement of a named query of queryVentas; throws "could not to find query <name>".
const std::string& QueryVentas(const std::string& name);

// Every row (LeerLista) or the first row (LeerObjeto) as JSON; a failing statement is logged and
// reads as null.
nlohmann::json LeerLista(helper::ConnSQL& conn, const std::string& sql,
                         const std::vector<helper::Value>& args, int size);
nlohmann::json LeerObjeto(helper::ConnSQL& conn, const std::string& sql,
                          const std::vector<helper::Value>& args, int size);

// The store reads a NULL as its column's zero value; a reply that must show null where a row had
// no value carries a 0/1 mark column `marca`: where it is 1, `campo` becomes null. The mark is
// removed.
void NuloSegunMarca(nlohmann::json& filas, const char* marca, const char* campo);

// The profile the user works under: `codigo_perfil`, or the lowest of the user's when 0. Nothing
// when 0 is asked and the user has none; a row without codigo_perfil when that profile is not his.
std::optional<helper::Campos> ElegirPerfil(helper::ConnSQL& conn, const std::string& usuario,
                                           std::int64_t codigo_perfil);

// The profile of a route that shows the user's documents: `codigo_perfil` of the query, else
// the lowest; a user without one, or a profile not his, is answered 400 with the reason.
helper::Campos PerfilDeLaRuta(const RestBase& rb);

// The client restriction of a profile (sellers, the user's own seller, zones) on gva14.
void RestringirClientes(const helper::Campos& perfil, ListaPaginada& lista);
// Whether the client exists in gva14 and the profile lets the user see it.
bool ClienteAdmitido(helper::ConnSQL& conn, const helper::Campos& perfil,
                     const std::string& codigo_cliente);
// Whether the talonario is one of the profile's.
bool TalonarioDelPerfil(const helper::Campos& perfil, std::int64_t talonario);
// " AND <columna> IN (?, …)" of the profile's talonarios with its values; a profile that lists
// none admits nothing.
void RestringirTalonarios(const helper::Campos& perfil, const std::string& columna,
                          ListaPaginada& lista);

// One page of the client master for the request's search keys, within the profile's
// restriction, with the count of every match; the empty reply when nothing is found.
void PaginaDeClientes(RestBase& rb, Context& ctx, const helper::Campos& perfil, int size_img);

}  // namespace ov::rest
