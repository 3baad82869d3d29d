// The club's business operations that store: parameters, the monthly fee run, members' periods,
// fee types and additional data, master tables and collectors.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "helper/helper_utils.h"
#include "helper/sql/quote_name.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::Campos;
using helper::DateTime;
using helper::Value;
using tango::Gte;
using tango::Len;
using tango::Lte;
using tango::Max;
using tango::Nested;
using tango::OneOf;
using tango::Required;

// ---- shared steps

std::string Causa(const std::exception& e) { return e.what(); }

// Writes a failure both to the service log and to the request's error list as kErrorDesconocido.
// With salto the log line carries the stack-trace prefix and the list entry ends in a newline; for
// example, etiqueta GenerarCuota and causa x give the entry "GenerarCuota: x" followed by a line
// break.
void RegistrarFalla(RestBase& rb, const std::string& etiqueta, bool salto,
                    const std::string& causa) {
  // The cooperative's entries (no line break) go to the log as one line without a trace.
  if (salto) {
    SPDLOG_ERROR("stacktrace from panic: \n{}: {}", etiqueta, causa);
  } else {
    SPDLOG_ERROR("{}: {}", etiqueta, causa);
  }
  rb.AddLog(etiqueta + ": " + causa + (salto ? "\n" : ""), kErrorDesconocido);
}

// Next code for a table whose key is chosen here, as the column's current maximum plus one: with a
// largest code of 41 it returns 42. The UPDLOCK and HOLDLOCK hints keep the read range locked to
// the end of the surrounding transaction, so two such calls in concurrent transactions cannot both
// read 41. Table and column names go through QuoteName.
std::int64_t NuevoCodigo(helper::ConnSQL& conn, const std::string& tabla,
                         const std::string& columna) {
  auto max = conn.ReadNumber("select max(" + helper::QuoteName(columna) + ") from " +
                             helper::QuoteName(tabla) + " WITH (UPDLOCK, ROWLOCK, HOLDLOCK)");
  // A failed read becomes a SqlError exception, which leaves the caller's transaction lambda.
  if (!max) throw helper::SqlError(max.error());
  return static_cast<std::int64_t>(*max) + 1;
}

// True when the count query returns a positive count.
bool Existe(helper::ConnSQL& conn, const std::string& sql, const std::vector<Value>& args) {
  return conn.CountIsPositive(sql, args);
}

// A zero date from the request is stored as an empty Value rather than as the date itself.
Value FechaOVacia(const helper::JsonOVDate& d) {
  // Year 1 does not fit a SQL Server datetime.
  if (d.AsTime().IsZero()) return Value{};
  return Value(d.AsTime());
}

// Resets the request's error list and binds Tg to the current connection; Tg is initialized only
// when a connection exists. The operations that parse a body call it first, so no error from an
// earlier call is reported again.
void RestClub::Clear() {
  log_err.clear();
  Tg.Conn = Conn.get();
  if (Conn) Tg.Init();
}

// Counts gva14 rows for the code that also meet the shared kClienteActivo condition; any positive
// count means active.
bool RestClub::ClienteActivo(const std::string& codigo) {
  return Existe(*Conn,
                std::string("select count(*) as TT from gva14 where gva14.cod_client = ? and ") +
                    kClienteActivo,
                {codigo});
}

namespace {

// One message for both an unknown and a disabled code, since ClienteActivo cannot tell them apart.
std::string ClienteInvalido(const std::string& codigo) {
  return "Código de cliente " + codigo + " no existe o está inhabilitado";
}

// The fixed zero date written into f_pago and f_rendicion of each new pending fee.
const DateTime kFechaCero = DateTime::FromCivil(1900, 1, 1);

}  // namespace

// ---- parameters

namespace {

// Request body of GrabarParametros. The JSON names match the members, while two columns differ in
// name (reporte_cupon_pdf, cod_articu_interes); no member carries a validator.
struct ClubParametros {
  std::string reporte_cupon, reporte_comprobante, comprobante_imprime_directo;
  bool calculo_comision = false;
  bool interes_porcentaje_mensual_fijo = false;
  std::int64_t dias_segundo_vencimiento = 0;
  std::string codigo_articulo_interes, texto_email_cupon;
  std::int64_t numero_talonario = 0, condicion_venta = 0;
  double cuenta_fondos_debe = 0, cuenta_fondos_haber = 0;
  std::int64_t cuota_pendiente = 0;
  std::string aviso_cuota_pendiente, cod_asiento_modelo_gv;
  static const std::vector<JsonField<ClubParametros>>& JsonFields() {
    using R = ClubParametros;
    static const std::vector<JsonField<R>> f = {
        {"reporte_cupon", "reporte_cupon", &R::reporte_cupon},
        {"reporte_comprobante", "reporte_comprobante", &R::reporte_comprobante},
        {"comprobante_imprime_directo", "comprobante_imprime_directo",
         &R::comprobante_imprime_directo},
        {"calculo_comision", "calculo_comision", &R::calculo_comision},
        {"interes_porcentaje_mensual_fijo", "interes_porcentaje_mensual_fijo",
         &R::interes_porcentaje_mensual_fijo},
        {"dias_segundo_vencimiento", "dias_segundo_vencimiento", &R::dias_segundo_vencimiento},
        {"codigo_articulo_interes", "codigo_articulo_interes", &R::codigo_articulo_interes},
        {"texto_email_cupon", "texto_email_cupon", &R::texto_email_cupon},
        {"numero_talonario", "numero_talonario", &R::numero_talonario},
        {"condicion_venta", "condicion_venta", &R::condicion_venta},
        {"cuenta_fondos_debe", "cuenta_fondos_debe", &R::cuenta_fondos_debe},
        {"cuenta_fondos_haber", "cuenta_fondos_haber", &R::cuenta_fondos_haber},
        {"cuota_pendiente", "cuota_pendiente", &R::cuota_pendiente},
        {"aviso_cuota_pendiente", "aviso_cuota_pendiente", &R::aviso_cuota_pendiente},
        {"cod_asiento_modelo_gv", "cod_asiento_modelo_gv", &R::cod_asiento_modelo_gv},
    };
    return f;
  }
};

}  // namespace

