// What quotes, orders, delivery notes and receipts share: their PDF and e-mail, their reply,
// the ticket print after the commit and the checks they have in common.
#include "service/rest/documents/rest_documentos.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/printer_esc.h"
#include "service/http/json_reply.h"
#include "service/rest/detached.h"
#include "service/rest/rest_reporte.h"
#include "service/rest/route_util.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

// Resolves the file named in the profile's column through RutaPlantilla under rpt. An empty string
// means no template, and callers treat it that way.
std::string PlantillaDe(const helper::Campos& perfil, const char* columna) {
  return helper::RutaPlantilla("rpt", perfil.Get(columna).AsString()).value_or("");
}

// The recipient row of the member's document: client code, name and e-mail.
std::optional<helper::Campos> Destinatario(helper::ConnSQL& db, MiembroPDF::Valores valores,
                                           std::int64_t talonario, const std::string& tipo,
                                           const std::string& numero) {
  // The occasional client 000000 takes its name and e-mail from gva38. Every other client takes
  // them from gva14.
  const std::string datos =
      "case when c.cod_client = '000000' then o.razon_soci else g.razon_soci end as razon_soci, "
      "case when c.cod_client = '000000' then o.e_mail else g.e_mail end as e_mail ";
  switch (valores) {
    // Quotes are read from gva08 by talonario and n_cotiz. The gva38 row is matched by type and
    // number only.
    case MiembroPDF::Valores::kCotizacion:
      return LeerFila(db,
                      "select c.cod_client, " + datos +
                          "from gva08 c left join gva14 g on g.cod_client = c.cod_client "
                          "left join gva38 o on o.t_comp = ? and o.n_comp = c.n_cotiz "
                          "where c.talonario = ? and c.n_cotiz = ?",
                      {tipo, talonario, numero});
    // Orders are read from gva21. Their gva38 row must also match the order's talonario.
    case MiembroPDF::Valores::kPedido:
      return LeerFila(db,
                      "select c.cod_client, " + datos +
                          "from gva21 c left join gva14 g on g.cod_client = c.cod_client "
                          "left join gva38 o on o.t_comp = ? and o.n_comp = c.nro_pedido "
                          "and o.talonario = c.talon_ped "
                          "where c.talon_ped = ? and c.nro_pedido = ?",
                      {tipo, talonario, numero});
    case MiembroPDF::Valores::kComprobante:
      // The kComprobante case falls through to the query after the switch.
      break;
  }
  // Receipts live in gva12, delivery notes in sta14 (client in cod_pro_cl).
  const bool remito = tipo == "REM";
  const std::string tabla = remito ? "sta14" : "gva12";
  const std::string cliente = remito ? "c.cod_pro_cl" : "c.cod_client";
  // The placeholders come in the order talonario, type, number, and the argument list follows that
  // order, unlike the two queries above.
  return LeerFila(db,
                  "select " + cliente + " as cod_client, case when " + cliente +
                      " = '000000' then o.razon_soci else g.razon_soci end as razon_soci, "
                      "case when " +
                      cliente + " = '000000' then o.e_mail else g.e_mail end as e_mail from " +
                      tabla + " c left join gva14 g on g.cod_client = " + cliente +
                      " left join gva38 o on o.t_comp = c.t_comp and o.n_comp = c.n_comp "
                      "where c.talonario = ? and c.t_comp = ? and c.n_comp = ?",
                  {talonario, tipo, numero});
}

}  // namespace

// ---- PDF and e-mail.

