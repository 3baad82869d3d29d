/*
 * Writes an amount in words. The integer part is split into groups of three digits, each spelt by
 * GroupWords and joined with the language's words for thousand and million. The cents follow as
 * two digits over 100, and the negative word goes in front. All language differences sit in a
 * NumeroWords table, so the Spanish table here and the English one share NumeroTextoWith.
 */
#include "report-library/units/clase_numero_texto.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace ov::report {

namespace {

const NumeroWords kSpanish{
    {"",        "uno",    "dos",       "tres",       "cuatro",    "cinco",      "seis",
     "siete",   "ocho",   "nueve",     "diez",       "once",      "doce",       "trece",
     "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"},
    {"", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"},
    {"", "", "veinti", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta",
     "noventa"},
    {"", "ciento", "doscientos", "trescientos", "cuatrocientos", "quinientos", "seiscientos",
     "setecientos", "ochocientos", "novecientos"},
    "cien",
    " y ",
    "",
    "mil ",
    " mil ",
    "un millón ",
    " millones ",
    " con ",
    "/100",
    "menos ",
    true};

// Spells one group from 0 to 999; with kSpanish, 21 gives "veintiuno", 45 "cuarenta y cinco", 100
// "cien" and 121 "ciento veintiuno". A group of 0 gives an empty string.
std::string GroupWords(const NumeroWords& w, int group, bool units_group) {
  const int h = group / 100, t = group / 10 % 10, u = group % 10, tu = group % 100;
  std::string out;
  if (tu >= 1 && tu <= 20) {
    out = w.units_to_twenty[tu];
  } else if (tu >= 21 && tu <= 29) {
    out = std::string(w.tens[2]) + w.twenty_join + w.units[u];
  } else if (tu >= 30) {
    out = u == 0 ? std::string(w.tens[t]) : std::string(w.tens[t]) + w.tens_join + w.units[u];
  }
  // For a group placed before mil or millones, endings 21, 31 … 91 lose their last letter, so 21
  // 000 reads "veintiun mil". tu > 20 leaves 1 to 20 untouched.
  if (w.shorten_uno && tu > 20 && u == 1 && !units_group) out.pop_back();
  // Exactly 100 uses hundred_exact in place of the hundreds table; 101–999 put the hundreds word
  // and a space before the rest.
  if (group == 100)
    out = w.hundred_exact;
  else if (group > 100)
    out = std::string(w.hundreds[h]) + " " + out;
  return out;
}

}  // namespace

std::string NumeroTextoWith(const NumeroWords& w, double numero) {
  const double whole = std::trunc(std::fabs(numero));
  // Beyond twelve digits the groups no longer fall on their places.
  if (!(whole < 1e12)) throw std::overflow_error("Importe fuera de rango");
  const auto n = static_cast<std::int64_t>(whole);

  const double frac = std::fabs(numero - std::trunc(numero));
  // Halves away from zero; the tolerance keeps 0.285 from reading as 0.28499999.
  const double scaled = frac * 100;
  // Example: 3.07 gives a fraction of about 0.0699999, scaled to 6.99999; adding 0.5 and flooring
  // gives 7 cents.
  int cents = static_cast<int>(std::floor(scaled + 0.5 + 1e-9));
  cents %= 100;

  // 1234567 splits into units 567, thousands 234, millions 1 and thousand_millions 0.
  const int units = static_cast<int>(n % 1000);
  const int thousands = static_cast<int>(n / 1000 % 1000);
  const int millions = static_cast<int>(n / 1000000 % 1000);
  const int thousand_millions = static_cast<int>(n / 1000000000 % 1000);

  std::string r;
  if (units > 0) r = GroupWords(w, units, true);
  // Higher groups are put in front: 1234 becomes "mil " + "doscientos treinta y cuatro".
  if (thousands > 0)
    r = thousands == 1 ? w.thousand_one + r
                       : GroupWords(w, thousands, false) + w.thousand_other + r;
  if (millions > 0)
    r = millions == 1 ? w.million_one + r : GroupWords(w, millions, false) + w.million_other + r;
  if (thousand_millions > 0) {
    // With no millions group the amount still needs its word for millions (dos mil millones).
    if (millions == 0) r = std::string(w.million_other).substr(1) + r;
    r = thousand_millions == 1 ? w.thousand_one + r
                               : GroupWords(w, thousand_millions, false) + w.thousand_other + r;
  }
  if (cents > 0) {
    const char cc[3] = {static_cast<char>('0' + cents / 10), static_cast<char>('0' + cents % 10),
                        0};
    // Cents always take two digits: 1234.05 ends in " con 05/100".
    r += w.before_cents + std::string(cc) + w.after_cents;
  }
  // The sign is taken from the original number, so an amount below 1 in size still gets the
  // negative word.
  if (numero < 0) r = w.negative + r;
  return r;
}

std::string TNumeroTexto::NumeroTexto(double Numero) const {
  return NumeroTextoWith(kSpanish, Numero);
}

}  // namespace ov::report