// Reads the parameters and the AjustesClub settings from the same JSON document, then writes both
// into ClubParam inside one EnTransaccion call. A body that is not JSON, or whose fields don't
// decode, adds the exception text as kErrorDesconocido and returns false before any write.
bool RestClub::GrabarParametros(std::string_view body) {
  Clear();
  ClubParametros p;
  auto ajustes = AjustesClub();
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
    tango::DecodeFields(p, doc);
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return false;
  }
  // Validar runs only when Leer succeeded; either one failing returns false with nothing written.
  if (!ajustes.Leer(*this, doc) || !ajustes.Validar(*this)) return false;
  return EnTransaccion(*this, "GrabarParametros", true, [&](helper::ConnSQL& conn) {
    Campos v, k;
    // The row with ID 1 is the one written; ID serves as both value and key.
    v.Add("ID", Value(1));
    v.Add("reporte_cupon_pdf", Value(p.reporte_cupon));
    v.Add("reporte_comprobante_pdf", Value(p.reporte_comprobante));
    v.Add("comprobante_imprime_directo", Value(p.comprobante_imprime_directo));
    v.Add("calculo_comision", Value(p.calculo_comision));
    v.Add("interes_porcentaje_mensual_fijo", Value(p.interes_porcentaje_mensual_fijo));
    v.Add("dias_segundo_vencimiento", Value(p.dias_segundo_vencimiento));
    v.Add("cod_articu_interes", Value(p.codigo_articulo_interes));
    v.Add("texto_email_cupon", Value(p.texto_email_cupon));
    v.Add("numero_talonario", Value(p.numero_talonario));
    v.Add("condicion_venta", Value(p.condicion_venta));
    v.Add("cuenta_fondos_debe", Value(p.cuenta_fondos_debe));
    v.Add("cuenta_fondos_haber", Value(p.cuenta_fondos_haber));
    v.Add("cuota_pendiente", Value(p.cuota_pendiente));
    v.Add("aviso_cuota_pendiente", Value(p.aviso_cuota_pendiente));
    v.Add("cod_asiento_modelo_gv", Value(p.cod_asiento_modelo_gv));
    k.Add("ID", Value(1));
    conn.UpdateTable(v, k, "ClubParam");
    // The settings go into the same ClubParam table from the same lambda, after the main columns.
    ajustes.Grabar(conn, "ClubParam");
    return true;
  });
}

// ---- the monthly fee run

const std::vector<JsonField<CodigoCliente>>& CodigoCliente::JsonFields() {
  using R = CodigoCliente;
  // One entry of GenerarCuota's clientes list.
  static const std::vector<JsonField<R>> f = {
      {"codigo_cliente", "codigo_cliente", &R::codigo_cliente}};
  return f;
}

// Validators: periodo must be exactly four characters (it is read as the year), the months and the
// day must be in calendar range, and tipo_vencimiento must be 1 to 3; opcion is optional, 0 to 2,
// and clientes is an optional nested list.
const std::vector<JsonField<GenerarCuota>>& GenerarCuota::JsonFields() {
  using R = GenerarCuota;
  static const std::vector<JsonField<R>> f = {
      {"periodo", "periodo", &R::periodo, Required(), Len("4")},
      {"mes_inicial", "mes_inicial", &R::mes_inicial, Required(), Gte("1"), Lte("12")},
      {"mes_final", "mes_final", &R::mes_final, Required(), Gte("1"), Lte("12")},
      {"tipo_vencimiento", "tipo_vencimiento", &R::tipo_vencimiento, Required(), Gte("1"),
       Lte("3")},
      {"dia", "dia", &R::dia, Required(), Gte("1"), Lte("31")},
      {"opcion", "opcion", &R::opcion, Gte("0"), Lte("2")},
      {"clientes", "clientes", Nested<&R::clientes>()},
  };
  return f;
}

// An absent list and a list of empty codes both give no codes, which the background run reads as
// every active member; duplicates are kept.
std::vector<std::string> GenerarCuota::Codigos() const {
  std::vector<std::string> out;
  if (!clientes) return out;
  for (const auto& c : *clientes) {
    if (!c.codigo_cliente.empty()) out.push_back(c.codigo_cliente);
  }
  return out;
}

// The request as JSON indented by three, quoted in the task's closing message.
std::string GenerarCuota::Texto() const {
  return tango::EncodeFields(*this).dump(3, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace);
}

// Due date of a fee. Months above 12 roll into the next year first (mes 14 of year Y becomes mes 2
// of Y+1). tipo 1 is the month's last day, tipo 3 the given day clamped to the month, and any
// other tipo the first day. Example: tipo 3 with dia 31 in a 30-day month gives day 30.
DateTime FechaVencimientoCuota(int anio, int mes, int tipo, int dia) {
  while (mes > 12) {
    mes -= 12;
    ++anio;
  }
  const int ultimo = helper::DaysInAMonth(anio, mes);
  int d = 1;
  if (tipo == 1) {
    d = ultimo;
  } else if (tipo == 3) {
    d = std::clamp(dia, 1, ultimo);
  }
  return DateTime::FromCivil(anio, mes, d);
}

// Validates and checks in the request's thread, then starts the run in the background; the result
// says whether the request was refused or started, not whether fees were made. Every listed code
// must be an active member, and the first that is not refuses the whole request.
bool RestClub::GenerarCuotas(std::string_view body) {
  Clear();
  GenerarCuota req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  // The validators check each month alone; their order is checked here.
  if (req.mes_final < req.mes_inicial) {
    AddLog("Mes Inicial - Final inválido", kJsonInvalido);
    return false;
  }
  try {
    for (const std::string& codigo : req.Codigos()) {
      if (!ClienteActivo(codigo)) {
        AddLog(ClienteInvalido(codigo), kJsonInvalido);
        return false;
      }
    }
    // Size of the error list before SetEmail, so the truncation below removes just what that read
    // added.
    const std::size_t entradas = log_err.size();
    const SmtpSettings smtp = SetEmail("OVGateDB_Param").first;
    log_err.resize(entradas);  // mail settings that cannot be read leave the defaults
    // req is copied into the lambda so it outlives this request; the lambda works on the RestClub
    // and task handed to it.
    return IniciarSegundoPlano(
        *this, "Club", "Generar Cuotas", smtp,
        [req](RestClub& run, RestTarea2Plano& tarea) { run.GenerarCuotas2Plano(req, tarea); });
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "GenerarCuota", true, Causa(e));
    return false;
  }
}

