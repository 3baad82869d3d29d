// Amounts in words, English, for vouchers printed in English.
#pragma once

#include <string>

namespace ov::report {

class TNumeroTextoEN {
 public:
  std::string NumeroTexto(double Numero) const;
};

}  // namespace ov::report
