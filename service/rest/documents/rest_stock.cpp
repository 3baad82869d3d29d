// The stock movement writer and the article posts: checks before any transaction, the stock
// talonario's number under its row lock, and one savepoint per posted article.
#include "service/rest/documents/rest_stock.h"

#include <cmath>
#include <stdexcept>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/sql/savepoint.h"
#include "service/http/json_reply.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

using helper::Value;

// A check that failed with its own entry.
struct RechazoStock {};

}  // namespace

// True only when the profile lists deposits and the code is one of them with a row in sta22. An
// empty list answers false without a query, so a profile with no deposits refuses every line. The
// code is bound first and the profile's items after it, in the order of the placeholders that In()
// writes.
bool DepositoDelPerfil(helper::ConnSQL& conn, const std::string& codigo,
                       const helper::Campos& perfil) {
  const ListaPerfil depositos = LeerListaPerfil(perfil.Get("depositos").AsString(), false);
  if (depositos.Empty()) return false;
  std::vector<Value> args{codigo};
  args.insert(args.end(), depositos.items.begin(), depositos.items.end());
  return conn.CountIsPositive(
      "select count(*) from sta22 where cod_sucurs = ? and cod_sucurs in " + depositos.In(), args);
}

nlohmann::ordered_json DatoArticulo::ToJson() const {
  nlohmann::ordered_json j;
  j["codigo_articulo"] = CodigoArticulo;
  j["correcto"] = Correcto;
  j["motivo"] = Motivo;
  // "errores" is left out rather than sent empty.
  if (!Errores.empty()) {
    nlohmann::ordered_json e = nlohmann::ordered_json::array();
    for (const RegLogError& r : Errores) {
      // Each error goes through nlohmann::json's conversion, then a dump and a parse, to become
      // ordered_json. Its keys therefore come in nlohmann::json's sorted order, while the outer
      // keys keep insertion order.
      e.push_back(nlohmann::ordered_json::parse(nlohmann::json(r).dump()));
    }
    j["errores"] = std::move(e);
  }
  return j;
}

void SendDocumentoGrabado(Context& ctx, const Result<std::string>& documento,
                          std::int64_t talonario, const std::string& tipo,
                          const std::string& numero) {
  if (documento) return SendDocumento(ctx, documento.value());
  // The warning carries the talonario, type and number the client needs to find the stored
  // document, with the read's error as "advertencia".
  const nlohmann::json aviso{{"talonario", talonario},
                             {"tipo_comprobante", tipo},
                             {"numero_comprobante", numero},
                             {"advertencia", documento.error()}};
  SendDocumento(ctx, EncodeJson(aviso));
}

