// The club's counter collection: checks, the fees, liquidation and invoice in one transaction,
// the CAE after the commit, then the networks' notice, the ticket or direct print and the reply.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/printer_esc.h"
#include "service/http/json_reply.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/queries.h"
#include "service/rest/route_util.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace fs = std::filesystem;
using helper::Campos;
using helper::DateTime;

namespace {

// A check of the collection that refuses it with its own entry; nothing is stored.
struct RechazoCuota {};

// Keeps only the first eight characters of the SQL form of the date, dropping the time. That value
// is what the collection writes as the fee's payment and rendition day and as the liquidation's
// date.
std::string YmdSql(const DateTime& d) { return d.ToSql().substr(0, 8); }

// Shortest decimal form, as the total's refusal prints both amounts.
std::string NumeroCorto(double v) { return fmt::format("{}", v); }

}  // namespace

// Reads the single ClubParam row with ID 1. existe records whether that row was found, and the
// fields are read from the result either way.
ParamCobroClub LeerParamCobroClub(helper::ConnSQL& conn) {
  const Campos f = conn.RowSQL(
      "select cod_asiento_modelo_gv, condicion_venta, calculo_comision, reporte_comprobante_pdf, "
      "comprobante_imprime_directo from ClubParam where ID = 1");
  ParamCobroClub p;
  p.existe = f.Len() > 0;
  p.cod_asiento_modelo_gv = f.Get("cod_asiento_modelo_gv").AsString();
  p.condicion_venta = f.Get("condicion_venta").AsInteger();
  // Accepts the column either as a boolean or as a nonzero number, so a bit column and an integer
  // flag both switch the percentage commission on.
  p.calculo_comision =
      f.Get("calculo_comision").AsBool() || f.Get("calculo_comision").AsInteger() != 0;
  p.reporte_comprobante_pdf = f.Get("reporte_comprobante_pdf").AsString();
  p.comprobante_imprime_directo = f.Get("comprobante_imprime_directo").AsString();
  return p;
}

// Gives the detached print task in SalidasCobroCuotas a way to open its own connection to the
// request's database.
Status RestClub::AbrirBase(const std::string& base) { return Open(base); }

