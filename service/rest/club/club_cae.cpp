// The tax-agency operations on stored vouchers (CAE query and writing, pending CAEs, last numbers)
// and the voucher mails; written on a plain request context so the cooperative calls them too.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/helper_files.h"
#include "helper/helper_mail.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace fs = std::filesystem;
using helper::DateTime;

namespace {

struct PedidoConsultaCae {
  std::string tipo_comprobante;
  std::string numero_comprobante;
  std::int64_t talonario = 0;
  static const std::vector<JsonField<PedidoConsultaCae>>& JsonFields() {
    using R = PedidoConsultaCae;
    static const std::vector<JsonField<R>> f = {
        {"tipo_comprobante", "tipo_comprobante", &R::tipo_comprobante},
        {"numero_comprobante", "numero_comprobante", &R::numero_comprobante},
        {"talonario", "talonario", &R::talonario},
    };
    return f;
  }
};

struct PedidoCaeComprobante {
  std::int64_t tipo_comprobante = 0;
  std::int64_t punto_venta = 0;
  std::int64_t numero_comprobante = 0;
  static const std::vector<JsonField<PedidoCaeComprobante>>& JsonFields() {
    using R = PedidoCaeComprobante;
    static const std::vector<JsonField<R>> f = {
        {"tipo_comprobante", "tipo_comprobante", &R::tipo_comprobante},
        {"punto_venta", "punto_venta", &R::punto_venta},
        {"numero_comprobante", "numero_comprobante", &R::numero_comprobante},
    };
    return f;
  }
};

struct PedidoCaeFactura {
  std::string tipo_comprobante;
  std::int64_t talonario = 0;
  static const std::vector<JsonField<PedidoCaeFactura>>& JsonFields() {
    using R = PedidoCaeFactura;
    static const std::vector<JsonField<R>> f = {
        {"tipo_comprobante", "tipo_comprobante", &R::tipo_comprobante},
        {"talonario", "talonario", &R::talonario},
    };
    return f;
  }
};

struct PedidoPuntoVenta {
  std::int64_t punto_venta = 0;
  static const std::vector<JsonField<PedidoPuntoVenta>>& JsonFields() {
    static const std::vector<JsonField<PedidoPuntoVenta>> f = {
        {"punto_venta", "punto_venta", &PedidoPuntoVenta::punto_venta}};
    return f;
  }
};

// The working voucher record of one request: its credentials and connection.
void Iniciar(RestBase& rb, tango::Comprobante& doc) { doc.Init(rb.Usuario, rb.Password, *rb.Conn); }

// A raised failure as the operation's one entry; an open transaction is rolled back.
void Falla(RestBase& rb, const char* operacion, const std::string& causa) {
  if (rb.Conn && rb.Conn->InTransaction()) (void)rb.Conn->Rollback();
  SPDLOG_ERROR("{}: {}", operacion, causa);
  rb.AddLog(std::string(operacion) + ": " + causa, kErrorDesconocido);
}

// yyyymmdd; the zero date reads 00010101.
std::string Yyyymmdd(const DateTime& d) { return d.ToSql().substr(0, 8); }

}  // namespace

// Decodes the request, asks the tax agency for the voucher's CAE, then stores the CAE and its
// expiry in gva12 and marks the voucher's gva12DE rows with state 'A'. Any failure is logged
// through Falla and yields false.
bool ConsultaCaeEn(RestBase& rb, std::string_view body) {
  PedidoConsultaCae req;
  if (!DecodificarYValidar(rb, body, req)) return false;
  const char* op = "ConsultaCae";
  try {
    tango::Comprobante doc;
    Iniciar(rb, doc);
    doc.Talonario = static_cast<int>(req.talonario);
    doc.TipoComprobante = req.tipo_comprobante;
    doc.NumeroComprobante = req.numero_comprobante;
    // A refused query throws with MensajeCae as the cause, so Falla logs the agency's own message.
    // Nothing has been written to the database yet.
    if (!doc.ConsultarCae(kParamCae)) throw std::runtime_error(doc.MensajeCae);
    // The CAE and the rows' state belong together: both or neither.
    helper::ConnSQL& conn = *rb.Conn;
    if (!conn.BeginTrans()) throw std::runtime_error("no se pudo iniciar la transacción");
    // The expiry is stored as yyyymmdd through Yyyymmdd. A zero expiry date would be written as
    // 00010101.
    conn.EjecutarSQL(
        "update gva12 set CAICAE = ?, CAICAE_VTO = ? where t_comp = ? and n_comp = ?",
        {doc.Cae, Yyyymmdd(doc.CaeVencimiento), doc.TipoComprobante, doc.NumeroComprobante});
    // The exists subquery only matches gva12DE rows whose t_comp and n_comp also exist in gva12
    // with the requested values.
    conn.EjecutarSQL(
        "update gva12DE set ESTADO_DE = 'A' where exists (select 1 from gva12 g where g.t_comp = "
        "gva12DE.t_comp and g.n_comp = gva12DE.n_comp and g.t_comp = ? and g.n_comp = ?)",
        {doc.TipoComprobante, doc.NumeroComprobante});
    // A failed commit is thrown like any other failure. Falla then rolls back only if the
    // connection still reports an open transaction.
    if (const Status st = conn.Commit(); !st.ok()) throw std::runtime_error(st.message());
    return true;
  } catch (const std::exception& e) {
    Falla(rb, op, e.what());
    return false;
  }
}