// Selects the members first, then makes every member's fees in one transaction: one failing member
// throws, and the catch rolls back the whole run. Preferences collected in PreferenciasACerrar are
// closed only after a successful commit. The task ends as Correcto or Error, with the request's
// parameters.
void RestClub::GenerarCuotas2Plano(const GenerarCuota& req, RestTarea2Plano& tarea) {
  Clear();
  const std::string parametros = req.Texto();
  helper::ConnSQL& conn = *Conn;
  try {
    std::vector<Value> args;
    std::string sql = std::string("select gva14.cod_client from gva14 where ") + kClienteActivo;
    const auto codigos = req.Codigos();
    // With listed codes, the select is narrowed by one placeholder per code: three codes give "in
    // (?, ?, ?)" with three arguments. Inactive codes fall out through kClienteActivo.
    if (!codigos.empty()) {
      sql += " and gva14.cod_client in (";
      for (std::size_t i = 0; i < codigos.size(); ++i) {
        sql += i ? ", ?" : "?";
        args.emplace_back(codigos[i]);
      }
      sql += ")";
    }
    sql += " order by gva14.cod_client";
    std::vector<std::string> socios;
    // Codes are read fully before the transaction begins; a cursor failure is rethrown with a
    // CursorSQL prefix for the task message.
    try {
      auto rows = conn.CursorSQL(sql, args);
      while (rows.Next()) {
        std::string codigo;
        if (const Status st = rows.Scan({&codigo}); !st.ok()) {
          throw std::runtime_error("rows.Scan: " + st.message());
        }
        socios.push_back(codigo);
      }
    } catch (const helper::SqlError& e) {
      throw std::runtime_error(std::string("CursorSQL: ") + e.what());
    }
    if (!conn.BeginTrans()) throw std::runtime_error("no se pudo iniciar la transacción");
    // Filled by GenerarCuotaSocio across all members of the run; a failed run leaves it for the
    // next run to clear here.
    PreferenciasACerrar.clear();
    for (const std::string& socio : socios) {
      if (!GenerarCuotaSocio(socio, req)) {
        throw std::runtime_error("Error Genera Cuota Socio: " + socio);
      }
    }
    if (const Status st = conn.Commit(); !st.ok()) {
      throw std::runtime_error("c.Conn.Commit: " + st.message());
    }
    // Reached only after Commit succeeded, so a rolled-back run closes no preference.
    CerrarPreferenciasMercadoPago(conn, PreferenciasACerrar);
    PreferenciasACerrar.clear();
    (void)tarea.FinalizarTarea("Correcto",
                               "Proceso finalizado correctamente\nParámetros\n " + parametros);
  } catch (const std::exception& e) {
    // The rollback's result is ignored; the task's detail gets the parameters and the failure
    // text.
    SPDLOG_ERROR("stacktrace from panic: \nGenerarCuotas2Plano: {}", e.what());
    (void)conn.Rollback();
    (void)tarea.FinalizarTarea("Error", "Parámetros\n " + parametros + "\n" + e.what());
  }
}

