// The sales voucher of the documents API: its checks, the one transaction that stores it with
// its log row, signature and CAE, the reply read back, and its PDF by e-mail.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_mail.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/detached.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

constexpr const char* kParam = "OVGateDB_Param";

// A failure of the checks that ends the method with its own entry.
struct RechazoVenta {};

// The template of the profile's column in the folder rpt; empty when it names no plain file.
std::string Plantilla(const helper::Campos& perfil, const char* columna) {
  return helper::RutaPlantilla("rpt", perfil.Get(columna).AsString()).value_or("");
}

}  // namespace

bool RestComprobante::GrabarComprobante(std::string_view body) {
  tango::Comprobante doc;
  TotalesDetalle totales;
  // The checks and the master data below are read from one snapshot of the store, ended before
  // the CAE lock and the write turn are waited for; the numbering and the stock and balance
  // checks are made inside the turn.
  std::optional<helper::SnapshotReads> lecturas(std::in_place);
  try {
    // 1 to 4: the body, its lines, the profile and the field rules.
    Clear();
    // Master data read twice by the checks below is read once: the snapshot answers alike.
    Tg.GuardarLecturas(true);
    if (!ValidarJson(body)) return false;
    if (cmp.Detalle.empty()) {
      AddLog("Json Inválido. Falta detalle", kComprobanteInvalido);
      return false;
    }
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    if (!ValidateStruct(cmp).ok()) return false;
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    const auto rechazar = [&](const std::string& texto) {
      AddLog(texto, kComprobanteInvalido);
      throw RechazoVenta{};
    };
    if (!ValidarDatos()) return false;
    const std::string& opcion = cmp.OpcionTransmisionFC;
    if (!opcion.empty() && opcion != "SCA" && opcion != "ADC") {
      rechazar("Opción de transmisión Factura Crédito inválido. Debe ser SCA o ADC");
    }

    // 8. Type and class.
    const std::string& tipo = cmp.TipoComprobante;
    std::string tipo_comp;
    if (tipo != "FAC") {
      const auto f = LeerFila(*Conn, "select tipo_comp from gva15 where ident_comp = ?", {tipo});
      if (!f) rechazar("Tipo Comprobante " + tipo + " inválido");
      tipo_comp = f->AsString("tipo_comp");
    }
    const std::string clase = tipo == "FAC" ? "FAC" : tipo_comp == "C" ? "CRE" : "DEB";

    // 9. The talonario of the class, in the profile's list, not expired at the voucher's date.
    const ListaPerfil talonarios = LeerListaPerfil(Perfil->Get("talonarios").AsString(), true);
    const helper::DateTime fecha = cmp.Fecha.AsTime();
    const helper::DateTime dia =
        helper::DateTime::FromCivil(fecha.Year(), fecha.Month(), fecha.Day());
    std::vector<helper::Value> args{clase, cmp.Talonario, dia};
    args.insert(args.end(), talonarios.items.begin(), talonarios.items.end());
    if (talonarios.Empty() ||
        Conn->IntMaxCodigo("select count(*) from gva43 where comprob = ? and talonario = ? and "
                           "(fecha_vto is null or fecha_vto <= '19000101 00:00:00' or "
                           "fecha_vto >= ?) and talonario in " +
                               talonarios.In(),
                           args) == 0) {
      rechazar("Talonario " + std::to_string(cmp.Talonario) + " inválido");
    }

    // 10. A number asked for that is taken.
    if (!cmp.NumeroComprobante.empty() &&
        Conn->IntMaxCodigo("select count(*) from gva12 where t_comp = ? and n_comp = ?",
                           {tipo, cmp.NumeroComprobante}) > 0) {
      rechazar("Comprobante " + tipo + " " + cmp.NumeroComprobante + " ya existe");
    }

    // 11. A credit note of an electronic talonario names the voucher it corrects.
    if (tipo != "FAC" && tipo_comp == "C" &&
        Conn->IntMaxCodigo("select count(*) from gva43 where talonario = ? and doc_electr = 1",
                           {cmp.Talonario}) > 0) {
      if (cmp.ComprobanteReferencia.empty()) rechazar("Falta Comprobante Referencia");
      if (Conn->IntMaxCodigo("select count(*) from gva12 where n_comp = ? and estado <> 'ANU' "
                             "and tcomp_in_v in ('FC', 'FR', 'DC')",
                             {cmp.ComprobanteReferencia}) == 0) {
        rechazar("Comprobante Referencia " + cmp.ComprobanteReferencia + " Inválido");
      }
    }

    // 12. The accounting model.
    if (cmp.CodigoAsiento.empty()) cmp.CodigoAsiento = Perfil->Get("tipo_asiento").AsString();
    if (Conn->IntMaxCodigo("select count(*) from ASIENTO_MODELO_GV where "
                           "cod_asiento_modelo_gv = ?",
                           {cmp.CodigoAsiento}) == 0) {
      rechazar("Código Asiento " + cmp.CodigoAsiento + " inválido");
    }

    // 13, 14. Articles and the client's total against the ERP's.
    if (!ControlDetalle(cmp)) return false;
    std::optional<double> total_neto;
    if (cmp.ControlTotalArticulos != "N") {
      double neto = 0;
      if (!TotalAdmitido(cmp.Total, ControlTotalDatos(cmp.NumeroLista, &neto), 0.1)) {
        throw RechazoVenta{};
      }
      total_neto = neto;
    }

    // 15. The document record; the fund accounts that pay it.
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    doc.Tg.GuardarLecturas(true);
    if (doc.CondVtaContado(static_cast<int>(cmp.CodigoCondicion)) && cmp.CuentasFondo.empty() &&
        Perfil->Get("cuenta_fondo").AsFloat() > 0) {
      DatosCuentaFondo& c = cmp.CuentasFondo.emplace_back();
      c.CodigoCuenta = Perfil->Get("cuenta_fondo").AsFloat();
      c.Importe = cmp.Total;
    }
    // Every account named is checked, not only those of a cash sale: an unknown account of a
    // credit sale would otherwise be dropped without a word.
    if (!cmp.CuentasFondo.empty() && !ControlCuentasFondo(cmp)) return false;
    ClienteOcasional(doc);

    // 16. Lines priced and taxed again.
    totales = ProcesarDetalle(doc, cmp, clase == "FAC" || clase == "DEB", total_neto);
    if (!totales.ok) return false;

    // The record is filled, and the master data the writer reads is read, before the write
    // turn: writers of the file wait for each other only for what depends on their writes.
    Rellenar(doc);
    doc.ImporteGravado = totales.gravado;
    doc.ImporteIva = totales.iva;
    doc.ImporteExento = totales.exento;
    ProcesarCuentasFondo(doc, cmp);
    doc.PrepararLecturas();
  } catch (const RechazoVenta&) {
    return false;
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarComprobante: ") + e.what(), kErrorDesconocido);
    return false;
  }

  // 17 to 25: one transaction. An electronic talonario's CAE is asked inside it, so the
  // talonario's CAE lock comes first, as for every other holder.
  std::unique_lock<std::mutex> bloqueo_cae;
  const bool pide_cae = Conn->IntMaxCodigo(
                            "select count(*) from gva43 where talonario = ? and doc_electr = 1 "
                            "and met_con_de = 'L'",
                            {cmp.Talonario}) > 0;
  lecturas.reset();
  Tg.GuardarLecturas(false);
  if (pide_cae) bloqueo_cae = helper::BloqueoCae(Conn->Database, cmp.Talonario);
  if (!Conn->BeginTrans()) {
    AddLog("GrabarComprobante: no se pudo iniciar la transacción", kErrorDesconocido);
    return false;
  }
  try {
    if (const Status st = doc.GrabarComprobante(); !st.ok()) {
      throw std::runtime_error(st.message());
    }
    cmp.NumeroComprobante = doc.NumeroComprobante;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    if (bloqueo_cae.owns_lock() && !doc.GetCae(kParam)) {
      const std::string prefijo = "Error CAE: ";
      throw std::runtime_error(doc.MensajeCae.rfind(prefijo, 0) == 0 ? doc.MensajeCae
                                                                     : prefijo + doc.MensajeCae);
    }
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("GrabarComprobante: ") + e.what(), kErrorDesconocido);
    return false;
  }

  // 26. The voucher is stored: nothing after this point may answer false.
  try {
    (void)GrabarPDF(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante,
                    Plantilla(*Perfil, "pdf_factura"));
  } catch (const std::exception& e) {
    helper::Debug(std::string("GrabarPDF: ") + e.what());
  }
  return true;
}

