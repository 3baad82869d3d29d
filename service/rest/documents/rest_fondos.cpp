// The fund accounts that pay a document: their existence, and the treasury values, card coupons
// and cheques they give the document record.
#include <cmath>
#include <stdexcept>

#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

using helper::FloatToStr;

namespace {

// Totals off by 0.9 or more fail; the difference is read as the decimal it stands for, so
// 1500 against 1499.1 is 0.9, not a hair below it.
bool Cuadra(double a, double b) {
  // Example: 1500 against 1499.15 differs by 0.85 and passes; 1500 against 1499 differs by 1.0 and
  // fails.
  return helper::CutDecimals(std::fabs(a - b), 9, helper::Rounding::kHalfAwayFromZero) < 0.9;
}

}  // namespace

// Checks every fund account of the request and keeps going after a miss, so each missing account
// gets its own log entry with kJsonInvalido. The result is false when any is missing, and true for
// an empty list.
bool RestBase::ControlCuentasFondo(const RegComprobante& req) {
  bool ok = true;
  for (const DatosCuentaFondo& c : req.CuentasFondo) {
    // The count is the number of sba01 rows with that code, so zero means the account is absent.
    if (Conn->IntMaxCodigo("select count(*) from sba01 where cod_cta = ?", {c.CodigoCuenta}) == 0) {
      AddLog("Cuenta " + FloatToStr(c.CodigoCuenta) + " no existe en Tango", kJsonInvalido);
      ok = false;
    }
  }
  return ok;
}

