// Roles and data templates of a vertical, on the tables the vertical names.
#include <string>

#include "helper/sql/quote_name.h"
#include "helper/text_case.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/lectura.h"

namespace ov::rest {

using helper::Campos;
using helper::Value;
using tango::Nested;
using tango::Required;

namespace {

// One entry of a role's "usuarios" list: the user code that GrabarRolEn stores as a row of the
// vertical's role-user table.
struct UsuarioRol {
  std::string codigo_usuario;
  static const std::vector<JsonField<UsuarioRol>>& JsonFields() {
    using R = UsuarioRol;
    static const std::vector<JsonField<R>> f = {
        {"codigo_usuario", "codigo_usuario", &R::codigo_usuario}};
    return f;
  }
};

// The body of a role save. An id_rol of 0 asks for a new code. Only an acceso_total of exactly "S"
// stores full access, so "s" or "SI" store none. menu goes to the column json_menu.
struct Rol {
  std::int64_t id_rol = 0;
  std::string descripcion, acceso_total, menu;
  std::vector<UsuarioRol> usuarios;
  static const std::vector<JsonField<Rol>>& JsonFields() {
    using R = Rol;
    static const std::vector<JsonField<R>> f = {
        {"id_rol", "id_rol", &R::id_rol},
        {"descripcion", "descripcion", &R::descripcion, Required()},
        {"acceso_total", "acceso_total", &R::acceso_total, Required()},
        {"menu", "menu", &R::menu},
        {"usuarios", "usuarios", Nested<&R::usuarios>()},
    };
    return f;
  }
};

struct LineaPlantilla {
  std::string titulo, tipo_dato, exigible, lista_datos;
  static const std::vector<JsonField<LineaPlantilla>>& JsonFields() {
    using R = LineaPlantilla;
    static const std::vector<JsonField<R>> f = {
        {"titulo", "titulo", &R::titulo},
        {"tipo_dato", "tipo_dato", &R::tipo_dato},
        {"exigible", "exigible", &R::exigible},
        {"lista_datos", "lista_datos", &R::lista_datos},
    };
    return f;
  }
};

// The body of a template save. cod_plantilla is both a stored value and the key, so posting a
// known code rewrites that template and all of its lines.
struct PlantillaRol {
  std::string cod_plantilla, desc_plantilla;
  std::vector<LineaPlantilla> detalle;
  static const std::vector<JsonField<PlantillaRol>>& JsonFields() {
    using R = PlantillaRol;
    static const std::vector<JsonField<R>> f = {
        {"cod_plantilla", "cod_plantilla", &R::cod_plantilla, Required()},
        {"desc_plantilla", "desc_plantilla", &R::desc_plantilla, Required()},
        {"detalle", "detalle", Nested<&R::detalle>()},
    };
    return f;
  }
};

// Quotes the table names of the delete statements and of the guard's count.
std::string Q(const char* name) { return helper::QuoteName(name); }

}  // namespace

// Decoding and checking come before the transaction, so a bad body adds its entries and answers
// false without opening one. The cleared list then holds only this call's entries.
bool GrabarRolEn(RestBase& rb, const TablasRolPlantilla& t, std::string_view body) {
  rb.log_err.clear();
  Rol req;
  if (!DecodificarYValidar(rb, body, req)) return false;
  return EnTransaccion(rb, "GrabarRol", t.salto_final, [&](helper::ConnSQL& conn) {
    // A new role takes the next code of the roles table, read inside this transaction, so the code
    // and the rows it keys commit or roll back together.
    const std::int64_t id = req.id_rol != 0 ? req.id_rol : NuevoCodigo(conn, t.roles, "IdRol");
    Campos v, k;
    v.Add("IdRol", Value(id));
    v.Add("Descripcion", Value(req.descripcion));
    v.Add("json_menu", Value(req.menu));
    v.Add("AccesoTotal", Value(req.acceso_total == "S" ? 1 : 0));
    k.Add("IdRol", Value(id));
    conn.UpdateTable(v, k, t.roles);
    // The role's users are replaced, not merged: all of its rows go first, so an empty "usuarios"
    // leaves the role without users.
    conn.EjecutarSQL("delete " + Q(t.roles_usuario) + " where IdRol = ?", {id});
    // Each user is first removed from whatever role holds it, so posting a user here moves it from
    // an earlier role, and a code listed twice ends as one row.
    for (const UsuarioRol& u : req.usuarios) {
      // A user belongs to one role at most.
      conn.EjecutarSQL("delete " + Q(t.roles_usuario) + " where Usuario = ?", {u.codigo_usuario});
      Campos r;
      r.Add("IdRol", Value(id));
      r.Add("Usuario", Value(u.codigo_usuario));
      conn.InsertCommand(r, t.roles_usuario);
    }
    // True lets EnTransaccion commit; anything raised above rolls back the role and all its user
    // rows together.
    return true;
  });
}

// Deletes the role and its user rows in one transaction. An id with no role deletes nothing and
// still answers true once the commit succeeds.
bool BorrarRolEn(RestBase& rb, const TablasRolPlantilla& t, std::int64_t id) {
  return EnTransaccion(rb, "BorrarRol", t.salto_final, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete " + Q(t.roles) + " where IdRol = ?", {id});
    conn.EjecutarSQL("delete " + Q(t.roles_usuario) + " where IdRol = ?", {id});
    return true;
  });
}

