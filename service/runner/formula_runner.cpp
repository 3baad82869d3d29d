// Runs one billing formula in a process of its own, so the service can end a run that loops or
// grows without bound. fd 0: the run's request (JSON, with the caller's credentials for its
// loop-back calls); fd 1: the outcome (JSON); fd 2: the console lines and anything else printed,
// for the service log.
#include <JavaScriptCore/JavaScript.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helper/encoding.h"
#include "helper/file_import.h"
#include "service/rest/zundal/zundal_http.h"
#include "service/rest/zundal/zundal_utiles.h"

namespace {

namespace zundal = ov::rest::zundal;
using Json = nlohmann::json;

// Used as the script's source URL, so exception places read as "Fórmula Zundal:line:column", and
// as the place when an exception carries no sourceURL.
constexpr const char* kNombrePrograma = "Fórmula Zundal";

// The state of the one run, shared by main, which fills it from the request, and by the native
// callbacks, which JavaScriptCore calls with no user data. log and err collect console lines for
// the outcome.
struct Corrida {
  std::string log;
  std::string err;
  zundal::Llamador llamador;
  zundal::ReglasRest reglas;
  std::string carpeta;
};
Corrida g;

// Owns one JSStringRef and releases it on scope exit, so an early return leaks no engine string.
class JsStr {
 public:
  explicit JsStr(const std::string& text) : s_(JSStringCreateWithUTF8CString(text.c_str())) {}
  ~JsStr() { JSStringRelease(s_); }
  JsStr(const JsStr&) = delete;
  JsStr& operator=(const JsStr&) = delete;
  JSStringRef get() const { return s_; }

 private:
  JSStringRef s_;
};

// The maximum size leaves room for the terminating NUL, and the returned count includes that NUL,
// hence n - 1. A count of 0 gives the empty text.
std::string ToStd(JSStringRef s) {
  const std::size_t max = JSStringGetMaximumUTF8CStringSize(s);
  std::string buf(max, '\0');
  const std::size_t n = JSStringGetUTF8CString(s, buf.data(), max);
  buf.resize(n ? n - 1 : 0);
  return buf;
}

// Arguments reach the native functions as texts; a missing one is the empty text.
std::string Texto(JSContextRef ctx, JSValueRef v) {
  // Undefined and null become the empty text rather than their names. A value whose conversion
  // throws gives no string copy, so it is also empty, and the exception is not passed on.
  if (!v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v)) return {};
  JSValueRef exc = nullptr;
  JSStringRef s = JSValueToStringCopy(ctx, v, &exc);
  if (!s) return {};
  std::string out = ToStd(s);
  JSStringRelease(s);
  return out;
}

std::string Arg(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t i) {
  return i < argc ? Texto(ctx, argv[i]) : std::string();
}

JSValueRef Cadena(JSContextRef ctx, const std::string& text) {
  JsStr s(text);
  return JSValueMakeString(ctx, s.get());
}

JSValueRef Propiedad(JSContextRef ctx, JSObjectRef o, const char* name) {
  JsStr k(name);
  return JSObjectGetProperty(ctx, o, k.get(), nullptr);
}

// The exception's text with the place it was raised, as "Error: x at Fórmula Zundal:3:9".
std::string Describir(JSContextRef ctx, JSValueRef exc) {
  std::string text = Texto(ctx, exc);
  // Error objects carry line, column and sourceURL properties. A thrown value that is not an
  // object keeps only its text.
  if (exc && JSValueIsObject(ctx, exc)) {
    JSObjectRef o = JSValueToObject(ctx, exc, nullptr);
    const JSValueRef line = Propiedad(ctx, o, "line");
    const JSValueRef column = Propiedad(ctx, o, "column");
    const JSValueRef url = Propiedad(ctx, o, "sourceURL");
    if (line && JSValueIsNumber(ctx, line)) {
      const std::string where =
          url && JSValueIsString(ctx, url) ? Texto(ctx, url) : kNombrePrograma;
      text += " at " + where + ":" + Texto(ctx, line);
      if (column && JSValueIsNumber(ctx, column)) text += ":" + Texto(ctx, column);
    }
  }
  return text;
}