void RestComprobante::Rellenar(tango::Comprobante& doc) {
  doc.Talonario = static_cast<int>(cmp.Talonario);
  doc.CodigoCliente = cmp.CodigoCliente;
  doc.Fecha = cmp.Fecha.AsTime();
  doc.CodigoCondicion = static_cast<int>(cmp.CodigoCondicion);
  doc.NumeroLista = static_cast<int>(cmp.NumeroLista);
  doc.CodigoVendedor = cmp.CodigoVendedor;
  doc.NombreVendedor = Conn->GetDescripcion("select nombre_ven from gva23 where cod_vended = ?", "",
                                            {cmp.CodigoVendedor});
  doc.CodigoTransporte = cmp.CodigoTransporte;
  doc.CodigoDeposito = cmp.CodigoDeposito;
  doc.CodigoAsiento = cmp.CodigoAsiento;
  doc.OpcionTransmisionFC = cmp.OpcionTransmisionFC;
  doc.Leyenda1 = cmp.Leyenda1;
  doc.Leyenda2 = cmp.Leyenda2;
  doc.Leyenda3 = cmp.Leyenda3;
  doc.Leyenda4 = cmp.Leyenda4;
  doc.Leyenda5 = cmp.Leyenda5;
  doc.TipoComprobante = cmp.TipoComprobante;
  doc.NumeroComprobante = cmp.NumeroComprobante;
  doc.ComprobanteReferencia = cmp.ComprobanteReferencia;
  doc.PorcBonificacion = cmp.PorcBonificacion;
  const double t = cmp.Total;
  doc.ImporteBonificacion = t / (1 - cmp.PorcBonificacion / 100) - t;
  doc.ImporteFlete = doc.ImporteInteres = doc.PorcFlete = doc.PorcInteres = 0;
  doc.Total = t;
  if (cmp.TipoComprobante == "FAC") {
    const bool remito = std::any_of(doc.Detalle.begin(), doc.Detalle.end(), [](const auto& d) {
      return d.TalonarioRemito > 0 && !d.NumeroRemito.empty() && d.RenglonRemito > 0;
    });
    doc.TipoComprobanteVentas = remito ? "FC" : "FR";
  } else {
    doc.TipoComprobanteVentas =
        Conn->GetDescripcion("select tipo_comp from gva15 where ident_comp = ?", "",
                             {cmp.TipoComprobante}) == "C"
            ? "CC"
            : "DC";
  }
}

