// Purchase orders and purchase delivery notes: the purchase masters' checks, the lines
// completed and priced from the article master, one transaction around the ERP writer.
#include "service/rest/documents/rest_compra.h"

#include <stdexcept>

#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

// A check that failed with its own entry.
struct RechazoCompra {};

// At most `ancho` characters, as the column holds them in the ERP's code page.
std::string Cortar(const std::string& texto, std::size_t ancho) {
  // Zero means no limit and the text comes back whole. Otherwise helper::Utf8Prefix keeps at most
  // `ancho` of it.
  if (ancho == 0) return texto;
  return std::string(helper::Utf8Prefix(texto, ancho));
}

}  // namespace

// True when cpa01 has the supplier with a fecha_inha not after 1900-01-01. Otherwise this logs one
// entry naming the code.
bool RestCompra::ProveedorValido() {
  if (Conn->CountIsPositive("select count(*) from cpa01 where cod_provee = ? and "
                            "fecha_inha <= '19000101 00:00:00'",
                            {cmp.CodigoProveedor})) {
    return true;
  }
  AddLog("Código de proveedor " + cmp.CodigoProveedor + " no existe o está inhabilitado",
         kJsonInvalido);
  return false;
}

// True when cpa56 holds cmp.Talonario for voucher type `tipo`, which is "O" for orders and "R" for
// notes here. `texto` opens the error message.
bool RestCompra::TalonarioValido(const char* tipo, const std::string& texto) {
  if (Conn->CountIsPositive("select count(*) from cpa56 where tipo_comp = ? and talonario = ?",
                            {tipo, cmp.Talonario})) {
    return true;
  }
  AddLog(texto + " " + std::to_string(cmp.Talonario) + " inválido", kJsonInvalido);
  return false;
}

bool RestCompra::CompletarLinea(const tango::RegDetalle& d, int renglon, std::size_t titulo,
                                tango::RegDetalle& l) {
  // Only articles that can be bought (perfil A or C) with a stock unit that exists.
  const auto art = LeerFila(
      *Conn,
      "select sta11.descripcio, ISNULL(sta11.desc_adic, '') as desc_adic, "
      "ISNULL((select top 1 u.equivalencia from sta_articulo_unidad_compra u where "
      "u.id_sta11 = sta11.id_sta11 and u.habitual = 1), 0) as equivalencia, "
      "ISNULL((select top 1 c.porc_iva from cpa14 c where c.cod_iva = sta11.cod_iva_co and "
      "c.tipo_ali = 'IV'), 0) as porc_iva "
      "from sta11 join medida on medida.id_medida = sta11.id_medida_stock "
      "where sta11.cod_articu = ? and sta11.perfil in ('C', 'A') and "
      "sta11.promo_menu in ('A', 'M')",
      {d.CodigoArticulo});
  // No row means the article is missing, lacks perfil C or A, lacks promo_menu A or M, or its
  // stock unit has no medida row.
  if (!art) {
    AddLog("Código de artículo " + d.CodigoArticulo +
               " no existe, no tiene precio en la lista o está inhabilitado.",
           kJsonInvalido);
    return false;
  }
  // Reset first so nothing from the slot's earlier content survives. The unit is left blank.
  l = tango::RegDetalle();
  l.Renglon = renglon;
  l.CodigoArticulo = d.CodigoArticulo;
  // Cut at whole characters: a byte cut inside one would store broken text.
  l.DescArticulo =
      d.DescArticulo.empty() ? art->Get("descripcio").AsString() : Cortar(d.DescArticulo, 30);
  l.DescAdicional =
      d.DescAdicional.empty() ? art->Get("desc_adic").AsString() : Cortar(d.DescAdicional, 20);
  l.TituloArticulo = Cortar(d.TituloArticulo, titulo);
  l.Observaciones = d.Observaciones;
  l.UnidadMedida = "";
  // Units per purchase unit, taken from the habitual purchase unit. When there is none it is 0,
  // which makes the line's net 0.
  l.EquivalenciaCompras = art->Get("equivalencia").AsFloat();
  l.Cantidad = d.Cantidad;
  l.CantidadStock = d.CantidadStock;
  l.PrecioPan = d.Precio;
  l.PrecioNeto = l.ImporteNetoPan = 0;
  l.PorcBonificacion = d.PorcBonificacion;
  l.PorcentajeIva = art->Get("porc_iva").AsFloat();
  // The line's discount applies to its net; the VAT rate decides taxed or exempt.
  const double neto =
      d.Cantidad * l.EquivalenciaCompras * d.Precio * (1 - d.PorcBonificacion / 100);
  // Example: 2 units, equivalence 12, price 10 and a 10% discount give a net of 216. At 21% VAT
  // the VAT is 45.36, gravado 216, exento 0 and total 261.36. At 0% VAT the 216 goes to exento.
  l.ImporteIva = l.PorcentajeIva / 100 * neto;
  l.ImporteGravado = l.PorcentajeIva > 0 ? neto : 0;
  l.ImporteExento = l.PorcentajeIva > 0 ? 0 : neto;
  l.Total = neto + l.ImporteIva;
  return true;
}