bool GrabarPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, std::string_view body) {
  rb.log_err.clear();
  PlantillaRol req;
  if (!DecodificarYValidar(rb, body, req)) return false;
  return EnTransaccion(rb, "GrabarPlantilla", t.salto_final, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("cod_plantilla", Value(req.cod_plantilla));
    v.Add("desc_plantilla", Value(req.desc_plantilla));
    k.Add("cod_plantilla", Value(req.cod_plantilla));
    conn.UpdateTable(v, k, t.plantilla);
    // The lines are replaced wholesale and numbered from 1 in body order. Three lines store
    // n_renglon 1, 2 and 3, the order LeerPlantillaEn reads them back in.
    conn.EjecutarSQL("delete " + Q(t.plantilla_det) + " where cod_plantilla = ?",
                     {req.cod_plantilla});
    std::int64_t renglon = 0;
    for (const LineaPlantilla& l : req.detalle) {
      Campos d;
      d.Add("cod_plantilla", Value(req.cod_plantilla));
      d.Add("titulo", Value(l.titulo));
      d.Add("tipo_dato", Value(l.tipo_dato));
      d.Add("exigible", Value(l.exigible));
      // valor_defecto is always empty and editable always "S". ancho is written as "0" only for a
      // vertical whose line table has that column, as kTablasClub declares.
      d.Add("valor_defecto", Value(""));
      d.Add("lista_datos", Value(l.lista_datos));
      d.Add("n_renglon", Value(++renglon));
      if (t.ancho) d.Add("ancho", Value("0"));
      d.Add("editable", Value("S"));
      conn.InsertCommand(d, t.plantilla_det);
    }
    return true;
  });
}

// The list shows acceso_total as 'SI' or 'NO', ordered by IdRol; these words are not the 'S' the
// save body takes.
nlohmann::json LeerRolesEn(RestBase& rb, const TablasRolPlantilla& t, int size) {
  return LeerLista(rb,
                   std::string("select IdRol AS id_rol, Descripcion AS descripcion, CASE WHEN "
                               "AccesoTotal = 1 THEN 'SI' ELSE 'NO' END AS acceso_total from ") +
                       t.roles + " order by IdRol",
                   size);
}

// One role, with acceso_total as 'S' or 'N', the values a save takes back; the menu comes under
// the key json_menu, not the body's menu.
nlohmann::json LeerRolEn(RestBase& rb, const TablasRolPlantilla& t, std::int64_t id, int size) {
  nlohmann::json j = LeerObjeto(
      rb,
      std::string("select IdRol AS id_rol, Descripcion AS descripcion, CASE WHEN AccesoTotal = 1 "
                  "THEN 'S' ELSE 'N' END AS acceso_total, json_menu from ") +
          t.roles + " where IdRol = ?",
      size, {id});
  // When no role is read, no "usuarios" key is added and the empty result is answered.
  if (!j.empty()) {
    j["usuarios"] = LeerLista(rb,
                              std::string("select Usuario AS codigo_usuario from ") +
                                  t.roles_usuario + " where IdRol = ? order by " + t.orden_usuarios,
                              size, {id});
  }
  return j;
}

// Matches the user regardless of ASCII case by uppercasing both the stored and the given code, so
// "ana" finds "Ana". Answers every column of the joined role.
nlohmann::json LeerRolUsuarioEn(RestBase& rb, const TablasRolPlantilla& t,
                                const std::string& usuario, int size) {
  const std::string r = t.roles, u = t.roles_usuario;
  return LeerObjeto(rb,
                    "select " + r + ".* from " + r + " inner join " + u + " on " + u +
                        ".IdRol = " + r + ".IdRol where upper(" + u + ".Usuario) = ?",
                    size, {helper::AsciiUpper(usuario)});
}

nlohmann::json LeerPlantillasEn(RestBase& rb, const TablasRolPlantilla& t, int size) {
  return LeerLista(rb, std::string("select * from ") + t.plantilla + " order by cod_plantilla",
                   size);
}

nlohmann::json LeerPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, const std::string& codigo,
                               int size) {
  nlohmann::json j = LeerObjeto(
      rb, std::string("select * from ") + t.plantilla + " where cod_plantilla = ?", size, {codigo});
  if (!j.empty()) {
    j["detalle"] = LeerLista(rb,
                             std::string("select titulo, tipo_dato, exigible, lista_datos, "
                                         "n_renglon from ") +
                                 t.plantilla_det + " where cod_plantilla = ? order by n_renglon",
                             size, {codigo});
  }
  return j;
}

// The guard runs before the transaction, and any entity value of the template refuses the delete.
// For example, code A1 on the club's tables answers "No se puede eliminar A1. Existen clientes con
// datos". A count that cannot be read also refuses.
bool BorrarPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, const std::string& codigo) {
  const bool rehusado =
      Rehusa(rb, "BorrarPlantilla", t.salto_final, [&]() -> std::optional<std::string> {
        if (Existe(*rb.Conn,
                   "select count(*) as TT from " + Q(t.datos) + " where cod_plantilla = ?",
                   {codigo})) {
          return "No se puede eliminar " + codigo + ". Existen " + t.datos_entidad + " con datos";
        }
        return std::nullopt;
      });
  if (rehusado) return false;
  return EnTransaccion(rb, "BorrarPlantilla", t.salto_final, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete " + Q(t.plantilla) + " where cod_plantilla = ?", {codigo});
    conn.EjecutarSQL("delete " + Q(t.plantilla_det) + " where cod_plantilla = ?", {codigo});
    return true;
  });
}

}  // namespace ov::rest