void RestComprobante::GrabarLog() {
  if (Conn->IntMaxCodigo("select count(*) from OVGateDB_Log with (nolock) where talonario = ? "
                         "and t_comp = ? and n_comp = ?",
                         {cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante}) > 0) {
    return;
  }
  Conn->EjecutarSQL(
      "insert into OVGateDB_Log (talonario, t_comp, n_comp, fecha, usuario, "
      "terminal, ip) values (?, ?, ?, GETDATE(), ?, ?, '0.0.0.0')",
      {cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante, Usuario,
       helper::GetComputerNetName()});
}

void RestComprobante::ClienteOcasional(tango::Comprobante& doc) {
  if (cmp.CodigoCliente != "000000" || !cmp.Cliente) return;
  const DatosCliente& d = *cmp.Cliente;
  doc.RazonSocial = d.NombreCliente;
  doc.Domicilio = d.Domicilio;
  doc.Localidad = d.Localidad;
  doc.CodigoPostal = d.CodigoPostal;
  doc.CodigoProvincia = d.CodigoProvincia;
  doc.EMail = d.EMail;
  doc.TipoDocumento = static_cast<int>(d.TipoDocumento);
  doc.Cuit = d.Cuit;
  doc.Telefono = d.Telefono;
  doc.IvaL = "S";
  doc.IvaD = "N";
  if (d.CodigoCategoriaIva == "RI") {
    doc.IvaD = "S";
  } else if (d.CodigoCategoriaIva == "EX") {
    doc.IvaL = "N";
  } else if (d.CodigoCategoriaIva == "RS") {
    doc.IvaL = "M";
    doc.IvaD = Conn->IntMaxCodigo("select count(*) from gva16 where RG_5003_MONOTRIBUTO = 1") == 1
                   ? "S"
                   : "N";
  }
}

