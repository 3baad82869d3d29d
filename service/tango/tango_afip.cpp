// The agency's voucher code, the CAE barcode and the QR link of a printed electronic voucher.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "helper/afip/facura_electronica_v1.h"
#include "helper/encoding.h"
#include "helper/helper_utils.h"
#include "service/tango/tango.h"

namespace ov::tango {

std::string Digitos(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') out += ch;
  }
  return out;
}

namespace {

// Keeps the rightmost width digits of a longer string and zero-pads a shorter one on the left:
// ("123", 5) gives "00123" and ("1234567", 5) gives "34567".
std::string Relleno(std::string digits, std::size_t width) {
  if (digits.size() > width) return digits.substr(digits.size() - width);
  return std::string(width - digits.size(), '0') + digits;
}

// A JSON number in the shortest form that reads back, never in exponent form from 1e-6 up to
// 1e21.
std::string NumeroJson(double v) {
  char buf[400];
  const double a = std::fabs(v);
  // Zero and magnitudes in [1e-6, 1e21) use fixed notation, others scientific. Without a
  // precision, to_chars picks the shortest text that reads back, so 1.5 gives "1.5" and 1000 gives
  // "1000".
  const auto fmt =
      a == 0 || (a >= 1e-6 && a < 1e21) ? std::chars_format::fixed : std::chars_format::scientific;
  const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  return std::string(buf, r.ptr);
}

}  // namespace

MonedaCae MonedaDeCae(bool mon_cte, double cotiz) {
  if (mon_cte) return {"PES", 1};
  return {"DOL", cotiz};
}

std::string Tango::CodigoComprobante(const std::string& numero, const std::string& clase,
                                     bool credito, bool recibo) {
  const char letra =
      numero.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(numero[0])));
  int codigo;
  // A letter-T voucher that is not a credit one maps by class: DC to 196, CC to 197, anything else
  // to 195. Every other voucher takes the web-service helper's code.
  if (letra == 'T' && !credito) {
    codigo = clase == "DC" ? 196 : clase == "CC" ? 197 : 195;
  } else {
    codigo = helper::WSFE::GetTipoCbte(numero, clase, credito, recibo);
  }
  char buf[8];
  // At least two digits: 1 becomes "01", 195 stays "195".
  std::snprintf(buf, sizeof buf, "%02d", codigo);
  return buf;
}

std::string Tango::GetCodeBarCAE(const std::string& cuit, const std::string& codigo,
                                 const std::string& numero, const std::string& cae,
                                 const helper::DateTime& vencimiento) {
  // The point of sale is what lies between the leading letter and the last 8 characters, so in
  // "A0000100000123" it is "00001". A number of 9 characters or fewer gives an empty point of
  // sale, padded to 00000.
  const std::string pto =
      numero.size() > 9 ? Digitos(numero.substr(1, numero.size() - 9)) : std::string();
  char fecha[16];
  std::snprintf(fecha, sizeof fecha, "%04d%02d%02d", vencimiento.Year(), vencimiento.Month(),
                vencimiento.Day());
  const std::string texto = Relleno(Digitos(cuit), 11) + Relleno(Digitos(codigo), 3) +
                            Relleno(pto, 5) + Relleno(Digitos(cae), 14) + fecha;
  // Characters at even indexes (odd positions counting from 1) weigh 3 and the rest 1. A weighted
  // sum ending in 7 gives check digit 3; one ending in 0 gives 0.
  int impares = 0, pares = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    (i % 2 == 0 ? impares : pares) += texto[i] - '0';
  }
  const int resto = (impares * 3 + pares) % 10;
  return texto + static_cast<char>('0' + (resto == 0 ? 0 : 10 - resto));
}

std::string Tango::GetQrAfip(const helper::DateTime& fecha, std::int64_t cuit, int tipo,
                             int pto_vta, std::int64_t numero, int tipo_doc_rec, double importe,
                             std::int64_t nro_doc_rec, const std::string& cae,
                             const std::string& moneda, double cotizacion) {
  char dia[16];
  std::snprintf(dia, sizeof dia, "%04d-%02d-%02d", fecha.Year(), fecha.Month(), fecha.Day());
  // Only the CAE's digits are used; a CAE with none is written as 0.
  const std::string cod_aut = Digitos(cae);
  // Keys in alphabetical order, no blanks: the form the agency's QR reader expects.
  const std::string json =
      "{\"codAut\":" + (cod_aut.empty() ? std::string("0") : cod_aut) + ",\"ctz\":" +
      NumeroJson(helper::CutDecimals(cotizacion, helper::soap::kDecimalesCotizacion,
                                     helper::Rounding::kHalfAwayFromZero)) +
      ",\"cuit\":" + std::to_string(cuit) + ",\"fecha\":\"" + dia + "\",\"importe\":" +
      NumeroJson(helper::CutDecimals(importe, helper::soap::kDecimales,
                                     helper::Rounding::kHalfAwayFromZero)) +
      ",\"moneda\":" + nlohmann::json(moneda).dump() + ",\"nroCmp\":" + std::to_string(numero) +
      ",\"nroDocRec\":" + std::to_string(nro_doc_rec) + ",\"ptoVta\":" + std::to_string(pto_vta) +
      ",\"tipoCmp\":" + std::to_string(tipo) +
      ",\"tipoCodAut\":\"E\",\"tipoDocRec\":" + std::to_string(tipo_doc_rec) + ",\"ver\":1}";
  // The JSON is base64-encoded and carried in the p parameter of the agency's QR address.
  return std::string(kUrlQrAfip) + "?p=" + helper::EncodeBase64(json);
}

}  // namespace ov::tango