std::string RestDocumento::GetPDF(std::int64_t talonario, const std::string& tipo,
                                  const std::string& numero) {
  // Returns an empty string when there is no template, no template file or no temporary name. The
  // report parameters depend on the member's kind.
  const MiembroPDF& m = Miembro();
  const std::string informe = PlantillaDe(PerfilElegido(), m.columna);
  if (informe.empty() || !helper::FileExists(informe)) return {};
  RestReporte r(*Conn);
  r.AddValue("EMPRESA", Conn->GetNombreEmpresa(Conn->Database));
  r.AddValue("USUARIO", "SUPERVISOR");
  switch (m.valores) {
    case MiembroPDF::Valores::kCotizacion:
      r.AddValue("TALONARIO", talonario);
      r.AddValue("N_COTIZ", numero);
      break;
    case MiembroPDF::Valores::kPedido:
      r.AddValue("TALON_PED", talonario);
      r.AddValue("NRO_PEDIDO", numero);
      break;
    case MiembroPDF::Valores::kComprobante:
      r.AddValue("TALONARIO", talonario);
      r.AddValue("T_COMP", tipo);
      r.AddValue("N_COMP", numero);
      break;
  }
  // An empty member prefix is replaced by the type and an underscore, as in REM_.
  const std::string prefijo = *m.prefijo ? std::string(m.prefijo) : tipo + "_";
  // The name is reserved by an empty file; the export writes only where nothing stands.
  const std::string archivo = helper::TempFileName(prefijo, ".pdf");
  if (archivo.empty()) return {};
  std::error_code ec;
  // The reserved empty file is removed so the export can write the name. It is removed again after
  // the export returns, so no PDF stays on disk.
  std::filesystem::remove(archivo, ec);
  std::string pdf = r.ExportPDF(informe, archivo, true);
  std::filesystem::remove(archivo, ec);
  return pdf;
}

// Checks the template and the SMTP settings before reading the recipient, so no mail is tried
// without them. A missing recipient row returns false without a log entry.
bool RestDocumento::PDFEmail(std::int64_t talonario, const std::string& tipo,
                             const std::string& numero) {
  const MiembroPDF& m = Miembro();
  const std::string informe = PlantillaDe(PerfilElegido(), m.columna);
  if (informe.empty() || !helper::FileExists(informe)) {
    AddLog("No existe modelo comprobante", kErrorDesconocido);
    return false;
  }
  auto [smtp, leidos] = SetEmail("OVGateDB_Param");
  if (!leidos) {
    AddLog("Falta configuración SMTP", kErrorDesconocido);
    return false;
  }
  const auto fila = Destinatario(*Conn, m.valores, talonario, tipo, numero);
  if (!fila) return false;
  MailDocumento mail;
  mail.para = fila->AsString("e_mail");
  mail.cliente = fila->AsString("cod_client");
  mail.razon_social = fila->AsString("razon_soci");
  mail.palabra = m.palabra;
  mail.numero = numero;
  // Only the generic receipt kind puts the type in the subject. The subject reads "word type
  // number" for it, and "word number" for quotes and orders.
  mail.asunto = m.valores == MiembroPDF::Valores::kComprobante
                    ? std::string(m.palabra) + " " + tipo + " " + numero
                    : std::string(m.palabra) + " " + numero;
  mail.prefijo = *m.prefijo ? std::string(m.prefijo) : tipo + "_";
  // The PDF is passed as a callable, so it is built only when EnviarMailDocumento calls it.
  return EnviarMailDocumento(*this, std::move(smtp), mail,
                             [&] { return GetPDF(talonario, tipo, numero); });
}

// ---- Reply.

