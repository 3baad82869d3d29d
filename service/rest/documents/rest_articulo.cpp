// The new-article writer of the documents API: one article's sta11 row, habitual purchase unit
// and prices, and the articles that a posted document's lines bring with them.
#include <map>
#include <stdexcept>
#include <string>

#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

// A refusal of the writer: its text becomes the entry.
struct FallaArticulo : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The record's JSON key of a member name, for the entries of the field rules.
std::string ClaveArticulo(const std::string& nombre) {
  static const std::map<std::string, std::string> claves = [] {
    std::map<std::string, std::string> m;
    for (const auto& f : tango::RegArticulo::JsonFields()) m.emplace(f.name, f.key);
    for (const auto& f : tango::RegUnidadMedida::JsonFields()) m.emplace(f.name, f.key);
    for (const auto& f : tango::RegStock::JsonFields()) m.emplace(f.name, f.key);
    for (const auto& f : tango::RegPrecios::JsonFields()) m.emplace(f.name, f.key);
    return m;
  }();
  const auto it = claves.find(nombre);
  return it != claves.end() ? it->second : nombre;
}

}  // namespace

// Returns true only after the sta11 row, the purchase-unit row of a buyable article and one gva17
// row per price are inserted; each refusal is logged and gives false. No transaction is opened
// here, so rows already inserted stay until the caller (ControlNuevosArticulos) rolls back. `art`
// is changed in place: trimmed code, default profile, units and tax codes.
bool RestComprobante::GrabarNuevoArticulo(tango::RegArticulo& art) {
  // 1. The record's own rules first: a required member left empty is refused here, before any
  // default below could fill it.
  std::vector<tango::FieldError> errores;
  // Every broken rule is collected first and each is logged below, so one reply lists all of them
  // rather than only the first.
  tango::ValidateFields(art, errores);
  for (const tango::FieldError& e : errores) {
    // The key comes from ClaveArticulo, so the entry names the JSON key the client sent, not the
    // C++ member.
    AddLog("Field: " + ClaveArticulo(e.name) + " - Tag: " + e.rule + " - Value: " + e.param,
           kJsonInvalido);
  }
  if (!errores.empty()) return false;

  // Every query and insert below runs on this one connection, which is the caller's transaction
  // when called from ControlNuevosArticulos.
  helper::ConnSQL& db = *Conn;
  // Any FallaArticulo or other std::exception thrown below, database errors included, ends in the
  // single log entry and false of the catch.
  try {
    // 2 to 8: the code and the texts.
    art.CodigoArticulo = tango::TrimBlancos(art.CodigoArticulo);
    // A reference to the member just trimmed, so the checks, messages and every row use the
    // trimmed code.
    const std::string& codigo = art.CodigoArticulo;
    if (codigo.empty()) throw FallaArticulo("Código Artículo Inválido");
    // Counts UTF-8 characters, not bytes: "ÑANDÚ" is 5 characters though 7 bytes, and passes.
    if (helper::Utf8Length(codigo) > 15) {
      throw FallaArticulo("Código Artículo " + codigo + " Inválido - Máximo 15 caracteres");
    }
    if (db.CountIsPositive("select count(*) from sta11 where cod_articu = ?", {codigo})) {
      throw FallaArticulo("Código Artículo " + codigo + " ya existe");
    }
    // An empty synonym or bar code skips its uniqueness check, so any number of articles may leave
    // it empty.
    if (!art.Sinonimo.empty() &&
        db.CountIsPositive("select count(*) from sta11 where sinonimo = ?", {art.Sinonimo})) {
      throw FallaArticulo("Sinonimo ya existe");
    }
    if (!art.CodigoBarra.empty() &&
        db.CountIsPositive("select count(*) from sta11 where cod_barra = ?", {art.CodigoBarra})) {
      throw FallaArticulo("Código Barra ya existe");
    }
    if (art.DescArticulo.empty()) throw FallaArticulo("Descripción Artículo Inválido");

    // 9 to 15: kind, profile and units.
    if (art.TipoArticulo != "A") art.TipoArticulo = "A";
    // An empty profile becomes "V" before the check, so only a non-empty value other than A, N, V
    // or C is refused.
    if (art.Perfil.empty()) art.Perfil = "V";
    if (art.Perfil != "A" && art.Perfil != "N" && art.Perfil != "V" && art.Perfil != "C") {
      throw FallaArticulo("Perfil Inválido");
    }
    tango::RegUnidadMedida& u = art.UnidadMedida;
    // An id of 0 is taken as an unknown unit; the ids found go into the row below.
    const int id_stock = Tg.GetIdMedida(u.UnidadStock);
    if (id_stock == 0) throw FallaArticulo("Unidad Stock Inválido");
    const int id_ventas = Tg.GetIdMedida(u.UnidadVentas);
    if (id_ventas == 0) throw FallaArticulo("Unidad Ventas Inválido");
    // Any non-positive equivalence becomes 1 (for example -3 → 1); the same rule applies to
    // purchases below.
    if (u.EquivalenciaVentas <= 0) u.EquivalenciaVentas = 1;
    // The second stock unit is only checked, and only when LlevaDum is 1; its id is not written to
    // any row.
    if (u.LlevaDum == 1 && Tg.GetIdMedida(u.UnidadStock2) == 0) {
      throw FallaArticulo("Unidad Stock 2 Inválido");
    }
    // Only profiles A and C are buyable: they alone need a purchase unit and get the row of step
    // 20. Otherwise id_compras stays 0.
    const bool compra = art.Perfil == "A" || art.Perfil == "C";
    int id_compras = 0;
    if (compra) {
      id_compras = Tg.GetIdMedida(u.UnidadCompras);
      if (id_compras == 0) throw FallaArticulo("Unidad Compras Inválido");
      if (u.EquivalenciaCompras <= 0) u.EquivalenciaCompras = 1;
    }

    // 16, 17: tax codes left at 0 take the ERP's defaults.
    const helper::Campos def =
        LeerFila(db,
                 "select top 1 cod_ii, cod_ii_co, cod_iva, cod_iva_co, cod_s_ii, cod_s_ii_c, "
                 "cod_s_iva, cod_s_iv_c from sta16",
                 {})
            .value_or(helper::Campos());
    // Only a code still at 0 takes the sta16 column; a code the client gave is kept. With no sta16
    // row, `def` is an empty Campos.
    const auto defecto = [&](std::int64_t& codigo_imp, const char* columna) {
      if (codigo_imp == 0) codigo_imp = def.Get(columna).AsInteger();
    };
    // Sales codes read the plain sta16 columns; purchase codes read the "_co" / "_c" ones,
    // matching the sta11 columns written below.
    tango::RegImpuestos& iv = art.ImpuestosVentas;
    tango::RegImpuestos& ic = art.ImpuestosCompras;
    defecto(iv.CodigoIva, "cod_iva");
    defecto(iv.CodigoPercepcionIva, "cod_s_iva");
    defecto(iv.CodigoII, "cod_ii");
    defecto(iv.CodigoPercepcionII, "cod_s_ii");
    defecto(ic.CodigoIva, "cod_iva_co");
    defecto(ic.CodigoPercepcionIva, "cod_s_iv_c");
    defecto(ic.CodigoII, "cod_ii_co");
    defecto(ic.CodigoPercepcionII, "cod_s_ii_c");

    // 18. An id the procedure did not give (0, or one already written) is no id.
    const std::int64_t id_sta11 = Tg.ProviderId_Serializable("STA11");
    // The id must both come from the procedure and be free in ID_STA11; otherwise the article is
    // refused before any insert.
    if (!Tg.IdentidadDisponible("STA11", "ID_STA11", id_sta11))
      throw FallaArticulo("ERROR ID_STA11");

    // 19. The article row; ids looked up only when found.
    const helper::DateTime ahora = helper::DateTime::Now();
    // The same `ahora` stamps FECHA_ALTA here and FECHA_MODI of every price, so they all share one
    // moment.
    helper::Campos c;
    c.Add("FILLER", "");
    c.Add("ID_STA11", id_sta11);
    c.Add("COD_ARTICU", codigo);
    c.Add("COD_STA11", codigo);
    c.Add("DESCRIPCIO", art.DescArticulo);
    c.Add("DESC_ADIC", art.DescAdicional);
    c.Add("SINONIMO", art.Sinonimo);
    c.Add("COD_BARRA", art.CodigoBarra);
    c.Add("EQUIVALE_V", u.EquivalenciaVentas);
    c.Add("ID_MEDIDA_STOCK", id_stock);
    c.Add("ID_MEDIDA_VENTAS", id_ventas);
    c.Add("ID_MEDIDA_CONTROL_STOCK", id_stock);
    c.Add("PORC_UTILI", art.Ventas.PorcentajeUtilidad);
    c.Add("COMISION_V", art.Ventas.PorcentajeComision);
    c.Add("DESCUENTO", art.Ventas.PorcentajeBonificacion);
    c.Add("PERFIL", art.Perfil);
    c.Add("USA_ESC", art.UsaEscala);
    c.Add("ESCALA_1", art.Escala1);
    c.Add("ESCALA_2", art.Escala2);
    // BASE holds the article's own code only for scale usage "B"; otherwise it is an empty text.
    c.Add("BASE", art.UsaEscala == "B" ? codigo : std::string());
    c.Add("STOCK", art.Stock.LlevaStock);
    c.Add("USA_PARTID", art.UsaPartida);
    c.Add("STOCK_MINI", art.Stock.StockMinimo);
    c.Add("STOCK_MAXI", art.Stock.StockMaximo);
    c.Add("PTO_PEDIDO", art.Stock.PuntoPedido);
    // PROMO_MENU receives the kind, which was forced to "A" above.
    c.Add("PROMO_MENU", art.TipoArticulo);
    c.Add("OBSERVACIONES", art.Observaciones);
    c.Add("DESCARGA_NEGATIVO_STOCK", art.Stock.DescargaNegativoStock);
    c.Add("DESCARGA_NEGATIVO_VENTAS", art.Stock.DescargaNegativoVentas);
    c.Add("COD_IVA", iv.CodigoIva);
    c.Add("COD_S_IVA", iv.CodigoPercepcionIva);
    c.Add("COD_II", iv.CodigoII);
    c.Add("IMPUESTO_I", iv.ImporteII);
    c.Add("COD_S_II", iv.CodigoPercepcionII);
    c.Add("COD_IVA_CO", ic.CodigoIva);
    c.Add("COD_S_IV_C", ic.CodigoPercepcionIva);
    c.Add("COD_II_CO", ic.CodigoII);
    c.Add("IMPUEST_IC", ic.ImporteII);
    c.Add("COD_S_II_C", ic.CodigoPercepcionII);
    c.Add("ALI_NO_CAT", 0);
    c.Add("CL_SIAP_CP", "C1");
    c.Add("CL_SIAP_GV", "V1");
    c.Add("COD_ACTIVI", "2");
    c.Add("RENTA_EQ_S", 1);
    c.Add("RENTA_EQ_V", 1);
    c.Add("REMITIBLE", "S");
    // Adds the id column only when the lookup gives an id of 1 or more; a missing row leaves the
    // column out of the insert instead of writing 0.
    const auto si_hay = [&](const char* columna, const std::string& sql, helper::Value codigo_id) {
      const std::int64_t id = db.IntMaxCodigo(sql, {std::move(codigo_id)});
      if (id >= 1) c.Add(columna, id);
    };
    const std::string siap =
        "select id_clasificacion_siap from clasificacion_siap where cod_modulo = ? and "
        "cod_clasificacion_siap = ?";
    // The SIAP classification ids match the fixed CL_SIAP_GV "V1" and CL_SIAP_CP "C1" codes
    // written just above.
    if (const std::int64_t id = db.IntMaxCodigo(siap, {"GV", "V1"}); id >= 1) {
      c.Add("ID_CLASIFICACION_SIAP_CL_SIAP_GV", id);
    }
    if (const std::int64_t id = db.IntMaxCodigo(siap, {"CP", "C1"}); id >= 1) {
      c.Add("ID_CLASIFICACION_SIAP_CL_SIAP_CP", id);
    }
    const std::string gva41 = "select top 1 id_gva41 from gva41 where cod_alicuo = ?";
    const std::string cpa14 = "select top 1 id_cpa14 from cpa14 where cod_iva = ?";
    si_hay("ID_GVA41_COD_IVA", gva41, iv.CodigoIva);
    si_hay("ID_GVA41_COD_S_IVA", gva41, iv.CodigoPercepcionIva);
    si_hay("ID_GVA41_COD_II", gva41, iv.CodigoII);
    si_hay("ID_GVA41_COD_S_II", gva41, iv.CodigoPercepcionII);
    // These columns carry no code of their own, so each is looked up with code 0.
    for (const char* col : {"ID_GVA41_ALI_NO_CAT", "ID_GVA41_COD_IB", "ID_GVA41_COD_IB3",
                            "ID_GVA41_COD_II_V_2", "ID_GVA41_COD_SII_V2"}) {
      si_hay(col, gva41, std::int64_t{0});
    }
    si_hay("ID_CPA14_COD_IVA_CO", cpa14, ic.CodigoIva);
    si_hay("ID_CPA14_COD_S_IV_C", cpa14, ic.CodigoPercepcionIva);
    si_hay("ID_CPA14_COD_II_CO", cpa14, ic.CodigoII);
    si_hay("ID_CPA14_COD_S_II_C", cpa14, ic.CodigoPercepcionII);
    c.Add("FECHA_ALTA", ahora);
    db.InsertCommand(c, "STA11");

    // 20. The habitual purchase unit of an article that can be bought.
    if (compra) {
      // The purchase unit gets its own serialised id, checked free like ID_STA11; it refers back
      // to the article through id_sta11.
      const std::int64_t id_unidad = Tg.ProviderId_Serializable("STA_ARTICULO_UNIDAD_COMPRA");
      if (!Tg.IdentidadDisponible("STA_ARTICULO_UNIDAD_COMPRA", "ID_STA_ARTICULO_UNIDAD_COMPRA",
                                  id_unidad)) {
        throw FallaArticulo("ERROR ID_STA_ARTICULO_UNIDAD_COMPRA");
      }
      helper::Campos uc;
      uc.Add("ID_STA_ARTICULO_UNIDAD_COMPRA", id_unidad);
      uc.Add("FILLER", "");
      uc.Add("ID_STA11", id_sta11);
      uc.Add("ID_MEDIDA_COMPRA", id_compras);
      uc.Add("EQUIVALENCIA", u.EquivalenciaCompras);
      // The one unit written is marked as the habitual purchase unit.
      uc.Add("HABITUAL", 1);
      db.InsertCommand(uc, "STA_ARTICULO_UNIDAD_COMPRA");
    }

    // 21. Prices, in list order.
    for (const tango::RegPrecios& p : art.Precios) {
      // An unknown list or a non-positive price returns false at once. Rows of earlier prices and
      // the article stay inserted until the caller rolls back.
      if (!db.CountIsPositive("select count(*) from gva10 where nro_de_lis = ?", {p.NumeroLista})) {
        AddLog("Lista Precio Inválido", kJsonInvalido);
        return false;
      }
      if (p.Precio <= 0) {
        AddLog("Precio Inválido", kJsonInvalido);
        return false;
      }
      helper::Campos g;
      g.Add("FILLER", "");
      g.Add("COD_ARTICU", codigo);
      g.Add("NRO_DE_LIS", p.NumeroLista);
      g.Add("PRECIO", p.Precio);
      g.Add("FECHA_MODI", ahora);
      db.InsertCommand(g, "GVA17");
    }
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarNuevoArticulo: ") + e.what(), kJsonInvalido);
    return false;
  }
}