bool RestCompra::LeerCompra(std::string_view body) {
  Clear();
  if (!ValidarJson(body)) return false;
  // The record's limits come before its lines.
  if (!ValidateStruct(cmp).ok()) return false;
  if (cmp.Detalle.empty()) {
    AddLog("Json Inválido. Falta detalle", kJsonInvalido);
    return false;
  }
  return true;
}

// Every check and the priced document run before any write, returning false with logged entries.
// Only Grabar opens the transaction.
bool RestCompra::GrabarOrdenCompra(std::string_view body) {
  tango::Comprobante doc;
  try {
    // 1 to 5: body, limits, lines, profile and its right.
    if (!LeerCompra(body)) return false;
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    // Logs, then unwinds with a type not derived from std::exception. Its own catch returns false
    // without adding a second, unknown-error entry.
    const auto rechazar = [&](const std::string& texto, int kind) {
      AddLog(texto, kind);
      throw RechazoCompra{};
    };
    // 6 to 10: the purchase masters.
    if (!ProveedorValido()) return false;
    if (!TalonarioValido("O", "Talonario O/C")) return false;
    if (!Conn->CountIsPositive("select count(*) from cpa49 where cod_condic = ?",
                               {cmp.CodigoCondicion})) {
      rechazar("Condición de Compra " + std::to_string(cmp.CodigoCondicion) + " inválido",
               kJsonInvalido);
    }
    // The order's single deposit must belong to the profile; the delivery note instead checks each
    // line's deposit.
    if (!DepositoDelPerfil(*Conn, cmp.CodigoDeposito, *Perfil)) {
      rechazar("Código Depósito " + cmp.CodigoDeposito + " inválido", kJsonInvalido);
    }
    if (!Conn->CountIsPositive("select count(*) from cpa50 where cod_compra = ?",
                               {cmp.CodigoComprador})) {
      rechazar("Código Comprador " + cmp.CodigoComprador + " inválido", kJsonInvalido);
    }
    // 11. A given number: its digits after the first character, never all zeros; purchase
    // order numbers begin with a blank.
    if (!cmp.NumeroComprobante.empty()) {
      // Example: "A00001234" keeps 00001234, which is not zero, and is stored as " 00001234".
      // "A0000" is rejected. The duplicate check in cpa35 uses the blank-led form.
      if (helper::IntNum(std::string_view(cmp.NumeroComprobante).substr(1)) == 0) {
        rechazar("Comprobante " + cmp.NumeroComprobante + " inválido", kComprobanteInvalido);
      }
      cmp.NumeroComprobante = " " + cmp.NumeroComprobante.substr(1);
      if (Conn->CountIsPositive("select count(*) from cpa35 with (nolock) where n_orden_co = ?",
                                {cmp.NumeroComprobante})) {
        rechazar("Comprobante " + cmp.NumeroComprobante + " ya existe", kComprobanteInvalido);
      }
    }
    // 12, 13: new articles, then the lines.
    if (!ControlNuevosArticulos()) return false;
    // The writer is bound to the user and connection and emptied before lines are appended.
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    double gravado = 0, exento = 0, iva = 0;
    int renglon = 1;
    for (const tango::RegDetalle& d : cmp.Detalle) {
      tango::RegDetalle& l = doc.Detalle.emplace_back();
      // Titles are cut to 50. Each line's amounts add into the header, whose total is gravado plus
      // exento plus VAT. A false here returns before Grabar, so nothing is written.
      if (!CompletarLinea(d, renglon++, 50, l)) return false;
      gravado += l.ImporteGravado;
      exento += l.ImporteExento;
      iva += l.ImporteIva;
    }
    doc.ImporteGravado = gravado;
    doc.ImporteExento = exento;
    doc.ImporteIva = iva;
    doc.Total = gravado + exento + iva;
  } catch (const RechazoCompra&) {
    return false;
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarOrdenCompra: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }

  // 14 to 18.
  return Grabar(doc, true);
}