// Remakes one member's pending fees of periodo between the request's months. It reads the member's
// enabled fee types, decides the first month, saves the payment references of the pending rows and
// deletes those rows. It then inserts one row per month and type that is neither paid nor inside a
// blocking period. Any exception returns false, which makes the caller roll back the run.
bool RestClub::GenerarCuotaSocio(const std::string& codigo, const GenerarCuota& req) {
  helper::ConnSQL& conn = *Conn;
  try {
    std::vector<std::pair<std::int64_t, double>> tipos;
    {
      auto rows = conn.CursorSQL(
          "select cc.TipoCuota, tc.Importe from ClientesConceptos cc with (nolock) inner join "
          "MTipoCuota tc on cc.TipoCuota = tc.IdTipoCuota where cc.Codigo = ? and "
          "cc.Habilitado = 'S' and tc.Importe > 0 order by tc.IdTipoCuota",
          {codigo});
      while (rows.Next()) {
        std::int64_t tipo = 0;
        double importe = 0;
        if (const Status st = rows.Scan({&tipo, &importe}); !st.ok()) {
          throw std::runtime_error("rs.Scan: " + st.message());
        }
        tipos.emplace_back(tipo, importe);
      }
    }
    // A member without an enabled type of positive amount returns here, before any delete.
    if (tipos.empty()) return true;

    // The joining date moves the first month only when the member joined in the requested year
    // after mes_inicial. Example: joined in month 5 with mes_inicial 1, opcion 1 starts at 6,
    // opcion 2 at 5, and opcion 0 stays at 1. A fecha_alta that is not a date leaves anio_alta
    // empty and changes nothing.
    const Campos alta = conn.RowSQL("select fecha_alta from gva14 where cod_client = ?", {codigo});
    const Value& fecha_alta = alta.Get("fecha_alta").value;
    std::string anio_alta;
    int mes_alta = 0;
    if (const auto* d = std::get_if<DateTime>(&fecha_alta)) {
      anio_alta = std::to_string(d->Year());
      mes_alta = d->Month();
    }
    std::int64_t primero = req.mes_inicial;
    if (anio_alta == req.periodo && mes_alta > req.mes_inicial) {
      if (req.opcion == 1) primero = mes_alta + 1;
      if (req.opcion == 2) primero = mes_alta;
    }
    // Joining in month 12 with opcion 1 gives 13: no month is left, and the member's rows are left
    // as they were.
    if (primero > 12) return true;

    // A pending fee published on a payment network keeps its references when it is made again,
    // so the offer stays payable against the new row.
    // A MercadoPago preference offers a fixed amount: one whose fee goes or changes its amount
    // is closed after the commit, and its other fees lose it so that they are offered again.
    struct Referencia {
      Value mp, p360;
      double importe = 0;
    };
    // Keyed by (month, type): the pending rows' references and old amounts. cerrar gathers every
    // payment preference id found among them.
    std::map<std::pair<std::int64_t, std::int64_t>, Referencia> referencias;
    std::set<std::string> cerrar;
    {
      auto rows = conn.CursorSQL(
          "select cuota, TipoCuota, mp_preference_id, p360_id, importe from CuotaSocio where "
          "estado = 'PEN' and cod_client = ? and periodo = ? and cuota between ? and ? and "
          "(IsNull(mp_preference_id,'') <> '' or IsNull(p360_id,'') <> '')",
          {codigo, req.periodo, req.mes_inicial, req.mes_final});
      while (rows.Next()) {
        const std::int64_t mes = helper::Field{rows.ValueOf("cuota")}.AsInteger();
        const std::int64_t tipo = helper::Field{rows.ValueOf("TipoCuota")}.AsInteger();
        referencias[{mes, tipo}] = {rows.ValueOf("mp_preference_id"), rows.ValueOf("p360_id"),
                                    helper::Field{rows.ValueOf("importe")}.AsFloat()};
        // Only rows with a non-empty preference id can need closing.
        const std::string mp = helper::Field{rows.ValueOf("mp_preference_id")}.AsString();
        if (!mp.empty()) cerrar.insert(mp);
      }
    }
    std::set<std::string> conservadas;
    // Pending rows of the whole requested range are deleted; paid rows stay and are read next so
    // they are not made again.
    conn.EjecutarSQL(
        "delete CuotaSocio where estado = 'PEN' and cod_client = ? and periodo = ? and cuota "
        "between ? and ?",
        {codigo, req.periodo, req.mes_inicial, req.mes_final});

    std::set<std::pair<std::int64_t, std::int64_t>> pagas;
    {
      auto rows = conn.CursorSQL(
          "select cuota, TipoCuota from CuotaSocio where estado = 'PAG' and cod_client = ? and "
          "periodo = ?",
          {codigo, req.periodo});
      while (rows.Next()) {
        pagas.emplace(helper::Field{rows.ValueOf("cuota")}.AsInteger(),
                      helper::Field{rows.ValueOf("TipoCuota")}.AsInteger());
      }
    }
    // Periods whose type has afecta_genera_cuota 'S'; a fee whose due date falls inside one, both
    // ends included, is skipped.
    std::vector<std::pair<DateTime, DateTime>> tramos;
    {
      auto rows = conn.CursorSQL(
          "select t.fecha_desde, t.fecha_hasta from ClubClienteTramos t inner join ClubTipoTramo "
          "tt on tt.tipo_tramo = t.tipo_tramo where t.cod_client = ? and "
          "tt.afecta_genera_cuota = 'S'",
          {codigo});
      while (rows.Next()) {
        tramos.emplace_back(helper::Field{rows.ValueOf("fecha_desde")}.AsDateTime(),
                            helper::Field{rows.ValueOf("fecha_hasta")}.AsDateTime());
      }
    }

    // periodo passed the four-character check and is read here as the year.
    const int anio = static_cast<int>(helper::IntNum(req.periodo));
    // Months run from primero to mes_final; within each month the types come in IdTipoCuota order,
    // as selected above.
    for (std::int64_t mes = primero; mes <= req.mes_final; ++mes) {
      for (const auto& [tipo, importe] : tipos) {
        if (pagas.count({mes, tipo})) continue;
        const DateTime vence = FechaVencimientoCuota(anio, static_cast<int>(mes),
                                                     static_cast<int>(req.tipo_vencimiento),
                                                     static_cast<int>(req.dia));
        const bool en_tramo = std::any_of(tramos.begin(), tramos.end(), [&](const auto& t) {
          return t.first <= vence && vence <= t.second;
        });
        if (en_tramo) continue;
        // IDs come from Tg, which Clear bound to this connection; a non-positive value ends the
        // member with an exception.
        const std::int64_t id = Tg.GetIncrementalValue_Serializable("CuotaSocio", "IdCuotaSocio");
        if (id <= 0) throw std::runtime_error("no se obtuvo IdCuotaSocio");
        Campos v;
        v.Add("IdCuotaSocio", Value(id));
        v.Add("cod_client", Value(codigo));
        v.Add("periodo", Value(req.periodo));
        v.Add("cuota", Value(mes));
        v.Add("TipoCuota", Value(tipo));
        v.Add("f_emision", Value(DateTime::Now()));
        v.Add("f_vencimiento", Value(vence));
        v.Add("f_pago", Value(kFechaCero));
        v.Add("f_rendicion", Value(kFechaCero));
        v.Add("estado", Value("PEN"));
        v.Add("importe", Value(importe));
        v.Add("interes", Value(0.0));
        v.Add("comision", Value(0.0));
        v.Add("cobrador", Value(0));
        v.Add("IdLiquidacion", Value(0));
        // The preference id is carried only when the old and new amounts are equal after
        // RedondeoTango with 2; p360_id is carried whatever the amount.
        if (const auto it = referencias.find({mes, tipo}); it != referencias.end()) {
          const std::string mp = helper::Field{it->second.mp}.AsString();
          if (!mp.empty() &&
              helper::RedondeoTango(2, it->second.importe) == helper::RedondeoTango(2, importe)) {
            v.Add("mp_preference_id", it->second.mp);
            conservadas.insert(mp);
          }
          v.Add("p360_id", it->second.p360);
        }
        conn.InsertCommand(v, "CuotaSocio");
      }
    }
    // A preference survives only if some new row took it and the pending rows holding it now
    // number as many as the fees that offered it. Example: for a preference on months 3 and 4
    // where month 4's amount changed, month 3 alone keeps it, 1 against 2, so it is cleared from
    // month 3 and queued for closing.
    for (const std::string& mp : cerrar) {
      // Kept only when every fee it offered was made again with its amount.
      const auto ofrecidas =
          std::count_if(referencias.begin(), referencias.end(),
                        [&](const auto& r) { return helper::Field{r.second.mp}.AsString() == mp; });
      if (conservadas.count(mp) &&
          conn.IntMaxCodigo("select count(*) from CuotaSocio where cod_client = ? and estado = "
                            "'PEN' and mp_preference_id = ?",
                            {codigo, mp}) == ofrecidas) {
        continue;
      }
      conn.EjecutarSQL(
          "update CuotaSocio set mp_preference_id = NULL where cod_client = ? and estado = 'PEN' "
          "and mp_preference_id = ?",
          {codigo, mp});
      // Closed by the caller after the commit.
      PreferenciasACerrar.push_back(mp);
    }
    return true;
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "GenerarCuotaSocio", true, Causa(e));
    return false;
  }
}

// ---- status periods and fee types of a member

