/*
 * Holds the steps every document writer shares. A writer runs its body through LimiteEscritor, and
 * the body stops with Falla, directly or through ControlFecha; the boundary catches the thrown
 * std::runtime_error and returns it as an error Status. The other helpers count forms, work out a
 * line's stock quantity, read an article's units, insert gva45 rows and lower linked lines. The
 * database helpers run on the connection they are given.
 */
#include "service/tango/tg_comun.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "service/tango/comprobante.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;
using helper::Value;

// Catches only std::exception and its subclasses; other thrown types pass through. On success it
// returns a default Status.
Status LimiteEscritor(std::string_view escritor, const std::function<void()>& cuerpo) {
  try {
    cuerpo();
    return {};
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \nTG {}: {}", escritor, e.what());
    return Status::Error("TG " + std::string(escritor) + ": " + e.what() + "\n");
  }
}

void Falla(const std::string& causa) { throw std::runtime_error(causa); }

void ControlFecha(const DateTime& fecha) {
  // The check is strict, so 01/01/1800 itself passes. The date text follows the message with no
  // space between them.
  if (fecha < DateTime::FromCivil(1800, 1, 1)) Falla("Fecha Inválida" + fecha.ToSql());
}

// Ceiling division. With 10 lines per form, 25 lines give (25 + 9) / 10 = 3 and 20 lines give 2.
// Ten lines, zero lines or a per-form count of 0 or less all give 1.
int FormulariosUsados(int renglones_por_hoja, std::size_t renglones) {
  if (renglones_por_hoja <= 0 || renglones <= static_cast<std::size_t>(renglones_por_hoja)) {
    return 1;
  }
  const auto por_hoja = static_cast<std::size_t>(renglones_por_hoja);
  return static_cast<int>((renglones + por_hoja - 1) / por_hoja);
}

double CantidadStockLinea(const RegDetalle& d, std::int64_t medida_stock_2) {
  if (d.CantidadStock > 0) return d.CantidadStock;
  // Example: Cantidad 3 with Equivalencia 12 gives 36; with a second unit and EquivalenciaStock2
  // 0.5 it gives 18.
  double cantidad = d.Cantidad * d.Equivalencia;
  if (medida_stock_2 > 0 && d.EquivalenciaStock2 > 0) cantidad *= d.EquivalenciaStock2;
  return cantidad;
}

MedidasArticulo LeerMedidasArticulo(ConnSQL& db, const std::string& articulo) {
  const Campos row = db.RowSQL(
      "select ID_MEDIDA_STOCK, ID_MEDIDA_VENTAS, ID_MEDIDA_STOCK_2 from sta11 where cod_articu = ?",
      {articulo});
  return {row.Get("id_medida_stock").AsInteger(), row.Get("id_medida_ventas").AsInteger(),
          row.Get("id_medida_stock_2").AsInteger()};
}

// Takes the first four characters of HoraHHMMSS, so "143015" becomes "1430".
std::string HoraHHMM() { return HoraHHMMSS().substr(0, 4); }

void InsertarTextoAdicional(ConnSQL& db, const TextoAdicional& t) {
  Campos c;
  c.Add("t_comp", t.t_comp);
  c.Add("n_comp", t.n_comp);
  c.Add("talonario", t.talonario);
  c.Add("n_renglon", t.n_renglon);
  c.Add("desc", t.desc);
  c.Add("desc_adic", t.desc_adic);
  c.Add("cod_modelo", "");
  c.Add("filler", "");
  db.InsertCommand(c, "gva45");
}

bool RebajarLineaVinculada(ConnSQL& db, const std::string& lectura,
                           const std::vector<Value>& claves, double cantidad,
                           const std::string& update, const std::vector<Value>& args) {
  // A line that is missing, or has less pending than asked, is taken as it stands: no link.
  if (db.MaxCodigo(lectura, claves) < cantidad) return false;
  // The update's own condition checks the quantity again. Zero rows changed, or more than one,
  // both give false.
  return db.EjecutarSQL(update, args) == 1;
}

}  // namespace ov::tango
