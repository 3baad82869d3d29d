// The billing-formula module: its request context, the value-template check, the period-dated
// record writers, and the formula runs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/sql/value.h"
#include "service/rest/rest_base.h"
#include "service/rest/route_util.h"

namespace ov::rest {

// What a writer's request record holds per member.
enum class TipoMiembro {
  kTexto,
  kEntero,
  kNumero,
  kFecha,      // dd/mm/yyyy[ hh:mm[:ss]], written back as dd/mm/yyyy hh:mm:ss
  kBytes,      // base64 text or a list of byte values
  kPlantilla,  // a field template
  kJson,       // any JSON value
};

// One member of a request record: its JSON key, kind and rule ("required",
// "required,oneof=...", "omitempty" or none).
struct MiembroZundal {
  const char* clave;
  TipoMiembro tipo;
  const char* regla = "";
};

// A count of rows that must find one; `refusal` is filled with the named members' texts.
struct ChequeoZundal {
  const char* sql;
  std::vector<const char*> args;
  const char* refusal;
  // Members that must all be non-empty for the check to run (none: always).
  std::vector<const char*> cuando = {};
};

// Where a values object's template is read: `sql` takes the code member and the period.
struct PlantillaZundal {
  const char* sql;
  const char* codigo;
};

// One column written: its name and the member it takes ("_" for the stored values text, "#" for
// the hash, "@" for the new timestamp).
struct ColumnaZundal {
  const char* columna;
  const char* miembro;
};

// One member of the writer family.
struct EscritorZundal {
  const char* nombre;
  const char* tabla;
  std::vector<MiembroZundal> registro;
  std::vector<ChequeoZundal> chequeos;
  std::optional<PlantillaZundal> plantilla;
  // The optimistic lock's refusal (filled with the first key); none: no lock.
  const char* bloqueo;
  std::vector<ColumnaZundal> columnas;
  std::vector<const char*> claves;
};

// The writers by name, as their routes dispatch to them.
const EscritorZundal& Escritor(std::string_view nombre);
const std::vector<EscritorZundal>& Escritores();

// The answer of `ControlValores`: an error text, or nothing when the values fit the template.
std::optional<std::string> ControlValores(const nlohmann::json& valores,
                                          const helper::Bytes& plantilla);

// The compact JSON of a record in its own member order, < > & escaped as the reply encoder
// does; the reply encoder sorts keys, this one keeps them as given.
std::string EncodeOrdered(
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& miembros);

// The child program that runs formulas; empty: ov_formula_runner beside the service. Tests
// point it at their build.
void SetFormulaRunner(std::string path);
// Called once per engine: formula runs wait for a free slot below the worker count, so a
// loop-back always finds a worker.
void LimitarFormulas(unsigned workers);

// The paging headers of a loop-back reply and its body.
struct RespuestaLocal {
  long status = 400;
  std::string paginado;
  std::string cuerpo;
};

class RestZundal : public RestBase {
 public:
  // The writer family: decode, validate, checks, lock, stored text, timestamp, hash, upsert.
  bool Grabar(const EscritorZundal& escritor, std::string_view body);
  bool Grabar(std::string_view nombre, std::string_view body) {
    return Grabar(Escritor(nombre), body);
  }

  // Formula runs; an empty answer is a failure.
  std::string ScriptJavascript(std::string_view body);
  bool NovedadEjecutar(const std::string& codigo);
  std::string JsScript(const std::string& script, const std::string& input);
  // The loop-back call with the caller's credentials and database.
  std::optional<RespuestaLocal> RestLocal(const std::string& metodo, const std::string& path,
                                          const std::string& body);
};

// "periodo" of a formula's input: the text's date when it reads as one, else the first day of
// the current month; dd/mm/yyyy.
std::string PeriodoFormula(const nlohmann::json* periodo);

// The handlers of the route table.
void ZundalGet(Context& ctx);
void ZundalPost(Context& ctx);
void ZundalDelete(Context& ctx);

const std::vector<FilaRuta>& TablaRutasZundal();

}  // namespace ov::rest
