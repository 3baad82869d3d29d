// Customer claims: store with validation and the optimistic lock, delete.
#include <chrono>
#include <optional>
#include <string>

#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

using helper::Campos;
using helper::Value;
using tango::OneOf;
using tango::Required;

namespace {

// The claim as decoded from the request body and as encoded in the reply. JsonFields binds each
// key to its member, puts Required() on the fields a save must carry, and limits estado to the
// states that OneOf lists.
struct RegReclamo {
  std::int64_t numero_reclamo = 0;
  std::string cod_conexion;
  helper::JsonOVDate fecha;
  std::string desc_motivo_reclamo, estado, nombre_reclamo, domicilio_reclamo, telefono_reclamo,
      nombre_recibe, nombre_toma;
  helper::JsonOVDate fecha_toma;
  std::string nombre_solucion;
  helper::JsonOVDate fecha_solucion;
  std::string observacion;
  // The client sends back the timestamp it last read. The save refuses when the stored row's
  // timestamp is newer, then replaces it with the current Unix time in seconds.
  std::int64_t timestamp = 0;
  static const std::vector<JsonField<RegReclamo>>& JsonFields() {
    using R = RegReclamo;
    static const std::vector<JsonField<R>> f = {
        {"numero_reclamo", "numero_reclamo", &R::numero_reclamo},
        {"cod_conexion", "cod_conexion", &R::cod_conexion, Required()},
        {"fecha", "fecha", &R::fecha},
        {"desc_motivo_reclamo", "desc_motivo_reclamo", &R::desc_motivo_reclamo, Required()},
        {"estado", "estado", &R::estado, Required(), OneOf("Abierto Cerrado")},
        {"nombre_reclamo", "nombre_reclamo", &R::nombre_reclamo, Required()},
        {"domicilio_reclamo", "domicilio_reclamo", &R::domicilio_reclamo, Required()},
        {"telefono_reclamo", "telefono_reclamo", &R::telefono_reclamo},
        {"nombre_recibe", "nombre_recibe", &R::nombre_recibe, Required()},
        {"nombre_toma", "nombre_toma", &R::nombre_toma},
        {"fecha_toma", "fecha_toma", &R::fecha_toma},
        {"nombre_solucion", "nombre_solucion", &R::nombre_solucion},
        {"fecha_solucion", "fecha_solucion", &R::fecha_solucion},
        {"observacion", "observacion", &R::observacion},
        {"timestamp", "timestamp", &R::timestamp},
    };
    return f;
  }
};

// A date counts as set after 1 January 1900 00:00.
bool Fijada(const helper::JsonOVDate& d) {
  // The comparison is strict, so a date of exactly 1900-01-01 00:00 still counts as unset, as does
  // any earlier date.
  return d.AsTime() > helper::DateTime::FromCivil(1900, 1, 1);
}

}  // namespace