bool RestCompra::GrabarRemitoCompra(std::string_view body) {
  tango::Comprobante doc;
  try {
    // 1 to 4: body, limits, lines, profile and its right.
    if (!LeerCompra(body)) return false;
    // The profile is loaded directly. An unknown profile or user is logged as invalid JSON, where
    // IniciarPerfil logs it as an invalid voucher.
    Perfil = LeerPerfil(*Conn, cmp.CodigoPerfil, Usuario);
    if (Perfil->Get("codigo_perfil").AsInteger() == 0) {
      AddLog("Perfil/Usuario inválido", kJsonInvalido);
      return false;
    }
    // The note enters goods as the order does: the profile must allow entering documents.
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    // 5 to 8.
    if (!ProveedorValido()) return false;
    if (!TalonarioValido("R", "Talonario Remito Compra")) return false;
    if (!ControlNuevosArticulos()) return false;
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    int renglon = 1;
    for (const tango::RegDetalle& d : cmp.Detalle) {
      // Each line's own deposit must belong to the profile before that line is built.
      if (!DepositoDelPerfil(*Conn, d.CodigoDeposito, *Perfil)) {
        AddLog("Código Depósito " + d.CodigoDeposito + " inválido", kJsonInvalido);
        return false;
      }
      tango::RegDetalle& l = doc.Detalle.emplace_back();
      // Width 0 leaves the title uncut. The purchase order references are copied onto the
      // completed line.
      if (!CompletarLinea(d, renglon++, 0, l)) return false;
      l.CodigoDeposito = d.CodigoDeposito;
      l.TalonarioOrdenCompra = d.TalonarioOrdenCompra;
      l.NumeroOrdenCompra = d.NumeroOrdenCompra;
      l.RenglonOrdenCompra = d.RenglonOrdenCompra;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarRemitoCompra: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }

  // 9 to 11.
  return Grabar(doc, false);
}

// If BeginTrans fails, this logs and returns false without writing. Otherwise it fills the header
// from cmp, runs the ERP writer, writes the log row and commits. Any failure rolls back and is
// logged under the caller's name.
bool RestCompra::Grabar(tango::Comprobante& doc, bool orden) {
  const std::string nombre = orden ? "GrabarOrdenCompra: " : "GrabarRemitoCompra: ";
  if (!Conn->BeginTrans()) {
    AddLog(nombre + "no se pudo iniciar la transacción\n", kErrorDesconocido);
    return false;
  }
  try {
    doc.Leyenda1 = cmp.Leyenda1;
    doc.Leyenda2 = cmp.Leyenda2;
    doc.Leyenda3 = cmp.Leyenda3;
    doc.Leyenda4 = cmp.Leyenda4;
    doc.Leyenda5 = cmp.Leyenda5;
    doc.Talonario = static_cast<int>(cmp.Talonario);
    doc.NumeroComprobante = cmp.NumeroComprobante;
    doc.Fecha = cmp.Fecha.AsTime();
    doc.CodigoProveedor = cmp.CodigoProveedor;
    // Only orders carry buyer, condition, list, transport and deposit. Notes get type "REM" and
    // the observations instead.
    if (orden) {
      doc.CodigoComprador = cmp.CodigoComprador;
      doc.CodigoCondicion = static_cast<int>(cmp.CodigoCondicion);
      doc.NumeroLista = static_cast<int>(cmp.NumeroLista);
      doc.CodigoTransporte = cmp.CodigoTransporte;
      doc.CodigoDeposito = cmp.CodigoDeposito;
      doc.PorcBonificacion = 0;
      doc.ImporteII = 0;
    } else {
      doc.TipoComprobante = "REM";
      doc.Observaciones = cmp.Observaciones;
    }
    const Status st = orden ? doc.GrabarOrdenCompra() : doc.GrabarRemitoCompras();
    if (!st.ok()) throw std::runtime_error(st.message());
    // The order's number, or the note's internal number from its talonario.
    cmp.TipoComprobante = orden ? "OC" : "REM";
    cmp.NumeroComprobante = orden ? doc.NumeroComprobante : doc.NumeroComprobanteCompras;
    // The log row is written before the commit, so it is kept or rolled back with the document.
    GrabarLog();
    if (const Status c = Conn->Commit(); !c.ok()) throw std::runtime_error(c.message());
    return true;
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(nombre + e.what() + "\n", kErrorDesconocido);
    return false;
  }
}

// Type and number are those set by Grabar after a successful write.
std::string RestCompra::ToJSON() const {
  return EncodeJson(nlohmann::json{{"resultado", "COMPRA_OK"},
                                   {"tipo_comprobante", cmp.TipoComprobante},
                                   {"numero_comprobante", cmp.NumeroComprobante}});
}

}  // namespace ov::rest
