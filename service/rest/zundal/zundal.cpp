// The billing-formula module's value-template check and its one writer routine, driven by the
// description of each member of the writer family.
#include "service/rest/zundal/zundal.h"

#include <openssl/sha.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

#include "helper/encoding.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/rest/club/rest_club.h"
#include "service/tango/json_fields.h"

namespace ov::rest {

namespace {

using helper::Bytes;
using helper::Value;
using Json = nlohmann::json;
using tango::fields_detail::FindKey;

// The decoder's text for a missing or empty template.
constexpr const char* kFinEntrada = "unexpected end of JSON input";
// One space-separated text serves both as the list EnLista searches and as the parameter reported
// in a oneof error.
constexpr const char* kTipos = "texto numero fecha fecha_hora lista";

// Each value replaces the first remaining "%s", searched from the start of the text. Extra values
// are ignored and extra "%s" stay in the text. For example, "Comprobante %s %s inválido" with
// {"A", "1"} gives "Comprobante A 1 inválido".
std::string Fill(std::string texto, const std::vector<std::string>& valores) {
  for (const std::string& v : valores) {
    const auto at = texto.find("%s");
    if (at == std::string::npos) break;
    texto.replace(at, 2, v);
  }
  return texto;
}

// ---- templates

struct Campo {
  std::string nombre;
  std::string tipo;
  // An absent list (nullopt) is kept apart from an empty one. Almacenada writes the first as null
  // and the second as [].
  std::optional<std::vector<std::string>> lista;
};
struct PlantillaFormula {
  // This is nullopt when the template is null or has no non-null "campos". ValidarPlantilla then
  // reports "Campos" as required.
  std::optional<std::vector<Campo>> campos;
};

const Json* Key(const Json& obj, const char* key) {
  const Json* v = FindKey(obj, key);
  // A key whose value is null counts the same as a missing key.
  return v && !v->is_null() ? v : nullptr;
}

std::string Texto(const Json* v, const char* que) {
  // A missing value gives an empty text, which the required checks later catch. A value that is
  // present but not a string throws a message naming the target field.
  if (!v) return {};
  if (!v->is_string())
    throw std::runtime_error(std::string("json: cannot unmarshal ") + v->type_name() + " into " +
                             que + " of type string");
  return v->get<std::string>();
}

// The decoder of a template: texts, lists and objects where they belong, unknown keys dropped.
PlantillaFormula DecodificarPlantilla(const Json& v) {
  PlantillaFormula p;
  // A null document decodes to a template without campos rather than failing.
  if (v.is_null()) return p;
  if (!v.is_object())
    throw std::runtime_error("json: cannot unmarshal " + std::string(v.type_name()) +
                             " into ZundalValores");
  const Json* campos = Key(v, "campos");
  if (!campos) return p;
  if (!campos->is_array())
    throw std::runtime_error("json: cannot unmarshal " + std::string(campos->type_name()) +
                             " into ZundalValores.campos");
  // campos is set even when the array is empty, so an empty array passes the "Campos" requirement.
  auto& out = p.campos.emplace();
  for (const Json& c : *campos) {
    Campo campo;
    // A null element still adds a Campo, with an empty name and type. ValidarPlantilla then
    // reports both as required.
    if (!c.is_null()) {
      if (!c.is_object())
        throw std::runtime_error("json: cannot unmarshal " + std::string(c.type_name()) +
                                 " into ZundalCampo");
      campo.nombre = Texto(Key(c, "nombre"), "ZundalCampo.nombre");
      campo.tipo = Texto(Key(c, "tipo"), "ZundalCampo.tipo");
      if (const Json* lista = Key(c, "lista")) {
        if (!lista->is_array())
          throw std::runtime_error("json: cannot unmarshal " + std::string(lista->type_name()) +
                                   " into ZundalCampo.lista");
        auto& l = campo.lista.emplace();
        for (const Json& e : *lista) {
          // A null list entry becomes an empty text, which ValidarPlantilla reports as a required
          // "Valor".
          if (e.is_null()) {
            l.emplace_back();
            continue;
          }
          if (!e.is_object())
            throw std::runtime_error("json: cannot unmarshal " + std::string(e.type_name()) +
                                     " into ZundalLista");
          l.push_back(Texto(Key(e, "valor"), "ZundalLista.valor"));
        }
      }
    }
    out.push_back(std::move(campo));
  }
  return p;
}

// The stored form: exactly these keys in this order.
nlohmann::ordered_json Almacenada(const PlantillaFormula& p) {
  // ordered_json keeps the order of insertion, so the stored text always reads campos, then
  // nombre, tipo and lista inside each field. For example, an absent template gives
  // {"campos":null}, and a field without a list gives {"nombre":"a","tipo":"texto","lista":null}.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!p.campos) {
    out["campos"] = nullptr;
    return out;
  }
  out["campos"] = nlohmann::ordered_json::array();
  for (const Campo& c : *p.campos) {
    nlohmann::ordered_json campo = nlohmann::ordered_json::object();
    campo["nombre"] = c.nombre;
    campo["tipo"] = c.tipo;
    if (c.lista) {
      campo["lista"] = nlohmann::ordered_json::array();
      for (const std::string& v : *c.lista) campo["lista"].push_back({{"valor", v}});
    } else {
      campo["lista"] = nullptr;
    }
    out["campos"].push_back(std::move(campo));
  }
  return out;
}

// Words are split on runs of spaces, and empty words are never compared. An empty valor is
// therefore never found. For "oneof= D H" the words after "oneof=" are D and H.
bool EnLista(std::string_view palabras, const std::string& valor) {
  std::size_t i = 0;
  while (i < palabras.size()) {
    while (i < palabras.size() && palabras[i] == ' ') ++i;
    std::size_t j = i;
    while (j < palabras.size() && palabras[j] != ' ') ++j;
    if (j > i && palabras.substr(i, j - i) == valor) return true;
    i = j;
  }
  return false;
}

// The errors carry the fixed names Nombre, Tipo and Valor, not the field's own name. A template
// with several bad fields therefore gives repeated, indistinguishable entries.
void ValidarPlantilla(const PlantillaFormula& p, std::vector<tango::FieldError>& errores) {
  if (!p.campos) {
    errores.push_back({"Campos", "required", ""});
    return;
  }
  for (const Campo& c : *p.campos) {
    // An empty name and an empty type are reported independently, so one field can add both
    // errors.
    if (c.nombre.empty()) errores.push_back({"Nombre", "required", ""});
    if (c.tipo.empty()) {
      errores.push_back({"Tipo", "required", ""});
    } else if (!EnLista(kTipos, c.tipo)) {
      errores.push_back({"Tipo", "oneof", kTipos});
    }
    if (c.lista) {
      for (const std::string& v : *c.lista) {
        if (v.empty()) errores.push_back({"Valor", "required", ""});
      }
    }
  }
}

bool Digitos(std::string_view s, std::size_t at, std::size_t n) {
  // Reaching past the end of s returns false instead of reading out of range.
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}
// Num reads digits without checking them, so callers run Digitos on the same span first.
int Num(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// dd/mm/yyyy exactly, a real calendar day.
bool EsFecha(std::string_view s) {
  // The separators must sit at fixed positions, so there are no single-digit days or months and no
  // trailing text.
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
  if (!Digitos(s, 0, 2) || !Digitos(s, 3, 2) || !Digitos(s, 6, 4)) return false;
  const int d = Num(s, 0, 2), m = Num(s, 3, 2), y = Num(s, 6, 4);
  // The upper bound for the day comes from helper::DaysInAMonth for that year and month.
  return m >= 1 && m <= 12 && d >= 1 && d <= helper::DaysInAMonth(y, m);
}

// dd/mm/yyyy hh:mm:ss, any valid time of day.
bool EsFechaHora(std::string_view s) {
  // The date part is checked by EsFecha, and the time is separated from it by exactly one space.
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
  if (!EsFecha(s.substr(0, 10))) return false;
  if (!Digitos(s, 11, 2) || !Digitos(s, 14, 2) || !Digitos(s, 17, 2)) return false;
  // Hours run from 00 to 23, and minutes and seconds from 00 to 59.
  return Num(s, 11, 2) < 24 && Num(s, 14, 2) < 60 && Num(s, 17, 2) < 60;
}

// ---- request records

struct Decodificado {
  // This is true only when the body had the member with a non-null value. For kFecha and the
  // default types in Vacio it is the whole emptiness test.
  bool presente = false;
  std::string texto;
  std::int64_t entero = 0;
  double numero = 0;
  helper::JsonOVDate fecha;
  std::optional<Bytes> bytes;
  std::optional<PlantillaFormula> plantilla;
  // For each member only the slot matching its type is filled. The other slots keep their
  // defaults.
  Json json;  // null when absent
};
using Registro = std::map<std::string, Decodificado, std::less<>>;

// Two forms are accepted: a base64 string, or an array of integers from 0 to 255. Anything else,
// including floats in the array, throws a message naming the key.
Bytes DecodificarBytes(const Json& v, const char* clave) {
  if (v.is_string()) {
    auto b = helper::DecodeBase64(v.get<std::string>());
    if (!b) throw std::runtime_error(std::string("illegal base64 data in ") + clave);
    return *b;
  }
  if (v.is_array()) {
    Bytes out;
    for (const Json& e : v) {
      if (!e.is_number_integer() && !e.is_number_unsigned())
        throw std::runtime_error(std::string("json: cannot unmarshal ") + e.type_name() + " into " +
                                 clave + " of type uint8");
      const auto n = e.get<std::int64_t>();
      if (n < 0 || n > 255)
        throw std::runtime_error("json: cannot unmarshal number " + std::to_string(n) + " into " +
                                 clave + " of type uint8");
      out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
  }
  throw std::runtime_error(std::string("json: cannot unmarshal ") + v.type_name() + " into " +
                           clave + " of type []uint8");
}

// Both the JSON and template members record their value even when it is null, with presente false.
// Every other type returns early on null, so a JSON null acts like a missing key.
void Decodificar(const MiembroZundal& m, const Json& v, Decodificado& d) {
  const std::string que = std::string("field ") + m.clave;
  switch (m.tipo) {
    case TipoMiembro::kJson:
      d.presente = !v.is_null();
      d.json = v;
      return;
    case TipoMiembro::kPlantilla:
      // A null template decodes to one without campos, so a later ValidarPlantilla would report
      // "Campos" as required.
      d.plantilla = DecodificarPlantilla(v);
      d.presente = !v.is_null();
      return;
    default:
      break;
  }
  if (v.is_null()) return;
  d.presente = true;
  switch (m.tipo) {
    case TipoMiembro::kTexto:
      d.texto = Texto(&v, que.c_str());
      break;
    case TipoMiembro::kEntero:
      // Floats are rejected for integer members rather than truncated.
      if (!v.is_number_integer() && !v.is_number_unsigned())
        throw std::runtime_error(std::string("json: cannot unmarshal ") + v.type_name() + " into " +
                                 que + " of type int64");
      d.entero = v.get<std::int64_t>();
      break;
    case TipoMiembro::kNumero:
      if (!v.is_number())
        throw std::runtime_error(std::string("json: cannot unmarshal ") + v.type_name() + " into " +
                                 que + " of type float64");
      d.numero = v.get<double>();
      break;
    case TipoMiembro::kFecha:
      // A date must be a string that FromText accepts. Any other form throws, and Grabar logs the
      // message.
      if (!v.is_string() || !helper::JsonOVDate::FromText(v.get<std::string>(), &d.fecha))
        throw std::runtime_error("parsing time " + v.dump() +
                                 " as \"02/01/2006 15:04:05\": " + que + " cannot parse");
      break;
    case TipoMiembro::kBytes:
      d.bytes = DecodificarBytes(v, m.clave);
      break;
    default:
      break;
  }
}

// Zero values count as empty, so a required integer or number member that is given as 0 fails with
// "required".
bool Vacio(const MiembroZundal& m, const Decodificado& d) {
  switch (m.tipo) {
    case TipoMiembro::kTexto:
      return d.texto.empty();
    case TipoMiembro::kEntero:
      return d.entero == 0;
    case TipoMiembro::kNumero:
      return d.numero == 0;
    case TipoMiembro::kFecha:
      // A date is empty only when it is absent, so any date that was read passes "required".
      return !d.presente;
    case TipoMiembro::kBytes:
      return !d.bytes.has_value();
    default:
      return !d.presente;
  }
}

void Validar(const MiembroZundal& m, const Decodificado& d,
             std::vector<tango::FieldError>& errores) {
  const std::string_view regla = m.regla;
  // "required" is recognised only at the start of the rule, while "oneof=" is looked for anywhere
  // in it.
  const bool required = regla.starts_with("required");
  const auto oneof = regla.find("oneof=");
  // A missing required member gets only the required error. oneof is tested only on a non-empty
  // value, and always against d.texto. For example, "required,oneof=PENDIENTE" with estado "X"
  // gives oneof and the parameter "PENDIENTE".
  if (required && Vacio(m, d)) {
    errores.push_back({m.clave, "required", ""});
  } else if (oneof != std::string_view::npos && !Vacio(m, d)) {
    const std::string_view palabras = regla.substr(oneof + 6);
    if (!EnLista(palabras, d.texto)) errores.push_back({m.clave, "oneof", std::string(palabras)});
  }
  // The template's inner checks run only when the template member was given.
  if (m.tipo == TipoMiembro::kPlantilla && d.presente && d.plantilla)
    ValidarPlantilla(*d.plantilla, errores);
}

// A member's value as text for checks, refusals and parameters.
Value ValorDe(const MiembroZundal& m, const Decodificado& d) {
  // The JSON and template members give an empty Value. They are never bound as they are, because
  // their stored text reaches the table through "_".
  switch (m.tipo) {
    case TipoMiembro::kTexto:
      return d.texto;
    case TipoMiembro::kEntero:
      return d.entero;
    case TipoMiembro::kNumero:
      return d.numero;
    case TipoMiembro::kFecha:
      return d.fecha.AsTime();
    case TipoMiembro::kBytes:
      // A bytes member that is absent is bound as an empty byte string.
      return d.bytes.value_or(Bytes{});
    default:
      return Value{};
  }
}

// This is a linear search of the writer's members. A key that is not declared there throws
// logic_error naming the writer.
const MiembroZundal& Miembro(const EscritorZundal& e, std::string_view clave) {
  for (const MiembroZundal& m : e.registro) {
    if (clave == m.clave) return m;
  }
  throw std::logic_error(std::string(e.nombre) + ": no member " + std::string(clave));
}

// The member's JSON in the hashed text.
nlohmann::ordered_json EnHash(const MiembroZundal& m, const Decodificado& d) {
  // Each type gets a fixed JSON form, so the same request always hashes to the same text.
  switch (m.tipo) {
    case TipoMiembro::kTexto:
      return d.texto;
    case TipoMiembro::kEntero:
      return d.entero;
    case TipoMiembro::kNumero:
      return d.numero;
    case TipoMiembro::kFecha:
      // Dates are hashed in the dd/MM/yyyy HH:mm:ss form, so two readings of the same instant give
      // the same text.
      return d.fecha.Format("dd/MM/yyyy HH:mm:ss");
    case TipoMiembro::kBytes:
      // Absent bytes hash as null, and present bytes as base64.
      if (!d.bytes) return nullptr;
      return helper::EncodeBase64(std::span<const std::uint8_t>(*d.bytes));
    case TipoMiembro::kPlantilla:
      // A missing template hashes as its stored form, {"campos":null}.
      return Almacenada(d.plantilla.value_or(PlantillaFormula{}));
    // A JSON value keeps the reply encoder's sorted keys.
    case TipoMiembro::kJson:
      return nlohmann::ordered_json(d.json);
  }
  return nullptr;
}

// The result is the SHA256_DIGEST_LENGTH bytes of the digest of the text's raw bytes.
Bytes Sha256(const std::string& text) {
  Bytes out(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

}  // namespace

// ---- the check of a values object

std::optional<std::string> ControlValores(const nlohmann::json& valores,
                                          const helper::Bytes& plantilla_bytes) {
  // ControlValores answers nullopt when the values fit the template, and otherwise the first
  // problem as a text. A template that cannot be read is reported in the same way.
  PlantillaFormula plantilla;
  try {
    // Empty template bytes give the decoder's end-of-input text rather than an attempt at parsing.
    if (plantilla_bytes.empty()) return std::string(kFinEntrada);
    const Json doc = Json::parse(plantilla_bytes.begin(), plantilla_bytes.end());
    plantilla = DecodificarPlantilla(doc);
  } catch (const std::exception& e) {
    // A JSON syntax error or a decoding error in the template becomes the answer.
    return std::string(e.what());
  }
  // A template without campos rejects every values object.
  if (!plantilla.campos) return std::string("Falta campos de valores");
  if (!valores.is_object()) return std::string("Estructura incorrecta en valores");
  for (const Campo& c : *plantilla.campos) {
    // Every field of the template must appear in the values. The first missing field, in template
    // order, is reported.
    if (!valores.contains(c.nombre)) return "Campo [" + c.nombre + "] no existe";
  }
  // Every key in the values must name a field. Keys are visited in nlohmann::json's sorted order,
  // so the first problem reported follows that order.
  for (auto it = valores.begin(); it != valores.end(); ++it) {
    const std::string& clave = it.key();
    const Json& v = it.value();
    bool hay = false;
    // A name that appears twice in the template is checked against each of its definitions, and
    // either one can reject the value.
    for (const Campo& c : *plantilla.campos) {
      if (c.nombre != clave) continue;
      hay = true;
      bool ok = false;
      // Strings can only satisfy texto, fecha, fecha_hora or lista. A string for a numero field
      // falls through to the type error.
      if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (c.tipo == "texto") {
          ok = true;
        } else if (c.tipo == "fecha") {
          ok = EsFecha(s);
        } else if (c.tipo == "fecha_hora") {
          ok = EsFechaHora(s);
        } else if (c.tipo == "lista") {
          // A lista field without a list accepts no value, because the search runs over an empty
          // vector.
          const auto& lista = c.lista.value_or(std::vector<std::string>{});
          if (std::find(lista.begin(), lista.end(), s) == lista.end()) {
            std::string q = "[";
            for (std::size_t i = 0; i < lista.size(); ++i) {
              if (i) q += ' ';
              // Each allowed value is JSON-quoted and separated by spaces. For example, a list A,
              // B gives ["A" "B"].
              q += Json(lista[i]).dump();
            }
            q += ']';
            return "Valor inválido para campo [" + clave + "]. Requerido: " + q;
          }
          ok = true;
        }
      } else if (v.is_number()) {
        // Numbers satisfy only numero. Booleans, nulls, arrays and objects satisfy no type.
        ok = c.tipo == "numero";
      }
      if (!ok) return "Tipo inválido para campo [" + clave + "]. Requerido: " + c.tipo;
    }
    if (!hay) return "Campo [" + clave + "] invalido";
  }
  return std::nullopt;
}

// The object text is built by hand so that the members keep the writer's declared order, which
// fixes the text that is hashed.
std::string EncodeOrdered(
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& miembros) {
  std::string out = "{";
  for (std::size_t i = 0; i < miembros.size(); ++i) {
    if (i) out += ',';
    // The key is always a string, so its encoding is dereferenced without a check.
    out += *helper::EncodeJSON(nlohmann::ordered_json(miembros[i].first));
    out += ':';
    const auto v = helper::EncodeJSON(miembros[i].second);
    // A value the encoder cannot handle throws. Grabar catches this, logs it and refuses the
    // write.
    if (!v) throw std::runtime_error("json: unsupported value in " + miembros[i].first);
    out += *v;
  }
  return out + "}";
}

// ---- the writer family

const std::vector<EscritorZundal>& Escritores() {
  using T = TipoMiembro;
  // A bare "required" rule. The rules with oneof spell out their word list after "oneof=".
  static const char* kReq = "required";
  // Each writer lists its name, its table, its members in hash order with type and rule, its
  // existence checks, an optional template query, the message used when the row has changed, its
  // columns and its key columns. In the columns, "#" is the hash, "@" is the current time and "_"
  // is the stored values text. A check's optional last list names the members that must be
  // non-empty for it to run, as with the comprobante check on t_comp and n_comp.
  static const std::vector<EscritorZundal> t = {
      {"GrabarPropiedades",
       "OVCpPropiedades",
       {{"cod_propiedad", T::kTexto, kReq},
        {"descripcion", T::kTexto, kReq},
        {"detalle", T::kTexto, kReq},
        {"unidad", T::kTexto, kReq},
        {"_", T::kBytes},
        {"valores", T::kPlantilla, kReq},
        {"periodo", T::kFecha, kReq},
        {"tabla_asociada", T::kTexto,
         "required,oneof=informes conexion calculo_factura gva14 gva12 sta11"},
        {"timestamp", T::kEntero, "omitempty"}},
       {},
       std::nullopt,
       "La propiedad %s fue modificada en otra instancia",
       {{"cod_propiedad", "cod_propiedad"},
        {"descripcion", "descripcion"},
        {"detalle", "detalle"},
        {"unidad", "unidad"},
        {"valores", "_"},
        {"periodo", "periodo"},
        {"tabla_asociada", "tabla_asociada"},
        {"hash", "#"},
        {"timestamp", "@"}},
       {"cod_propiedad", "periodo"}},
      {"GrabarNovedades",
       "OVCpNovedades",
       {{"cod_novedad", T::kTexto, kReq},
        {"descripcion", T::kTexto, kReq},
        {"detalle", T::kTexto, kReq},
        {"formula", T::kBytes, "omitempty"},
        {"_", T::kBytes},
        {"valores", T::kPlantilla, kReq},
        {"unidad", T::kTexto, kReq},
        {"periodo", T::kFecha, kReq},
        {"timestamp", T::kEntero, "omitempty"}},
       {},
       std::nullopt,
       "La novedad %s fue modificada en otra instancia",
       {{"cod_novedad", "cod_novedad"},
        {"descripcion", "descripcion"},
        {"detalle", "detalle"},
        {"valores", "_"},
        {"formula", "formula"},
        {"unidad", "unidad"},
        {"periodo", "periodo"},
        {"hash", "#"},
        {"timestamp", "@"}},
       {"cod_novedad", "periodo"}},
      {"GrabarConceptos",
       "OVCpConceptos",
       {{"cod_articu", T::kTexto, kReq},
        {"cod_tipo", T::kTexto, kReq},
        {"cod_clase", T::kTexto, kReq},
        {"general_particular", T::kTexto, "required,oneof=G P A"},
        {"orden_calculo", T::kEntero, kReq},
        {"formula", T::kBytes, kReq},
        {"_", T::kBytes},
        {"valores", T::kPlantilla, kReq},
        {"periodo", T::kFecha, kReq},
        {"habilitado", T::kFecha, kReq},
        {"timestamp", T::kEntero, "omitempty"}},
       {{"select count(*) from sta11 with (nolock) where cod_articu = ?",
         {"cod_articu"},
         "Concepto %s inválido"},
        {"select count(*) from OVCpConceptos_Tipo with (nolock) where cod_tipo = ?",
         {"cod_tipo"},
         "Tipo Concepto %s inválido"},
        {"select count(*) from OVCpConceptos_Clase with (nolock) where cod_clase = ?",
         {"cod_clase"},
         "Clase Concepto %s inválida"}},
       std::nullopt,
       "Concepto %s fue modificado en otra instancia",
       {{"cod_articu", "cod_articu"},
        {"periodo", "periodo"},
        {"cod_tipo", "cod_tipo"},
        {"cod_clase", "cod_clase"},
        {"general_particular", "general_particular"},
        {"orden_calculo", "orden_calculo"},
        {"formula", "formula"},
        {"valores", "_"},
        {"habilitado", "habilitado"},
        {"hash", "#"},
        {"timestamp", "@"}},
       {"cod_articu", "periodo"}},
      {"GrabarConceptosTipo",
       "OVCpConceptos_Tipo",
       {{"cod_tipo", T::kTexto, kReq},
        {"descripcion", T::kTexto, kReq},
        {"timestamp", T::kEntero, "omitempty"}},
       {},
       std::nullopt,
       "El tipo de concepto %s fue modificado en otra instancia",
       {{"cod_tipo", "cod_tipo"}, {"descripcion", "descripcion"}, {"timestamp", "@"}},
       {"cod_tipo"}},
      {"GrabarConceptosClase",
       "OVCpConceptos_Clase",
       {{"cod_clase", T::kTexto, kReq},
        {"descripcion", T::kTexto, kReq},
        {"timestamp", T::kEntero, "omitempty"}},
       {},
       std::nullopt,
       "La clase de concepto %s fue modificada en otra instancia",
       {{"cod_clase", "cod_clase"}, {"descripcion", "descripcion"}, {"timestamp", "@"}},
       {"cod_clase"}},
      {"GrabarPropiedadesValoresSTA11",
       "OVCpValores_STA11",
       {{"cod_propiedad", T::kTexto, kReq},
        {"cod_articu", T::kTexto, kReq},
        {"valores", T::kBytes, kReq},
        {"periodo", T::kFecha, kReq},
        {"cod_lote", T::kTexto, kReq}},
       {{"select count(*) from OVCpPropiedades with (nolock) where cod_propiedad = ? and "
         "tabla_asociada = 'sta11'",
         {"cod_propiedad"},
         "Propiedad %s inválida"},
        {"select count(*) from sta11 with (nolock) where cod_articu = ?",
         {"cod_articu"},
         "Concepto %s inválido"},
        {"select count(*) from OVCpLotes_Facturacion with (nolock) where cod_lote = ? and "
         "periodo = ? and estado = 'Abierto'",
         {"cod_lote", "periodo"},
         "Lote %s inválido"}},
       std::nullopt,
       nullptr,
       {{"cod_propiedad", "cod_propiedad"},
        {"cod_articu", "cod_articu"},
        {"periodo", "periodo"},
        {"cod_lote", "cod_lote"},
        {"valores", "valores"},
        {"hash", "#"}},
       {"cod_propiedad", "cod_articu", "periodo", "cod_lote"}},
      {"GrabarPropiedadesValoresGVA14",
       "OVCpValores_GVA14",
       {{"cod_propiedad", T::kTexto, kReq},
        {"cod_client", T::kTexto, kReq},
        {"valores", T::kBytes, kReq},
        {"periodo", T::kFecha, kReq}},
       {{"select count(*) from OVCpPropiedades with (nolock) where cod_propiedad = ? and "
         "tabla_asociada = 'gva14'",
         {"cod_propiedad"},
         "Propiedad %s inválida"},
        {"select count(*) from gva14 with (nolock) where cod_client = ?",
         {"cod_client"},
         "Cliente %s inválido"}},
       std::nullopt,
       nullptr,
       {{"cod_propiedad", "cod_propiedad"},
        {"cod_client", "cod_client"},
        {"periodo", "periodo"},
        {"valores", "valores"},
        {"hash", "#"}},
       {"cod_propiedad", "cod_client", "periodo"}},
      {"GrabarPropiedadesValoresConexion",
       "OVCpValores_OVCpConexion",
       {{"cod_propiedad", T::kTexto, kReq},
        {"cod_conexion", T::kTexto, kReq},
        {"_", T::kBytes},
        {"valores", T::kJson, kReq},
        {"periodo", T::kFecha, kReq}},
       {{"select count(*) from OVCpPropiedades with (nolock) where cod_propiedad = ? and "
         "tabla_asociada = 'conexion'",
         {"cod_propiedad"},
         "Propiedad %s inválida"},
        {"select count(*) from OVCpConexion with (nolock) where cod_conexion = ?",
         {"cod_conexion"},
         "Conexión %s inválida"}},
       std::nullopt,
       nullptr,
       {{"cod_propiedad", "cod_propiedad"},
        {"cod_conexion", "cod_conexion"},
        {"periodo", "periodo"},
        {"valores", "_"},
        {"hash", "#"}},
       {"cod_propiedad", "cod_conexion", "periodo"}},
      {"GrabarPropiedadesValoresInformes",
       "OVCpValores_OVCpInformes",
       {{"cod_propiedad", T::kTexto, kReq},
        {"cod_informe", T::kTexto, kReq},
        {"valores", T::kBytes, kReq},
        {"periodo", T::kFecha, kReq}},
       {{"select count(*) from OVCpPropiedades with (nolock) where cod_propiedad = ? and "
         "tabla_asociada = 'informes'",
         {"cod_propiedad"},
         "Propiedad %s inválida"},
        {"select count(*) from OVCpInformes with (nolock) where cod_informe = ?",
         {"cod_informe"},
         "Informe %s inválido"}},
       std::nullopt,
       nullptr,
       {{"cod_propiedad", "cod_propiedad"},
        {"cod_informe", "cod_informe"},
        {"periodo", "periodo"},
        {"valores", "valores"},
        {"hash", "#"}},
       {"cod_propiedad", "cod_informe", "periodo"}},
      {"GrabarNovedadesValores",
       "OVCpValores_OVCpNovedades",
       {{"cod_novedad", T::kTexto, kReq},
        {"cod_conexion", T::kTexto, kReq},
        {"_", T::kBytes},
        {"valores", T::kJson, kReq},
        {"estado", T::kTexto, "required,oneof=PENDIENTE"},
        {"periodo", T::kFecha, kReq}},
       {{"select count(*) from OVCpNovedades with (nolock) where cod_novedad = ?",
         {"cod_novedad"},
         "Novedad %s inválida"}},
       PlantillaZundal{"select top 1 valores from OVCpNovedades with (nolock) where cod_novedad = "
                       "? and periodo <= ? order by periodo desc",
                       "cod_novedad"},
       nullptr,
       {{"cod_novedad", "cod_novedad"},
        {"cod_conexion", "cod_conexion"},
        {"periodo", "periodo"},
        {"valores", "_"},
        {"estado", "estado"},
        {"hash", "#"}},
       {"cod_novedad", "cod_conexion", "periodo"}},
      {"GrabarConexionConceptos",
       "OVCpConexion_OVCpConceptos",
       {{"cod_conexion", T::kTexto, kReq},
        {"cod_articu", T::kTexto, kReq},
        {"valores", T::kBytes, kReq},
        {"periodo", T::kFecha, kReq},
        {"habilitado", T::kFecha, kReq}},
       {{"select count(*) from OVCpConexion with (nolock) where cod_conexion = ?",
         {"cod_conexion"},
         "Conexión %s inválida"},
        {"select count(*) from sta11 with (nolock) where cod_articu = ?",
         {"cod_articu"},
         "Concepto %s inválido"}},
       std::nullopt,
       nullptr,
       {{"cod_conexion", "cod_conexion"},
        {"cod_articu", "cod_articu"},
        {"periodo", "periodo"},
        {"habilitado", "habilitado"},
        {"hash", "#"}},
       {"cod_conexion", "cod_articu", "periodo"}},
      {"GrabarCalculoFactura",
       "OVCpCalculoFactura",
       {{"cod_articu", T::kTexto, kReq},
        {"cod_conexion", T::kTexto, kReq},
        {"cod_lote", T::kTexto, kReq},
        {"d_h", T::kTexto, "required,oneof= D H"},
        {"importe", T::kNumero, kReq},
        {"periodo", T::kFecha, kReq},
        {"t_comp", T::kTexto, "omitempty"},
        {"n_comp", T::kTexto, "omitempty"},
        {"_", T::kBytes},
        {"valores", T::kJson, kReq}},
       {{"select count(*) from OVCpConexion with (nolock) where cod_conexion = ?",
         {"cod_conexion"},
         "Conexión %s inválida"},
        {"select count(*) from sta11 with (nolock) where cod_articu = ?",
         {"cod_articu"},
         "Concepto %s inválido"},
        {"select count(*) from OVCpLotes_Facturacion with (nolock) where cod_lote = ? and "
         "periodo = ? and estado = 'Abierto'",
         {"cod_lote", "periodo"},
         "Lote %s inválido"},
        {"select count(*) from gva12 with (nolock) where t_comp = ? and n_comp = ?",
         {"t_comp", "n_comp"},
         "Comprobante %s %s inválido",
         {"t_comp", "n_comp"}}},
       PlantillaZundal{"select top 1 valores from OVCpConceptos with (nolock) where cod_articu = ? "
                       "and periodo <= ? order by periodo desc",
                       "cod_articu"},
       nullptr,
       {{"cod_articu", "cod_articu"},
        {"cod_conexion", "cod_conexion"},
        {"cod_lote", "cod_lote"},
        {"periodo", "periodo"},
        {"d_h", "d_h"},
        {"importe", "importe"},
        {"valores", "_"},
        {"t_comp", "t_comp"},
        {"n_comp", "n_comp"},
        {"hash", "#"}},
       {"cod_articu", "cod_conexion", "cod_lote", "periodo"}},
      {"GrabarLotesFacturacion",
       "OVCpLotes_Facturacion",
       {{"cod_lote", T::kTexto, kReq},
        {"descripcion", T::kTexto, kReq},
        {"periodo", T::kFecha, kReq},
        {"estado", T::kTexto, "required,oneof=Abierto Cerrado"},
        {"parametros", T::kBytes, kReq}},
       {},
       std::nullopt,
       nullptr,
       {{"cod_lote", "cod_lote"},
        {"descripcion", "descripcion"},
        {"periodo", "periodo"},
        {"estado", "estado"},
        {"parametros", "parametros"},
        {"hash", "#"}},
       {"cod_lote", "periodo"}},
  };
  return t;
}

// The writer is found by exact name. A name not in Escritores throws logic_error.
const EscritorZundal& Escritor(std::string_view nombre) {
  for (const EscritorZundal& e : Escritores()) {
    if (nombre == e.nombre) return e;
  }
  throw std::logic_error("no writer " + std::string(nombre));
}

bool RestZundal::Grabar(const EscritorZundal& e, std::string_view body) {
  const std::string nombre = e.nombre;
  Registro reg;
  try {
    // A body that is not JSON, or not an object, is logged as kErrorDesconocido and the write
    // stops before any checks.
    const Json doc = Json::parse(body);
    if (!doc.is_object())
      throw std::runtime_error(std::string("json: cannot unmarshal ") + doc.type_name() +
                               " into Go value of type TmpReg");
    for (const MiembroZundal& m : e.registro) {
      // Every member gets an entry, "_" included, before the skip. This is why reg.count("_")
      // later is true exactly for writers that declare "_".
      Decodificado& d = reg[m.clave];
      // "_" is never read from the body. It is filled later with the stored values text.
      if (std::string_view(m.clave) == "_") continue;
      if (const Json* v = FindKey(doc, m.clave)) Decodificar(m, *v, d);
    }
  } catch (const std::exception& ex) {
    AddLog(ex.what(), kErrorDesconocido);
    return false;
  }
  std::vector<tango::FieldError> errores;
  // All members are validated before the write stops, so every error found gets its own log line.
  for (const MiembroZundal& m : e.registro) Validar(m, reg[m.clave], errores);
  for (const auto& f : errores)
    AddLog("Field: " + f.name + " - Tag: " + f.rule + " - Value: " + f.param, kJsonInvalido);
  if (!errores.empty()) return false;

  auto valor = [&](std::string_view clave) {
    return ValorDe(Miembro(e, clave), reg[std::string(clave)]);
  };
  helper::ConnSQL& conn = *Conn;
  // The lambda returns the first refusal text, or nullopt when every check passes. Rehusa decides
  // what a refusal does to the writer's log.
  const bool rehusa = Rehusa(*this, nombre, true, [&]() -> std::optional<std::string> {
    for (const ChequeoZundal& c : e.chequeos) {
      bool corre = true;
      // A check runs only when each member named in cuando has non-empty text. A check with no
      // cuando always runs.
      for (const char* k : c.cuando) corre = corre && !reg[k].texto.empty();
      if (!corre) continue;
      std::vector<Value> args;
      std::vector<std::string> textos;
      for (const char* a : c.args) {
        args.push_back(valor(a));
        // The members' texts fill the refusal's %s placeholders in the same order as the query
        // arguments.
        textos.push_back(reg[a].texto);
      }
      if (!Existe(conn, c.sql, args)) return Fill(c.refusal, textos);
    }
    // The template in force is read with the writer's code member and the request's period, and
    // the values are checked against it with ControlValores.
    if (e.plantilla) {
      // The template in force for the request's period, not whichever row a scan met last.
      const helper::Campos fila = conn.RowSQL(
          e.plantilla->sql, {valor(e.plantilla->codigo), reg["periodo"].fecha.AsTime()});
      if (auto err = ControlValores(reg["valores"].json, fila.AsByte("valores"))) return err;
    }
    return std::nullopt;
  });
  if (rehusa) return false;

  // The stored text of "valores" and the record's "_".
  std::optional<Bytes> guardado;
  // Only writers that declare "_" store a values text. Its form follows the type of the values
  // member.
  if (reg.count("_")) {
    const MiembroZundal& mv = Miembro(e, "valores");
    // A template is stored in Almacenada's fixed order. A free JSON value is stored as the encoder
    // writes it.
    const auto texto = mv.tipo == TipoMiembro::kPlantilla
                           ? helper::EncodeJSON(Almacenada(*reg["valores"].plantilla))
                           : helper::EncodeJSON(reg["valores"].json);
    if (!texto) {
      AddLog(nombre + ": json: unsupported value", kErrorDesconocido);
      return false;
    }
    guardado = Bytes(texto->begin(), texto->end());
    // "_" now holds the same bytes that go into the table, so the hash below, which includes "_"
    // as base64, covers the stored text.
    reg["_"].bytes = guardado;
    reg["_"].presente = true;
  }
  // One instant, in whole seconds since the epoch, is used both for the "@" column and for the
  // timestamp inside the hash.
  const std::int64_t ahora = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  // The client's timestamp must be read here, before the hash loop overwrites it with ahora. When
  // it is absent it is 0, so any stored row with a positive timestamp blocks a writer that has a
  // conflict message.
  const std::int64_t testigo = reg.count("timestamp") ? reg["timestamp"].entero : 0;
  bool con_hash = false;
  // The hash is computed only when some column takes "#".
  for (const ColumnaZundal& c : e.columnas)
    con_hash = con_hash || std::string_view(c.miembro) == "#";
  Bytes hash;
  if (con_hash) {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> miembros;
    for (const MiembroZundal& m : e.registro) {
      Decodificado& d = reg[m.clave];
      // The hash covers the timestamp that will be stored, not the one the client sent.
      if (std::string_view(m.clave) == "timestamp") d.entero = ahora;
      miembros.emplace_back(m.clave, EnHash(m, d));
    }
    try {
      hash = Sha256(EncodeOrdered(miembros));
    } catch (const std::exception& ex) {
      AddLog(nombre + ": " + ex.what(), kErrorDesconocido);
      return false;
    }
  }

  // The lambda's result becomes Grabar's result. The conflict check and the write run inside one
  // transaction.
  return EnTransaccion(*this, nombre, true, [&](helper::ConnSQL& c) {
    if (e.bloqueo) {
      // Inside the transaction and under an update lock, so two writers holding the same
      // timestamp cannot both pass.
      std::string sql =
          std::string("select count(*) from ") + e.tabla + " with (UPDLOCK, HOLDLOCK) where ";
      std::vector<Value> args;
      for (const char* k : e.claves) {
        sql += std::string(k) + " = ? and ";
        args.push_back(valor(k));
      }
      sql += "timestamp > ?";
      args.emplace_back(testigo);
      if (c.CountIsPositive(sql, args)) {
        // Only the first key's text fills the conflict message. For example, the property code
        // fills "La propiedad %s fue modificada en otra instancia".
        AddLog(Fill(e.bloqueo, {reg[e.claves.front()].texto}), kJsonInvalido);
        return false;
      }
    }
    helper::Campos valores, claves;
    // Columns follow the writer's column list. Each table that has a "_" column belongs to a
    // writer that declares "_", so guardado is set whenever it is read.
    for (const ColumnaZundal& col : e.columnas) {
      const std::string_view m = col.miembro;
      if (m == "#") {
        valores.Add(col.columna, hash);
      } else if (m == "@") {
        valores.Add(col.columna, ahora);
      } else if (m == "_") {
        valores.Add(col.columna, *guardado);
      } else {
        valores.Add(col.columna, valor(m));
      }
    }
    // The key columns are bound from their members' values. UpdateTable receives them apart from
    // the value columns.
    for (const char* k : e.claves) claves.Add(k, valor(k));
    c.UpdateTable(valores, claves, e.tabla);
    return true;
  });
}

}  // namespace ov::rest
