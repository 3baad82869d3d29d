// The cooperative's meter readings: one reading, a workbook of them, the period of the pending
// ones, and deletes.
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "helper/encoding.h"
#include "service/rest/coop/coop_importar.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::Campos;
using helper::DateTime;
using helper::Value;
using tango::Len;
using tango::Max;
using tango::Min;
using tango::OneOf;
using tango::Required;
using Motivo = std::optional<std::string>;

namespace {

// Body of one reading as the client sends it. JsonFields lists the decode rules: cod_conexion,
// cod_vendedor (at most 10), fecha_inicial and fecha are required, and estado must be 0, 1 or 2.
struct RegMedicion {
  std::int64_t id_medicion = 0;
  std::string cod_conexion, cod_vendedor;
  helper::JsonOVDate fecha_inicial, fecha;
  // inicial_1 and final_1 are only overrides: when one is greater than zero, the checks in
  // GrabarMedicion copy it into inicial or final_ before comparing and saving.
  double inicial = 0, final_ = 0, inicial_1 = 0, final_1 = 0, valor = 0, importe = 0, inicial_2 = 0,
         final_2 = 0, importe_2 = 0;
  std::string periodo;
  std::int64_t estado = 0;
  double latitud = 0, longitud = 0;
  std::string observacion, foto;
  // Optimistic-concurrency token for edits. Each save stores Ahora() in the row, so a client
  // sending an older value than the stored one is refused.
  std::int64_t timestamp = 0;
  static const std::vector<JsonField<RegMedicion>>& JsonFields() {
    using R = RegMedicion;
    // Built once on first call as a function-local static and returned by reference, so every
    // decode shares one table.
    static const std::vector<JsonField<R>> f = {
        {"id_medicion", "id_medicion", &R::id_medicion},
        {"cod_conexion", "cod_conexion", &R::cod_conexion, Required()},
        {"cod_vendedor", "cod_vendedor", &R::cod_vendedor, Required(), Max("10")},
        {"fecha_inicial", "fecha_inicial", &R::fecha_inicial, Required()},
        {"fecha", "fecha", &R::fecha, Required()},
        {"inicial", "inicial", &R::inicial},
        {"final", "final", &R::final_},
        {"inicial_1", "inicial_1", &R::inicial_1},
        {"final_1", "final_1", &R::final_1},
        {"valor", "valor", &R::valor},
        {"importe", "importe", &R::importe},
        {"inicial_2", "inicial_2", &R::inicial_2},
        {"final_2", "final_2", &R::final_2},
        {"importe_2", "importe_2", &R::importe_2},
        {"periodo", "periodo", &R::periodo, Len("6", true)},
        {"estado", "estado", &R::estado, OneOf("0 1 2")},
        {"latitud", "latitud", &R::latitud},
        {"longitud", "longitud", &R::longitud},
        {"observacion", "observacion", &R::observacion},
        {"foto", "foto", &R::foto},
        {"timestamp", "timestamp", &R::timestamp},
    };
    return f;
  }
};

// A workbook row of readings.
struct RegMe {
  // Dates are kept as text because De formats them. The JSON names match RegMedicion's, so a row
  // encodes to the same keys a single reading uses.
  std::string cod_conexion, cod_vendedor, fecha_inicial, fecha;
  double inicial = 0, final_ = 0, inicial_2 = 0, final_2 = 0;
  std::string periodo;
  std::int64_t estado = 0;
  double latitud = 0, longitud = 0;
  // De never fills resultado or errores; they stay empty.
  std::string observacion, resultado, errores;
  static const std::vector<JsonField<RegMe>>& JsonFields() {
    using R = RegMe;
    static const std::vector<JsonField<R>> f = {
        {"cod_conexion", "cod_conexion", &R::cod_conexion},
        {"cod_vendedor", "cod_vendedor", &R::cod_vendedor},
        {"fecha_inicial", "fecha_inicial", &R::fecha_inicial},
        {"fecha", "fecha", &R::fecha},
        {"inicial", "inicial", &R::inicial},
        {"final", "final", &R::final_},
        {"inicial_2", "inicial_2", &R::inicial_2},
        {"final_2", "final_2", &R::final_2},
        {"periodo", "periodo", &R::periodo},
        {"estado", "estado", &R::estado},
        {"latitud", "latitud", &R::latitud},
        {"longitud", "longitud", &R::longitud},
        {"observacion", "observacion", &R::observacion},
        {"resultado", "resultado", &R::resultado},
        {"errores", "errores", &R::errores},
    };
    return f;
  }
  // Builds a row from one JSON object of cells. Every column read must exist and be a string,
  // otherwise a runtime_error naming the column is thrown. The two dates are converted from Excel
  // time: fecha_inicial to "dd/MM/yyyy" and fecha to "dd/MM/yyyy HH:mm:ss".
  static RegMe De(const nlohmann::json& fila) {
    const auto celda = [&](const char* columna) {
      const auto it = fila.find(columna);
      if (it == fila.end() || !it->is_string()) {
        throw std::runtime_error(std::string("la fila no tiene la columna ") + columna);
      }
      return it->get<std::string>();
    };
    RegMe r;
    r.cod_conexion = celda("cod_conexion");
    r.cod_vendedor = celda("cod_vendedor");
    r.fecha_inicial =
        helper::JsonOVDate(helper::GetExcelTime(celda("fecha_inicial"))).Format("dd/MM/yyyy");
    r.fecha =
        helper::JsonOVDate(helper::GetExcelTime(celda("fecha"))).Format("dd/MM/yyyy HH:mm:ss");
    r.inicial = helper::StrToFloat(celda("inicial"));
    r.final_ = helper::StrToFloat(celda("final"));
    r.inicial_2 = helper::StrToFloat(celda("inicial_2"));
    r.final_2 = helper::StrToFloat(celda("final_2"));
    r.periodo = celda("periodo");
    r.estado = helper::IntNum(celda("estado"));
    r.latitud = helper::StrToFloat(celda("latitud"));
    r.longitud = helper::StrToFloat(celda("longitud"));
    r.observacion = celda("observacion");
    return r;
  }
};

// The readings a period operation touches: pending, of existing connections, optionally of one
// seller and one zone; `periodo` empty means those without a period.
std::string FiltroPeriodo(const std::string& periodo, const std::string& vendedor,
                          const std::string& zona, std::vector<Value>& args) {
  // Placeholders are appended to args in the order they appear: periodo (if given), then zona,
  // then vendedor. Callers may pre-seed args for earlier placeholders. Example: periodo "202403",
  // vendedor "V1", no zona adds "202403" and then "V1".
  std::string w = " where estado = 0 and ";
  if (periodo.empty()) {
    // IsNull folds NULL and '' together, so both count as "no period".
    w += "IsNull(periodo, '') = ''";
  } else {
    w += "periodo = ?";
    args.emplace_back(periodo);
  }
  // The subquery correlates on the table name OVCpMedicion, so the returned clause only works
  // appended to a statement on that table.
  w += " and exists (select 1 from OVCpConexion cx where cx.cod_conexion = "
       "OVCpMedicion.cod_conexion";
  if (!zona.empty()) {
    w += " and cx.cod_zona = ?";
    args.emplace_back(zona);
  }
  w += ")";
  if (!vendedor.empty()) {
    w += " and cod_vended = ?";
    args.emplace_back(vendedor);
  }
  return w;
}

// periodo holds the year and mes the month; TextoPeriodo joins them into the stored period text.
struct RegPeriodo {
  std::int64_t periodo = 0, mes = 0;
  std::string cod_vendedor, cod_zona;
};

// Assigning requires a year from 2000 to 9999 and a month from 1 to 12. The casts turn the
// inherited RegPeriodo member pointers into pointers of the derived type that JsonField<R>
// expects.
struct RegAsignarPeriodo : RegPeriodo {
  static const std::vector<JsonField<RegAsignarPeriodo>>& JsonFields() {
    using R = RegAsignarPeriodo;
    static const std::vector<JsonField<R>> f = {
        {"periodo", "periodo", static_cast<std::int64_t R::*>(&R::periodo), Required(), Min("2000"),
         Max("9999")},
        {"mes", "mes", static_cast<std::int64_t R::*>(&R::mes), Required(), Min("1"), Max("12")},
        {"cod_vendedor", "cod_vendedor", static_cast<std::string R::*>(&R::cod_vendedor),
         Max("10")},
        {"cod_zona", "cod_zona", static_cast<std::string R::*>(&R::cod_zona), Max("4")},
    };
    return f;
  }
};

// Nothing is required here, so year or month may stay 0; BorrarPeriodo reads a 0 as "no period
// given".
struct RegBorrarPeriodo : RegPeriodo {
  static const std::vector<JsonField<RegBorrarPeriodo>>& JsonFields() {
    using R = RegBorrarPeriodo;
    static const std::vector<JsonField<R>> f = {
        {"periodo", "periodo", static_cast<std::int64_t R::*>(&R::periodo)},
        {"mes", "mes", static_cast<std::int64_t R::*>(&R::mes), Max("12")},
        {"cod_vendedor", "cod_vendedor", static_cast<std::string R::*>(&R::cod_vendedor),
         Max("10")},
        {"cod_zona", "cod_zona", static_cast<std::string R::*>(&R::cod_zona), Max("4")},
    };
    return f;
  }
};

// Zero-pads the year to four digits and the month to two, e.g. 2024 and 3 give "202403".
std::string TextoPeriodo(std::int64_t anio, std::int64_t mes) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld%02lld", static_cast<long long>(anio),
                static_cast<long long>(mes));
  return buf;
}

}  // namespace