// Creates, in one transaction, the new article that a line of the posted document carries, when
// its code is not yet in sta11. The first failure rolls back every article of the document. With
// nothing to create it still commits and returns true.
bool RestComprobante::ControlNuevosArticulos() {
  // A transaction that does not open is said, not taken for "nothing to create".
  if (!Conn->BeginTrans()) {
    AddLog("ControlNuevosArticulos: no se pudo iniciar la transacción", kJsonInvalido);
    return false;
  }
  try {
    for (tango::RegDetalle& d : cmp.Detalle) {
      if (!d.DatosArticuloNuevo) continue;
      // A line whose article already exists is skipped. Inside the same transaction, a second line
      // with the code of an article written moments ago also finds it and is skipped.
      if (Conn->CountIsPositive("select count(*) from sta11 where cod_articu = ?",
                                {d.CodigoArticulo})) {
        continue;
      }
      tango::RegArticulo& nuevo = *d.DatosArticuloNuevo;
      // Nested data with no code, or with a code other than the line's, is skipped without an
      // entry.
      if (nuevo.CodigoArticulo.empty() || nuevo.CodigoArticulo != d.CodigoArticulo) continue;
      // A copy is taken before the call, because GrabarNuevoArticulo trims the member in place.
      const std::string codigo = nuevo.CodigoArticulo;
      if (!GrabarNuevoArticulo(nuevo)) throw FallaArticulo("Error al grabar artículo: " + codigo);
    }
    // A failed commit is thrown so that the catch below rolls back and logs its message.
    if (const Status st = Conn->Commit(); !st.ok()) throw FallaArticulo(st.message());
    return true;
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("ControlNuevosArticulos: ") + e.what(), kJsonInvalido);
    return false;
  }
}

}  // namespace ov::rest