// Returns the JSON text produced by ConsultarCaeComprobante. If that call yields nothing,
// MensajeCae is logged and the optional is empty. Thrown failures also end as an empty optional.
std::optional<std::string> ConsultaCaeComprobanteEn(RestBase& rb, std::string_view body) {
  PedidoCaeComprobante req;
  if (!DecodificarYValidar(rb, body, req)) return std::nullopt;
  try {
    tango::Comprobante doc;
    Iniciar(rb, doc);
    auto json =
        doc.ConsultarCaeComprobante(kParamCae, static_cast<int>(req.tipo_comprobante),
                                    static_cast<int>(req.punto_venta), req.numero_comprobante);
    if (json) return json;
    rb.AddLog(doc.MensajeCae, kErrorDesconocido);
    return std::nullopt;
  } catch (const std::exception& e) {
    Falla(rb, "ConsultaCaeComprobante", e.what());
    return std::nullopt;
  }
}

// Requests a CAE for every pending electronic voucher of one type and talonario. All pending rows
// are read first, then each is sent in number order. The loop stops at the first voucher whose
// GetCae fails, so later vouchers are not requested, and the result is false.
bool CaeFacturaEn(RestBase& rb, std::string_view body) {
  PedidoCaeFactura req;
  if (!DecodificarYValidar(rb, body, req)) return false;
  try {
    helper::ConnSQL& conn = *rb.Conn;
    struct Pendiente {
      std::string t_comp, n_comp;
      std::int64_t talonario = 0;
    };
    std::vector<Pendiente> pendientes;
    {
      // Pending means not annulled ('ANU'), with CAICAE null or empty, electronic (doc_electr =
      // 1), and matching the requested type and talonario.
      helper::RowsEx rows = conn.CursorSQL(
          "select t_comp, n_comp, talonario from gva12 where estado <> 'ANU' and (CAICAE is null "
          "or CAICAE = '') and doc_electr = 1 and t_comp = ? and talonario = ? order by t_comp, "
          "n_comp",
          {req.tipo_comprobante, req.talonario});
      while (rows.Next()) {
        const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
        pendientes.push_back(
            {F("t_comp").AsString(), F("n_comp").AsString(), F("talonario").AsInteger()});
      }
    }
    tango::Comprobante doc;
    Iniciar(rb, doc);
    for (const Pendiente& p : pendientes) {
      // The one doc object is reused, so it is cleared before it is refilled with each voucher's
      // talonario, type and number.
      doc.Clear();
      doc.Talonario = static_cast<int>(p.talonario);
      doc.TipoComprobante = p.t_comp;
      doc.NumeroComprobante = p.n_comp;
      // Another request may be authorising this talonario: one voucher at a time, and one that
      // got its CAE meanwhile is not asked for again.
      const auto bloqueo = helper::BloqueoCae(conn.Database, p.talonario);
      // bloqueo lives until the end of this iteration, so GetCae runs while the talonario's lock
      // is held. The lock is released before the next voucher is taken.
      if (!doc.GetCae(kParamCae)) throw std::runtime_error(doc.MensajeCae);
    }
    return true;
  } catch (const std::exception& e) {
    Falla(rb, "CaeFactura", e.what());
    return false;
  }
}