std::optional<std::string> RestCoop::GrabarMedicion(std::string_view body) {
  Clear();
  RegMedicion req;
  try {
    // Saves one reading and answers with the saved request encoded as JSON, or with nullopt after
    // logging. It runs in this order: decode, validate, run the checks outside the transaction,
    // then write inside it. A new reading (id_medicion 0) gets a fresh IdMedicion. An edit keeps
    // its id and is refused if the stored row has a newer timestamp.
    tango::DecodeFields(req, nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarMedicion: ") + e.what(), kErrorDesconocido);
    return std::nullopt;
  }
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  // Besides validating, these checks change req: the _1 overrides are applied here, so the
  // comparisons and the saved values both use them.
  const auto checks = [&]() -> Motivo {
    helper::ConnSQL& c = *Conn;
    if (!Existe(c, "select count(*) as TT from OVCpConexion where cod_conexion = ?",
                {req.cod_conexion})) {
      return "Código de conexión " + req.cod_conexion + " no existe";
    }
    if (!Existe(c, "select count(*) as TT from gva23 where cod_vended = ?", {req.cod_vendedor})) {
      return "Código de vendedor " + req.cod_vendedor + " no existe";
    }
    // Example: fecha 01/03 with fecha_inicial 05/03 is refused.
    if (req.fecha.AsTime() < req.fecha_inicial.AsTime()) return "Fecha o Fecha inicial inválida";
    // Example: inicial 100 with inicial_1 120 becomes 120; an inicial_1 of 0 leaves 100.
    if (req.inicial_1 > 0) req.inicial = req.inicial_1;
    if (req.final_1 > 0) req.final_ = req.final_1;
    if (req.final_ < req.inicial) return "Medición final no puede ser menor a medición inicial";
    if (req.final_2 < req.inicial_2) {
      return "Medición final_2 no puede ser menor a medición inicial_2";
    }
    // Only an existing reading (id 1 or more) is checked for linked OVCpConexionComp rows.
    if (req.id_medicion >= 1 &&
        Existe(c, "select count(*) as TT from OVCpConexionComp where IdMedicion = ?",
               {req.id_medicion})) {
      return "No se puede editar medición. Existen comprobantes asociados";
    }
    return std::nullopt;
  };
  if (Rehusa(*this, "GrabarMedicion", false, checks)) return std::nullopt;
  // Set when the save is recognised as a repeat of a pending reading; the transaction then
  // succeeds without writing anything.
  bool repetida = false;
  const bool ok = EnTransaccion(*this, "GrabarMedicion", false, [&](helper::ConnSQL& conn) {
    // Read inside the transaction under locks held to its end, so two saves of one connection
    // and period, or of one reading, cannot both pass.
    const auto refusa = [&](const std::string& motivo) {
      AddLog(motivo, kJsonInvalido);
      return false;
    };
    // A new reading that has a period must be the only one for its connection and period. UPDLOCK
    // with HOLDLOCK keeps the checked range locked until commit.
    if (req.id_medicion == 0 && !req.periodo.empty() &&
        Existe(conn,
               "select count(*) as TT from OVCpMedicion WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
               "cod_conexion = ? and periodo = ?",
               {req.cod_conexion, req.periodo})) {
      return refusa("Ya existe medición para conexion/periodo");
    }
    // A new pending reading without a period, whose inicial equals that of a pending reading of
    // the same connection, is treated as a resend. It returns success and writes nothing.
    if (req.id_medicion == 0 && req.periodo.empty() && req.estado == 0 &&
        Existe(conn,
               "select count(*) as TT from OVCpMedicion WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
               "cod_conexion = ? and estado = 0 and inicial = ?",
               {req.cod_conexion, req.inicial})) {
      repetida = true;
      return true;
    }
    // Edit conflict: a stored timestamp newer than the one sent means someone saved in between.
    if (req.id_medicion != 0 &&
        Existe(conn,
               "select count(*) as TT from OVCpMedicion WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
               "IdMedicion = ? and [timestamp] > ?",
               {req.id_medicion, req.timestamp})) {
      return refusa("La medición " + std::to_string(req.id_medicion) +
                    " fue modificada en otra instancia");
    }
    std::int64_t id = req.id_medicion;
    // Tg is pointed at the transaction's connection so the new number is taken inside this
    // transaction. A non-positive result throws.
    if (id == 0) {
      Tg.Conn = &conn;
      id = Tg.GetIncrementalValue_Serializable("OVCpMedicion", "IdMedicion");
      if (id <= 0) throw std::runtime_error("no se pudo obtener el número de medición");
    }
    const DateTime f = req.fecha.AsTime();
    Campos v, k;
    v.Add("IdMedicion", Value(id));
    v.Add("cod_conexion", Value(req.cod_conexion));
    // fecha keeps only the day, at midnight, while fecha_hora_medicion keeps the full time.
    v.Add("fecha", Value(DateTime::FromCivil(f.Year(), f.Month(), f.Day())));
    v.Add("fecha_hora_medicion", Value(f));
    v.Add("fecha_inicial", Value(req.fecha_inicial.AsTime()));
    v.Add("inicial", Value(req.inicial));
    v.Add("final", Value(req.final_));
    // Totals are stored, not computed by readers: inicial 100 and final 130 store 30.
    v.Add("total", Value(req.final_ - req.inicial));
    v.Add("inicial_2", Value(req.inicial_2));
    v.Add("final_2", Value(req.final_2));
    v.Add("total_2", Value(req.final_2 - req.inicial_2));
    v.Add("valor", Value(req.valor));
    v.Add("importe", Value(req.importe));
    v.Add("importe_2", Value(req.importe_2));
    v.Add("periodo", Value(req.periodo));
    v.Add("estado", Value(req.estado));
    v.Add("observacion", Value(req.observacion));
    v.Add("cod_vended", Value(req.cod_vendedor));
    v.Add("latitud", Value(req.latitud));
    v.Add("longitud", Value(req.longitud));
    v.Add("timestamp", Value(Ahora()));
    k.Add("IdMedicion", Value(id));
    conn.UpdateTable(v, k, "OVCpMedicion");
    // Coordinates are copied to the connection only when both are non-zero, so 0 in either one is
    // taken as "no position".
    if (req.latitud != 0 && req.longitud != 0) {
      conn.EjecutarSQL("update OVCpConexion set latitud = ?, longitud = ? where cod_conexion = ?",
                       {req.latitud, req.longitud, req.cod_conexion});
    }
    // The photo arrives as base64 and is written as binary in a separate update. Bad base64
    // throws, and an SQL error is rethrown with a "foto" prefix.
    if (!req.foto.empty()) {
      const auto bytes = helper::DecodeBase64(req.foto);
      if (!bytes) throw std::runtime_error("foto base64: illegal base64 data");
      try {
        conn.EjecutarSQL("update OVCpMedicion set foto = ? where IdMedicion = ?",
                         {Value(*bytes), Value(id)});
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("foto Exec SQL: ") + e.what());
      }
    }
    // Saving as pending (estado 0) removes the reading's OVCpMedicionValor and OVCpConexionComp
    // rows.
    if (req.estado == 0) {
      conn.EjecutarSQL("delete OVCpMedicionValor where IdMedicion = ?", {id});
      conn.EjecutarSQL("delete OVCpConexionComp where IdMedicion = ?", {id});
    }
    // Written back so the response carries the assigned id.
    req.id_medicion = id;
    return true;
  });
  if (!ok) return std::nullopt;
  (void)repetida;  // a repeated pending reading answers as sent, "id_medicion" still 0
  // The response reflects the applied _1 overrides and the final id.
  return tango::EncodeFields(req).dump();
}