// Returns the encoded reply, or nullopt with the reason already logged. All checks run before any
// write. Fees, liquidation and invoice are stored in one transaction, the CAE is requested only
// after the commit, and the notice, print and reply come last.
std::optional<std::string> RestClub::GrabarCobroCuotas(std::string_view body) {
  // 1, 2.
  Clear();
  RegComprobante req;
  // A body that is not JSON or whose fields fail to decode is logged as kErrorDesconocido, and
  // nothing is read or stored.
  try {
    tango::DecodeFields(req, nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return std::nullopt;
  }
  helper::ConnSQL& conn = *Conn;
  const std::string etiqueta = "GrabarCobroCuotas";
  // Logs the refusal and throws RechazoCuota. The catch for RechazoCuota returns without calling
  // RegistrarFalla, so each refusal leaves only its own entry, by default of kind kJsonInvalido.
  const auto rehusa = [&](const std::string& texto, int kind = kJsonInvalido) {
    AddLog(texto, kind);
    throw RechazoCuota{};
  };

  tango::Comprobante doc;
  ParamCobroClub param;
  // Stays 0 when the user has no ClubCobrador row; the cash payment value is later charged to this
  // account.
  double cuenta_fondo = 0;
  std::string nombre_vendedor;
  TotalesDetalle totales;
  try {
    // 3.
    param = LeerParamCobroClub(conn);
    // An empty model code skips the check, and the invoice is then recorded with an empty
    // CodigoAsiento.
    if (!param.cod_asiento_modelo_gv.empty() &&
        !Existe(conn,
                "select count(*) as TT from ASIENTO_MODELO_GV where cod_asiento_modelo_gv = ?",
                {param.cod_asiento_modelo_gv})) {
      rehusa("Código Asiento inválido", kComprobanteInvalido);
    }
    // 4.
    const Campos cobrador = conn.RowSQL(
        "select cobro, cuenta_fondo, talonario, cod_vendedor from ClubCobrador where usuario = ?",
        {Usuario});
    // A user without a cobrador row is not refused; talonario and vendor then come only from the
    // request.
    if (cobrador.Len() > 0) {
      if (cobrador.Get("cobro").AsString() != "S") rehusa("NO se permite Cobro Comprobantes");
      cuenta_fondo = cobrador.Get("cuenta_fondo").AsFloat();
      if (cuenta_fondo > 0 &&
          !Existe(conn, "select count(*) as TT from sba01 where cod_cta = ?", {cuenta_fondo})) {
        rehusa("Cuenta de Fondos inválida");
      }
      // The request's own talonario and vendor take precedence; the cobrador's values fill in only
      // a zero talonario or an empty vendor code.
      if (req.Talonario == 0) req.Talonario = cobrador.Get("talonario").AsInteger();
      if (req.CodigoVendedor.empty()) req.CodigoVendedor = cobrador.Get("cod_vendedor").AsString();
    }
    // 5.
    req.TipoComprobante = "FAC";
    if (req.CodigoCondicion == 0) req.CodigoCondicion = param.condicion_venta;
    // 6.
    if (!Existe(conn,
                std::string("select count(*) as TT from gva14 where gva14.cod_client = ? and ") +
                    kClienteActivo,
                {req.CodigoCliente})) {
      rehusa("Código de cliente " + req.CodigoCliente + " no existe o está inhabilitado");
    }
    // 7.
    if (req.NumeroLista < 1) {
      // With no list given, takes the value of a query whose ascending order puts the lowest list
      // number first.
      req.NumeroLista =
          conn.IntMaxCodigo("select top 1 nro_de_lis from gva10 order by nro_de_lis", {});
    } else if (!Existe(conn, "select count(*) as TT from gva10 where nro_de_lis = ?",
                       {req.NumeroLista})) {
      rehusa("Lista de Precios " + std::to_string(req.NumeroLista) + " inválida");
    }
    // 8 to 10.
    if (!Existe(conn, "select count(*) as TT from gva01 where cond_vta = ?",
                {req.CodigoCondicion})) {
      rehusa("Condición de Venta " + std::to_string(req.CodigoCondicion) + " inválido");
    }
    if (!req.CodigoDeposito.empty() &&
        !Existe(conn, "select count(*) as TT from sta22 where cod_sucurs = ?",
                {req.CodigoDeposito})) {
      rehusa("Código Depósito " + req.CodigoDeposito + " inválido");
    }
    const Campos vendedor = conn.RowSQL(
        "select cod_vended, nombre_ven from gva23 where cod_vended = ?", {req.CodigoVendedor});
    // The vendor must exist even when it came from the cobrador row. An empty code that neither
    // source filled is refused here.
    if (vendedor.Len() == 0) rehusa("Código Vendedor " + req.CodigoVendedor + " inválido");
    nombre_vendedor = vendedor.Get("nombre_ven").AsString();
    // 11.
    if (req.IdLiquidacion > 0 &&
        Existe(conn,
               "select count(*) as TT from CuotaSocialLQ lq inner join gva12 on gva12.t_comp = "
               "'FAC' and gva12.n_comp = lq.n_comp where lq.IdLiquidacion = ? and "
               "IsNull(lq.n_comp,'') <> '' and gva12.estado <> 'ANU'",
               {req.IdLiquidacion})) {
      rehusa("La Liquidación " + std::to_string(req.IdLiquidacion) +
             " ya tiene comprobante asignado");
    }
    // 12.
    if (!Existe(conn,
                "select count(*) as TT from gva43 where comprob = 'FAC' and talonario = ? and "
                "(fecha_vto is null or fecha_vto >= ? or fecha_vto <= '19000101 00:00:00')",
                {req.Talonario, req.Fecha.AsDateSQL()})) {
      rehusa("Talonario " + std::to_string(req.Talonario) + " inválido");
    }
    // 13.
    doc.Init(Usuario, Password, conn);
    totales = ProcesarDetalle(doc, req, true);
    if (!totales.ok) return std::nullopt;
  } catch (const RechazoCuota&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    RegistrarFalla(*this, etiqueta, true, Causa(e));
    return std::nullopt;
  }

  // Checked before the transaction: only a talonario that is electronic and authorizes online
  // ('L') gets its CAE inside this request.
  const bool en_linea = Existe(conn,
                               "select count(*) as TT from gva43 where talonario = ? and "
                               "doc_electr = 1 and met_con_de = 'L'",
                               {req.Talonario});
  // Numbers of an electronic talonario reach the agency in order: the collection that takes
  // one holds the talonario's CAE lock until its CAE is answered.
  std::unique_lock<std::mutex> bloqueo_cae;
  // The lock is taken before BeginTrans and held through the commit and the CAE answer. A
  // collection that only stores the liquidation draws no number and takes no lock.
  if (en_linea && !req.SoloLiquidacion)
    bloqueo_cae = helper::BloqueoCae(conn.Database, req.Talonario);

  std::vector<RegCuotaClub> cobradas;
  const DateTime fecha = req.Fecha.AsTime();
  const std::string ymd = YmdSql(fecha);
  // If the transaction cannot start, the function returns here, and the unique_lock releases any
  // CAE lock as it leaves scope.
  if (!conn.BeginTrans()) return std::nullopt;
  try {
    // 14.
    if (req.IdLiquidacion > 0) {
      conn.EjecutarSQL(
          "update CuotaSocio set Estado='PEN', Interes=0, Comision=0, Cobrador=0, "
          "IdLiquidacion=0, f_pago='19000101 00:00:00', f_rendicion='19000101 00:00:00' where "
          "IdLiquidacion = ?",
          {req.IdLiquidacion});
      conn.EjecutarSQL("delete from CuotaSocialLQ where IdLiquidacion = ?", {req.IdLiquidacion});
    }
    // 15.
    double total_cuotas = 0, comision_total = 0;
    std::int64_t id_lq = req.IdLiquidacion;
    if (!req.Cuotas.empty()) {
      // A new id is drawn from the serializable counter only when fees are sent without an id.
      // With no fees, id_lq keeps the request's value, which may be 0.
      if (id_lq == 0) id_lq = Tg.GetIncrementalValue_Serializable("CuotaSocialLQ", "IdLiquidacion");
      for (const DatosCuota& c : req.Cuotas) {
        const Campos tipo = conn.RowSQL(
            "select IsNull(Comision,0) as comision, descripcion from MTipoCuota where "
            "IdTipoCuota = ?",
            {c.TipoCuota});
        const double tasa = tipo.Get("comision").AsFloat();
        double comision = 0;
        // With percentage commission, the rate applies to importe plus interest; otherwise the
        // rate is a fixed amount per fee. For example, importe 100, interest 10 and rate 5 give
        // 5.5 as a percentage, or 5 as a fixed amount.
        if (tasa > 0) {
          comision = param.calculo_comision ? (c.Importe + c.Interes) * tasa / 100 : tasa;
        }
        // The UPDLOCK and HOLDLOCK hints keep the pending row locked until commit, so two
        // collections cannot both pay it.
        const std::int64_t pendientes = conn.IntMaxCodigo(
            "select count(*) from CuotaSocio WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where cod_client = "
            "? and Periodo = ? and Cuota = ? and TipoCuota = ? and Estado = 'PEN'",
            {c.CodigoCliente, c.Periodo, c.Cuota, c.TipoCuota});
        // A fee that is not exactly one pending row is skipped without notice. It adds nothing to
        // the totals and is left out of cobradas.
        if (pendientes != 1) continue;
        conn.EjecutarSQL(
            "update CuotaSocio set Estado = 'PAG', F_Pago = ?, F_Rendicion = ?, Importe = ?, "
            "Interes = ?, Comision = ?, Cobrador = ?, IdLiquidacion = ? where cod_client = ? and "
            "Periodo = ? and Cuota = ? and TipoCuota = ? and Estado = 'PEN'",
            {ymd, ymd, c.Importe, c.Interes, comision, req.CodigoVendedor, id_lq, c.CodigoCliente,
             c.Periodo, c.Cuota, c.TipoCuota});
        // cobradas holds only the fees actually paid here; it drives the networks' notice after
        // the commit.
        RegCuotaClub r;
        r.codigo_cliente = c.CodigoCliente;
        r.tipo_cuota = c.TipoCuota;
        r.desc_tipo_cuota = tipo.Get("descripcion").AsString();
        r.periodo = c.Periodo;
        r.cuota = c.Cuota;
        r.origen_cobro = "Club";
        cobradas.push_back(std::move(r));
        comision_total += comision;
        total_cuotas += c.Importe + c.Interes;
      }
      // One liquidation row is written even when every fee was skipped, with totals of 0. Its
      // n_comp stays empty until the invoice number is linked after GrabarComprobante.
      conn.EjecutarSQL(
          "insert into CuotaSocialLQ (IdLiquidacion, Fecha, Cobrador, Importe, Comision, "
          "cod_client, n_comp) values (?, ?, ?, ?, ?, ?, '')",
          {id_lq, ymd, req.CodigoVendedor, total_cuotas, comision_total, req.CodigoCliente});
    }
    // 16.
    const double calculado = total_cuotas + totales.gravado + totales.iva + totales.exento;
    if (std::fabs(req.Total - calculado) > 0.99 || req.Total <= 0 || calculado <= 0) {
      throw std::runtime_error("Total Informado " + NumeroCorto(req.Total) +
                               " distinto Total Calculado " + NumeroCorto(calculado));
    }
    if (!req.SoloLiquidacion) {
      // 17.
      doc.Talonario = static_cast<int>(req.Talonario);
      doc.CodigoCliente = req.CodigoCliente;
      doc.Fecha = fecha;
      doc.CodigoCondicion = static_cast<int>(req.CodigoCondicion);
      doc.NumeroLista = static_cast<int>(req.NumeroLista);
      doc.CodigoVendedor = req.CodigoVendedor;
      doc.NombreVendedor = nombre_vendedor;
      doc.CodigoTransporte = req.CodigoTransporte;
      doc.CodigoDeposito = req.CodigoDeposito;
      doc.Leyenda1 = req.Leyenda1;
      doc.Leyenda2 = req.Leyenda2;
      doc.Leyenda3 = req.Leyenda3;
      doc.Leyenda4 = req.Leyenda4;
      doc.Leyenda5 = req.Leyenda5;
      doc.TipoComprobanteVentas = "FR";
      doc.TipoComprobante = "FAC";
      doc.NumeroComprobante.clear();
      doc.CodigoAsiento = param.cod_asiento_modelo_gv;
      doc.ImporteBonificacion = doc.ImporteFlete = doc.ImporteInteres = 0;
      doc.PorcFlete = doc.PorcInteres = 0;
      // Starts from the detail's exempt amount and grows by each liquidation line added below.
      double exento = totales.exento;
      if (id_lq > 0) {
        int renglon = 0;
        // New lines continue after the highest line number ProcesarDetalle produced.
        for (const auto& d : doc.Detalle) renglon = std::max(renglon, d.Renglon);
        helper::RowsEx rows;
        try {
          // This reads the fees this same transaction just marked with id_lq, grouped by article,
          // giving one exempt line per article.
          rows = conn.CursorSQL(
              "select cod_articu = MTipoCuota.cod_articu, descripcio = sta11.descripcio, importe "
              "= sum(CuotaSocio.Importe + CuotaSocio.Interes) from CuotaSocio inner join "
              "MTipoCuota on MTipoCuota.IdTipoCuota = CuotaSocio.TipoCuota inner join sta11 on "
              "sta11.cod_articu = MTipoCuota.cod_articu where CuotaSocio.IdLiquidacion = ? group "
              "by MTipoCuota.cod_articu, sta11.descripcio order by MTipoCuota.cod_articu",
              {id_lq});
        } catch (const std::exception& e) {
          SPDLOG_ERROR("Error leer liquidación: {}", e.what());
          throw std::runtime_error("Error leer liquidación");
        }
        while (rows.Next()) {
          const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
          const double importe = F("importe").AsFloat();
          tango::RegDetalle d;
          d.Renglon = ++renglon;
          d.CodigoArticulo = F("cod_articu").AsString();
          d.DescArticulo = F("descripcio").AsString();
          // Each line is a quantity of 1 whose price, net, total and exempt amount are all the
          // grouped sum.
          d.Equivalencia = d.Cantidad = d.CantidadStock = 1;
          d.PrecioNeto = d.PrecioPan = d.ImporteNetoPan = d.Total = d.ImporteExento = importe;
          doc.Detalle.push_back(std::move(d));
          exento += importe;
        }
      }
      // 18.
      doc.ImporteGravado = totales.gravado;
      doc.ImporteIva = totales.iva;
      doc.ImporteExento = exento;
      // The informed total is used, which may differ from the calculated sum by up to 0.99.
      doc.Total = req.Total;
      // 19.
      if (!req.CuentasFondo.empty()) {
        ProcesarCuentasFondo(doc, req);
      } else if (doc.CondVtaContado(static_cast<int>(req.CodigoCondicion))) {
        const std::string tipo =
            conn.GetDescripcion("select tipo from sba01 where cod_cta = ?", "", {cuenta_fondo});
        if (tipo.empty()) throw std::runtime_error("cuenta de fondos inválida");
        doc.AgregarValor("", "", tipo, "", cuenta_fondo, req.Total);
      }
      // 20.
      if (const Status st = doc.GrabarComprobante(); !st.ok()) {
        throw std::runtime_error(st.message());
      }
      // GrabarComprobante assigned the number. It is copied to req for the CAE request, the
      // liquidation link and the reply queries.
      req.NumeroComprobante = doc.NumeroComprobante;
      if (id_lq > 0) {
        conn.EjecutarSQL("update CuotaSocialLQ set n_comp = ? where IdLiquidacion = ?",
                         {req.NumeroComprobante, id_lq});
      }
    }
    // 21.
    if (const Status st = conn.Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    (void)conn.Rollback();
    RegistrarFalla(*this, etiqueta, true, Causa(e));
    return std::nullopt;
  }

  // 22. A refusal here leaves the stored collection: the fees are paid, so the networks are
  // still told, and the invoice waits for /club/cae_factura.
  std::string error_cae;
  // Runs only after the commit, so a refused CAE cannot undo the paid fees.
  if (en_linea && !req.SoloLiquidacion && !req.NumeroComprobante.empty()) {
    if (!doc.GetCae(kParamCae)) {
      const std::string prefijo = "Error CAE: ";
      // The prefix is added only when MensajeCae does not already start with it. A trailing
      // newline then separates the error from the instructions that follow.
      error_cae = doc.MensajeCae.rfind(prefijo, 0) == 0 ? doc.MensajeCae : prefijo + doc.MensajeCae;
      SPDLOG_ERROR("GrabarCobroCuotas: {} {}: {}", req.TipoComprobante, req.NumeroComprobante,
                   error_cae);
      if (error_cae.back() != '\n') error_cae += '\n';
      error_cae += fmt::format(
          "Comprobante FAC {} sin CAE: autorizarlo con POST /club/cae_factura "
          "{{\"tipo_comprobante\":\"FAC\",\"talonario\":{}}}; su PDF, con GET "
          "/club/pdf_comprobante una vez autorizado",
          req.NumeroComprobante, req.Talonario);
    }
  }
  // Released once the CAE is answered, so the notice, printing and reply do not hold back other
  // collections on the talonario.
  if (bloqueo_cae.owns_lock()) bloqueo_cae.unlock();
  // Refused or left for later, an electronic invoice without its CAE is no valid document yet.
  const bool sin_cae = !req.NumeroComprobante.empty() &&
                       ElectronicoSinCae(req.Talonario, "FAC", req.NumeroComprobante);

  // 23.
  try {
    // Any failure from here on is registered, but the collection and its invoice are already
    // committed.
    return SalidasCobroCuotas(cobradas, req.Talonario, req.NumeroComprobante, param, sin_cae,
                              error_cae);
  } catch (const std::exception& e) {
    RegistrarFalla(*this, etiqueta, true, Causa(e));
    return std::nullopt;
  }
}

// Runs in a fixed order: the networks' notice, the report template, the optional direct print,
// then the reply.
std::optional<std::string> RestClub::SalidasCobroCuotas(const std::vector<RegCuotaClub>& cuotas,
                                                        std::int64_t talonario,
                                                        const std::string& numero,
                                                        const ParamCobroClub& param, bool sin_cae,
                                                        const std::string& error_cae) {
  const std::string tipo = "FAC";
  // 1.
  (void)NotificarCobro(cuotas);
  // 2.
  const std::string informe =
      PlantillaComprobante(*this, talonario, [&] { return param.reporte_comprobante_pdf; });
  // Only the value "S" turns direct printing on. Direct printing also suppresses the PDF in the
  // reply.
  const bool directo = param.comprobante_imprime_directo == "S";
  // 3. An invoice still without its CAE is no valid document yet: nothing is printed.
  if (directo && !sin_cae) {
    // A ticket needs a template text, at least one copy and a printer id. If any is missing, the
    // else branch prints through ImprimirComprobanteVenta instead.
    const ModeloTyp typ = GetModeloTypComprobante(talonario);
    if (!typ.texto.empty() && typ.copias > 0 && typ.impresora > 0) {
      const std::string dic = Dic();
      const Campos impresora = Conn->RowSQL(
          "select * from " + dic + ".dbo.OVGateDB_ImpresoraIP where id_impresora_ip = ?",
          {typ.impresora});
      const std::string ip = impresora.Get("ip_dns").AsString();
      // A printer without an ip_dns prints nothing, and no fallback is taken.
      if (!ip.empty()) {
        const auto [ok, ticket] = GetTyp(typ.texto, talonario, tipo, numero);
        if (ok) {
          helper::PrinterESCNetwork printer;
          printer.Address = ip + ":" + std::to_string(impresora.Get("puerto").AsInteger());
          // The printer, the ticket and the copy count are captured by value, so the detached task
          // does not depend on the request.
          Detach([printer, ticket = ticket, copias = static_cast<int>(typ.copias)] {
            printer.Print(ticket, copias);
          });
        }
      }
    } else {
      // The task reads the voucher after the reply: its own connection, never the request's.
      Detach([base = Conn->Database, usuario = Usuario, password = Password, talonario, tipo,
              numero, informe] {
        // A fresh RestClub with copied credentials and database name, opened by AbrirBase; it
        // never touches the request's Conn.
        RestClub tarea;
        tarea.Usuario = usuario;
        tarea.Password = password;
        if (const Status st = tarea.AbrirBase(base); !st.ok()) {
          SPDLOG_ERROR("ImprimirComprobanteVenta: {}", st.message());
          return;
        }
        (void)tarea.ImprimirComprobanteVenta(talonario, tipo, numero, informe);
      });
    }
  }
  // 4 to 6.
  const auto q = MustLoadFromString<ConsultasComprobante>(queryDocumentos);
  const std::vector<helper::Value> args{talonario, tipo, numero};
  helper::Helper h(*Conn);
  nlohmann::json j;
  try {
    // If the header query fails, the function returns nullopt with only a log line, even though
    // the collection is stored.
    j = h.DatasetToJSON(q.Enc, 0, args);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("GrabarCobroCuotas: {}", e.what());
    return std::nullopt;
  }
  // A header result that is not an object is replaced by an empty one, so the list keys can still
  // be set.
  if (!j.is_object()) j = nlohmann::json::object();
  const auto lista = [&](const std::string& sql) {
    nlohmann::json l = h.DatasetToJSONList(sql, 0, args);
    return l.is_array() ? l : nlohmann::json::array();
  };
  j["detalle"] = lista(q.Det);
  j["cuotas"] = lista(q.Cuotas);
  // 7. Nor is the PDF of an invoice without its CAE handed out.
  j["pdf"] = directo || sin_cae ? std::string() : GetPDF(talonario, tipo, numero, informe);
  if (!error_cae.empty()) j["error_cae"] = error_cae;
  // 8.
  return EncodeJson(j);
}

}  // namespace ov::rest
