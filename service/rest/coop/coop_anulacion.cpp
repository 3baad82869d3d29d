// Undoing billed invoices of the cooperative: the annulment run of unauthorised invoices and the
// reversal of invoices a credit note cancelled.
#include <spdlog/spdlog.h>

#include <mutex>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "service/rest/coop/coop_facturacion.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/detached.h"
#include "service/rest/rest_tarea2plano.h"
#include "service/tango/comprobante.h"
#include "service/tango/json_fields.h"

namespace ov::rest {

namespace {

using helper::Campos;
using helper::Value;
using tango::Len;
using tango::Max;
using tango::Required;

// Every refusal and failure inside this file's code reaches its caller as a std::runtime_error
// carrying only this text: Anular turns it into the task's "Error" result after a rollback, and
// RevertirComprobantes logs it through RegistrarFalla.
[[noreturn]] void FallaAnulacion(const std::string& texto) { throw std::runtime_error(texto); }

// Request body shared by the annulment and the reversal: a closed range of invoice numbers,
// compared as strings by "between", plus a reason that only the annulment writes into GVA12.
struct RegAnularComp {
  std::string numero_comprobante_desde;
  std::string numero_comprobante_hasta;
  std::string motivo;
  static const std::vector<tango::JsonField<RegAnularComp>>& JsonFields() {
    using R = RegAnularComp;
    static const std::vector<tango::JsonField<R>> f = {
        {"numero_comprobante_desde", "numero_comprobante_desde", &R::numero_comprobante_desde,
         Required(), Len("14")},
        {"numero_comprobante_hasta", "numero_comprobante_hasta", &R::numero_comprobante_hasta,
         Required(), Len("14")},
        {"motivo", "motivo", &R::motivo, Max("50")},
    };
    return f;
  }
};

// Every query that decides what the run may annul shares this predicate, so the count, both
// refusals and the run itself see the same set; it binds desde then hasta, in that order.
constexpr const char* kAnulables =
    "t_comp = 'FAC' and IsNull(CAICAE,'') = '' and n_comp between ? and ? and estado = 'PEN'";

// What the cooperative hangs from an invoice, undone so that its period can be billed again.
void DeshacerCoop(helper::ConnSQL& db, const std::string& t_comp, const std::string& n_comp) {
  // Shared by every statement with two placeholders; the discount update further down binds the
  // pair twice, so it builds its own four-value list.
  const std::vector<Value> k = {t_comp, n_comp};
  // The two statements on measurements find their rows through OVCpConexionComp, so they must run
  // before that link is deleted below, or they would match nothing.
  db.EjecutarSQL(
      "update OVCpMedicion set estado = 0, valor = 0, importe = 0 where IdMedicion in (select "
      "IdMedicion from OVCpConexionComp where t_comp = ? and n_comp = ?)",
      k);
  db.EjecutarSQL(
      "delete from OVCpMedicionValor where IdMedicion in (select IdMedicion from "
      "OVCpConexionComp where t_comp = ? and n_comp = ?)",
      k);
  db.EjecutarSQL("delete from OVCpConexionComp where t_comp = ? and n_comp = ?", k);
  db.EjecutarSQL("delete OVCpComprobanteIM where t_comp_ref = ? and n_comp_ref = ?", k);
  // What the run consumed for this invoice goes back, so billing the period again gives the same
  // invoice: its one-off charges, unless the connection has the article again, and the
  // discounts it reset, unless one was set since.
  db.EjecutarSQL(std::string("insert into OVCpConexionAd (") + kColumnasAdicional + ") select " +
                     kColumnasAdicional +
                     " from OVCpConexionAdComp k where k.t_comp = ? and k.n_comp = ? and "
                     "k.novedad = 'S' and not exists (select 1 from OVCpConexionAd ad where "
                     "ad.cod_conexion = k.cod_conexion and ad.cod_articu = k.cod_articu)",
                 k);
  // max() reduces several saved rows for one connection and article to a single value. Example:
  // saved 10 and current 0 restores 10; saved 10 and current 5 keeps 5; saved 0 changes nothing.
  db.EjecutarSQL(
      "update OVCpConexionAd set descuento = (select max(k.descuento) from OVCpConexionAdComp k "
      "where k.t_comp = ? and k.n_comp = ? and k.cod_conexion = OVCpConexionAd.cod_conexion and "
      "k.cod_articu = OVCpConexionAd.cod_articu) where IsNull(descuento,0) = 0 and exists (select "
      "1 from OVCpConexionAdComp k where k.t_comp = ? and k.n_comp = ? and k.cod_conexion = "
      "OVCpConexionAd.cod_conexion and k.cod_articu = OVCpConexionAd.cod_articu and "
      "IsNull(k.descuento,0) <> 0)",
      {t_comp, n_comp, t_comp, n_comp});
  // Deleted last because the insert and the update above both read these rows.
  db.EjecutarSQL("delete OVCpConexionAdComp where t_comp = ? and n_comp = ?", k);
}

// The vouchers imputed to the invoice's instalments, receipts first ("REC X…, NDM A…"); empty
// when nobody paid any of it.
std::string Imputados(helper::ConnSQL& db, const std::string& t_comp, const std::string& n_comp) {
  // The computed orden column puts REC rows before every other type; "distinct" drops repeats when
  // one voucher pays several instalments. Example: NDM A-7 and REC X-3 give "REC X-3, NDM A-7".
  auto rows = db.CursorSQL(
      "select distinct t_comp_can, n_comp_can, case when t_comp_can = 'REC' then 0 else 1 end as "
      "orden from gva07 where t_comp = ? and n_comp = ? order by orden, t_comp_can, n_comp_can",
      {t_comp, n_comp});
  std::string lista;
  while (rows.Next()) {
    // The separator is added only once the list already holds an entry, so a single voucher gives
    // "REC X-3" with no comma.
    lista += (lista.empty() ? "" : ", ") + helper::Field{rows.ValueOf("t_comp_can")}.AsString() +
             " " + helper::Field{rows.ValueOf("n_comp_can")}.AsString();
  }
  return lista;
}

// An invoice with a collection imputed keeps its instalments and the client's balance: its
// annulment would leave the receipt imputed to nothing.
std::string RechazoImputados(const std::string& n_comp, const std::string& imputados) {
  return "No se puede anular el comprobante FAC " + n_comp +
         ": tiene cobros imputados: " + imputados;
}

// An electronic invoice without CAE leaves no gap: it goes only as the last number of its
// talonario, which then counts from it again. Raises otherwise.
void RebobinarTalonario(tango::Comprobante& doc, std::int64_t talonario,
                        const std::string& n_comp) {
  // Any error from reading the next number aborts the annulment with that error's message.
  const tango::ProximoNumero p =
      doc.GetProximoNumeroComp(static_cast<int>(talonario), helper::DateTime::Now(), "");
  if (!p.error.ok()) FallaAnulacion(p.error.message());
  const std::int64_t numero = tango::Comprobante::GetNumeroComp(n_comp);
  // Example: an invoice numbered 120 passes only when the talonario's next number is 121; with 125
  // the numbers 121 to 124 were already issued, and the refusal is raised before anything is
  // deleted.
  if (numero + 1 != p.numero) {
    FallaAnulacion("No se puede anular el comprobante FAC " + n_comp +
                   ": no es el último número del talonario " + std::to_string(talonario));
  }
  doc.AvanzarTalonario(static_cast<int>(talonario), numero);
}

// The stock the invoice's movement took, given back before the movement goes.
void DevolverStock(tango::Comprobante& doc, const std::string& t_comp, const std::string& n_comp) {
  // Stock is credited through the connection the document was initialised with.
  helper::ConnSQL& db = *doc.Conn;
  auto rows = db.CursorSQL(
      "select sta20.cod_articu, sta20.cod_deposi, sta20.tipo_mov, sta20.cantidad, "
      "sta20.cantidad_2 from sta20 inner join sta14 on sta14.tcomp_in_s = sta20.tcomp_in_s and "
      "sta14.ncomp_in_s = sta20.ncomp_in_s where sta14.t_comp = ? and sta14.n_comp = ?",
      {t_comp, n_comp});
  while (rows.Next()) {
    const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
    const std::string articulo = F("cod_articu").AsString();
    // Articles for which LlevaStock is false are skipped, so their rows in sta20 are later deleted
    // without touching STA19.
    if (!doc.Tg.LlevaStock(articulo)) continue;
    // A row of tipo_mov "E" takes its quantities off STA19 and any other type adds them. Example:
    // cantidad 3 with tipo "S" adds 3 to that article and deposit, and with "E" takes 3 away.
    const double signo = F("tipo_mov").AsString() == "E" ? -1.0 : 1.0;
    Campos claves;
    claves.Add("COD_ARTICU", articulo);
    claves.Add("COD_DEPOSI", F("cod_deposi").AsString());
    tango::SumarSaldo(db, "STA19", claves,
                      {{"CANT_STOCK", signo * F("cantidad").AsFloat()},
                       {"CANT_STOCK_2", signo * F("cantidad_2").AsFloat()}},
                      {}, {});
  }
}

// Column values written over the GVA12 row of a non-electronic invoice. Text columns become empty,
// amounts and codes become 0, ESTADO becomes ANU, and the current time and the reason are stamped,
// so the number stays recorded as annulled.
Campos ValoresAnulacion(const std::string& motivo) {
  Campos v;
  for (const char* c : {"CANC_COMP", "COD_SUCURS", "COD_TRANSP", "COD_VENDED", "ESTADO_STK",
                        "LEYENDA", "ORIGEN", "TIPO_ASIEN", "TIPO_EXPOR", "T_FORM"}) {
    v.Add(c, "");
  }
  for (const char* c :
       {"COD_CAJA",   "COND_VTA",   "CONTABILIZ", "CONTFISCAL", "COTIZ",      "DESC_PANT",
        "EXPORTADO",  "ID_CIERRE",  "IMPORTE",    "IMPORTE_BO", "IMPORTE_EX", "IMPORTE_FL",
        "IMPORTE_GR", "IMPORTE_IN", "IMPORTE_IV", "IMP_TICK_N", "IMP_TICK_P", "LOTE",
        "NRO_DE_LIS", "NRO_SUCURS", "PORC_BONIF", "PORC_INT",   "PORC_FLE",   "PORC_PRO",
        "PORC_REC",   "PORC_TICK",  "PROPINA",    "PROPINA_EX", "PTO_VTA",    "REC_PANT",
        "UNIDADES"}) {
    v.Add(c, 0);
  }
  v.Add("CANT_HOJAS", 1);
  v.Add("MON_CTE", 1);
  v.Add("CENT_STK", "N");
  v.Add("CENT_COB", "N");
  v.Add("CITI_OPERA", "O");
  v.Add("CITI_TIPO", "B");
  v.Add("COD_CLIENT", "000000");
  v.Add("ESTADO", "ANU");
  v.Add("TIPO_VEND", "V");
  v.Add("FECHA_ANU", helper::DateTime::Now());
  v.Add("MOTI_ANU", motivo);
  return v;
}

// The request rendered as JSON indented by three spaces, with invalid UTF-8 replaced instead of
// thrown, for the task's result text.
std::string Texto(const RegAnularComp& req) {
  return tango::EncodeFields(req).dump(3, ' ', false,
                                       nlohmann::ordered_json::error_handler_t::replace);
}

// Electronic invoices of the range whose talonario has a later voucher outside what is being
// annulled: the first one's refusal, or nothing.
std::optional<std::string> ColaElectronica(helper::ConnSQL& db, const RegAnularComp& req) {
  // Four values: the first pair feeds kAnulables on g and the second pair excludes from o what
  // this same request would annul. Example: if 100 to 102 are annullable and 103 of the same
  // talonario has a CAE, all three are blocked and the refusal names 100, the lowest.
  auto rows = db.CursorSQL(
      std::string("select g.n_comp, g.talonario from gva12 g where ") + kAnulables +
          " and g.doc_electr = 1 and exists (select 1 from gva12 o where o.talonario = "
          "g.talonario and o.t_comp = g.t_comp and o.n_comp > g.n_comp and not (o.n_comp "
          "between ? and ? and o.estado = 'PEN' and IsNull(o.CAICAE,'') = '')) order by g.n_comp",
      {req.numero_comprobante_desde, req.numero_comprobante_hasta, req.numero_comprobante_desde,
       req.numero_comprobante_hasta});
  if (!rows.Next()) return std::nullopt;
  return "No se puede anular el comprobante FAC " +
         helper::Field{rows.ValueOf("n_comp")}.AsString() +
         ": no es el último número del talonario " +
         std::to_string(helper::Field{rows.ValueOf("talonario")}.AsInteger());
}

// The first annullable invoice of the range that has a collection imputed: its refusal, or
// nothing.
std::optional<std::string> ConCobros(helper::ConnSQL& db, const RegAnularComp& req) {
  // "top 1" with "order by n_comp" names the lowest invoice of the range that has a collection;
  // Imputados then lists every voucher that paid it.
  auto rows = db.CursorSQL(
      std::string("select top 1 g.n_comp from gva12 g where ") + kAnulables +
          " and exists (select 1 from gva07 c where c.t_comp = g.t_comp and c.n_comp = g.n_comp) "
          "order by g.n_comp",
      {req.numero_comprobante_desde, req.numero_comprobante_hasta});
  if (!rows.Next()) return std::nullopt;
  const std::string n_comp = helper::Field{rows.ValueOf("n_comp")}.AsString();
  return RechazoImputados(n_comp, Imputados(db, "FAC", n_comp));
}

// Body of the background task. Each invoice is committed in its own transaction, so an exception
// stops the invoices still waiting but keeps those already committed; invoices whose transaction
// would not start are skipped and reported at the end.
void Anular(RestCoop& rc, const RegAnularComp& req, RestTarea2Plano& tarea) {
  rc.Clear();
  helper::ConnSQL& db = *rc.Conn;
  std::vector<std::string> sin_transaccion;
  try {
    struct Factura {
      std::string t_comp, n_comp, cod_client, ncomp_in_v;
      double importe = 0;
      bool electronica = false;
      std::int64_t talonario = 0;
    };
    std::vector<Factura> facturas;
    {
      // Read without locks; a failure of the query itself is reported only as a fixed message.
      helper::RowsEx rows;
      try {
        rows = db.CursorSQL(
            std::string("select t_comp, n_comp, cod_client, ncomp_in_v, importe, doc_electr, "
                        "talonario from gva12 with (nolock) where ") +
                kAnulables + " order by n_comp desc",
            {req.numero_comprobante_desde, req.numero_comprobante_hasta});
      } catch (const std::exception&) {
        FallaAnulacion("Error leer liquidación");
      }
      while (rows.Next()) {
        const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
        facturas.push_back({F("t_comp").AsString(), F("n_comp").AsString(),
                            F("cod_client").AsString(), F("ncomp_in_v").AsString(),
                            F("importe").AsFloat(), F("doc_electr").AsBool(),
                            F("talonario").AsInteger()});
      }
    }
    // Last numbers first: an electronic invoice must be its talonario's last when it goes.
    for (const Factura& f : facturas) {
      // Taken before the transaction, as every holder of this lock does.
      std::unique_lock<std::mutex> bloqueo_cae;
      if (f.electronica) {
        bloqueo_cae = helper::BloqueoCae(db.Database, static_cast<int>(f.talonario));
      }
      // A transaction that will not start skips only this invoice; the loop goes on with the next
      // one.
      if (!db.BeginTrans()) {
        sin_transaccion.push_back(f.n_comp);
        continue;
      }
      tango::Comprobante doc;
      doc.Init(rc.Usuario, rc.Password, db);
      const std::vector<Value> k = {f.t_comp, f.n_comp};
      // A receipt written since the request was checked: its instalments, locked here, stay.
      (void)db.CountIsPositive(
          "select count(*) as TT from gva46 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where t_comp = ? and "
          "n_comp = ?",
          k);
      // The imputations are checked again inside the transaction; a refusal here throws and so
      // also stops every lower-numbered invoice still waiting.
      if (const std::string imputados = Imputados(db, f.t_comp, f.n_comp); !imputados.empty()) {
        FallaAnulacion(RechazoImputados(f.n_comp, imputados));
      }
      // Example: an invoice of importe 1500 for a client with saldo_cc 4000 leaves 2500; a
      // rollback later in the iteration undoes this.
      db.EjecutarSQL("update gva14 set saldo_cc = saldo_cc - ? where cod_client = ?",
                     {f.importe, f.cod_client});
      // An electronic invoice without CAE is deleted outright, once RebobinarTalonario accepts it;
      // any other invoice keeps its row, marked ANU.
      if (f.electronica) {
        RebobinarTalonario(doc, f.talonario, f.n_comp);
        db.EjecutarSQL("delete gva12 where t_comp = ? and n_comp = ?", k);
        db.EjecutarSQL("delete gva12DE where t_comp = ? and n_comp = ?", k);
      } else {
        Campos claves;
        claves.Add("T_COMP", f.t_comp);
        claves.Add("N_COMP", f.n_comp);
        db.UpdateTable(ValoresAnulacion(req.motivo), claves, "GVA12");
      }
      db.EjecutarSQL("delete gva42 where t_comp = ? and n_comp = ?", k);
      db.EjecutarSQL("delete gva45 where t_comp = ? and n_comp = ?", k);
      db.EjecutarSQL("delete gva46 where t_comp = ? and n_comp = ?", k);
      db.EjecutarSQL("delete gva53 where t_comp = ? and n_comp = ?", k);
      // gva54 and gva105 name the voucher columns differently, and the accounting link is keyed
      // only by ncomp_in_v.
      db.EjecutarSQL("delete gva54 where t_comp_v = ? and n_comp = ?", k);
      db.EjecutarSQL("delete gva63 where t_comp = ? and n_comp = ?", k);
      db.EjecutarSQL("delete gva105 where tcomp_v = ? and ncomp_v = ?", k);
      db.EjecutarSQL("delete ASIENTO_COMPROBANTE_GV where ncomp_in_v = ?", {f.ncomp_in_v});
      // Must run before the stock movement is deleted, because it reads sta20 through sta14.
      DevolverStock(doc, f.t_comp, f.n_comp);
      db.EjecutarSQL(
          "delete sta20 where exists (select 1 from sta14 where sta14.tcomp_in_s = "
          "sta20.tcomp_in_s and sta14.ncomp_in_s = sta20.ncomp_in_s and sta14.t_comp = ? and "
          "sta14.n_comp = ?)",
          k);
      // sta14 goes after sta20, since the delete above finds its rows through sta14.
      db.EjecutarSQL("delete sta14 where t_comp = ? and n_comp = ?", k);
      DeshacerCoop(db, f.t_comp, f.n_comp);
      // A failed commit throws, so the handler rolls back and the remaining invoices are not
      // attempted.
      if (const Status st = db.Commit(); !st.ok()) FallaAnulacion(st.message());
    }
    // Any skipped invoice makes the whole task end as "Error", even if every other invoice was
    // committed.
    if (!sin_transaccion.empty()) {
      std::string lista;
      for (const auto& n : sin_transaccion) lista += (lista.empty() ? "" : ", ") + n;
      (void)tarea.FinalizarTarea("Error", "No se pudo iniciar la transacción de: " + lista +
                                              "\nParámetros\n " + Texto(req));
      return;
    }
    (void)tarea.FinalizarTarea("Correcto",
                               "Proceso finalizado correctamente\nParámetros\n " + Texto(req));
  } catch (const std::exception& e) {
    SPDLOG_ERROR("AnularComprobantes2Plano: {}", e.what());
    // Rolls back only when a transaction is open, since the failure may come from the first read
    // or after a commit.
    if (db.InTransaction()) (void)db.Rollback();
    (void)tarea.FinalizarTarea("Error", e.what());
  }
}

}  // namespace

// Checks the request synchronously, refusing through AddLog with kJsonInvalido when the range has
// nothing to annul, has an accounting entry, has an electronic invoice that is not its talonario's
// last, or has a collection. It then starts Anular in the background and answers at once with the
// request echoed back.
std::optional<std::string> RestCoop::AnularComprobantes(std::string_view body) {
  Clear();
  RegAnularComp req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  try {
    helper::ConnSQL& db = *Conn;
    const std::vector<Value> rango = {req.numero_comprobante_desde, req.numero_comprobante_hasta};
    if (!db.CountIsPositive(std::string("select count(*) as TT from gva12 where ") + kAnulables,
                            rango)) {
      AddLog("No existen Comprobantes para Anular", kJsonInvalido);
      return std::nullopt;
    }
    // Looks at every FAC in the range, whatever its state, so a single invoice with an accounting
    // entry blocks the whole request.
    if (db.CountIsPositive(
            "select count(*) as TT from ASIENTO_COMPROBANTE_GV a inner join ASIENTO_GV g on "
            "g.ID_ASIENTO_COMPROBANTE_GV = a.ID_ASIENTO_COMPROBANTE_GV inner join GVA12 on "
            "GVA12.NCOMP_IN_V = a.NCOMP_IN_V where GVA12.T_COMP = 'FAC' and GVA12.N_COMP between "
            "? and ?",
            rango)) {
      AddLog("No se puede anular. Uno o más comprobantes tienen asiento generado.", kJsonInvalido);
      return std::nullopt;
    }
    if (auto motivo = ColaElectronica(db, req)) {
      AddLog(*motivo, kJsonInvalido);
      return std::nullopt;
    }
    if (auto motivo = ConCobros(db, req)) {
      AddLog(*motivo, kJsonInvalido);
      return std::nullopt;
    }
    // SetEmail may add entries to log_err; cutting the log back to its earlier size drops only
    // those entries.
    const std::size_t entradas = log_err.size();
    const SmtpSettings smtp = SetEmail("OVGateDB_Param").first;
    log_err.resize(entradas);  // mail settings that cannot be read leave the defaults
    if (!IniciarSegundoPlano(
            *this, "Cooperativa", "Anular Comprobantes", smtp,
            [req](RestCoop& run, RestTarea2Plano& tarea) { Anular(run, req, tarea); })) {
      return std::nullopt;
    }
    return tango::EncodeFields(req).dump();
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "AnularComprobantes", true, Causa(e));
    return std::nullopt;
  }
}