// Returns one JSON object giving, for the requested point of sale, the last authorised number of
// each of the twelve listed voucher types. One failed lookup discards the whole reply.
std::optional<std::string> UltimoComprobanteAutorizadoEn(RestBase& rb, std::string_view body) {
  PedidoPuntoVenta req;
  if (!DecodificarYValidar(rb, body, req)) return std::nullopt;
  // Name and code pairs. The code is what UltimoComprobanteAutorizado receives, and the name
  // becomes the key in the reply.
  static const struct {
    const char* nombre;
    int codigo;
  } kTipos[] = {{"Factura A", 1},  {"Nota Debito A", 2},  {"Nota Credito A", 3},  {"Recibo A", 4},
                {"Factura B", 6},  {"Nota Debito B", 7},  {"Nota Credito B", 8},  {"Recibo B", 9},
                {"Factura C", 11}, {"Nota Debito C", 12}, {"Nota Credito C", 13}, {"Recibo C", 15}};
  try {
    tango::Comprobante doc;
    Iniciar(rb, doc);
    // nlohmann's object keeps its members sorted by byte: the order the reply prescribes.
    nlohmann::json j = nlohmann::json::object();
    for (const auto& t : kTipos) {
      j[t.nombre] =
          doc.UltimoComprobanteAutorizado(kParamCae, t.codigo, static_cast<int>(req.punto_venta));
    }
    return j.dump();
  } catch (const std::exception& e) {
    Falla(rb, "UltimoComprobanteAutorizado", e.what());
    return std::nullopt;
  }
}

// The template comes from the club's collection parameters. A failure to read them is only logged,
// and an empty name falls back to comprobante.fr3 before the shared mail routine runs.
bool RestClub::ComprobanteEmail(std::string_view body) {
  Clear();
  std::string plantilla;
  try {
    plantilla = LeerParamCobroClub(*Conn).reporte_comprobante_pdf;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("ComprobanteEmail: {}", e.what());
  }
  if (plantilla.empty()) plantilla = "comprobante.fr3";
  return ComprobanteEmailEn(*this, body, plantilla);
}

// Field table for the mail selection. clientes is a nested list, from which
// LeerComprobantesSeleccionados takes each codigo_cliente.
const std::vector<JsonField<SeleccionComprobantes>>& SeleccionComprobantes::JsonFields() {
  using R = SeleccionComprobantes;
  static const std::vector<JsonField<R>> f = {
      {"tipo_comprobante", "tipo_comprobante", &R::tipo_comprobante},
      {"fecha_desde", "fecha_desde", &R::fecha_desde},
      {"fecha_hasta", "fecha_hasta", &R::fecha_hasta},
      {"talonario", "talonario", &R::talonario},
      {"comprobante_desde", "comprobante_desde", &R::comprobante_desde},
      {"comprobante_hasta", "comprobante_hasta", &R::comprobante_hasta},
      {"clientes", "clientes", tango::Nested<&R::clientes>()},
  };
  return f;
}

// Builds one select whose placeholders are filled from args in order. Each optional filter
// therefore appends its SQL text and its values together. Customer '000000' takes name and mail
// from the voucher's own gva38 row; any other customer takes them from gva14.
std::vector<ComprobanteSeleccionado> LeerComprobantesSeleccionados(helper::ConnSQL& db,
                                                                   const SeleccionComprobantes& req,
                                                                   std::int64_t opcion_email) {
  // The three arguments match the first three placeholders: type, start date and end date. Both
  // dates are reduced to yyyymmdd.
  std::vector<helper::Value> args{req.tipo_comprobante,
                                  Yyyymmdd(helper::StrToDateTime(req.fecha_desde)),
                                  Yyyymmdd(helper::StrToDateTime(req.fecha_hasta))};
  std::string sql =
      "select talonario = gva12.talonario, t_comp = gva12.t_comp, n_comp = gva12.n_comp, "
      "codigo_cliente = gva12.cod_client, nombre_cliente = case when gva12.cod_client = "
      "'000000' then gva38.razon_soci else gva14.razon_soci end, e_mail = case when "
      "gva12.cod_client = '000000' then gva38.e_mail else gva14.e_mail end from gva12 left join "
      "gva14 on gva14.cod_client = gva12.cod_client left join gva38 on gva38.talonario = "
      "gva12.talonario and gva38.t_comp = gva12.t_comp and gva38.n_comp = gva12.n_comp where "
      "gva12.estado <> 'ANU' and gva12.tcomp_in_v in ('FC', 'FR', 'CC', 'DC') and gva12.t_comp "
      "= ? and gva12.fecha_emis between ? and ?";
  // CondicionCodigos receives args, and its text is appended right after the date range, so any
  // values it adds come after the dates.
  sql += CondicionCodigos("gva14.cod_client",
                          CodigosDe(req.clientes, &CodigoCliente::codigo_cliente), args);
  if (req.talonario > 0) {
    sql += "  and gva12.talonario = ?";
    args.emplace_back(req.talonario);
  }
  // The number range applies only when both ends are given. A single end alone adds no filter.
  if (!req.comprobante_desde.empty() && !req.comprobante_hasta.empty()) {
    sql += "  and gva12.n_comp between ? and ?";
    args.emplace_back(req.comprobante_desde);
    args.emplace_back(req.comprobante_hasta);
  }
  // opcion_email 1 keeps only vouchers with a non-empty mail, 2 keeps only those without one, and
  // any other value adds no mail filter. A null mail counts as empty through IsNull.
  if (opcion_email == 1 || opcion_email == 2) {
    sql += std::string(
               "  and IsNull(case when gva12.cod_client = '000000' then gva38.e_mail "
               "else gva14.e_mail end, '') ") +
           (opcion_email == 1 ? "<> ''" : "= ''");
  }
  sql += " order by gva12.talonario, gva12.fecha_emis";
  std::vector<ComprobanteSeleccionado> filas;
  helper::RowsEx rows = db.CursorSQL(sql, args);
  while (rows.Next()) {
    const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
    filas.push_back({F("talonario").AsInteger(), F("t_comp").AsString(), F("n_comp").AsString(),
                     F("codigo_cliente").AsString(), F("nombre_cliente").AsString(),
                     F("e_mail").AsString()});
  }
  return filas;
}

