// The printed forms of a stored document: its PDF (kept or answered), its PDF by e-mail and its
// ticket text, printed on a network printer on request.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/rest/documents/rest_documentos.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;

// The first value of a query key, empty when absent.
std::string Primero(const RestBase& rb, const std::string& clave) {
  const auto it = rb.Param.find(clave);
  return it == rb.Param.end() || it->second.empty() ? std::string() : it->second.front();
}

// A document context of the request, under the profile the prologue chose.
void Preparar(RestComprobante& doc, const RestBase& creador, const helper::Campos& perfil) {
  doc.Clear();
  doc.Path = creador.Path;
  doc.Param = creador.Param;
  doc.Perfil = perfil;
}

}  // namespace

std::unique_ptr<RestDocumento> DocumentoDeTipo(const RestBase& creador, const std::string& tipo) {
  if (tipo == "PED") return std::make_unique<RestPedido>(creador);
  if (tipo == "COT") return std::make_unique<RestCotizacion>(creador);
  if (tipo == "REM") return std::make_unique<RestRemito>(creador);
  if (tipo == "REC") return std::make_unique<RestRecibo>(creador);
  return nullptr;
}

bool SalidaDocumento(RestBase& rb, Context& ctx, const helper::Campos& perfil) {
  const std::string& path = rb.Path;
  if (path != "/grabar_pdf_comprobante" && path != "/pdf_comprobante" && path != "/pdf_email" &&
      path != "/typ_comprobante") {
    return false;
  }
  const std::string tipo = Primero(rb, "tipo_comprobante");
  std::string texto_talonario = Primero(rb, "talonario");
  texto_talonario.erase(std::remove(texto_talonario.begin(), texto_talonario.end(), ' '),
                        texto_talonario.end());
  const std::int64_t talonario = helper::IntNum(texto_talonario);
  const std::string numero = Primero(rb, "numero_comprobante");

  // Every output shows a document: only one of the profile's talonarios.
  if (!TalonarioDelPerfil(perfil, talonario)) {
    rb.SendJson(ctx, nullptr);
    return true;
  }
  Json reply{{"tipo_comprobante", tipo}, {"talonario", talonario}, {"numero_comprobante", numero}};
  RestComprobante rc(rb);
  Preparar(rc, rb, perfil);
  const std::string informe =
      helper::RutaPlantilla("rpt", perfil.Get("pdf_factura").AsString()).value_or("");
  std::unique_ptr<RestDocumento> doc = DocumentoDeTipo(rb, tipo);
  if (doc) Preparar(*doc, rb, perfil);

  if (path == "/grabar_pdf_comprobante") {
    if (rb.Conn->IntMaxCodigo(
            "select count(*) from gva12 where talonario = ? and t_comp = ? and n_comp = ?",
            {talonario, tipo, numero}) == 0 ||
        rc.GrabarPDF(talonario, tipo, numero, informe).empty()) {
      rb.SendJson(ctx, nullptr);
      return true;
    }
    reply["pdf"] = rc.GetPDF(talonario, tipo, numero, informe);
    rb.SendJson(ctx, reply);
    return true;
  }
  if (path == "/pdf_comprobante") {
    std::string pdf = doc ? doc->GetPDF(talonario, tipo, numero) : std::string();
    if (pdf.empty()) pdf = rc.GetPDF(talonario, tipo, numero, informe);
    if (pdf.empty()) {
      rb.SendJson(ctx, nullptr);
    } else {
      reply["pdf"] = pdf;
      rb.SendJson(ctx, reply);
    }
    return true;
  }
  if (path == "/pdf_email") {
    if ((doc && doc->PDFEmail(talonario, tipo, numero)) || rc.PDFEmail(talonario, tipo, numero)) {
      ctx.Json(200, Json{{"message", "Método " + path + " ok"}});
    } else {
      rb.SendJson(ctx, nullptr);
    }
    return true;
  }

  const RestComprobante::TicketPerfil typ = rc.GetTyp(talonario, tipo, numero);
  if (typ.texto.empty() || typ.copias <= 0) {
    rb.SendJson(ctx, nullptr);
    return true;
  }
  // A reprint asked for now: printed before the reply, within the printer's time limits.
  const std::int64_t id = helper::IntNum(Primero(rb, "id_impresora_ip"));
  if (const auto impresora = ImpresoraDelPerfil(*rb.Conn, perfil, id)) {
    impresora->Print(typ.texto, static_cast<int>(typ.copias));
  }
  reply["typ"] = typ.texto;
  reply["copias_typ"] = typ.copias;
  rb.SendJson(ctx, reply);
  return true;
}

}  // namespace ov::rest