// This is the array the library's rest and localRest read as status, headers text and body text.
JSValueRef Triple(JSContextRef ctx, long status, const std::string& a, const std::string& b) {
  JSValueRef items[3] = {JSValueMakeNumber(ctx, static_cast<double>(status)), Cadena(ctx, a),
                         Cadena(ctx, b)};
  return JSObjectMakeArray(ctx, 3, items, nullptr);
}

// The kind prefix lets the service's Registrar choose the log level. The flush keeps each line in
// the log even if the run is later killed.
void Linea(const char* kind, const std::string& text) {
  std::fprintf(stderr, "%s %s\n", kind, text.c_str());
  std::fflush(stderr);
}

JSValueRef Sink(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                const JSValueRef argv[], JSValueRef*) {
  // A first argument of 0 is log and any other number is err, which matches console.log against
  // warn and error in the prelude.
  const bool error = argc > 0 && JSValueToNumber(ctx, argv[0], nullptr) != 0;
  const std::string line = Arg(ctx, argc, argv, 1);
  (error ? g.err : g.log) += line + "\n";
  Linea(error ? "err" : "log", line);
  return JSValueMakeUndefined(ctx);
}

// The reason for a failure goes only to the log, and the formula gets status 400 with a fixed
// error body. Headers come back as a JSON object of canonical names mapped to their first values.
JSValueRef Rest(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                const JSValueRef argv[], JSValueRef*) {
  std::string error;
  const auto r = zundal::GetPost(Arg(ctx, argc, argv, 0), Arg(ctx, argc, argv, 1),
                                 Arg(ctx, argc, argv, 2), Arg(ctx, argc, argv, 3), g.reglas, error);
  if (!r) {
    Linea("sys", error);
    return Triple(ctx, 400, "", R"({"error":"Error al procesar función Rest"})");
  }
  Json headers = Json::object();
  for (const auto& [k, v] : r->headers) headers[k] = v;
  return Triple(ctx, r->status, headers.dump(), r->body);
}

JSValueRef LocalRest(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                     const JSValueRef argv[], JSValueRef*) {
  std::string error;
  const auto r = zundal::RestLocal(g.llamador, Arg(ctx, argc, argv, 0), Arg(ctx, argc, argv, 1),
                                   Arg(ctx, argc, argv, 2), g.reglas, error);
  if (!r) {
    Linea("sys", error);
    // The formula learns why, beside the error text it may already test for.
    return Triple(ctx, 400, "",
                  Json{{"error", "Error al procesar función LocalRest"}, {"causa", error}}.dump(
                      -1, ' ', false, Json::error_handler_t::replace));
  }
  // The paging object takes the headers' place, which is where LocalRestPaginado reads
  // total_pages.
  return Triple(ctx, r->status, zundal::Paginado(*r), r->body);
}

JSValueRef EncodeBase64(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                        const JSValueRef argv[], JSValueRef*) {
  return Cadena(ctx, ov::helper::EncodeBase64(Arg(ctx, argc, argv, 0)));
}