// Picks the talonario's own report model first, then whatever de_parametros returns, then
// comprobante.fr3. RutaPlantilla yields an empty string when the name is rejected.
std::string PlantillaComprobante(RestBase& rb, std::int64_t talonario,
                                 const std::function<std::string()>& de_parametros) {
  std::string nombre = rb.GetModeloReporteComprobante(talonario);
  if (nombre.empty()) nombre = de_parametros();
  if (nombre.empty()) nombre = "comprobante.fr3";
  // A stored name becomes a path: only a plain file name of rpt/ is taken.
  return helper::RutaPlantilla("rpt", nombre).value_or("");
}

// Checks the request, the SMTP settings and the report template. It then renders a PDF for each
// selected voucher and mails it from a detached task. It returns true once all mails are queued,
// even if some vouchers were skipped.
bool ComprobanteEmailEn(RestBase& rb, std::string_view body, const std::string& plantilla) {
  SeleccionComprobantes req;
  if (!DecodificarYValidar(rb, body, req)) return false;
  const auto [smtp, ok] = rb.SetEmail(kParamCae);
  if (!ok || smtp.SmtpHost.empty()) {
    rb.AddLog("Falta configuración SMTP", kErrorDesconocido);
    return false;
  }
  std::string nombre = plantilla;
  // Here the caller's plantilla is the fallback. Unlike PlantillaComprobante, there is no
  // parameter step between the talonario's model and it.
  if (req.talonario > 0) {
    // A talonario that names its own template uses it, without falling back.
    if (std::string propio = rb.GetModeloReporteComprobante(req.talonario); !propio.empty()) {
      nombre = std::move(propio);
    }
  }
  const std::string informe = helper::RutaPlantilla("rpt", nombre).value_or("");
  std::error_code ec;
  // The error_code overload keeps a filesystem error from throwing; an error counts as a missing
  // file.
  if (informe.empty() || !fs::is_regular_file(informe, ec)) {
    rb.AddLog("Falta modelo reporte o modelo reporte inválido", kErrorDesconocido);
    return false;
  }
  try {
    // No opcion_email is passed here, so the declaration's default decides the mail filter.
    const std::vector<ComprobanteSeleccionado> filas = LeerComprobantesSeleccionados(*rb.Conn, req);
    for (const ComprobanteSeleccionado& f : filas) {
      const std::string archivo = rb.GrabarPDF(f.talonario, f.t_comp, f.n_comp, informe);
      // A voucher is skipped silently when its PDF was not produced or its address is not a valid
      // mail.
      if (archivo.empty() || !fs::is_regular_file(archivo, ec) || !helper::EsEmailValido(f.email)) {
        continue;
      }
      const std::string cuerpo =
          fmt::format("Estimado Cliente {} - {}\n\nSe adjunta comprobante.\n\nComprobante {} {}",
                      f.cliente, f.nombre, f.t_comp, f.n_comp);
      // Everything the task needs is captured by value, so it can run after this loop and request
      // end. The send result is discarded, so mail failures never reach the caller.
      Detach([smtp = smtp, to = f.email, cuerpo, archivo] {
        (void)helper::SendEmail(smtp, to, "Comprobante", cuerpo, false, archivo);
      });
    }
    return true;
  } catch (const std::exception& e) {
    Falla(rb, "ComprobanteEmail", e.what());
    return false;
  }
}

}  // namespace ov::rest
