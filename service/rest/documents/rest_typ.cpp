// Ticket texts of stored documents: a template of the folder typ filled with the document's
// header and lines, named by the caller or by the user's profile.
#include <fstream>
#include <optional>
#include <sstream>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "helper/typ.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/queries.h"

namespace ov::rest {

namespace {

// Eight named queries: each tag fills the member it points to, from the same text that
// MustLoadFromString reads.
struct ConsultasTyp {
  std::string ComprobanteEnc, ComprobanteDet, PedidoEnc, PedidoDet, CotizaEnc, CotizaDet, RemitoEnc,
      RemitoDet;
  static constexpr QueryTag<ConsultasTyp> kQueries[] = {
      {"v_OVComprobanteEnc", &ConsultasTyp::ComprobanteEnc},
      {"v_OVComprobanteDet", &ConsultasTyp::ComprobanteDet},
      {"v_OVPedidoEnc", &ConsultasTyp::PedidoEnc},
      {"v_OVPedidoDet", &ConsultasTyp::PedidoDet},
      {"v_OVCotizaEnc", &ConsultasTyp::CotizaEnc},
      {"v_OVCotizaDet", &ConsultasTyp::CotizaDet},
      {"v_OVRemitoEnc", &ConsultasTyp::RemitoEnc},
      {"v_OVRemitoDet", &ConsultasTyp::RemitoDet},
  };
};

// Raises when the set cannot be loaded; a later call tries again.
const ConsultasTyp& Consultas() {
  static const ConsultasTyp c = MustLoadFromString<ConsultasTyp>(queryDocumentos);
  return c;
}

using DocumentoTyp = RestComprobante::DocumentoTyp;

// Nothing when the lines cannot be read or the header is not of that type.
std::optional<DocumentoTyp> LeerDocumento(helper::ConnSQL& db, std::int64_t talonario,
                                          const std::string& tipo, const std::string& numero) {
  const ConsultasTyp& q = Consultas();
  // Vouchers, and types other than COT, PED and REM, use the voucher views with talonario, type
  // and number. COT and PED take only talonario and number. REM keeps all three.
  const std::string* enc = &q.ComprobanteEnc;
  const std::string* det = &q.ComprobanteDet;
  std::vector<helper::Value> args{talonario, tipo, numero};
  if (tipo == "COT" || tipo == "PED") {
    enc = tipo == "COT" ? &q.CotizaEnc : &q.PedidoEnc;
    det = tipo == "COT" ? &q.CotizaDet : &q.PedidoDet;
    args = {talonario, numero};
  } else if (tipo == "REM") {
    enc = &q.RemitoEnc;
    det = &q.RemitoDet;
  }
  DocumentoTyp d;
  try {
    // A header that raises leaves cab empty; the type test below then refuses it.
    d.cab = db.RowSQL(*enc, args);
  } catch (const std::exception&) {
    // A header that cannot be read is no header.
  }
  helper::RowsEx rows;
  try {
    rows = db.CursorSQL(*det, args);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // An empty header also fails here, because its type reads as empty.
  if (d.cab.Get("tipo_comprobante").AsString() != tipo) return std::nullopt;
  while (rows.Next()) d.AgregarLinea(rows.Row());
  return d;
}

// Hora keeps the ToDmy text from its twelfth character on, and Fecha keeps its first ten. Both
// depend on the layout ToDmy writes.
std::string Hora() { return helper::DateTime::Now().ToDmy().substr(11); }
std::string Fecha(const helper::DateTime& t) { return t.ToDmy().substr(0, 10); }

// Each @ code takes a header column or a value computed here. @FP is the document's date, @HO, @SF
// and @SH are the time of rendering, and @TP and @T0 are the totals summed by AgregarLinea.
// ParserTyp fills TextoSalida from the template and these values.
std::string Renderizar(const DocumentoTyp& d, std::string plantilla) {
  const helper::Campos& c = d.cab;
  helper::RegTyp job;
  const auto poner = [&](const char* codigo, const std::string& valor) {
    job.Maestro.Add(codigo, valor);
  };
  const auto columna = [&](const char* codigo, const char* col) {
    poner(codigo, c.Get(col).AsString());
  };
  columna("@NP", "numero_comprobante");
  poner("@FP", Fecha(c.Get("fecha").AsDateTime()));
  poner("@HO", Hora());
  columna("@VL", "codigo_vendedor");
  columna("@NV", "nombre_vendedor");
  columna("@LP", "numero_lista");
  columna("@NL", "desc_lista");
  columna("@CC", "codigo_cliente");
  columna("@RS", "nombre_cliente");
  columna("@DM", "domicilio");
  columna("@CP", "codigo_postal");
  columna("@LO", "localidad");
  columna("@FN", "telefono_1");
  columna("@FX", "telefono_2");
  columna("@L1", "leyenda_1");
  columna("@L2", "leyenda_2");
  columna("@L3", "leyenda_3");
  columna("@L4", "leyenda_4");
  columna("@L5", "leyenda_5");
  columna("@DC", "codigo_condicion");
  columna("@CV", "desc_condicion");
  poner("@SF", Fecha(helper::DateTime::Now()));
  poner("@SH", Hora());
  columna("@CZ", "codigo_zona");
  columna("@DZ", "desc_zona");
  columna("@CU", "cuit");
  poner("@TP", helper::FloatToStr(d.tp));
  poner("@T0", helper::FloatToStr(d.t0));
  job.TextoTyp = std::move(plantilla);
  // All lines go in as a single detail group.
  job.Detalles.push_back({d.det});
  job.ParserTyp();
  return job.TextoSalida;
}

// The whole file; nothing when it cannot be opened or read (a folder included).
std::optional<std::string> LeerArchivo(const std::string& ruta) {
  std::error_code ec;
  // The error_code form does not throw: a missing path or a folder simply answers false.
  if (!std::filesystem::is_regular_file(ruta, ec)) return std::nullopt;
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // Only bad() fails: reaching the end of the file is the normal finish.
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::pair<bool, std::string> RestBase::GetTyp(const std::string& archivo, std::int64_t talonario,
                                              const std::string& tipo, const std::string& numero) {
  // The document is read before the name is checked, and every failure gives {false, {}}. A
  // template that renders to nothing also answers false.
  const auto d = LeerDocumento(*Conn, talonario, tipo, numero);
  // Names come from rows and requests: only a plain file name of the folder typ.
  const auto ruta = helper::RutaPlantilla("typ", archivo);
  if (!d || !ruta || !helper::FileExists(*ruta)) return {false, {}};
  const auto plantilla = LeerArchivo(*ruta);
  if (!plantilla) return {false, {}};
  std::string texto = Renderizar(*d, *plantilla);
  const bool ok = !texto.empty();
  return {ok, ok ? std::move(texto) : std::string()};
}

void RestComprobante::DocumentoTyp::AgregarLinea(const helper::RowView& row) {
  // Rows with fewer than 23 columns are skipped whole, leaving the totals untouched.
  if (row.size() < 23) return;
  const auto num = [&](std::size_t i) { return helper::Field{row[i]}.AsFloat(); };
  const auto txt = [&](std::size_t i) { return helper::Field{row[i]}.AsString(); };
  helper::Campos r;
  r.Add("CA", txt(4));
  r.Add("DE", txt(5));
  r.Add("DA", txt(6));
  r.Add("CN", num(15));
  r.Add("PR", num(19));
  r.Add("PD", num(18));
  r.Add("PP", num(20));
  r.Add("IM", num(21));
  r.Add("MI", num(22));
  // tp sums column 21 and t0 column 22. Two lines with 100 and 50 in column 21 give tp 150.
  tp += num(21);
  t0 += num(22);
  det.push_back(std::move(r));
}

namespace {

// The profile's template of the document's kind and its copies; the document is read only
// when there is a template to fill.
template <class Leer>
RestComprobante::TicketPerfil Ticket(const helper::Campos& perfil, const std::string& tipo,
                                     Leer&& leer) {
  // A profile code below 1 gives an empty ticket, with nothing read.
  if (perfil.Get("codigo_perfil").AsInteger() < 1) return {};
  // Any type other than COT, PED or REM uses the invoice columns.
  const char* plantilla = "typ_factura";
  const char* copias = "copias_factura";
  if (tipo == "COT") {
    plantilla = "typ_cotizacion";
    copias = "copias_cotizacion";
  } else if (tipo == "PED") {
    plantilla = "typ_pedido";
    copias = "copias_pedido";
  } else if (tipo == "REM") {
    plantilla = "typ_remito";
    copias = "copias_remito";
  }
  const auto ruta = helper::RutaPlantilla("typ", perfil.Get(plantilla).AsString());
  const auto texto = ruta ? LeerArchivo(*ruta) : std::nullopt;
  if (!texto) return {};
  const DocumentoTyp* d = leer();
  if (!d) return {};
  // The copies come from the profile column chosen above.
  return {true, Renderizar(*d, *texto), perfil.Get(copias).AsInteger()};
}

}  // namespace

RestComprobante::TicketPerfil RestComprobante::GetTyp(std::int64_t talonario,
                                                      const std::string& tipo,
                                                      const std::string& numero) {
  (void)Consultas();
  // d lives in this frame, so the pointer the lambda returns stays valid while Ticket renders it.
  std::optional<DocumentoTyp> d;
  return Ticket(PerfilElegido(), tipo, [&]() -> const DocumentoTyp* {
    d = LeerDocumento(*Conn, talonario, tipo, numero);
    return d ? &*d : nullptr;
  });
}

RestComprobante::TicketPerfil RestComprobante::GetTyp(const helper::Campos& perfil,
                                                      const std::string& tipo,
                                                      const DocumentoTyp& leido) {
  // The document already read is used only if its header's type matches; no query runs.
  return Ticket(perfil, tipo, [&]() -> const DocumentoTyp* {
    return leido.cab.Get("tipo_comprobante").AsString() == tipo ? &leido : nullptr;
  });
}

}  // namespace ov::rest
