// The system's own report-script functions: amounts in words, English dates, text helpers.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "report-library/units/variant.h"

namespace ov::report {

struct ScriptFunctionDecl {
  const char* name;
  const char* declaration;
  const char* category;
  const char* description;
};

// An extension module of the report language: declares functions and runs them by name.
class ScriptModule {
 public:
  virtual ~ScriptModule() = default;
  virtual const std::vector<ScriptFunctionDecl>& Declarations() const = 0;
  // The engine passes the name in capital letters; false when the name is none of this module's
  // (the result is then left as passed).
  virtual bool CallMethod(const std::string& upper_name, std::span<const Variant> args,
                          Variant& result) const = 0;
};

class TOVReportFunctions : public ScriptModule {
 public:
  const std::vector<ScriptFunctionDecl>& Declarations() const override;
  bool CallMethod(const std::string& upper_name, std::span<const Variant> args,
                  Variant& result) const override;
};

// The process-wide list of extension modules every script gets; nothing removes from it.
void RegisterScriptModule(const ScriptModule* module);
const std::vector<const ScriptModule*>& ScriptModules();

// The functions themselves, for callers outside a script.
std::string NumeroATexto(const Variant& valor);
std::string NumeroATextoEN(const Variant& valor);
std::string FormatDateTimeEN(const std::string& format, double date_time);
std::string StringReplaceAll(const std::string& s, const std::string& old_pattern,
                             const std::string& new_pattern);
std::string QuotedList(const std::string& lista, const std::string& separador);

}  // namespace ov::report
