// The profiles the service applies to its API users: the profile row, its users and favourite
// clients, read and written all or nothing in the formats the service reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helper/sql/helper_sql.h"

namespace ov::front {

// How a profile column is read and written.
enum class TipoColumna { Texto, Entero, Booleano };

struct ColumnaPerfil {
  const char* nombre;
  TipoColumna tipo;
  const char* defecto;  // value of a new profile, as text
};

// The columns of OVGateDB_Perfil after the code and description, in the service's order; also
// the allow-list of what a save writes.
std::span<const ColumnaPerfil> ColumnasPerfil();

struct UsuarioPerfil {
  std::string usuario;
  std::string codigo_vendedor;
  double cuenta_fondo = 0;
  std::string clientes_todos;
  std::string opcion_consulta;
};

struct TPerfil {
  std::int64_t codigo_perfil = 0;
  std::string desc_perfil;
  // One value per ColumnasPerfil(), in its order.
  std::vector<helper::Value> valores;
  std::vector<UsuarioPerfil> usuarios;
  std::vector<std::string> clientes;
};

// A profile with every column at its value for a new profile.
TPerfil PerfilNuevo(std::int64_t codigo);
// The stored profile, its users (in order of `usuario`) and the clients still in gva14.
std::optional<TPerfil> LeerPerfil(helper::ConnSQL& conn, std::int64_t codigo);
// The largest stored code + 1 (1 on an empty table).
std::int64_t ProximoCodigoPerfil(helper::ConnSQL& conn);

// A stored code list ("1, 3") as its trimmed pieces; empty pieces dropped.
std::vector<std::string> PiezasLista(std::string_view codigos);
// Numbers only: the talonario list the service pastes into its queries.
std::string ListaTalonarios(const std::vector<std::int64_t>& talonarios);

// Checks the profile (the warnings of the form, in their order) and writes the row, its users and
// clients in one transaction: on any failure nothing of the save stays and the reason is
// returned. `nuevo`: the row is inserted (its code must be free), else updated.
std::optional<std::string> GrabarPerfil(helper::ConnSQL& conn, const TPerfil& perfil, bool nuevo,
                                        bool* aviso = nullptr);
// Deletes the profile with its users and clients, all or nothing; the reason on failure.
std::optional<std::string> BorrarPerfil(helper::ConnSQL& conn, std::int64_t codigo);

}  // namespace ov::front