namespace {

// Body of GrabarClienteTramo; the dates are optional in JSON and are checked against a minimum
// there.
struct ClienteTramo {
  std::string codigo_cliente;
  std::int64_t id_tipo_tramo = 0;
  helper::JsonOVDate fecha_desde, fecha_hasta;
  std::string observacion;
  static const std::vector<JsonField<ClienteTramo>>& JsonFields() {
    using R = ClienteTramo;
    static const std::vector<JsonField<R>> f = {
        {"codigo_cliente", "codigo_cliente", &R::codigo_cliente, Required(), Max("6")},
        {"id_tipo_tramo", "id_tipo_tramo", &R::id_tipo_tramo, Required()},
        {"fecha_desde", "fecha_desde", &R::fecha_desde},
        {"fecha_hasta", "fecha_hasta", &R::fecha_hasta},
        {"observacion", "observacion", &R::observacion},
    };
    return f;
  }
};

// Body of GrabarClienteConcepto; both fields are required.
struct ClienteConcepto {
  std::string codigo_cliente;
  std::int64_t id_tipo_cuota = 0;
  static const std::vector<JsonField<ClienteConcepto>>& JsonFields() {
    using R = ClienteConcepto;
    static const std::vector<JsonField<R>> f = {
        {"codigo_cliente", "codigo_cliente", &R::codigo_cliente, Required(), Max("6")},
        {"id_tipo_cuota", "id_tipo_cuota", &R::id_tipo_cuota, Required()},
    };
    return f;
  }
};

// ClubClienteTramos stores the type's text, not its id, so the id from a request is translated
// here; callers treat an empty text as an invalid type.
std::string TextoTipoTramo(helper::ConnSQL& conn, std::int64_t id) {
  const Campos fila = conn.RowSQL("select tipo_tramo from ClubTipoTramo where id = ?", {id});
  return fila.AsString("tipo_tramo");
}

}  // namespace

// Adds (cambio false) or changes (cambio true) a member's period of a given type. Rehusa's lambda
// returns a refusal message, or nullopt to go on; on refusal nothing is written. A new period is
// refused when the member already has one of that type. A change is keyed on member and type text,
// so it cannot move a period to another type.
bool RestClub::GrabarClienteTramo(std::string_view body, bool cambio) {
  Clear();
  ClienteTramo req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  // Lower bound for both dates; a zero date from a missing field falls below it.
  const DateTime minimo = DateTime::FromCivil(1900, 2, 2);
  std::string tipo_tramo;
  const bool rehusado =
      Rehusa(*this, "GrabarClienteTramo", true, [&]() -> std::optional<std::string> {
        helper::ConnSQL& conn = *Conn;
        if (!ClienteActivo(req.codigo_cliente)) return ClienteInvalido(req.codigo_cliente);
        if (!Existe(conn, "select count(*) as TT from ClubTipoTramo where id = ?",
                    {req.id_tipo_tramo})) {
          return "Tipo tramo inválido";
        }
        if (!cambio &&
            Existe(conn,
                   "select count(*) as TT from ClubClienteTramos t inner join ClubTipoTramo tt on "
                   "tt.tipo_tramo = t.tipo_tramo where t.cod_client = ? and tt.id = ?",
                   {req.codigo_cliente, req.id_tipo_tramo})) {
          return "Tipo tramo ya existe en cliente";
        }
        // The text is read after the checks because it, not the id, is what the row stores.
        tipo_tramo = TextoTipoTramo(conn, req.id_tipo_tramo);
        if (tipo_tramo.empty()) return "Tipo tramo Inválido";
        if (req.fecha_desde.AsTime() < minimo) return "Fecha desde Inválida";
        if (req.fecha_hasta.AsTime() < minimo) return "Fecha hasta Inválida";
        // A fecha_hasta equal to fecha_desde is allowed.
        if (req.fecha_hasta.AsTime() < req.fecha_desde.AsTime()) {
          return "Fecha hasta Inválida. No puede ser menor a fecha desde";
        }
        return std::nullopt;
      });
  if (rehusado) return false;
  return EnTransaccion(*this, "GrabarClienteTramo", true, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("cod_client", Value(req.codigo_cliente));
    v.Add("tipo_tramo", Value(tipo_tramo));
    v.Add("fecha_desde", Value(req.fecha_desde.AsTime()));
    v.Add("fecha_hasta", Value(req.fecha_hasta.AsTime()));
    v.Add("observacion", Value(req.observacion));
    if (cambio) {
      k.Add("cod_client", Value(req.codigo_cliente));
      k.Add("tipo_tramo", Value(tipo_tramo));
      conn.UpdateTable(v, k, "ClubClienteTramos");
    } else {
      conn.InsertCommand(v, "ClubClienteTramos");
    }
    return true;
  });
}

// Removes the member's periods of the type's text; an unknown id is refused before the
// transaction. The member itself is not checked.
bool RestClub::BorrarClienteTramo(const std::string& codigo, std::int64_t id_tipo_tramo) {
  std::string tipo_tramo;
  const bool rehusado =
      Rehusa(*this, "BorrarClienteTramo", true, [&]() -> std::optional<std::string> {
        tipo_tramo = TextoTipoTramo(*Conn, id_tipo_tramo);
        if (tipo_tramo.empty()) return "Tipo tramo Inválido";
        return std::nullopt;
      });
  if (rehusado) return false;
  return EnTransaccion(*this, "BorrarClienteTramo", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete ClubClienteTramos where cod_client = ? and tipo_tramo = ?",
                     {codigo, tipo_tramo});
    return true;
  });
}

// Deletes only the pending fees of one period, and paid ones stay. The preference ids are read
// inside the transaction, before the delete, and are closed only when the transaction returned
// true.
bool RestClub::BorrarClientePeriodo(const std::string& codigo, const std::string& periodo) {
  std::vector<std::string> cerrar;
  const bool ok = EnTransaccion(*this, "BorrarClientePeriodo", true, [&](helper::ConnSQL& conn) {
    cerrar = PreferenciasPendientes(conn, "cod_client = ? and periodo = ?", {codigo, periodo});
    conn.EjecutarSQL("delete CuotaSocio where cod_client = ? and periodo = ? and estado = 'PEN'",
                     {codigo, periodo});
    return true;
  });
  if (ok) CerrarPreferenciasMercadoPago(*Conn, cerrar);
  return ok;
}

