// Corrections of the club's fees and members: paid fees set back to pending, pending periods
// removed, and members moved to another member type or fee type.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

using helper::Campos;
using helper::DateTime;
using helper::Value;

namespace {

// One member's pending period, with an inclusive range of months to delete.
struct PeriodoPendiente {
  std::string codigo_cliente;
  std::string periodo;
  std::int64_t mes_inicial = 0;
  std::int64_t mes_final = 0;
  static const std::vector<JsonField<PeriodoPendiente>>& JsonFields() {
    using R = PeriodoPendiente;
    static const std::vector<JsonField<R>> f = {
        {"codigo_cliente", "codigo_cliente", &R::codigo_cliente},
        {"periodo", "periodo", &R::periodo},
        {"mes_inicial", "mes_inicial", &R::mes_inicial},
        {"mes_final", "mes_final", &R::mes_final},
    };
    return f;
  }
};

// opcion selects the criterion: 1 is age, 2 is seniority, 3 is both. A nonzero consulta only lists
// the chosen members. clientes restricts the search and clientes_excluir removes members from it,
// and empty codes in either list are ignored.
struct CambioTipo {
  std::int64_t opcion = 0;
  std::int64_t edad = 0;
  std::int64_t antiguedad = 0;
  std::int64_t id_tipo_socio_actual = 0;
  std::int64_t id_tipo_socio_nuevo = 0;
  std::int64_t id_tipo_cuota_actual = 0;
  std::int64_t id_tipo_cuota_nuevo = 0;
  std::string periodo;
  std::int64_t mes_inicial = 0;
  std::int64_t mes_final = 0;
  std::int64_t tipo_vencimiento = 0;
  std::int64_t dia = 0;
  std::string sexo;
  std::int64_t consulta = 0;
  std::vector<CodigoCliente> clientes;
  std::vector<CodigoCliente> clientes_excluir;
  static const std::vector<JsonField<CambioTipo>>& JsonFields() {
    using R = CambioTipo;
    using tango::Gte;
    using tango::Len;
    using tango::Lte;
    using tango::Required;
    static const std::vector<JsonField<R>> f = {
        {"opcion", "opcion", &R::opcion, Required(), Gte("1"), Lte("3")},
        {"edad", "edad", &R::edad},
        {"antiguedad", "antiguedad", &R::antiguedad},
        {"id_tipo_socio_actual", "id_tipo_socio_actual", &R::id_tipo_socio_actual, Required()},
        {"id_tipo_socio_nuevo", "id_tipo_socio_nuevo", &R::id_tipo_socio_nuevo},
        {"id_tipo_cuota_actual", "id_tipo_cuota_actual", &R::id_tipo_cuota_actual},
        {"id_tipo_cuota_nuevo", "id_tipo_cuota_nuevo", &R::id_tipo_cuota_nuevo},
        {"periodo", "periodo", &R::periodo, Len("4", true)},
        {"mes_inicial", "mes_inicial", &R::mes_inicial, Gte("1"), Lte("12")},
        {"mes_final", "mes_final", &R::mes_final, Gte("1"), Lte("12")},
        {"tipo_vencimiento", "tipo_vencimiento", &R::tipo_vencimiento, Gte("1"), Lte("3")},
        {"dia", "dia", &R::dia, Gte("1"), Lte("31")},
        {"sexo", "sexo", &R::sexo},
        {"consulta", "consulta", &R::consulta},
        {"clientes", "clientes", tango::Nested<&R::clientes>()},
        {"clientes_excluir", "clientes_excluir", tango::Nested<&R::clientes_excluir>()},
    };
    return f;
  }
};

// Decodes a JSON list of records; a fault is the decoder's entry (2000).
template <class R>
bool DecodificarLista(RestBase& rb, std::string_view body, std::vector<R>& out) {
  try {
    const nlohmann::json j = nlohmann::json::parse(body);
    if (!j.is_array()) throw std::runtime_error("se esperaba una lista JSON");
    for (const auto& item : j) tango::DecodeFields(out.emplace_back(), item);
    return true;
  } catch (const std::exception& e) {
    rb.AddLog(e.what(), kErrorDesconocido);
    return false;
  }
}

// Calendar days from `a` to `b`, times of day ignored.
std::int64_t Dias(const DateTime& a, const DateTime& b) {
  using namespace std::chrono;
  const auto dia = [](const DateTime& d) {
    return sys_days(year(d.Year()) / month(static_cast<unsigned>(d.Month())) /
                    day(static_cast<unsigned>(d.Day())));
  };
  return (dia(b) - dia(a)).count();
}

// A stored date after the ERP's empty date (1900-01-01); NULL and earlier dates are empty.
bool Fecha(const helper::Field& f, DateTime& out) {
  const auto* d = std::get_if<DateTime>(&f.value);
  if (!d || d->IsZero()) return false;
  if (*d <= DateTime::FromCivil(1900, 1, 1)) return false;
  out = *d;
  return true;
}

// Formats as dd/mm/yyyy. A NULL or zero date gives an empty string, but 1900-01-01 itself is
// printed.
std::string Dmy(const helper::Field& f) {
  const auto* d = std::get_if<DateTime>(&f.value);
  if (!d || d->IsZero()) return "";
  return fmt::format("{:02}/{:02}/{:04}", d->Day(), d->Month(), d->Year());
}

}  // namespace