// A file a formula names must lie inside the import folder.
std::optional<std::string> EnCarpeta(const std::string& nombre) {
  namespace fs = std::filesystem;
  // Resolves the name against the import folder, following symbolic links as far as the path
  // exists, and refuses anything not strictly inside it. Example: with folder /imp, "a/b.xlsx"
  // gives /imp/a/b.xlsx, while "../x" and "/etc/x" give relative paths starting with "..", and
  // /imp itself gives ".".
  if (nombre.empty() || g.carpeta.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(g.carpeta, ec);
  if (ec) return std::nullopt;
  fs::path p(nombre);
  if (p.is_relative()) p = base / p;
  const fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  const fs::path rel = real.lexically_relative(base);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return real.string();
}

// Every key spelled archivo in any letter case must name a file inside the folder, and each is
// replaced by its resolved path before the description goes to the import helper. One bad path, or
// no such key, gives the empty text.
JSValueRef LeerArchivo(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                       const JSValueRef argv[], JSValueRef*) {
  Json desc = Json::parse(Arg(ctx, argc, argv, 0), nullptr, false);
  if (!desc.is_object()) return Cadena(ctx, "");
  bool hay = false;
  for (auto it = desc.begin(); it != desc.end(); ++it) {
    if (strcasecmp(it.key().c_str(), "archivo") != 0) continue;
    const auto ruta =
        it.value().is_string() ? EnCarpeta(it.value().get<std::string>()) : std::nullopt;
    if (!ruta) {
      Linea("sys", "LeerArchivo: archivo fuera de la carpeta de importación");
      return Cadena(ctx, "");
    }
    it.value() = *ruta;
    hay = true;
  }
  if (!hay) return Cadena(ctx, "");
  return Cadena(ctx, ov::helper::LeerArchivo(desc.dump()));
}

JSValueRef LeerArchivoExcel(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t argc,
                            const JSValueRef argv[], JSValueRef*) {
  const auto ruta = EnCarpeta(Arg(ctx, argc, argv, 0));
  if (!ruta) {
    Linea("sys", "LeerArchivoExcel: archivo fuera de la carpeta de importación");
    return Cadena(ctx, "");
  }
  return Cadena(ctx, ov::helper::LeerArchivoExcel(*ruta));
}

void Funcion(JSContextRef ctx, JSObjectRef o, const char* name, JSObjectCallAsFunctionCallback fn) {
  JsStr n(name);
  JSObjectSetProperty(ctx, o, n.get(), JSObjectMakeFunctionWithCallback(ctx, n.get(), fn),
                      kJSPropertyAttributeNone, nullptr);
}

// Reads until end of file, which comes when the service closes its end after sending. A read error
// also ends the loop and keeps what was read.
std::string LeerEntrada() {
  std::string in;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

// falla holds why the run stopped. json is main's value as JSON text and is empty when that value
// cannot be written as JSON.
struct Resultado {
  std::string falla;
  std::optional<std::string> json;
};

// The order matters. The prelude installs console and require and returns the result converter;
// the ov natives are added next; then the formula is evaluated with the library appended; only
// after that is main looked up and called with the input text.
Resultado Correr(JSGlobalContextRef ctx, const std::string& script, const std::string& input) {
  Resultado r;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef exc = nullptr;

  JsStr preludio(zundal::kPreludio);
  JsStr origen("ov");
  const JSValueRef instalar = JSEvaluateScript(ctx, preludio.get(), nullptr, origen.get(), 1, &exc);
  if (exc || !instalar || !JSValueIsObject(ctx, instalar)) {
    r.falla = "Error compiling the script " + Describir(ctx, exc) + " ";
    return r;
  }
  JsStr nombre_sink("sink");
  JSValueRef args[1] = {JSObjectMakeFunctionWithCallback(ctx, nombre_sink.get(), Sink)};
  const JSValueRef exportar =
      JSObjectCallAsFunction(ctx, JSValueToObject(ctx, instalar, nullptr), nullptr, 1, args, &exc);
  if (exc || !exportar) {
    r.falla = "Error compiling the script " + Describir(ctx, exc) + " ";
    return r;
  }
  // Protected so the converter is not collected while the formula allocates, and unprotected after
  // its last use.
  JSValueProtect(ctx, exportar);

  JSObjectRef ov = JSObjectMake(ctx, nullptr, nullptr);
  Funcion(ctx, ov, "Rest", Rest);
  Funcion(ctx, ov, "LocalRest", LocalRest);
  Funcion(ctx, ov, "EncodeBase64", EncodeBase64);
  Funcion(ctx, ov, "LeerArchivo", LeerArchivo);
  Funcion(ctx, ov, "LeerArchivoExcel", LeerArchivoExcel);
  JsStr nombre_ov("ov");
  JSObjectSetProperty(ctx, global, nombre_ov.get(), ov, kJSPropertyAttributeNone, nullptr);

  // The directive shares the script's first line, so error lines stay the script's own.
  JsStr programa("\"use strict\";" + script + "\n" + zundal::kUtiles);
  JsStr url(kNombrePrograma);
  exc = nullptr;
  // The syntax check runs first, so a syntax error is reported as a compile failure before any
  // formula code runs.
  if (!JSCheckScriptSyntax(ctx, programa.get(), url.get(), 1, &exc)) {
    r.falla = "Error compiling the script " + Describir(ctx, exc) + " ";
    return r;
  }
  exc = nullptr;
  (void)JSEvaluateScript(ctx, programa.get(), nullptr, url.get(), 1, &exc);

  exc = nullptr;
  JsStr buscar("main");
  // main is found by evaluating its name, so a formula without main raises a ReferenceError and is
  // reported as an export failure.
  const JSValueRef main_fn = JSEvaluateScript(ctx, buscar.get(), nullptr, url.get(), 1, &exc);
  if (exc) {
    r.falla = "Error exporting the function " + Describir(ctx, exc);
    return r;
  }
  JSObjectRef main_obj =
      main_fn && JSValueIsObject(ctx, main_fn) ? JSValueToObject(ctx, main_fn, nullptr) : nullptr;
  if (!main_obj || !JSObjectIsFunction(ctx, main_obj)) {
    r.falla = "Error exporting the function main is not a function";
    return r;
  }
  JSValueRef entrada[1] = {Cadena(ctx, input)};
  const JSValueRef valor = JSObjectCallAsFunction(ctx, main_obj, nullptr, 1, entrada, &exc);
  if (exc) {
    r.falla = "Error calling function " + Describir(ctx, exc);
    return r;
  }
  // A null value from the call is passed as undefined, which the converter writes as null.
  JSValueRef a[1] = {valor ? valor : JSValueMakeUndefined(ctx)};
  const JSValueRef texto =
      JSObjectCallAsFunction(ctx, JSValueToObject(ctx, exportar, nullptr), nullptr, 1, a, &exc);
  // An exception, or a converter answer that is not a string, leaves json empty, so the outcome's
  // result is null and JsScript gives no answer.
  if (!exc && texto && JSValueIsString(ctx, texto)) r.json = Texto(ctx, texto);
  JSValueUnprotect(ctx, exportar);
  return r;
}

}  // namespace

// SIGPIPE is ignored, so a write to a closed stream fails instead of ending the process. A
// formula's failure travels in fallo, so main returns 1 only when the streams cannot be set up and
// returns 0 otherwise.
int main() {
  ::signal(SIGPIPE, SIG_IGN);
  // What the libraries print goes to the log's stream; the outcome alone keeps standard output.
  FILE* salida = ::fdopen(::dup(1), "w");
  // dup keeps the original standard output for the outcome. dup2 then points descriptor 1 at the
  // error stream, so anything else printed joins the console lines.
  if (!salida || ::dup2(2, 1) < 0) return 1;
  const Json req = Json::parse(LeerEntrada(), nullptr, false);
  if (!req.is_object()) {
    // A request that is not a JSON object gets a fixed failure outcome and no run.
    std::fputs(R"({"err":"solicitud ilegible\n","fallo":true,"log":"","result":null})", salida);
    return 0;
  }
  const auto text = [&](const char* k) { return req.value(k, std::string()); };
  g.llamador = {text("puerto"), text("usuario"), text("password"), text("nombre_base")};
  g.reglas.hosts_permitidos = req.value("hosts", std::vector<std::string>{});
  // A missing limit falls back to 30 s, and a missing local limit keeps ReglasRest's default of 16
  // MiB.
  g.reglas.limite = std::chrono::seconds(req.value("limite_rest", 30));
  g.reglas.limite_local = req.value("limite_local_rest", g.reglas.limite_local);
  g.carpeta = text("carpeta");

  // The context has the default global class and is released only after the outcome is written.
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  const Resultado r = Correr(ctx, text("script"), text("input"));
  Json out = Json::object();
  // The failure reason comes after the console's error lines and ends with a line break.
  out["err"] = g.err + (r.falla.empty() ? "" : r.falla + "\n");
  out["log"] = g.log;
  out["fallo"] = !r.falla.empty();
  out["result"] = r.json ? Json(*r.json) : Json(nullptr);
  // error_handler_t::replace writes invalid UTF-8 from the formula as replacement characters
  // instead of throwing.
  const std::string s = out.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(s.data(), 1, s.size(), salida);
  std::fclose(salida);
  JSGlobalContextRelease(ctx);
  return 0;
}