bool RestStock::GrabarMovimientoStock(std::string_view body) {
  // doc and t_movim outlive the checks: the transaction below fills the rest of doc and derives
  // the stock type from t_movim.
  tango::Comprobante doc;
  std::string t_movim;
  try {
    // 1 to 5: body, profile, right, destination branch, type.
    Clear();
    if (!ValidarJson(body)) return false;
    if (cmp.Detalle.empty()) {
      AddLog("Json Inválido. Falta detalle", kJsonInvalido);
      return false;
    }
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    if (!Perfil->Get("ingreso_stock").AsBool()) {
      // Raised inside the try, so it ends as one entry of kErrorDesconocido, with the method's
      // name as prefix.
      throw std::runtime_error("NO se permite Movimientos de Stock");
    }
    // Logs with the given kind, then throws RechazoStock. The catch for it returns false without
    // logging again, so each refused check leaves exactly one entry.
    const auto rechazar = [&](const std::string& texto, int kind) {
      AddLog(texto, kind);
      throw RechazoStock{};
    };
    // A destination of 0 or less is not checked.
    if (cmp.SucursalDestino > 0 &&
        !Conn->CountIsPositive("select count(*) from sucursal where nro_sucursal = ?",
                               {cmp.SucursalDestino})) {
      rechazar("Código Sucursal Destino " + std::to_string(cmp.SucursalDestino) + " inválida",
               kJsonInvalido);
    }
    const auto tipo = LeerFila(*Conn,
                               "select talonario, t_movim from sta13 where t_comp = ? and "
                               "t_movim in ('E', 'S', 'T')",
                               {cmp.TipoComprobante});
    // A missing row and a talonario of 0 are both refused. rechazar throws, so tipo is
    // dereferenced below only when a row was read.
    const std::int64_t talonario = tipo ? tipo->Get("talonario").AsInteger() : 0;
    if (talonario == 0) {
      rechazar("Tipo Comprobante " + cmp.TipoComprobante + " inválido", kJsonInvalido);
    }
    cmp.Talonario = talonario;
    t_movim = tipo->Get("t_movim").AsString();
    const bool transferencia = t_movim == "T";

    // 6, 7: new articles, committed on their own; the ERP record.
    if (!ControlNuevosArticulos()) return false;
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();

    // 8. Every line checked before the transaction opens.
    const auto deposito_valido = [&](const std::string& codigo) {
      return DepositoDelPerfil(*Conn, codigo, *Perfil);
    };
    // Numbers start at 1 and grow only past an accepted line. Any refusal ends the whole method,
    // so stored lines are numbered without gaps.
    int renglon = 1;
    for (const tango::RegDetalle& d : cmp.Detalle) {
      const std::string& art = d.CodigoArticulo;
      if (!deposito_valido(d.CodigoDeposito)) {
        rechazar("Código Depósito " + d.CodigoDeposito + " inválido", kJsonInvalido);
      }
      // A transfer also needs its origin deposit in the profile's list.
      if (transferencia && !deposito_valido(d.CodigoDepositoOrigen)) {
        rechazar("Código Depósito " + d.CodigoDepositoOrigen + " inválido", kJsonInvalido);
      }
      // A line must be E or S, and outside a transfer it must match the type's t_movim. For
      // example, with t_movim "E" a line "S" is refused; with "T" lines may mix E and S.
      if ((d.TipoMovimiento != "E" && d.TipoMovimiento != "S") ||
          (!transferencia && d.TipoMovimiento != t_movim)) {
        rechazar("Tipo Movimiento " + d.TipoMovimiento + " inválido", kJsonInvalido);
      }
      // Articles stocked by batch must bring batches whose quantities add up to the line's.
      const bool por_partida = Conn->CountIsPositive(
          "select count(*) from sta11 where cod_articu = ? and usa_partid = 1 and stock = 1",
          {art});
      if (por_partida) {
        if (d.Partida.empty()) {
          rechazar("Faltan datos de partida para artículo: " + art, kJsonInvalido);
        }
        double cantidad = 0, cantidad_2 = 0;
        for (const tango::RegPartida& p : d.Partida) {
          cantidad += p.Cantidad;
          cantidad_2 += p.Cantidad2;
        }
        // The sums are compared exactly, with no tolerance. Batches of 1.5 and 1.5 pass a line of
        // 3.
        if (cantidad != d.Cantidad || cantidad_2 != d.Cantidad2) {
          rechazar("Total partida inválida para artículo: " + art, kJsonInvalido);
        }
      }
      // ISNULL gives each optional column a default, so the reads below never meet a null.
      // equivalencia_stock_2 is 0 when the second stock measure has no row.
      const auto fila = LeerFila(
          *Conn,
          "select sta11.descripcio, ISNULL(sta11.desc_adic, '') as desc_adic, "
          "ISNULL(sta11.sinonimo, '') as sinonimo, ISNULL(sta11.cod_barra, '') as cod_barra, "
          "ISNULL(mv.cod_medida, '') as medida_ventas, ISNULL(ms.cod_medida, '') as "
          "medida_stock, ISNULL(sta11.equivale_v, 0) as equivale_v, "
          "ISNULL(sta11.lleva_doble_unidad_medida, 0) as dum, "
          "ISNULL(ms2.cod_medida, '') as medida_stock_2, "
          "CASE WHEN ms2.id_medida IS NULL THEN 0 ELSE ISNULL(sta11.equivalencia_stock_2, 0) "
          "END as equivalencia_stock_2 "
          "from sta11 left join medida ms on ms.id_medida = sta11.id_medida_stock "
          "left join medida mv on mv.id_medida = sta11.id_medida_ventas "
          "left join medida ms2 on ms2.id_medida = sta11.id_medida_stock_2 "
          "where sta11.perfil in ('V', 'A', 'C') and sta11.promo_menu in ('A', 'M') and "
          "sta11.cod_articu = ?",
          {art});
      if (!fila) {
        rechazar("Código de artículo " + art +
                     " no existe, no tiene precio en la lista o está inhabilitado.",
                 kJsonInvalido);
      }
      // Only an exit is tested: a transfer moves what the deposits hold, as the ERP lets it.
      if (!transferencia && d.TipoMovimiento == "S" &&
          Tg.StockNegativoStock(d.CodigoDeposito, art, d.Cantidad)) {
        rechazar("Código de artículo " + art + " genera stock negativo.", kComprobanteInvalido);
      }
      // A line enters doc only after all of its checks pass.
      tango::RegDetalle& r = doc.Detalle.emplace_back();
      r.Renglon = renglon;
      r.CodigoArticulo = art;
      r.DescArticulo = fila->Get("descripcio").AsString();
      r.DescAdicional = fila->Get("desc_adic").AsString();
      r.Sinonimo = fila->Get("sinonimo").AsString();
      r.CodigoBarra = fila->Get("cod_barra").AsString();
      r.UnidadMedidaVentas = fila->Get("medida_ventas").AsString();
      r.UnidadMedidaStock = fila->Get("medida_stock").AsString();
      r.Equivalencia = fila->Get("equivale_v").AsFloat();
      r.Dum = fila->Get("dum").AsBool();
      r.UnidadMedidaStock2 = fila->Get("medida_stock_2").AsString();
      // The posted quantity serves as both the sales and the stock quantity.
      r.Cantidad = r.CantidadStock = d.Cantidad;
      r.CodigoDeposito = d.CodigoDeposito;
      r.CodigoDepositoOrigen = d.CodigoDepositoOrigen;
      r.TipoMovimiento = d.TipoMovimiento;
      const double equivalencia_2 = fila->Get("equivalencia_stock_2").AsFloat();
      // The second quantity is kept only for a double-measure article with a positive equivalence
      // and a positive posted Cantidad2; otherwise the line keeps its defaults.
      if (r.Dum && equivalencia_2 > 0 && d.Cantidad2 > 0) {
        r.Cantidad2 = d.Cantidad2;
        r.EquivalenciaStock2 = equivalencia_2;
      }
      if (por_partida) {
        for (const tango::RegPartida& p : d.Partida) {
          // Each posted batch is copied, with the line's number and article written over whatever
          // it brought.
          tango::RegPartida& b = doc.Partidas.emplace_back(p);
          b.Renglon = renglon;
          b.CodigoArticulo = art;
        }
      }
      ++renglon;
    }
  } catch (const RechazoStock&) {
    return false;
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarMovimientoStock: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }

  // 9 to 15: one transaction.
  if (!Conn->BeginTrans()) {
    AddLog("GrabarMovimientoStock: no se pudo iniciar la transacción\n", kErrorDesconocido);
    return false;
  }
  try {
    doc.Talonario = static_cast<int>(cmp.Talonario);
    doc.Fecha = cmp.Fecha.AsTime();
    doc.SucursalDestino = static_cast<int>(cmp.SucursalDestino);
    doc.Leyenda1 = cmp.Leyenda1;
    doc.Leyenda2 = cmp.Leyenda2;
    doc.Leyenda3 = cmp.Leyenda3;
    doc.Leyenda4 = cmp.Leyenda4;
    doc.Leyenda5 = cmp.Leyenda5;
    doc.TipoComprobante = cmp.TipoComprobante;
    // E gives VE, S gives VS, and T gives TI.
    doc.TipoComprobanteStock = t_movim == "E" ? "VE" : t_movim == "S" ? "VS" : "TI";
    // The row stays locked to the commit, so concurrent movements never share a number.
    const helper::Campos tal = Conn->RowSQL(
        "select sucursal, proximo from sta17 WITH (UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) "
        "where talonario = ?",
        {cmp.Talonario});
    // The next number is read as a float and truncated, so 57.9 gives 57. Anything that truncates
    // to 0 raises, and the catch rolls back.
    const auto proximo = static_cast<std::int64_t>(std::trunc(tal.Get("proximo").AsFloat()));
    if (proximo == 0) throw std::runtime_error("Talonario Stock inválido");
    doc.NumeroComprobante =
        tango::Comprobante::SetNComp(" ", tal.Get("sucursal").AsInteger(), proximo);
    // The increment is in the same transaction, so a rollback returns the number to the talonario.
    Conn->EjecutarSQL("update sta17 set proximo = ? where talonario = ?",
                      {proximo + 1, cmp.Talonario});
    if (!doc.GrabarStock("")) throw std::runtime_error("Error al grabar movimiento de stock");
    // Set before GrabarLog and GrabarFirma, which key their rows by cmp's talonario, type and
    // number.
    cmp.NumeroComprobante = doc.NumeroComprobante;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    // A failed commit raises into the catch, which rolls back and logs.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
    return true;
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("GrabarMovimientoStock: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }
}

Result<std::string> RestStock::ToJSON() {
  // The query set is loaded on every call; it raises if the set cannot load.
  const auto q = MustLoadFromString<ConsultasRemito>(queryDocumentos);
  const std::vector<Value> args{cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante};
  helper::Helper h(*Conn);
  nlohmann::json j;
  try {
    j = h.DatasetToJSON(q.Enc, 0, args);
    // An empty or non-object header becomes the error, so the caller can send the number as a
    // warning.
    if (!j.is_object() || j.empty()) return Status::Error("no se pudo leer el movimiento");
    // A detail read that raises is caught below and returned as the error.
    j["detalle"] = h.DatasetToJSONList(q.Det, 0, args);
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  if (JsonAd.is_object() && !JsonAd.empty()) j["datos_adicionales"] = JsonAd;
  return EncodeJson(j);
}

bool RestStock::GrabarArticulo(std::string_view body, std::int64_t codigo_perfil) {
  Clear();
  tango::RegArticulo art;
  try {
    // A body that fails to parse or decode leaves one kJsonInvalido entry; nothing is opened.
    tango::DecodeFields(art, nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    AddLog(e.what(), kJsonInvalido);
    return false;
  }
  if (!IniciarPerfil(codigo_perfil)) return false;
  if (!Conn->BeginTrans()) {
    AddLog("GrabarArticulo: no se pudo iniciar la transacción\n", kJsonInvalido);
    return false;
  }
  try {
    // A refused article leaves none of its rows.
    if (!GrabarNuevoArticulo(art)) {
      (void)Conn->Rollback();
      return false;
    }
    // A failed commit raises into the catch, which rolls back.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
    return true;
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("GrabarArticulo: ") + e.what() + "\n", kJsonInvalido);
    return false;
  }
}

// The whole body is decoded before any write, so one bad item refuses the list. The answer is true
// even if every article is refused. It is false only when parsing, the profile, the transaction, a
// savepoint or the commit fails, and then the list is empty.
std::pair<bool, std::vector<DatoArticulo>> RestStock::GrabarArticulos(std::string_view body,
                                                                      std::int64_t codigo_perfil) {
  Clear();
  std::vector<tango::RegArticulo> lista;
  try {
    const nlohmann::json j = nlohmann::json::parse(body);
    if (!j.is_array()) throw std::runtime_error("json: se esperaba una lista de artículos");
    for (const auto& item : j) tango::DecodeFields(lista.emplace_back(), item);
  } catch (const std::exception& e) {
    AddLog(e.what(), kJsonInvalido);
    return {false, {}};
  }
  if (!IniciarPerfil(codigo_perfil)) return {false, {}};
  if (!Conn->BeginTrans()) {
    AddLog("GrabarArticulos: no se pudo iniciar la transacción\n", kJsonInvalido);
    return {false, {}};
  }
  std::vector<DatoArticulo> datos;
  try {
    for (std::size_t i = 0; i < lista.size(); ++i) {
      tango::RegArticulo& art = lista[i];
      DatoArticulo& d = datos.emplace_back();
      d.CodigoArticulo = art.CodigoArticulo;
      // An article already in sta11 is reported with its reason and skipped, with no savepoint.
      if (Conn->CountIsPositive("select count(*) from sta11 with (nolock) where cod_articu = ?",
                                {art.CodigoArticulo})) {
        d.Motivo = "Código Artículo ya Existe";
        continue;
      }
      // Each article's rows behind a savepoint of its own: a refusal rolls back only them.
      const std::string punto = "articulo_" + std::to_string(i + 1);
      if (const Status st = helper::SaveTrans(*Conn, punto); !st.ok()) {
        throw std::runtime_error(st.message());
      }
      // Remembers the log size, so Errores takes only the entries this article added. For example,
      // 2 before and 5 after gives entries 3 to 5.
      const std::size_t antes = log_err.size();
      d.Correcto = GrabarNuevoArticulo(art);
      // The code is taken again after the writer, so the reply carries the code the record holds
      // once written.
      d.CodigoArticulo = art.CodigoArticulo;
      if (d.Correcto) {
        d.Motivo = "Artículo OK";
      } else {
        d.Motivo = "Error al grabar artículo";
        d.Errores.assign(log_err.begin() + static_cast<std::ptrdiff_t>(antes), log_err.end());
        // A savepoint that cannot be rolled back ends the whole list in the outer rollback.
        if (const Status st = helper::RollbackTrans(*Conn, punto); !st.ok()) {
          throw std::runtime_error(st.message());
        }
      }
    }
    // The accepted articles are committed together.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
    return {true, std::move(datos)};
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("GrabarArticulos: ") + e.what() + "\n", kJsonInvalido);
    return {false, {}};
  }
}

}  // namespace ov::rest