// The whole list is handled in one transaction, so any failure restores every fee. Fees not
// currently paid are skipped without notice. Warnings are kept only when the transaction succeeds.
bool RestClub::AnularCuotaPaga(std::string_view body) {
  Clear();
  Advertencias.clear();
  std::vector<DatosCuota> cuotas;
  if (!DecodificarLista(*this, body, cuotas)) return false;
  std::vector<std::string> avisos;
  const bool ok = EnTransaccion(*this, "AnularCuotaPaga", true, [&](helper::ConnSQL& conn) {
    for (const DatosCuota& c : cuotas) {
      const std::vector<Value> clave{c.CodigoCliente, c.Periodo, c.Cuota, c.TipoCuota};
      // The paid row stays locked until commit. Its amounts are read here, before the reset below
      // clears interest and commission.
      const Campos fila = conn.RowSQL(
          "select IdLiquidacion as id, IsNull(Importe,0) as importe, IsNull(Interes,0) as "
          "interes, IsNull(Comision,0) as comision from CuotaSocio WITH (UPDLOCK, ROWLOCK, "
          "HOLDLOCK) where cod_client = ? and Periodo = ? and Cuota = ? and TipoCuota = ? and "
          "Estado = 'PAG'",
          clave);
      if (fila.Len() == 0) continue;
      const std::int64_t id = fila.Get("id").AsInteger();
      // The fee's importe plus interest and its commission are taken out of the liquidation's
      // totals. The liquidation row stays even if its totals reach 0.
      conn.EjecutarSQL(
          "update CuotaSocialLQ set Importe = Importe - ?, Comision = Comision - ? where "
          "IdLiquidacion = ?",
          {fila.Get("importe").AsFloat() + fila.Get("interes").AsFloat(),
           fila.Get("comision").AsFloat(), id});
      conn.EjecutarSQL(
          "update CuotaSocio set Estado = 'PEN', Interes = 0, Comision = 0, Cobrador = 0, "
          "IdLiquidacion = 0, f_pago = '19000101 00:00:00', f_rendicion = '19000101 00:00:00' "
          "where cod_client = ? and Periodo = ? and Cuota = ? and TipoCuota = ? and Estado = "
          "'PAG'",
          clave);
      // The invoice of that liquidation stays valid: collecting the fee again bills it twice.
      const std::string n_comp = conn.GetDescripcion(
          "select lq.n_comp from CuotaSocialLQ lq inner join gva12 on gva12.t_comp = 'FAC' and "
          "gva12.n_comp = lq.n_comp where lq.IdLiquidacion = ? and IsNull(lq.n_comp,'') <> '' "
          "and gva12.estado <> 'ANU'",
          "", {id});
      if (!n_comp.empty()) {
        const std::string aviso =
            "La Liquidación " + std::to_string(id) + " tiene la factura FAC " + n_comp + " vigente";
        // Several fees from the same liquidation produce a single warning.
        if (std::find(avisos.begin(), avisos.end(), aviso) == avisos.end()) {
          avisos.push_back(aviso);
        }
      }
    }
    return true;
  });
  if (ok) {
    for (const std::string& a : avisos) SPDLOG_WARN("AnularCuotaPaga: {}", a);
    Advertencias = std::move(avisos);
  }
  return ok;
}