Result<std::string> RestDocumento::ToJSONDocumento(const std::string& enc, const std::string& det) {
  // The generic kind's queries take three parameters: talonario, type and number. Quotes and
  // orders take two: talonario and number.
  const bool tres = Miembro().valores == MiembroPDF::Valores::kComprobante;
  std::vector<helper::Value> args{cmp.Talonario};
  if (tres) args.emplace_back(cmp.TipoComprobante);
  args.emplace_back(cmp.NumeroComprobante);
  helper::Helper h(*Conn);
  nlohmann::json j;
  try {
    j = h.DatasetToJSON(enc, 0, args);
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  // A failure on the header fails the whole reply. A failure on the detail only sets detalle to
  // null.
  if (!j.is_object()) return Status::Error("no se pudo leer el comprobante");
  try {
    j["detalle"] = h.DatasetToJSONList(det, 0, args);
  } catch (const std::exception&) {
    j["detalle"] = nullptr;
  }
  j["pdf"] = GetPDF(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante);
  const TicketPerfil typ = GetTyp(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante);
  j["typ"] = typ.texto;
  j["copias_typ"] = typ.copias;
  // Additional data is added only when JsonAd is a non-empty object.
  if (JsonAd.is_object() && !JsonAd.empty()) j["datos_adicionales"] = JsonAd;
  return EncodeJson(j);
}

// ---- Ticket print.

std::optional<helper::PrinterESCNetwork> ImpresoraDelPerfil(helper::ConnSQL& conn,
                                                            const helper::Campos& perfil,
                                                            std::int64_t id) {
  // An id of 0 or less means no printer was asked for.
  if (id <= 0) return std::nullopt;
  // Only the printers the profile may use: the id comes from the request.
  bool permitida = false;
  for (const helper::Value& v :
       LeerListaPerfil(perfil.Get("impresoras_ip").AsString(), true).items) {
    // std::get needs each list item to hold an int64. Any other kind of item throws, and
    // ImprimirTicket catches and logs that.
    if (std::get<std::int64_t>(v) == id) permitida = true;
  }
  if (!permitida) {
    helper::Debug("Impresora " + std::to_string(id) + " no habilitada en el perfil");
    return std::nullopt;
  }
  const std::string dic = Dic();
  const auto fila = LeerFila(
      conn,
      "select ip_dns, puerto from " + dic + ".dbo.OVGateDB_ImpresoraIP where id_impresora_ip = ?",
      {id});
  // No row, or an empty host, means there is nothing to print to.
  if (!fila || fila->AsString("ip_dns").empty()) return std::nullopt;
  helper::PrinterESCNetwork impresora;
  impresora.Address =
      fila->AsString("ip_dns") + ":" + std::to_string(fila->Get("puerto").AsInteger());
  return impresora;
}

// Runs after the commit. Every failure only reaches the debug log and never changes the caller's
// result. The print runs detached, with the printer moved into the task and the text and copies
// copied, so a slow printer does not delay the reply.
void RestDocumento::ImprimirTicket() {
  try {
    auto impresora =
        ImpresoraDelPerfil(*Conn, Perfil ? *Perfil : helper::Campos{}, cmp.IdImpresoraIp);
    if (!impresora) return;
    const TicketPerfil typ = GetTyp(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante);
    Detach([impresora = std::move(*impresora), texto = typ.texto, copias = typ.copias] {
      impresora.Print(texto, static_cast<int>(copias));
    });
  } catch (const std::exception& e) {
    helper::Debug(std::string("Impresión ticket: ") + e.what());
  }
}

// ---- Shared checks.

bool RestDocumento::ControlTotal(double tolerancia) {
  // The total is recomputed with the request's own price list.
  return TotalAdmitido(cmp.Total, ControlTotalDatos(cmp.NumeroLista), tolerancia);
}

bool RestDocumento::IniciarTransaccion(const char* metodo) {
  if (Conn->BeginTrans()) return true;
  AddLog(std::string(metodo) + ": no se pudo iniciar la transacción", kErrorDesconocido);
  return false;
}

void RestDocumento::Fallo(const char* metodo, const std::string& causa, bool salto) {
  // The rollback happens only when a transaction is open, so Fallo also serves failures raised
  // before IniciarTransaccion. The rollback's result is dropped, so the log records the original
  // cause.
  if (Conn->InTransaction()) (void)Conn->Rollback();
  AddLog(std::string(metodo) + ": " + causa + (salto ? "\n" : ""), kErrorDesconocido);
}

bool RestDocumento::TalonarioValido(const char* comprob, std::int64_t talonario, bool con_perfil) {
  const helper::DateTime fecha = cmp.Fecha.AsTime();
  // The date is cut to midnight, so a talonario whose fecha_vto is that very day still counts as
  // valid.
  const helper::DateTime dia =
      helper::DateTime::FromCivil(fecha.Year(), fecha.Month(), fecha.Day());
  std::vector<helper::Value> args{comprob, talonario, dia};
  std::string sql =
      "select count(*) from gva43 where comprob = ? and talonario = ? and (fecha_vto is null or "
      "fecha_vto <= '19000101 00:00:00' or fecha_vto >= ?)";
  if (con_perfil) {
    const ListaPerfil talonarios =
        LeerListaPerfil(Perfil ? Perfil->Get("talonarios").AsString() : "", true);
    // With con_perfil, an empty list in the profile rejects every talonario.
    if (talonarios.Empty()) return false;
    sql += " and talonario in " + talonarios.In();
    args.insert(args.end(), talonarios.items.begin(), talonarios.items.end());
  }
  return Conn->IntMaxCodigo(sql, args) > 0;
}

void RestDocumento::RellenarComun(tango::Comprobante& doc) {
  doc.Leyenda1 = cmp.Leyenda1;
  doc.Leyenda2 = cmp.Leyenda2;
  doc.Leyenda3 = cmp.Leyenda3;
  doc.Leyenda4 = cmp.Leyenda4;
  doc.Leyenda5 = cmp.Leyenda5;
  doc.CodigoCliente = cmp.CodigoCliente;
  doc.Fecha = cmp.Fecha.AsTime();
  doc.CodigoCondicion = static_cast<int>(cmp.CodigoCondicion);
  doc.NumeroLista = static_cast<int>(cmp.NumeroLista);
  doc.CodigoVendedor = cmp.CodigoVendedor;
  doc.NombreVendedor = Conn->GetDescripcion("select nombre_ven from gva23 where cod_vended = ?", "",
                                            {cmp.CodigoVendedor});
  doc.CodigoTransporte = cmp.CodigoTransporte;
  doc.CodigoDeposito = cmp.CodigoDeposito;
  doc.Total = cmp.Total;
}

void RestDocumento::PreferenciaSiPedida() {
  // Only a value of 1 creates a payment preference. It runs inside GuardarDocumento's try, so
  // missing back_urls rolls back the whole document.
  if (cmp.MercadoPago != 1) return;
  if (!cmp.BackUrls) throw std::runtime_error("Falta back_urls para Mercado Pago");
  (void)CrearPreferenciaMercadoPago(cmp.BackUrls->Failure, cmp.BackUrls->Pending,
                                    cmp.BackUrls->Success);
}

// Runs the same opening checks, in the same order, as the first phase of GrabarCotizacion. The
// profile check throws instead of returning false, so callers must catch. sin_detalle is the log
// code for a request without lines.
bool RestDocumento::ControlInicial(std::string_view body, const char* tipo, int sin_detalle) {
  Clear();
  if (!ValidarJson(body)) return false;
  if (cmp.Detalle.empty()) {
    AddLog("Json Inválido. Falta detalle", sin_detalle);
    return false;
  }
  if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
  if (!Perfil->Get("ingreso_comprobante").AsBool()) {
    throw std::runtime_error("NO se permite Ingreso Comprobantes");
  }
  // As for invoices: the record's limits.
  if (!ValidateStruct(cmp).ok()) return false;
  if (!ValidarDatos()) return false;
  cmp.TipoComprobante = tipo;
  cmp.NumeroComprobante.clear();
  if (!TalonarioValido(tipo, cmp.Talonario, true)) {
    AddLog("Talonario " + std::to_string(cmp.Talonario) + " inválido", kComprobanteInvalido);
    return false;
  }
  return true;
}

bool RestDocumento::GuardarDocumento(const char* metodo, bool salto, tango::Comprobante& doc,
                                     const std::function<void()>& escribir) {
  // escribir must write doc and set doc.NumeroComprobante. The steps run in this order: common
  // fields, write, number, log, signature, payment preference, commit. Any throw rolls everything
  // back, and the ticket prints only after a successful commit.
  if (!IniciarTransaccion(metodo)) return false;
  try {
    RellenarComun(doc);
    escribir();
    cmp.NumeroComprobante = doc.NumeroComprobante;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    PreferenciaSiPedida();
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    Fallo(metodo, e.what(), salto);
    return false;
  }
  ImprimirTicket();
  return true;
}

}  // namespace ov::rest