// Enables a fee type for a member; Habilitado 'S' is what GenerarCuotaSocio requires. A duplicate
// pair is refused rather than inserted twice.
bool RestClub::GrabarClienteConcepto(std::string_view body) {
  Clear();
  ClienteConcepto req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  const bool rehusado =
      Rehusa(*this, "GrabarClienteConcepto", true, [&]() -> std::optional<std::string> {
        helper::ConnSQL& conn = *Conn;
        if (!ClienteActivo(req.codigo_cliente)) return ClienteInvalido(req.codigo_cliente);
        if (!Existe(conn, "select count(*) as TT from MTipoCuota where IdTipoCuota = ?",
                    {req.id_tipo_cuota})) {
          return "Código tipo cuota inválido";
        }
        if (Existe(conn,
                   "select count(*) as TT from ClientesConceptos where Codigo = ? and "
                   "TipoCuota = ?",
                   {req.codigo_cliente, req.id_tipo_cuota})) {
          return "Código tipo cuota ya existe en cliente";
        }
        return std::nullopt;
      });
  if (rehusado) return false;
  return EnTransaccion(*this, "GrabarClienteConcepto", true, [&](helper::ConnSQL& conn) {
    Campos v;
    v.Add("Codigo", Value(req.codigo_cliente));
    v.Add("TipoCuota", Value(req.id_tipo_cuota));
    v.Add("Fecha", Value(DateTime::Now()));
    v.Add("Habilitado", Value("S"));
    conn.InsertCommand(v, "ClientesConceptos");
    return true;
  });
}

// Deletes the pair without checks; a pair that is not there deletes nothing.
bool RestClub::BorrarClienteConcepto(const std::string& codigo, std::int64_t id_tipo_cuota) {
  return EnTransaccion(*this, "BorrarClienteConcepto", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete ClientesConceptos where Codigo = ? and TipoCuota = ?",
                     {codigo, id_tipo_cuota});
    return true;
  });
}

// ---- additional data

namespace {

struct LineaDato {
  std::string titulo, tipo_dato, exigible;
  std::int64_t n_renglon = 0;
  std::string valor;
  static const std::vector<JsonField<LineaDato>>& JsonFields() {
    using R = LineaDato;
    static const std::vector<JsonField<R>> f = {
        {"titulo", "titulo", &R::titulo},       {"tipo_dato", "tipo_dato", &R::tipo_dato},
        {"exigible", "exigible", &R::exigible}, {"n_renglon", "n_renglon", &R::n_renglon},
        {"valor", "valor", &R::valor},
    };
    return f;
  }
};

// One template of additional data with its lines, as sent inside ClienteAdicional.
struct PlantillaDatos {
  std::string cod_plantilla, desc_plantilla;
  std::vector<LineaDato> detalle;
  static const std::vector<JsonField<PlantillaDatos>>& JsonFields() {
    using R = PlantillaDatos;
    static const std::vector<JsonField<R>> f = {
        {"cod_plantilla", "cod_plantilla", &R::cod_plantilla},
        {"desc_plantilla", "desc_plantilla", &R::desc_plantilla},
        {"detalle", "detalle", Nested<&R::detalle>()},
    };
    return f;
  }
};

// Body of GrabarClienteAdicional; the Max validators bound the text columns' lengths, and the
// dates are optional.
struct ClienteAdicional {
  std::string codigo_cliente;
  helper::JsonOVDate fecha_acepta, fecha_baja, fecha_reingreso, fecha_ingreso, fecha_nacido;
  std::string acta, acta_vivienda, numero_lote, manzana;
  std::int64_t id_estado_civil = 0, id_nacionalidad = 0, id_profesion = 0, id_tipo_socio = 0,
               id_ubicacion = 0;
  std::vector<PlantillaDatos> plantilla;
  static const std::vector<JsonField<ClienteAdicional>>& JsonFields() {
    using R = ClienteAdicional;
    static const std::vector<JsonField<R>> f = {
        {"codigo_cliente", "codigo_cliente", &R::codigo_cliente, Required(), Max("6")},
        {"fecha_acepta", "fecha_acepta", &R::fecha_acepta},
        {"fecha_baja", "fecha_baja", &R::fecha_baja},
        {"fecha_reingreso", "fecha_reingreso", &R::fecha_reingreso},
        {"fecha_ingreso", "fecha_ingreso", &R::fecha_ingreso},
        {"fecha_nacido", "fecha_nacido", &R::fecha_nacido},
        {"acta", "acta", &R::acta, Max("20")},
        {"acta_vivienda", "acta_vivienda", &R::acta_vivienda, Max("20")},
        {"numero_lote", "numero_lote", &R::numero_lote, Max("10")},
        {"manzana", "manzana", &R::manzana, Max("10")},
        {"id_estado_civil", "id_estado_civil", &R::id_estado_civil},
        {"id_nacionalidad", "id_nacionalidad", &R::id_nacionalidad},
        {"id_profesion", "id_profesion", &R::id_profesion},
        {"id_tipo_socio", "id_tipo_socio", &R::id_tipo_socio},
        {"id_ubicacion", "id_ubicacion", &R::id_ubicacion},
        {"plantilla", "plantilla", Nested<&R::plantilla>()},
    };
    return f;
  }
};

}  // namespace