// Deletes only pending fees of each member's period within the inclusive month range; paid fees
// stay. The offer ids are read before the delete removes the rows they are found through.
bool RestClub::BorrarPeriodoPendiente(std::string_view body) {
  Clear();
  std::vector<PeriodoPendiente> periodos;
  if (!DecodificarLista(*this, body, periodos)) return false;
  std::vector<std::string> cerrar;
  const bool ok = EnTransaccion(*this, "BorrarPeriodoPendiente", true, [&](helper::ConnSQL& conn) {
    for (const PeriodoPendiente& p : periodos) {
      const std::vector<Value> args{p.codigo_cliente, p.periodo, p.mes_inicial, p.mes_final};
      for (std::string& id : PreferenciasPendientes(
               conn, "cod_client = ? and periodo = ? and cuota between ? and ?", args)) {
        cerrar.push_back(std::move(id));
      }
      conn.EjecutarSQL(
          "delete CuotaSocio where cod_client = ? and periodo = ? and cuota between ? and ? and "
          "estado = 'PEN'",
          args);
    }
    return true;
  });
  // Offers of deleted fees must stop being payable.
  if (ok) CerrarPreferenciasMercadoPago(*Conn, cerrar);
  return ok;
}

// Validates the request, selects active members of the current type who meet the age or seniority
// criterion, and returns them as a JSON list. When consulta is 0, each chosen member is changed in
// a separate transaction.
std::optional<std::string> RestClub::CambioTipoSocio(std::string_view body) {
  CambioTipo req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  helper::ConnSQL& conn = *Conn;
  // A text returned by the lambda refuses the request; nullopt lets it continue.
  const bool rehusado = Rehusa(*this, "CambioTipoSocio", true, [&]() -> std::optional<std::string> {
    const auto existe = [&](const char* sql, std::int64_t id) { return Existe(conn, sql, {id}); };
    const char* socio = "select count(*) as TT from MTipoSocio where IdTipoSocio = ?";
    const char* cuota = "select count(*) as TT from MTipoCuota where IdTipoCuota = ?";
    if (!existe(socio, req.id_tipo_socio_actual)) return "Tipo Socio Actual inválido";
    if (req.id_tipo_socio_nuevo > 0 && !existe(socio, req.id_tipo_socio_nuevo)) {
      return "Tipo Socio Nuevo inválido";
    }
    if (req.id_tipo_cuota_nuevo > 0) {
      if (!existe(cuota, req.id_tipo_cuota_actual)) return "Tipo Cuota Actual inválida";
      if (!existe(cuota, req.id_tipo_cuota_nuevo)) return "Tipo Cuota Nueva inválida";
      if (req.periodo.empty()) return "Periodo Inválido";
      // Because this check runs first, a mes_final of 0 with mes_inicial 1 is reported as "Mes
      // Inicial Inválido", since 1 > 0.
      if (req.mes_inicial == 0 || req.mes_inicial > req.mes_final) {
        return "Mes Inicial Inválido";
      }
      if (req.mes_final == 0) return "Mes Final Inválido";
      if (req.tipo_vencimiento == 0) return "Tipo Vencimiento Inválido";
    }
    if (req.opcion == 1 && req.edad == 0) return "Falta edad";
    if (req.opcion == 2 && req.antiguedad == 0) return "Falta antigüedad";
    if (req.opcion == 3 && (req.edad == 0 || req.antiguedad == 0)) {
      return "Falta edad y/o antigüedad";
    }
    return std::nullopt;
  });
  if (rehusado) return std::nullopt;
  Clear();

  std::vector<Value> args{req.id_tipo_socio_actual};
  // Members need a birth date and an entry date. They must not be dropped, or must have re-entered
  // after the drop, and must be active and of the current member type.
  std::string sql =
      "select cod_client = gva14.cod_client, razon_soci = gva14.razon_soci, cumpleanio = "
      "gva14.cumpleanio, fecha_alta = gva14.fecha_alta, sexo = gva14.sexo, fecha_baja = "
      "cd.FechaBaja, fecha_reingreso = cd.FechaReingreso, tipo_socio = MTipoSocio.TipoSocio from "
      "gva14 inner join ClientesAD cd on cd.codigo = gva14.cod_client left join MTipoSocio on "
      "MTipoSocio.IdTipoSocio = cd.TipoSocio where IsNull(cd.FechaNacido,'19000101 00:00:00') > "
      "'19000101 00:00:00' and IsNull(cd.FechaIngreso,'19000101 00:00:00') > '19000101 "
      "00:00:00' and (IsNull(cd.FechaBaja,'19000101 00:00:00') <= '19000101 00:00:00' or "
      "IsNull(cd.FechaReingreso,'19000101 00:00:00') > cd.FechaBaja) and ";
  sql += kClienteActivo;
  sql += " and cd.TipoSocio = ?";
  if (!req.sexo.empty()) {
    sql += " and gva14.sexo = ?";
    args.emplace_back(req.sexo);
  }
  // Each non-empty code adds a placeholder and its argument, in the same order the SQL is built.
  // An empty list adds no clause at all.
  const auto en = [&](const std::vector<CodigoCliente>& lista, const char* prefijo) {
    std::string marcas;
    for (const CodigoCliente& c : lista) {
      if (c.codigo_cliente.empty()) continue;
      marcas += marcas.empty() ? "?" : ", ?";
      args.emplace_back(c.codigo_cliente);
    }
    if (!marcas.empty()) sql += std::string(prefijo) + marcas + ")";
  };
  en(req.clientes, " and gva14.cod_client in (");
  en(req.clientes_excluir, " and gva14.cod_client not in (");
  sql += " order by cd.TipoSocio, cd.codigo";

  struct Candidato {
    std::string codigo;
    nlohmann::ordered_json reply;
  };
  std::vector<Candidato> elegidos;
  try {
    const DateTime hoy = helper::GetCurrentDate();
    struct Fila {
      std::string codigo, nombre, sexo, tipo, nacido_txt, alta_txt;
      DateTime nacido, alta, baja, reingreso;
      bool con_baja = false, con_reingreso = false;
    };
    // All rows are read into filas, and the cursor is closed at the end of the block before the
    // per-member tramos cursor opens on the same connection.
    std::vector<Fila> filas;
    {
      helper::RowsEx rows;
      try {
        rows = conn.CursorSQL(sql, args);
      } catch (const std::exception& e) {
        throw std::runtime_error(std::string("CursorSQL: ") + e.what());
      }
      while (rows.Next()) {
        const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
        Fila f;
        f.codigo = F("cod_client").AsString();
        f.nombre = F("razon_soci").AsString();
        f.sexo = F("sexo").AsString();
        f.tipo = F("tipo_socio").AsString();
        f.nacido_txt = Dmy(F("cumpleanio"));
        f.alta_txt = Dmy(F("fecha_alta"));
        const Value nacido = rows.ValueOf("cumpleanio"), alta = rows.ValueOf("fecha_alta");
        if (const auto* d = std::get_if<DateTime>(&nacido)) f.nacido = *d;
        if (const auto* d = std::get_if<DateTime>(&alta)) f.alta = *d;
        f.con_baja = Fecha(F("fecha_baja"), f.baja);
        f.con_reingreso = Fecha(F("fecha_reingreso"), f.reingreso);
        filas.push_back(std::move(f));
      }
    }
    for (const Fila& f : filas) {
      // Status periods that count against seniority, up to today.
      std::int64_t dias_tramos = 0;
      helper::RowsEx tramos = conn.CursorSQL(
          "select t.fecha_desde, t.fecha_hasta from ClubClienteTramos t inner join ClubTipoTramo "
          "tt on tt.tipo_tramo = t.tipo_tramo where t.cod_client = ? and tt.afecta_antiguedad = "
          "'S' and t.fecha_desde <= ?",
          {f.codigo, hoy});
      while (tramos.Next()) {
        const Value v_desde = tramos.ValueOf("fecha_desde"),
                    v_hasta = tramos.ValueOf("fecha_hasta");
        const auto* desde = std::get_if<DateTime>(&v_desde);
        const auto* hasta = std::get_if<DateTime>(&v_hasta);
        // A period without both dates is ignored.
        if (!desde || !hasta) continue;
        // Each period counts from its start to the earlier of its end and today. A negative span
        // counts as 0.
        dias_tramos += std::max<std::int64_t>(0, Dias(*desde, std::min(*hasta, hoy)));
      }
      // Truncates days divided by 365.25. For example, 7305 days give 20 years and 7304 days give
      // 19.
      const auto anios = [](double dias) {
        return static_cast<std::int64_t>(std::trunc(dias / 365.25));
      };
      const std::int64_t edad = anios(static_cast<double>(Dias(f.nacido, hoy)));
      std::int64_t antiguedad = 0;
      // A dropped member gains seniority only after re-entering. The time counted is the days
      // since joining, minus the periods and minus the days from the drop to the re-entry, capped
      // at today. For example, 3650 days since joining, 100 days in periods and 200 days away give
      // 3350 days, or 9 years. Without a later re-entry, seniority is 0.
      if (f.con_baja) {
        if (f.con_reingreso && f.reingreso > f.baja) {
          antiguedad = anios(static_cast<double>(
              Dias(f.alta, hoy) - (dias_tramos + Dias(f.baja, std::min(hoy, f.reingreso)))));
        }
      } else {
        antiguedad = anios(static_cast<double>(Dias(f.alta, hoy) - dias_tramos));
      }
      const bool elegido = (req.opcion == 1 && edad >= req.edad) ||
                           (req.opcion == 2 && antiguedad >= req.antiguedad) ||
                           (req.opcion == 3 && edad >= req.edad && antiguedad >= req.antiguedad);
      if (!elegido) continue;
      nlohmann::ordered_json r;
      r["codigo_cliente"] = f.codigo;
      r["nombre_cliente"] = f.nombre;
      r["fecha_nacido"] = f.nacido_txt;
      r["fecha_ingreso"] = f.alta_txt;
      r["edad"] = edad;
      r["antiguedad"] = antiguedad;
      r["tipo_socio"] = f.tipo;
      r["sexo"] = f.sexo;
      elegidos.push_back({f.codigo, std::move(r)});
    }
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "CambioTipoSocio", true, Causa(e));
    return std::nullopt;
  }

  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  GenerarCuota gen;
  gen.periodo = req.periodo;
  gen.mes_inicial = req.mes_inicial;
  gen.mes_final = req.mes_final;
  gen.tipo_vencimiento = req.tipo_vencimiento;
  gen.dia = req.dia;
  // Each chosen member joins the reply, even in consulta mode. A failed transaction ends the
  // request with no reply, while members already changed stay changed.
  for (Candidato& c : elegidos) {
    lista.push_back(std::move(c.reply));
    if (req.consulta != 0) continue;
    std::vector<std::string> cerrar;
    // Emptied before each member, so only the ids added during this member's transaction are
    // closed.
    PreferenciasACerrar.clear();
    const bool ok = EnTransaccion(*this, "CambioTipoSocio", true, [&](helper::ConnSQL& tx) {
      if (req.id_tipo_socio_nuevo > 0) {
        // The extra TipoSocio condition leaves a member who is no longer of the current type
        // unchanged.
        tx.EjecutarSQL("update ClientesAD set TipoSocio = ? where codigo = ? and TipoSocio = ?",
                       {req.id_tipo_socio_nuevo, c.codigo, req.id_tipo_socio_actual});
      }
      if (req.id_tipo_cuota_nuevo > 0) {
        tx.EjecutarSQL("delete ClientesConceptos where TipoCuota = ? and codigo = ?",
                       {req.id_tipo_cuota_actual, c.codigo});
        // Selects the current fee type's fees in later periods, or in the given period within the
        // month range.
        const std::string donde =
            "cod_client = ? and TipoCuota = ? and (periodo > ? or (periodo = ? and cuota "
            "between ? and ?))";
        const std::vector<Value> a{c.codigo,    req.id_tipo_cuota_actual, req.periodo,
                                   req.periodo, req.mes_inicial,          req.mes_final};
        cerrar = PreferenciasPendientes(tx, donde, a);
        tx.EjecutarSQL("delete CuotaSocio where estado = 'PEN' and " + donde, a);
        // The new fee type is enabled from today. GenerarCuotaSocio then creates the fees from
        // gen, and if it fails, the member's whole change is rolled back.
        tx.EjecutarSQL(
            "insert into ClientesConceptos ( Codigo, TipoCuota, Fecha, Habilitado ) values ( ?, "
            "?, GetDate(), 'S')",
            {c.codigo, req.id_tipo_cuota_nuevo});
        if (!GenerarCuotaSocio(c.codigo, gen)) throw std::runtime_error("GenerarCuotaSocio");
      }
      return true;
    });
    if (!ok) return std::nullopt;
    // Offers of the deleted fees stop being payable once the member's change is stored.
    for (std::string& id : PreferenciasACerrar) cerrar.push_back(std::move(id));
    PreferenciasACerrar.clear();
    // The offers are closed only after the member's change is committed.
    CerrarPreferenciasMercadoPago(conn, cerrar);
  }
  return lista.dump();
}

}  // namespace ov::rest
