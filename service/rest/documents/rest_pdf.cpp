// The sales voucher report: the variables every rendering of a stored voucher gets, the PDF kept
// in the company's folder, the direct print and the PDF answered as base64.
#include <spdlog/spdlog.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "helper/afip/facura_electronica_v1.h"
#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/rest_reporte.h"

namespace ov::rest {

namespace fs = std::filesystem;

namespace {

// What the variables found of the voucher: its row, its agency code and its client.
struct FilaReporte {
  // Stays false when the voucher row is missing or its type differs; GrabarPDF and
  // ImprimirComprobanteVenta then produce nothing.
  bool encontrada = false;
  std::string codigo;
  std::string cod_client;
};

// Gives an empty string when `j` is not an object, for example after a failed parse, or when the
// key is missing or holds a non-string.
std::string TextoDe(const nlohmann::json& j, const char* clave) {
  if (!j.is_object()) return {};
  const auto it = j.find(clave);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The number proper and the point of sale of a 14-character voucher number.
std::int64_t NumeroDe(const std::string& n_comp) {
  // Example: "A0001200000123" has 14 characters; its last 8, "00000123", give 123. Strings shorter
  // than 8 characters give 0.
  return n_comp.size() >= 8 ? helper::IntNum(n_comp.substr(n_comp.size() - 8)) : 0;
}
std::int64_t PuntoVentaDe(const std::string& n_comp) {
  // For the same number, the characters from 1 up to the last 8 are "00012", which gives point of
  // sale 12. Nine characters or fewer give 0.
  return n_comp.size() > 9 ? helper::IntNum(n_comp.substr(1, n_comp.size() - 9)) : 0;
}

// EMPRESA to ALIAS_CBU always; CODIGO to TIPO_IVA_CLIENTE when the voucher row is found.
FilaReporte Variables(RestBase& rb, RestReporte& r, std::int64_t talonario, const std::string& tipo,
                      const std::string& numero) {
  // The values up to ALIAS_CBU are added before the voucher row is read, so they are set on the
  // report even when the row is not found.
  helper::ConnSQL& db = *rb.Conn;
  const std::string cuit = db.GetDescripcion("select top 1 cuit from gva16", "");
  // The parse does not throw: bad or empty JSON becomes a discarded value, and CBU and ALIAS_CBU
  // are then empty.
  nlohmann::json wsfe = nlohmann::json::parse(
      db.GetDescripcion("select WSFE_json from OVGateDB_Param where ID = 1", ""), nullptr, false);
  // The talonario's credit flag and receipt flag are passed with the row's tcomp_in_v to
  // CodigoComprobante to choose the voucher code.
  const bool credito = db.IntMaxCodigo(
                           "select count(*) from gva43 where talonario = ? and "
                           "comprob in ('FAC', 'CRE', 'DEB') and "
                           "comprobante_credito = 1",
                           {talonario}) > 0;
  const bool recibo = db.IntMaxCodigo(
                          "select count(*) from gva43 where talonario = ? and "
                          "COMPROB = 'FAC' and RECIBO = 'S'",
                          {talonario}) > 0;
  r.AddValue("EMPRESA", db.GetNombreEmpresa(db.Database));
  r.AddValue("USUARIO", "SUPERVISOR");
  r.AddValue("TALONARIO", talonario);
  r.AddValue("T_COMP", tipo);
  r.AddValue("N_COMP", numero);
  r.AddValue("TIPO_COMP", db.GetDescripcion("select descripcio from gva15 where ident_comp = ?",
                                            "FACTURA", {tipo}));
  r.AddValue("CBU", TextoDe(wsfe, "CBU"));
  r.AddValue("ALIAS_CBU", TextoDe(wsfe, "AliasCBU"));

  // `tipo` is bound twice: once for the gva15 join and once in the where clause. For client
  // "000000" the CUIT and document type come from the voucher's own gva38 row; otherwise they come
  // from the client's gva14 row.
  const auto fila =
      LeerFila(db,
               "select c.t_comp, c.tcomp_in_v, c.n_comp, c.cod_client, c.caicae, c.caicae_vto, "
               "c.doc_electr, c.fecha_emis, c.importe, c.mon_cte, c.cotiz, "
               "case when c.cod_client = '000000' then o.n_cuit else g.cuit end as cuit, "
               "case when c.cod_client = '000000' then o.tipo_doc else g.tipo_doc end as tipo_doc "
               "from gva12 c inner join gva43 t on t.talonario = c.talonario "
               "left join gva15 f on f.ident_comp = ? "
               "left join gva14 g on g.cod_client = c.cod_client "
               "left join gva38 o on o.talonario = c.talonario and o.t_comp = c.t_comp "
               "and o.n_comp = c.n_comp "
               "where c.t_comp = ? and c.n_comp = ? and c.talonario = ?",
               {tipo, tipo, numero, talonario});
  FilaReporte out;
  if (!fila || fila->AsString("t_comp") != tipo) return out;
  out.encontrada = true;
  out.cod_client = fila->AsString("cod_client");
  const std::string n_comp = fila->AsString("n_comp");
  out.codigo =
      tango::Tango::CodigoComprobante(n_comp, fila->AsString("tcomp_in_v"), credito, recibo);
  r.AddValue("CODIGO", out.codigo);
  const std::string cae = fila->AsString("caicae");
  // Only an electronic voucher with a CAE gets these values. Otherwise all four are set to empty
  // strings, so the report still finds the variables.
  if (!cae.empty() && fila->AsBool("doc_electr")) {
    const helper::DateTime vto = fila->Get("caicae_vto").AsDateTime();
    r.AddValue("CAE", cae);
    // The first 10 characters of the day-month-year text keep the date and drop any time.
    r.AddValue("CAEVTO", vto.ToDmy().substr(0, 10));
    r.AddValue("CODEBARCAE", tango::Tango::GetCodeBarCAE(cuit, out.codigo, n_comp, cae, vto));
    // The QR names the receiver and the currency as the CAE request did.
    const int tipo_cbte = static_cast<int>(helper::IntNum(out.codigo));
    const helper::WSFE::Receptor receptor = helper::WSFE::DocumentoReceptor(
        tipo_cbte, static_cast<int>(fila->Get("tipo_doc").AsInteger()), fila->AsString("cuit"));
    const tango::MonedaCae moneda = tango::MonedaDeCae(
        fila->AsBool("mon_cte") || fila->Get("mon_cte").AsInteger() != 0, fila->AsFloat("cotiz"));
    r.AddValue("QRAFIP",
               tango::Tango::GetQrAfip(
                   fila->Get("fecha_emis").AsDateTime(), helper::CuitToInt(cuit), tipo_cbte,
                   static_cast<int>(PuntoVentaDe(n_comp)), NumeroDe(n_comp), receptor.DocTipo,
                   fila->AsFloat("importe"), receptor.DocNro, cae, moneda.MonId, moneda.MonCotiz));
  } else {
    for (const char* v : {"CAE", "CAEVTO", "CODEBARCAE", "QRAFIP"}) r.AddValue(v, "");
  }
  r.AddValue("TIPO_IVA_CLIENTE", rb.Tg.TipoIVACliente(out.cod_client));
  return out;
}

bool Existe(const std::string& ruta) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be checked count as missing instead of
  // throwing.
  return !ruta.empty() && fs::exists(ruta, ec);
}

// A file-name piece: a separator would put the file in another folder.
std::string SinSeparadores(std::string texto) {
  for (char& c : texto) {
    if (c == '/' || c == '\\') c = '_';
  }
  return texto;
}

}  // namespace

// Returns the path of the stored PDF, or empty when the template or the voucher is missing, when
// an electronic voucher has no CAE, or when no folder exists.
std::string RestBase::GrabarPDF(std::int64_t talonario, const std::string& tipo,
                                const std::string& numero, const std::string& informe) {
  if (!Existe(informe)) return {};
  if (Conn->IntMaxCodigo("select count(*) from gva12 with (nolock) where t_comp = ? and "
                         "n_comp = ? and talonario = ?",
                         {tipo, numero, talonario}) == 0) {
    return {};
  }
  // An electronic voucher still without its CAE gets no file, so a stored PDF never lacks the CAE
  // values.
  if (Conn->IntMaxCodigo("select count(*) from gva12 with (nolock) where t_comp = ? and "
                         "n_comp = ? and talonario = ? and doc_electr = 1 and "
                         "(CAICAE is null or CAICAE = '')",
                         {tipo, numero, talonario}) > 0) {
    return {};
  }
  std::string carpeta =
      Conn->GetDescripcion("select WSFE_PathPDF from OVGateDB_Param where ID = 1", "");
  std::error_code ec;
  // When the configured folder is empty or missing, "pdf" beside the executable is used; when that
  // is missing too, nothing is written.
  if (carpeta.empty() || !fs::is_directory(carpeta, ec)) {
    carpeta = (fs::path(helper::GetPathExe()) / "pdf").string();
    if (!fs::is_directory(carpeta, ec)) return {};
  }
  RestReporte r(*Conn);
  const FilaReporte fila = Variables(*this, r, talonario, tipo, numero);
  if (!fila.encontrada) return {};
  // Example: code "011", number "A0001200000123" and client "C/01" give
  // "011_A0001200000123_C_01.pdf".
  const std::string archivo =
      (fs::path(carpeta) / (SinSeparadores(fila.codigo) + "_" + SinSeparadores(numero) + "_" +
                            SinSeparadores(fila.cod_client) + ".pdf"))
          .string();
  // A voucher's PDF is written once: an existing file stands.
  if (!Existe(archivo)) (void)r.ExportPDF(informe, archivo, false);
  // The export's result is ignored; existence on disk decides, so an earlier file is also
  // returned.
  return Existe(archivo) ? archivo : std::string();
}

// Logs and returns false for a missing template or voucher; otherwise returns what DirectPrint
// returns.
bool RestBase::ImprimirComprobanteVenta(std::int64_t talonario, const std::string& tipo,
                                        const std::string& numero, const std::string& informe) {
  if (!Existe(informe)) {
    helper::Debug("No existe archivo: " + informe);
    return false;
  }
  RestReporte r(*Conn);
  if (!Variables(*this, r, talonario, tipo, numero).encontrada) {
    helper::Debug("No existe comprobante: " + tipo + " - " + numero + " - " +
                  std::to_string(talonario));
    return false;
  }
  return r.DirectPrint(informe);
}

// Unlike GrabarPDF, this checks neither the voucher's existence nor its CAE, and it ignores
// whether the row was found. It returns ExportPDF's string.
std::string RestBase::GetPDF(std::int64_t talonario, const std::string& tipo,
                             const std::string& numero, const std::string& informe) {
  if (!Existe(informe)) return {};
  RestReporte r(*Conn);
  (void)Variables(*this, r, talonario, tipo, numero);
  // The name is reserved by an empty file; the export writes only where nothing stands.
  const std::string archivo = helper::TempFileName("FAC_", ".pdf");
  if (archivo.empty()) return {};
  std::error_code ec;
  fs::remove(archivo, ec);
  std::string pdf = r.ExportPDF(informe, archivo, true);
  // Removed after the export whether or not it succeeded, so no temporary PDF stays behind.
  fs::remove(archivo, ec);
  return pdf;
}

}  // namespace ov::rest