bool RestComprobante::TotalAdmitido(double informado, double calculado, double tolerancia) {
  // The difference read as the decimal it stands for: at the limit passes, a cent more does not.
  if (helper::CutDecimals(std::fabs(informado - calculado), 9,
                          helper::Rounding::kHalfAwayFromZero) <= tolerancia) {
    return true;
  }
  char texto[160];
  std::snprintf(texto, sizeof texto, "Total Informado: %.2f distinto Total Calculado: %.2f",
                informado, calculado);
  AddLog(texto, kComprobanteInvalido);
  return false;
}

bool RestComprobante::GrabarFirma(const std::string& firma) {
  if (firma.empty()) return true;
  const auto bytes = helper::DecodeBase64(firma);
  if (!bytes) {
    helper::Debug("base64: illegal base64 data");
    return false;
  }
  if (Conn->IntMaxCodigo("select count(*) from OVGateDB_Comp with (nolock) where talonario = ? "
                         "and t_comp = ? and n_comp = ?",
                         {cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante}) > 0) {
    return true;
  }
  try {
    Conn->EjecutarSQL(
        "insert into OVGateDB_Comp (talonario, t_comp, n_comp, fecha, usuario, "
        "terminal, firma) values (?, ?, ?, GETDATE(), ?, ?, ?)",
        {cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante, Usuario,
         helper::GetComputerNetName(), *bytes});
  } catch (const std::exception& e) {
    helper::Debug(std::string("SQL: ") + e.what());
    return false;
  }
  return true;
}