// Runs synchronously in a single transaction, undoing the cooperative's links for cancelled
// invoices of the range while leaving GVA12 unchanged; any exception rolls back every invoice of
// the range.
std::optional<std::string> RestCoop::RevertirComprobantes(std::string_view body) {
  Clear();
  RegAnularComp req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  helper::ConnSQL& db = *Conn;
  if (!db.BeginTrans()) return std::nullopt;
  try {
    std::vector<std::pair<std::string, std::string>> candidatas;
    {
      helper::RowsEx rows;
      try {
        rows = db.CursorSQL(
            "select t_comp, n_comp from gva12 with (nolock) where t_comp = 'FAC' and n_comp "
            "between ? and ? and estado = 'CAN' order by n_comp",
            {req.numero_comprobante_desde, req.numero_comprobante_hasta});
      } catch (const std::exception&) {
        FallaAnulacion("Error leer liquidación");
      }
      while (rows.Next()) {
        candidatas.emplace_back(helper::Field{rows.ValueOf("t_comp")}.AsString(),
                                helper::Field{rows.ValueOf("n_comp")}.AsString());
      }
    }
    for (const auto& [t_comp, n_comp] : candidatas) {
      // Read again inside the transaction; an invoice no longer found exactly once in state CAN is
      // skipped.
      if (db.IntMaxCodigo("select count(*) as TT from gva12 with (nolock) where t_comp = ? and "
                          "n_comp = ? and estado = 'CAN'",
                          {t_comp, n_comp}) != 1) {
        continue;
      }
      // Only an invoice cancelled by a voucher of tcomp_in_v 'CC' whose importe equals the amount
      // imputed is reverted. Example: a note of 800 imputing 800 qualifies; imputing 500 of the
      // note's 800 does not.
      if (!db.CountIsPositive(
              "select count(*) as TT from gva07 inner join gva12 on gva07.t_comp_can = "
              "gva12.t_comp and gva07.n_comp_can = gva12.n_comp where gva07.t_comp = ? and "
              "gva07.n_comp = ? and gva12.tcomp_in_v = 'CC' and gva12.importe = gva07.import_can",
              {t_comp, n_comp})) {
        continue;
      }
      DeshacerCoop(db, t_comp, n_comp);
    }
  } catch (const std::exception& e) {
    (void)db.Rollback();
    RegistrarFalla(*this, "RevertirComprobantes", true, Causa(e));
    return std::nullopt;
  }
  // A failed commit is logged as kErrorDesconocido, and nothing is returned.
  if (const Status st = db.Commit(); !st.ok()) {
    AddLog(st.message(), kErrorDesconocido);
    (void)db.Rollback();
    return std::nullopt;
  }
  return tango::EncodeFields(req).dump();
}

}  // namespace ov::rest
