/*
 * Supplies the report scripts' extra functions: amounts in Spanish or English words, formatted
 * dates with English month and day names, plain substring replacement, and a quoted list for SQL.
 * Declarations gives the script engine each function's signature and category, and CallMethod
 * dispatches an upper-cased name to its implementation. A process-wide list keeps registered
 * script modules in registration order.
 */
#include "report-library/units/ov_functions.h"

#include <cmath>
#include <stdexcept>

#include "report-library/units/clase_numero_texto.h"
#include "report-library/units/clase_numero_texto_en.h"

namespace ov::report {

namespace {

constexpr const char* kCategory = "Funciones Especiales";

// Adding the argument to the integer 0 as variants; whatever fails reads as 0, then currency.
double AsCurrencyOrZero(const Variant& v) {
  // Null, a value that fails to convert, infinity and NaN all give 0. Any other value rounds to
  // four decimals, so 12.34567 becomes 12.3457.
  double n = 0;
  try {
    if (!v.IsNull()) n = v.ToFloat();
  } catch (const std::exception&) {
    n = 0;
  }
  if (!std::isfinite(n)) n = 0;
  return std::nearbyint(n * 10000) / 10000;
}

std::string ArgText(std::span<const Variant> args, std::size_t i) {
  if (i >= args.size()) throw ConversionError("Not enough actual parameters");
  return args[i].ToString();
}

}  // namespace

std::string NumeroATexto(const Variant& valor) {
  try {
    // Amounts of 10^12 or more make NumeroTextoWith throw; the exception is caught and the
    // function returns an empty string instead of failing the script.
    return TNumeroTexto().NumeroTexto(AsCurrencyOrZero(valor));
  } catch (const std::exception&) {
    return {};
  }
}

std::string NumeroATextoEN(const Variant& valor) {
  try {
    return TNumeroTextoEN().NumeroTexto(AsCurrencyOrZero(valor));
  } catch (const std::exception&) {
    return {};
  }
}

std::string StringReplaceAll(const std::string& s, const std::string& old_pattern,
                             const std::string& new_pattern) {
  // An empty pattern would match at every position, so the text is returned unchanged.
  if (old_pattern.empty()) return s;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = s.find(old_pattern, pos);
    if (at == std::string::npos) break;
    // The search resumes after each match, so inserted text is never searched again: replacing "a"
    // with "aa" in "aa" gives "aaaa".
    out.append(s, pos, at - pos);
    out += new_pattern;
    pos = at + old_pattern.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

std::string FormatDateTimeEN(const std::string& format, double date_time) {
  static const char* const kPairs[][2] = {
      {"Enero", "January"},       {"Febrero", "February"},   {"Marzo", "March"},
      {"Abril", "April"},         {"Mayo", "May"},           {"Junio", "June"},
      {"Julio", "July"},          {"Agosto", "August"},      {"Septiembre", "September"},
      {"Octubre", "October"},     {"Noviembre", "November"}, {"Diciembre", "December"},
      {"Domingo", "Sunday"},      {"Lunes", "Monday"},       {"Martes", "Tuesday"},
      {"Miércoles", "Wednesday"}, {"Jueves", "Thursday"},    {"Viernes", "Friday"},
      {"Sábado", "Saturday"}};
  std::string out = FormatDateTime(format, date_time);
  // Translation works on the finished text, so a Spanish month or day name that appears in the
  // format's literal text is replaced too.
  for (const auto& pair : kPairs) out = StringReplaceAll(out, pair[0], pair[1]);
  return out;
}

std::string QuotedList(const std::string& lista, const std::string& separador) {
  std::string s;
  // All spaces are dropped, even inside items: "a, b c" with separator "," gives 'a','bc'.
  for (char c : lista)
    if (c != ' ') s += c;
  // Quotes are doubled before the separator is wrapped, so an item "it's" becomes 'it''s' and the
  // added quotes are not doubled.
  s = StringReplaceAll(s, "'", "''");
  s = StringReplaceAll(s, separador, "'" + separador + "'");
  return "'" + s + "'";
}

const std::vector<ScriptFunctionDecl>& TOVReportFunctions::Declarations() const {
  static const std::vector<ScriptFunctionDecl> decls{
      {"NumeroATexto", "function NumeroATexto(Valor: Currency): String", kCategory,
       "Transforma un valor numérico a texto"},
      {"NumeroATextoEN", "function NumeroATextoEN(Valor: Currency): String", kCategory,
       "Transforma un valor numérico a texto en inglés"},
      {"FormatDateTimeEN",
       "function FormatDateTimeEN(const Format: string; DateTime: TDateTime): String", kCategory,
       "Formateo de fechas a inglés"},
      {"StringReplace", "function StringReplace(const S, OldPattern, NewPattern: String): String",
       kCategory,
       "Returns a string with occurrences of one substring replaced by another substring."},
      {"QuotedList", "function QuotedList(ALista: String; ASeparador: String): String", kCategory,
       "Retorna una lista válida para SQL"}};
  return decls;
}

bool TOVReportFunctions::CallMethod(const std::string& upper_name, std::span<const Variant> args,
                                    Variant& result) const {
  if (upper_name == "NUMEROATEXTO") {
    // A call with no argument passes a default Variant instead of throwing.
    result = Variant::Str(NumeroATexto(args.empty() ? Variant() : args[0]));
  } else if (upper_name == "NUMEROATEXTOEN") {
    result = Variant::Str(NumeroATextoEN(args.empty() ? Variant() : args[0]));
  } else if (upper_name == "FORMATDATETIMEEN") {
    // FormatDateTimeEN checks its argument count up front. StringReplace and QuotedList check each
    // argument through ArgText, with the same message.
    if (args.size() < 2) throw ConversionError("Not enough actual parameters");
    result = Variant::Str(FormatDateTimeEN(args[0].ToString(), args[1].ToDate()));
  } else if (upper_name == "STRINGREPLACE") {
    result = Variant::Str(StringReplaceAll(ArgText(args, 0), ArgText(args, 1), ArgText(args, 2)));
  } else if (upper_name == "QUOTEDLIST") {
    result = Variant::Str(QuotedList(ArgText(args, 0), ArgText(args, 1)));
  } else {
    // An unknown name returns false and leaves result untouched.
    return false;
  }
  return true;
}

namespace {
std::vector<const ScriptModule*>& ModuleList() {
  // A function-local static is built on first use, so a module registering during static
  // initialisation finds the list ready.
  static std::vector<const ScriptModule*> modules;
  return modules;
}
}  // namespace

// Only the pointer is stored; the module must outlive every use of ScriptModules.
void RegisterScriptModule(const ScriptModule* module) { ModuleList().push_back(module); }
const std::vector<const ScriptModule*>& ScriptModules() { return ModuleList(); }

}  // namespace ov::report
