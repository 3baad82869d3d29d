// Amounts in words, Spanish, as invoices and receipts print their totals.
#pragma once

#include <string>

namespace ov::report {

// The words and joins one language uses; the algorithm is the same for both.
struct NumeroWords {
  const char* units_to_twenty[21];
  const char* units[10];
  const char* tens[10];
  const char* hundreds[10];
  const char* hundred_exact;
  const char* tens_join;    // from 30 on
  const char* twenty_join;  // veinti / twenty and the units
  const char* thousand_one;
  const char* thousand_other;
  const char* million_one;
  const char* million_other;
  const char* before_cents;
  const char* after_cents;
  const char* negative;
  bool shorten_uno;  // veintiuno -> veintiun before mil / millones
};

// Raises std::overflow_error when the integer part does not fit the supported range.
std::string NumeroTextoWith(const NumeroWords& words, double numero);

class TNumeroTexto {
 public:
  std::string NumeroTexto(double Numero) const;
};

}  // namespace ov::report