std::optional<std::string> RestCoop::GrabarMedicionExcel(std::string_view body) {
  // Each workbook row is typed as RegMe and handed to Importar, which saves rows through
  // GrabarMedicion, so single readings and workbook rows follow the same rules.
  return Importar<RegMe>(*this, "GrabarMedicionExcel", body,
                         [this](const std::string& j) { return GrabarMedicion(j); });
}

// Stamps a period on pending readings that have none, optionally only for one seller and one zone.
// Seller and zone are checked to exist only when given.
bool RestCoop::AsignarPeriodo(std::string_view body) {
  RegAsignarPeriodo req;
  const auto checks = [&]() -> Motivo {
    if (!req.cod_vendedor.empty() &&
        !Existe(*Conn, "select count(*) as TT from gva23 where cod_vended = ?",
                {req.cod_vendedor})) {
      return "Código de vendedor " + req.cod_vendedor + " no existe";
    }
    if (!req.cod_zona.empty() &&
        !Existe(*Conn, "select count(*) as TT from gva05 where cod_zona = ?", {req.cod_zona})) {
      return "Código de zona " + req.cod_zona + " inválido";
    }
    return std::nullopt;
  };
  return Grabar("AsignarPeriodo", body, req, checks, [&](helper::ConnSQL& conn) {
    // The new period is seeded first so it binds the "set periodo = ?" placeholder before
    // FiltroPeriodo appends the filter's values.
    std::vector<Value> args = {TextoPeriodo(req.periodo, req.mes)};
    // Passing an empty period makes the filter select only readings that still lack one.
    const std::string w = FiltroPeriodo("", req.cod_vendedor, req.cod_zona, args);
    // total is recomputed alongside the period stamp.
    conn.EjecutarSQL("update OVCpMedicion set periodo = ?, total = final - inicial" + w, args);
    return true;
  });
}