// Updates the member's ClientesAD row, keyed by Codigo, then replaces the data rows of each
// template in the request. All rows of that member and template are deleted, and the lines that
// have both a title and a value are inserted. Templates missing from the request keep their rows;
// a template with no usable line is emptied.
bool RestClub::GrabarClienteAdicional(std::string_view body) {
  Clear();
  ClienteAdicional req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  return EnTransaccion(*this, "GrabarAdicional", true, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("Codigo", Value(req.codigo_cliente));
    // Zero dates are written as empty Values.
    v.Add("FechaAcepta", FechaOVacia(req.fecha_acepta));
    v.Add("FechaBaja", FechaOVacia(req.fecha_baja));
    v.Add("FechaReingreso", FechaOVacia(req.fecha_reingreso));
    v.Add("FechaIngreso", FechaOVacia(req.fecha_ingreso));
    v.Add("FechaNacido", FechaOVacia(req.fecha_nacido));
    v.Add("Acta", Value(req.acta));
    v.Add("ActaVivienda", Value(req.acta_vivienda));
    v.Add("NroLote", Value(req.numero_lote));
    v.Add("Manzana", Value(req.manzana));
    v.Add("EstadoCivil", Value(req.id_estado_civil));
    v.Add("Nacionalidad", Value(req.id_nacionalidad));
    v.Add("Profesion", Value(req.id_profesion));
    v.Add("TipoSocio", Value(req.id_tipo_socio));
    v.Add("Ubicacion", Value(req.id_ubicacion));
    k.Add("Codigo", Value(req.codigo_cliente));
    conn.UpdateTable(v, k, "ClientesAD");
    for (const PlantillaDatos& p : req.plantilla) {
      conn.EjecutarSQL("delete ClubClientes_datos where cod_client = ? and cod_plantilla = ?",
                       {req.codigo_cliente, p.cod_plantilla});
      for (const LineaDato& l : p.detalle) {
        if (l.titulo.empty() || l.valor.empty()) continue;
        Campos d;
        d.Add("cod_plantilla", Value(p.cod_plantilla));
        d.Add("cod_client", Value(req.codigo_cliente));
        d.Add("titulo", Value(l.titulo));
        d.Add("tipo_dato", Value(l.tipo_dato));
        d.Add("exigible", Value(l.exigible));
        d.Add("valor", Value(l.valor));
        d.Add("n_renglon", Value(l.n_renglon));
        conn.InsertCommand(d, "ClubClientes_datos");
      }
    }
    return true;
  });
}

// ---- master tables, fee types, status-period types

namespace {

// Body for the five master tables: id 0 asks for a new code.
struct ClubGenerico {
  std::int64_t id = 0;
  std::string descripcion;
  static const std::vector<JsonField<ClubGenerico>>& JsonFields() {
    using R = ClubGenerico;
    static const std::vector<JsonField<R>> f = {
        {"id", "id", &R::id},
        {"descripcion", "descripcion", &R::descripcion, Required(), Max("50")},
    };
    return f;
  }
};

// Body of GrabarTipoCuota; the description and the amount are required.
struct TipoCuota {
  std::int64_t id_tipo_cuota = 0;
  std::string descripcion;
  double importe = 0, comision = 0, mora = 0;
  std::string codigo_articulo;
  static const std::vector<JsonField<TipoCuota>>& JsonFields() {
    using R = TipoCuota;
    static const std::vector<JsonField<R>> f = {
        {"id_tipo_cuota", "id_tipo_cuota", &R::id_tipo_cuota},
        {"descripcion", "descripcion", &R::descripcion, Required(), Max("50")},
        {"importe", "importe", &R::importe, Required()},
        {"comision", "comision", &R::comision},
        {"mora", "mora", &R::mora},
        {"codigo_articulo", "codigo_articulo", &R::codigo_articulo, Max("15")},
    };
    return f;
  }
};

// Body of GrabarTipoTramo; the three texts are required.
struct TipoTramo {
  std::int64_t id = 0;
  std::string tipo_tramo, afecta_antiguedad, afecta_genera_cuota;
  static const std::vector<JsonField<TipoTramo>>& JsonFields() {
    using R = TipoTramo;
    static const std::vector<JsonField<R>> f = {
        {"id", "id", &R::id},
        {"tipo_tramo", "tipo_tramo", &R::tipo_tramo, Required()},
        {"afecta_antiguedad", "afecta_antiguedad", &R::afecta_antiguedad, Required()},
        {"afecta_genera_cuota", "afecta_genera_cuota", &R::afecta_genera_cuota, Required()},
    };
    return f;
  }
};

// The five master tables; the name never comes from the request.
bool MaestroValido(const std::string& nombre) {
  // The name builds the table, key column and ClientesAD column names by concatenation, so only
  // these five reach SQL.
  static const std::set<std::string> nombres = {"TipoSocio", "EstadoCivil", "Nacionalidad",
                                                "Profesion", "Ubicacion"};
  return nombres.count(nombre) != 0;
}

}  // namespace

// Writes one master row. Example: nombre Profesion writes table MProfesion, key IdProfesion, with
// the description in column Profesion. id 0 takes NuevoCodigo's next code inside the same
// transaction. A name not on the list throws logic_error.
bool RestClub::GrabarMaestro(const std::string& nombre, std::string_view body) {
  Clear();
  if (!MaestroValido(nombre)) throw std::logic_error("GrabarMaestro: " + nombre);
  ClubGenerico req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  return EnTransaccion(*this, "GrabarMaestro", true, [&](helper::ConnSQL& conn) {
    const std::string tabla = "M" + nombre, clave = "Id" + nombre;
    const std::int64_t id = req.id != 0 ? req.id : NuevoCodigo(conn, tabla, clave);
    Campos v, k;
    v.Add(clave, Value(id));
    v.Add(nombre, Value(req.descripcion));
    k.Add(clave, Value(id));
    conn.UpdateTable(v, k, tabla);
    return true;
  });
}

// Refused while any ClientesAD row holds the id in the column of the same name.
bool RestClub::BorrarMaestro(const std::string& nombre, std::int64_t id) {
  if (!MaestroValido(nombre)) throw std::logic_error("BorrarMaestro: " + nombre);
  const bool rehusado = Rehusa(*this, "BorrarMaestro", true, [&]() -> std::optional<std::string> {
    if (Existe(*Conn,
               "select count(*) as TT from ClientesAD where " + helper::QuoteName(nombre) + " = ?",
               {id})) {
      return "No se puede eliminar " + nombre + ". Existen clientes con datos";
    }
    return std::nullopt;
  });
  if (rehusado) return false;
  return EnTransaccion(*this, "BorrarMaestro", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete " + helper::QuoteName("M" + nombre) + " where " +
                         helper::QuoteName("Id" + nombre) + " = ?",
                     {id});
    return true;
  });
}