Result<std::string> RestComprobante::ToJSON() {
  static const ConsultasComprobante q = MustLoadFromString<ConsultasComprobante>(queryDocumentos);
  const std::vector<helper::Value> args{cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante};
  helper::Helper h(*Conn);
  // The header, lines and instalments of the stored voucher are read from one snapshot.
  std::optional<helper::SnapshotReads> lecturas(std::in_place);
  // The header and lines are read once, for the reply and for its ticket.
  DocumentoTyp leido;
  nlohmann::json j = nlohmann::json::object();
  try {
    helper::RowsEx enc = Conn->CursorSQL(q.Enc, args);
    for (bool primera = true; enc.Next(); primera = false) {
      if (primera) helper::Helper::AddDatasetToJSON(enc, j, 0);
      // The ticket's header is the last row, as a row read alone gives it.
      leido.cab = helper::Campos();
      const auto columnas = enc.Columns();
      const helper::RowView fila = enc.Row();
      for (std::size_t c = 0; c < columnas.size() && c < fila.size(); ++c) {
        leido.cab.Add(helper::AsciiLower(columnas[c]), fila[c]);
      }
    }
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  bool lineas_leidas = true;
  try {
    helper::RowsEx det = Conn->CursorSQL(q.Det, args);
    nlohmann::json lista = nlohmann::json::array();
    while (det.Next()) {
      nlohmann::json fila = nlohmann::json::object();
      helper::Helper::AddDatasetToJSON(det, fila, 0);
      lista.push_back(std::move(fila));
      leido.AgregarLinea(det.Row());
    }
    j["detalle"] = std::move(lista);
  } catch (const std::exception&) {
    j["detalle"] = nullptr;
    lineas_leidas = false;
  }
  try {
    j["cuotas"] = h.DatasetToJSONList(q.Cuotas, 0, args);
  } catch (const std::exception&) {
    j["cuotas"] = nullptr;
  }
  lecturas.reset();
  const helper::Campos perfil = PerfilElegido();
  j["pdf"] = GetPDF(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante,
                    Plantilla(perfil, "pdf_factura"));
  const TicketPerfil typ =
      lineas_leidas ? GetTyp(perfil, cmp.TipoComprobante, leido) : TicketPerfil{};
  j["typ"] = typ.texto;
  j["copias_typ"] = typ.copias;
  if (JsonAd.is_object() && !JsonAd.empty()) j["datos_adicionales"] = JsonAd;
  return EncodeJson(j);
}

helper::Campos RestComprobante::PerfilElegido() {
  if (Perfil && Perfil->Get("codigo_perfil").AsInteger() > 0) return *Perfil;
  return ElegirPerfil(*Conn, Usuario, helper::IntNum(GetValueParam("codigo_perfil", "0")))
      .value_or(helper::Campos());
}

bool RestComprobante::PDFEmail(std::int64_t talonario, const std::string& tipo,
                               const std::string& numero) {
  const std::string informe = Plantilla(PerfilElegido(), "pdf_factura");
  if (informe.empty() || !helper::FileExists(informe)) {
    AddLog("No existe modelo comprobante", kErrorDesconocido);
    return false;
  }
  auto [smtp, leidos] = SetEmail(kParam);
  if (!leidos) {
    AddLog("Falta configuración SMTP", kErrorDesconocido);
    return false;
  }
  const auto fila = LeerFila(
      *Conn,
      "select c.cod_client, "
      "case when c.cod_client = '000000' then o.razon_soci else g.razon_soci end as razon_soci, "
      "case when c.cod_client = '000000' then o.e_mail else g.e_mail end as e_mail "
      "from gva12 c left join gva14 g on g.cod_client = c.cod_client "
      "left join gva38 o on o.t_comp = c.t_comp and o.n_comp = c.n_comp "
      "where c.talonario = ? and c.t_comp = ? and c.n_comp = ?",
      {talonario, tipo, numero});
  if (!fila) return false;
  MailDocumento mail;
  mail.para = fila->AsString("e_mail");
  mail.cliente = fila->AsString("cod_client");
  mail.razon_social = fila->AsString("razon_soci");
  mail.palabra = "Comprobante";
  mail.numero = numero;
  mail.asunto = "Comprobante " + tipo + " " + numero;
  mail.prefijo = tipo + "_";
  return EnviarMailDocumento(*this, std::move(smtp), mail,
                             [&] { return GetPDF(talonario, tipo, numero, informe); });
}

bool EnviarMailDocumento(RestBase& rb, SmtpSettings smtp, const MailDocumento& mail,
                         const std::function<std::string()>& hacer_pdf) {
  if (mail.para.empty() || !helper::EsEmailValido(mail.para)) return false;
  const std::string cuerpo = "Estimado Cliente " + mail.cliente + " - " + mail.razon_social +
                             "\n\nSe adjunta " + mail.palabra + " " + mail.numero;
  const std::string pdf = hacer_pdf();
  // A mail without its PDF is no mail: say so instead of answering that it left.
  if (pdf.empty()) {
    rb.AddLog("No se generó el PDF del comprobante", kErrorDesconocido);
    return false;
  }
  const std::string adjunto = helper::TempFileName(mail.prefijo, ".pdf");
  if (adjunto.empty()) return false;
  Detach([smtp = std::move(smtp), para = mail.para, asunto = mail.asunto, cuerpo, adjunto, pdf] {
    (void)helper::SendEmailBase64(smtp, para, asunto, cuerpo, false, adjunto, pdf);
  });
  return true;
}

}  // namespace ov::rest