// Turns each usable fund account into a treasury value on `doc`. Card accounts ("T") also get
// coupons and cheque accounts ("C") get cheques. It throws std::runtime_error when a list does not
// add up to its account's amount, or when a cheque's dates fail their checks, so the caller must
// catch.
void RestBase::ProcesarCuentasFondo(tango::Comprobante& doc, RegComprobante& req) {
  for (DatosCuentaFondo& c : req.CuentasFondo) {
    // An account with code 0 or a negative amount is skipped without a value or any log entry.
    if (!(c.CodigoCuenta > 0 && c.Importe >= 0)) continue;
    // The left join keeps accounts without a card, and the subquery takes the lowest card plan of
    // the account's card.
    const auto cuenta =
        LeerFila(*Conn,
                 "select c.cod_cta, c.tipo, c.id_sba22, t.descripcio as desc_tarje, "
                 "(select min(p.ID_PLAN_TARJETA) from sba21 p "
                 "where p.id_sba22 = c.id_sba22) as id_plan "
                 "from sba01 c left join sba22 t on t.id_sba22 = c.id_sba22 "
                 "where c.cod_cta = ?",
                 {c.CodigoCuenta});
    const double cod_cta = cuenta ? cuenta->Get("cod_cta").AsFloat() : 0;
    // An account whose row is not found reads as code 0 and is skipped as well.
    if (!(cod_cta > 0)) continue;
    const std::string tipo = cuenta->Get("tipo").AsString();
    const int id_sba22 = static_cast<int>(cuenta->Get("id_sba22").AsInteger());
    // The value is added before the coupon and cheque totals are checked, so a later throw leaves
    // it already in `doc`.
    doc.AgregarValor("", "", tipo, "", cod_cta, c.Importe);

    if (tipo == "T") {
      const auto terminal = LeerFila(*Conn,
                                     "select tp.term_id from TERMINAL_POS tp "
                                     "inner join TERMINAL_POS_TARJETA tt "
                                     "on tt.id_terminal_pos = tp.id_terminal_pos "
                                     "where tt.id_sba22 = ? and tp.habilitado = 'S'",
                                     {id_sba22});
      // With no enabled terminal for the card, "00000000" makes every coupon of this account
      // manual.
      const std::string term_id = terminal ? terminal->Get("term_id").AsString() : "00000000";
      double s = 0;
      int renglon = 0;
      for (const DatosTarjeta& t : c.Tarjetas) {
        // A dropped coupon is not added to `s`, so dropping one can make the account's total
        // mismatch.
        if (t.Lote.empty() || t.Cupon < 0 || t.Cuotas < 0 || t.Importe < 0) continue;
        tango::RegCupon& k = doc.Cupones.emplace_back();
        k.CodigoCuenta = cod_cta;
        // Line numbers restart at 1 for each account.
        k.Renglon = ++renglon;
        k.Importe = t.Importe;
        k.CantCuota = static_cast<int>(t.Cuotas);
        k.NCupon = t.Cupon;
        k.FechaRec = req.Fecha.AsTime();
        k.NSocio = req.CodigoCliente;
        k.FVtoTarj = t.Vencimiento;
        k.TDoc = t.TipoDocumento;
        k.NDoc = t.NumeroDocumento;
        k.NombreSoc = t.NombreCliente;
        k.Telefono = t.Telefono;
        k.NAutoriza = t.CodigoAutorizacion;
        k.IdSba22 = id_sba22;
        k.IdPlanTarjeta = static_cast<int>(cuenta->Get("id_plan").AsInteger());
        k.DescTarje = cuenta->Get("desc_tarje").AsString();
        // Example: lot "0123" on terminal "12345678" keeps both and has origin "N". Lot "0000", or
        // no enabled terminal, gives lot "0000", terminal "00000000" and origin "M".
        const bool manual = t.Lote == "0000" || term_id == "00000000";
        k.Lote = manual ? "0000" : t.Lote;
        k.TermId = manual ? "00000000" : term_id;
        k.Origen = manual ? "M" : "N";
        s += t.Importe;
      }
      // Checked once per account after all its coupons. Example: an account of 1000 with coupons
      // of 600 and 399.5 differs by 0.5 and passes.
      if (!Cuadra(s, c.Importe)) {
        throw std::runtime_error("Total Cuenta Tarjeta: " + FloatToStr(c.Importe) +
                                 " distinto Total Cupones: " + FloatToStr(s));
      }
    } else if (tipo == "C") {
      double s = 0;
      for (DatosCheque& q : c.Cheques) {
        // A skipped cheque is not summed, so it can make the account's total mismatch.
        if (q.CodigoBanco.empty() || q.NumeroCheque <= 0) continue;
        const std::string cheque = "Cheque " + std::to_string(q.NumeroCheque);
        std::int64_t dias = 0;
        // Only type "D" gets the date checks and a day count. Any other type becomes "C" with its
        // emission date set to its due date, so its Dias stays 0.
        if (q.Tipo == "D") {
          const auto emision = q.FechaEmision.AsTime();
          const auto vencimiento = q.Vencimiento.AsTime();
          if (emision > vencimiento) throw std::runtime_error(cheque + " Fecha Emisión Inválida");
          if (q.Registrado == "S" && q.FechaRegistro.AsTime() < emision) {
            throw std::runtime_error(cheque + " Fecha Registro Inválida");
          }
          const auto horas = std::chrono::duration_cast<std::chrono::hours>(
                                 vencimiento.time_point() - emision.time_point())
                                 .count();
          // Integer division drops partial days: 47 hours count as 1 day. Example: emission 1
          // January and due 31 December of a non-leap year is 364 days, which exceeds 360 and
          // throws.
          dias = horas / 24;
          if (dias > 360) {
            throw std::runtime_error(cheque + " Fecha Vencimiento/Emisión Inválida. " +
                                     std::to_string(dias) + " > 360");
          }
        } else {
          q.Tipo = "C";
          q.FechaEmision = q.Vencimiento;
        }
        // Any value other than "S" is stored as "N", with 1900-01-01 as the registration date.
        if (q.Registrado != "S") {
          q.Registrado = "N";
          q.FechaRegistro = helper::JsonOVDate(helper::DateTime::FromCivil(1900, 1, 1));
        }
        tango::RegCheque& k = doc.Cheques.emplace_back();
        k.CodigoCuenta = cod_cta;
        k.Cheque = q.NumeroCheque;
        k.Banco = q.CodigoBanco;
        k.Tipo = q.Tipo;
        k.FechaVencimiento = q.Vencimiento.AsTime();
        k.FechaEmision = q.FechaEmision.AsTime();
        k.FechaRegistro = q.FechaRegistro.AsTime();
        k.FechaRecibido = req.Fecha.AsTime();
        k.Clearing = static_cast<int>(q.Clearing);
        k.Importe = q.Importe;
        k.CodigoPostal = q.CodigoPostal;
        k.Cuit = q.Cuit;
        k.SucursalBanco = static_cast<int>(q.SucursalBanco);
        k.RazonEmisor = q.NombreCliente;
        k.Dias = static_cast<int>(dias);
        k.Origen = "C";
        k.Registrado = q.Registrado;
        s += q.Importe;
      }
      // Same check as for the card coupons, run once per cheque account.
      if (!Cuadra(s, c.Importe)) {
        throw std::runtime_error("Total Cuenta Cheque: " + FloatToStr(c.Importe) +
                                 " distinto Total Cheques: " + FloatToStr(s));
      }
    }
  }
}

}  // namespace ov::rest