// Takes ids by the same rule as GrabarMaestro, on MTipoCuota. The amount written is what
// GenerarCuotaSocio charges, and an amount of 0 or less makes no fee.
bool RestClub::GrabarTipoCuota(std::string_view body) {
  Clear();
  TipoCuota req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  return EnTransaccion(*this, "GrabarTipoCuotas", true, [&](helper::ConnSQL& conn) {
    const std::int64_t id =
        req.id_tipo_cuota != 0 ? req.id_tipo_cuota : NuevoCodigo(conn, "MTipoCuota", "IdTipoCuota");
    Campos v, k;
    v.Add("IdTipoCuota", Value(id));
    v.Add("Descripcion", Value(req.descripcion));
    v.Add("Importe", Value(req.importe));
    v.Add("Comision", Value(req.comision));
    v.Add("Mora", Value(req.mora));
    v.Add("cod_articu", Value(req.codigo_articulo));
    k.Add("IdTipoCuota", Value(id));
    conn.UpdateTable(v, k, "MTipoCuota");
    return true;
  });
}

// Refused while any CuotaSocio row, in any state, uses the type.
bool RestClub::BorrarTipoCuota(std::int64_t id) {
  const bool rehusado = Rehusa(*this, "BorrarTipoCuota", true, [&]() -> std::optional<std::string> {
    if (Existe(*Conn, "select count(*) as TT from CuotaSocio where TipoCuota = ?", {id})) {
      return "No se puede eliminar Tipo Cuota " + std::to_string(id) + ". Existen Cuotas Generadas";
    }
    return std::nullopt;
  });
  if (rehusado) return false;
  return EnTransaccion(*this, "BorrarTipoCuota", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete MTipoCuota where IdTipoCuota = ?", {id});
    return true;
  });
}

// Keyed on the request's id alone; unlike the other master writes, no new code is taken here.
// afecta_genera_cuota 'S' makes the type's periods block fee generation.
bool RestClub::GrabarTipoTramo(std::string_view body) {
  Clear();
  TipoTramo req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  return EnTransaccion(*this, "GrabarTipoTramo", true, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("tipo_tramo", Value(req.tipo_tramo));
    v.Add("afecta_antiguedad", Value(req.afecta_antiguedad));
    v.Add("afecta_genera_cuota", Value(req.afecta_genera_cuota));
    k.Add("id", Value(req.id));
    conn.UpdateTable(v, k, "ClubTipoTramo");
    return true;
  });
}

// Periods reference the type by text, so the check joins on tipo_tramo to find uses of this id.
bool RestClub::BorrarTipoTramo(std::int64_t id) {
  const bool rehusado = Rehusa(*this, "BorrarTipoTramo", true, [&]() -> std::optional<std::string> {
    if (Existe(*Conn,
               "select count(*) as TT from ClubClienteTramos t inner join ClubTipoTramo tt on "
               "tt.tipo_tramo = t.tipo_tramo where tt.id = ?",
               {id})) {
      return "No se puede eliminar Tipo Tramo. Existen clientes con datos";
    }
    return std::nullopt;
  });
  if (rehusado) return false;
  return EnTransaccion(*this, "BorrarTipoTramo", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete ClubTipoTramo where id = ?", {id});
    return true;
  });
}

// ---- collectors

namespace {

// Body of GrabarCobrador: the four flags are single letters from their OneOf sets.
struct Cobrador {
  std::string usuario, cod_vendedor, clientes, consulta, cobro, recibo_cta;
  std::int64_t cuenta_fondo = 0, talonario = 0;
  static const std::vector<JsonField<Cobrador>>& JsonFields() {
    using R = Cobrador;
    static const std::vector<JsonField<R>> f = {
        {"usuario", "usuario", &R::usuario, Required()},
        {"cod_vendedor", "cod_vendedor", &R::cod_vendedor, Required()},
        {"clientes", "clientes", &R::clientes, Required(), Len("1"), OneOf("S N")},
        {"consulta", "consulta", &R::consulta, Required(), Len("1"), OneOf("T P N")},
        {"cobro", "cobro", &R::cobro, Required(), Len("1"), OneOf("S N")},
        {"recibo_cta", "recibo_cta", &R::recibo_cta, Required(), Len("1"), OneOf("S N")},
        {"cuenta_fondo", "cuenta_fondo", &R::cuenta_fondo, Required()},
        {"talonario", "talonario", &R::talonario, Required()},
    };
    return f;
  }
};

}  // namespace

// Each reference is checked to exist before writing: the user in the dictionary database named by
// Dic(), the seller in gva23, a fund account of type O or B in sba01, and a FAC talonario with
// edita_nro 0 in gva43. The row is keyed on usuario.
bool RestClub::GrabarCobrador(std::string_view body) {
  Clear();
  Cobrador req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  const bool rehusado = Rehusa(*this, "GrabarCobrador", true, [&]() -> std::optional<std::string> {
    helper::ConnSQL& conn = *Conn;
    const std::string dic = Dic();
    if (!Existe(conn, "select count(*) as TT from " + dic + ".dbo.Usuario where NombreUsuario = ?",
                {req.usuario})) {
      return "Usuario inválido";
    }
    if (!Existe(conn, "select count(*) as TT from gva23 where cod_vended = ?",
                {req.cod_vendedor})) {
      return "Vendedor inválido";
    }
    if (!Existe(conn, "select count(*) as TT from sba01 where tipo in ('O', 'B') and cod_cta = ?",
                {req.cuenta_fondo})) {
      return "Cuenta de Fondos Inválida";
    }
    if (!Existe(conn,
                "select count(*) as TT from gva43 where comprob = 'FAC' and edita_nro = 0 and "
                "talonario = ?",
                {req.talonario})) {
      return "Talonario Inválido";
    }
    return std::nullopt;
  });
  if (rehusado) return false;
  return EnTransaccion(*this, "GrabarCobrador", true, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("usuario", Value(req.usuario));
    v.Add("cod_vendedor", Value(req.cod_vendedor));
    v.Add("clientes", Value(req.clientes));
    v.Add("consulta", Value(req.consulta));
    v.Add("cobro", Value(req.cobro));
    v.Add("recibo_cta", Value(req.recibo_cta));
    v.Add("cuenta_fondo", Value(req.cuenta_fondo));
    v.Add("talonario", Value(req.talonario));
    k.Add("usuario", Value(req.usuario));
    conn.UpdateTable(v, k, "ClubCobrador");
    return true;
  });
}

// Deletes by user name, without checks.
bool RestClub::BorrarCobrador(const std::string& usuario) {
  return EnTransaccion(*this, "BorrarCobrador", true, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete ClubCobrador where usuario = ?", {usuario});
    return true;
  });
}

}  // namespace ov::rest