// Runs through Grabar: decode and validate into req, then checks, then work inside one
// transaction. It answers the stored claim re-encoded, or nothing when any step refused or failed.
std::optional<std::string> RestCoop::GrabarReclamo(std::string_view body) {
  RegReclamo req;
  const auto checks = [&]() -> std::optional<std::string> {
    // The claim must point at an existing connection; the refusal text names the code that was
    // sent.
    if (!Existe(*Conn, "select count(*) as TT from OVCpConexion where cod_conexion = ?",
                {req.cod_conexion})) {
      return "Código de conexión " + req.cod_conexion + " no existe";
    }
    // The dates must run fecha, fecha_toma, fecha_solucion in that order, each later date compared
    // only when set. For example, fecha on the 10th with fecha_solucion on the 5th and no
    // fecha_toma is refused by the second check.
    const auto f = req.fecha.AsTime(), toma = req.fecha_toma.AsTime(),
               solucion = req.fecha_solucion.AsTime();
    if (Fijada(req.fecha_toma) && f > toma) {
      return "Fecha Inválida. No puede ser mayor a Fecha Toma";
    }
    if (Fijada(req.fecha_solucion) && f > solucion) {
      return "Fecha Inválida. No puede ser mayor a Fecha Solución";
    }
    // toma is compared even when unset. An unset fecha_toma is at or before 1900, below any set
    // fecha_solucion, so it never triggers this refusal.
    if (Fijada(req.fecha_solucion) && toma > solucion) {
      return "Fecha Toma Inválida. No puede ser mayor a Fecha Solución";
    }
    return std::nullopt;
  };
  const auto work = [&](helper::ConnSQL& conn) {
    // Inside the transaction and held to its end: two saves of one claim, or two new claims,
    // never both pass.
    if (req.numero_reclamo != 0 &&
        conn.CountIsPositive("select count(*) from OVCpReclamo WITH (UPDLOCK, ROWLOCK, HOLDLOCK) "
                             "where numero_reclamo = ? and [timestamp] > ?",
                             {req.numero_reclamo, req.timestamp})) {
      // A stored timestamp newer than the one sent means another save came in since the client
      // read the claim. For example, sent 100 and stored 150 gives a positive count, so this save
      // ends false with a kJsonInvalido entry.
      AddLog(
          "El reclamo " + std::to_string(req.numero_reclamo) + " fue modificado en otra instancia",
          kJsonInvalido);
      return false;
    }
    // Number 0 marks a new claim. Its number is drawn on the transaction's own connection, inside
    // the same transaction as the write.
    if (req.numero_reclamo == 0) {
      req.numero_reclamo = NuevoCodigo(conn, "OVCpReclamo", "numero_reclamo");
    }
    // A date left out of the body is no date: year 1 does not fit a SQL Server datetime.
    req.timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // v holds every column written, and k the key column that selects the row of OVCpReclamo.
    Campos v, k;
    v.Add("numero_reclamo", Value(req.numero_reclamo));
    v.Add("cod_conexion", Value(req.cod_conexion));
    v.Add("fecha", FechaOVacia(req.fecha));
    v.Add("desc_motivo_reclamo", Value(req.desc_motivo_reclamo));
    v.Add("estado", Value(req.estado));
    v.Add("nombre_reclamo", Value(req.nombre_reclamo));
    v.Add("domicilio_reclamo", Value(req.domicilio_reclamo));
    v.Add("telefono_reclamo", Value(req.telefono_reclamo));
    v.Add("nombre_recibe", Value(req.nombre_recibe));
    v.Add("nombre_toma", Value(req.nombre_toma));
    v.Add("fecha_toma", FechaOVacia(req.fecha_toma));
    v.Add("nombre_solucion", Value(req.nombre_solucion));
    v.Add("fecha_solucion", FechaOVacia(req.fecha_solucion));
    v.Add("observacion", Value(req.observacion));
    v.Add("timestamp", Value(req.timestamp));
    k.Add("numero_reclamo", Value(req.numero_reclamo));
    conn.UpdateTable(v, k, "OVCpReclamo");
    return true;
  };
  if (!Grabar("GrabarReclamo", body, req, checks, work)) return std::nullopt;
  // The reply carries what work set: the drawn number and the new timestamp, which the client must
  // send on its next save of this claim.
  return tango::EncodeFields(req).dump();
}

// Checks that the claim exists, then deletes it in one transaction. Unlike the save it takes no
// timestamp, so it compares nothing against other edits.
bool RestCoop::BorrarReclamo(std::int64_t numero) {
  return Borrar(
      "BorrarReclamo",
      [&]() -> std::optional<std::string> {
        if (!Existe(*Conn, "select count(*) as TT from OVCpReclamo where numero_reclamo = ?",
                    {numero})) {
          return "Reclamo " + std::to_string(numero) + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpReclamo where numero_reclamo = ?", {numero});
        return true;
      });
}

}  // namespace ov::rest