bool RestCoop::BorrarPeriodo(std::string_view body) {
  RegBorrarPeriodo req;
  return Grabar(
      "BorrarPeriodo", body, req, [] { return Motivo{}; },
      [&](helper::ConnSQL& conn) {
        // The period text is used only when both year and month are 1 or more. Example: year 2024
        // with month 0 gives "", which deletes the pending readings without a period.
        const std::string periodo =
            req.periodo >= 1 && req.mes >= 1 ? TextoPeriodo(req.periodo, req.mes) : "";
        std::vector<Value> args;
        const std::string w = FiltroPeriodo(periodo, req.cod_vendedor, req.cod_zona, args);
        // Only pending readings (estado 0) of existing connections are deleted, as FiltroPeriodo
        // requires.
        conn.EjecutarSQL("delete OVCpMedicion" + w, args);
        return true;
      });
}

// Refuses when the reading doesn't exist or has OVCpConexionComp rows. Otherwise it deletes the
// reading together with its OVCpMedicionValor and OVCpConexionComp rows.
bool RestCoop::BorrarMedicion(std::int64_t id) {
  return Borrar(
      "BorrarMedicion",
      [&]() -> Motivo {
        if (!Existe(*Conn, "select count(*) as TT from OVCpMedicion where IdMedicion = ?", {id})) {
          return "Medición no existe";
        }
        if (Existe(*Conn, "select count(*) as TT from OVCpConexionComp where IdMedicion = ?",
                   {id})) {
          return "No se puede borrar medición. Existen comprobantes asociados";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpMedicion where IdMedicion = ?", {id});
        conn.EjecutarSQL("delete OVCpMedicionValor where IdMedicion = ?", {id});
        conn.EjecutarSQL("delete OVCpConexionComp where IdMedicion = ?", {id});
        return true;
      });
}

}  // namespace ov::rest
