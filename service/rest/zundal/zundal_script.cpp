// The formula runs: the two entry points, the child process that runs each formula within its
// time and memory limits, and the loop-back call of the test route.
#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/config/config.h"
#include "service/rest/zundal/zundal.h"
#include "service/rest/zundal/zundal_http.h"

// posix_spawn passes this as the runner's environment, so the child sees the service's own
// variables; the request on its input carries what the child needs.
extern char** environ;

namespace ov::rest {

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Guards RunnerPath, since SetFormulaRunner may write it while Runner reads it from request
// threads; a function-local static is built on first use, so neither depends on the order of
// static initialization.
std::mutex& RunnerMutex() {
  static std::mutex m;
  return m;
}
// Stays empty until SetFormulaRunner is called; while empty, Runner uses ov_formula_runner beside
// the executable.
std::string& RunnerPath() {
  static std::string path;
  return path;
}

// Runs at once are capped below the engine's workers: a formula waiting on a loop-back holds a
// worker and the loop-back needs another. A run over the cap is refused at once: waiting for a
// turn would itself hold a worker.
struct Cupo {
  std::mutex m;
  // The number of granted Turno objects still alive; it is changed only while m is held.
  unsigned activos = 0;
  unsigned limite = 0;  // 0: no engine has said
};
Cupo& Cupos() {
  static Cupo c;
  return c;
}

// A scoped claim on one slot of Cupos. The constructor takes a slot if one is free, and the
// destructor gives it back only if one was taken, so a refused Turno never lowers activos.
// Example: with limite 3 and activos 3, ok() is false and activos stays at 3.
class Turno {
 public:
  Turno() {
    Cupo& c = Cupos();
    std::lock_guard lock(c.m);
    // With limite 0, before LimitarFormulas has run, every run is admitted but still counted.
    ok_ = c.limite == 0 || c.activos < c.limite;
    if (ok_) ++c.activos;
  }
  ~Turno() {
    if (!ok_) return;
    Cupo& c = Cupos();
    std::lock_guard lock(c.m);
    --c.activos;
  }
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Owns one descriptor and closes it on scope exit, so each early return in Ejecutar releases every
// socket made so far. Close may be called early, and calling it again does nothing because it
// resets fd_ to -1.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Gives the size and the SHA-256 hex digest, so the log can tell inputs apart without showing
// them, as in "12 bytes, sha256 " followed by 64 hex digits.
std::string Resumen(std::string_view text) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  return std::to_string(text.size()) + " bytes, sha256 " +
         helper::EncodeHex(std::span<const std::uint8_t>(md, sizeof md));
}

// The kernel reports VmRSS in kB. A missing file or field gives 0, as after the child has been
// reaped, and the memory check then does not fire.
std::int64_t ResidenteKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    // rfind at position 0 is a prefix test, and strtoll skips the spaces after the colon.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoll(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// ok is true only when the child was neither killed here nor ended by a signal. out holds the
// child's standard output, and causa holds the reason the run is refused.
struct Salida {
  bool ok = false;
  std::string out;
  std::string causa;
};

// Past this, a console line without its line break goes to the log as it stands, and a log line
// shows no more of a text.
constexpr std::size_t kLineaMaxima = 64 * 1024;

// Example: a 70000-byte text keeps its first 65536 bytes followed by "... (70000 bytes)".
std::string Acotada(std::string_view text) {
  if (text.size() <= kLineaMaxima) return std::string(text);
  return std::string(text.substr(0, kLineaMaxima)) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

// Sends each complete line of the child's standard error to the log and keeps an unfinished tail
// in pendiente for the next read. The runner's prefix picks the level: sys warns, while log and
// err are info, and the prefix is stripped; other lines, such as library output, go as they are.
// With final set, or once the tail outgrows kLineaMaxima, a last piece without a line break is
// written too.
void Registrar(std::string& pendiente, bool final) {
  std::size_t at;
  final = final || pendiente.size() > kLineaMaxima;
  // When no line break is left, at stays npos, so substr takes the whole rest and erase clears it,
  // which ends the loop.
  while ((at = pendiente.find('\n')) != std::string::npos || (final && !pendiente.empty())) {
    const std::string line = Acotada(std::string_view(pendiente).substr(0, at));
    pendiente.erase(0, at == std::string::npos ? pendiente.size() : at + 1);
    if (line.rfind("sys ", 0) == 0) {
      SPDLOG_WARN("Fórmula Zundal: {}", line.substr(4));
    } else if (line.rfind("log ", 0) == 0 || line.rfind("err ", 0) == 0) {
      SPDLOG_INFO("Fórmula Zundal: {}", line.substr(4));
    } else {
      SPDLOG_INFO("Fórmula Zundal: {}", line);
    }
  }
}

// The child gets the request on its input and is killed when it outlives the time limit, its
// resident size passes the memory limit or its answer passes `respuesta_mb`: the service keeps
// no more of an answer than that.
Salida Ejecutar(const std::string& runner, const std::string& request, std::chrono::seconds limite,
                std::int64_t memoria_mb, std::int64_t respuesta_mb) {
  Salida s;
  // One socket pair each for the child's input, output and error. Each end is wrapped in Fd at
  // once, so a later failure closes the ones already open, and SOCK_CLOEXEC keeps these ends out
  // of other processes.
  int in[2], out[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    s.causa = "no se pudo preparar la fórmula";
    return s;
  }
  Fd in_p(in[0]), in_c(in[1]);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
    s.causa = "no se pudo preparar la fórmula";
    return s;
  }
  Fd out_p(out[0]), out_c(out[1]);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, err) != 0) {
    s.causa = "no se pudo preparar la fórmula";
    return s;
  }
  Fd err_p(err[0]), err_c(err[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 gives the child descriptors 0 to 2 without close-on-exec. closefrom 3 drops every other
  // descriptor the service holds, so the runner sees only its three streams.
  posix_spawn_file_actions_adddup2(&fa, in_c.get(), 0);
  posix_spawn_file_actions_adddup2(&fa, out_c.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err_c.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child starts with no blocked signals and every signal at its default action, whatever the
  // spawning thread had set.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(runner.c_str()), nullptr};
  const int rc = ::posix_spawn(&pid, runner.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent closes the child's ends right after the spawn. Without this, the child's exit would
  // not show as end of file on out_p and err_p, and the read loop would run until the time limit.
  in_c.Close();
  out_c.Close();
  err_c.Close();
  if (rc != 0) {
    s.causa = "no se pudo iniciar " + runner + ": " + std::strerror(rc);
    return s;
  }

  const auto inicio = Clock::now();
  std::string causa;
  // Keeps only the first reason and sends SIGKILL once, so a second limit reached in the same run
  // neither replaces the reason nor kills again.
  const auto matar = [&](std::string por) {
    if (causa.empty()) {
      causa = std::move(por);
      ::kill(pid, SIGKILL);
    }
  };
  // The request goes first: the child reads all of it before it writes anything.
  std::size_t enviado = 0;
  // Sends without blocking, between polls of at most 50 ms, so a child that stops reading cannot
  // hold the service past the time limit. MSG_NOSIGNAL turns a closed peer into an error instead
  // of SIGPIPE, and a send that returns 0 or fails otherwise ends the loop.
  while (enviado < request.size() && causa.empty()) {
    pollfd p{in_p.get(), POLLOUT, 0};
    if (::poll(&p, 1, 50) < 0 && errno != EINTR) break;
    if (Clock::now() - inicio > limite) {
      matar("la fórmula superó el límite de tiempo de " + std::to_string(limite.count()) + " s");
      break;
    }
    if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
    const ssize_t n = ::send(in_p.get(), request.data() + enviado, request.size() - enviado,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    enviado += static_cast<std::size_t>(n);
  }
  // Closing the input gives the child end of file, which tells it the request is complete.
  in_p.Close();

  std::string pendiente;
  bool abierto_out = true, abierto_err = true;
  // Reads both outputs until each reports end of file, and checks time and memory after every
  // wake-up, which comes at least every 50 ms. poll ignores an entry with a negative descriptor,
  // so a closed stream is skipped.
  while (abierto_out || abierto_err) {
    pollfd fds[2] = {{abierto_out ? out_p.get() : -1, POLLIN, 0},
                     {abierto_err ? err_p.get() : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, 50);
    if (n < 0 && errno != EINTR) break;
    char buf[65536];
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        if (i == 0) {
          // After a kill, output is still drained so that end of file is reached, but it is not
          // kept.
          if (!causa.empty()) continue;
          // Example: respuesta_mb 32 allows 33554432 bytes. A read that would pass that kills the
          // child and frees what was gathered.
          if (s.out.size() + static_cast<std::size_t>(r) > static_cast<std::size_t>(respuesta_mb)
                                                               << 20) {
            matar("la respuesta de la fórmula superó el límite de " + std::to_string(respuesta_mb) +
                  " MB");
            std::string().swap(s.out);
            continue;
          }
          s.out.append(buf, static_cast<std::size_t>(r));
        } else {
          pendiente.append(buf, static_cast<std::size_t>(r));
          Registrar(pendiente, false);
        }
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? abierto_out : abierto_err) = false;
      }
    }
    // Both limits are checked even while output keeps flowing, so a child that writes without
    // pause is still bound by the clock.
    if (Clock::now() - inicio > limite) {
      matar("la fórmula superó el límite de tiempo de " + std::to_string(limite.count()) + " s");
    } else if (ResidenteKb(pid) > memoria_mb * 1024) {
      matar("la fórmula superó el límite de memoria de " + std::to_string(memoria_mb) + " MB");
    }
  }
  // Writes out whatever standard error left without a final line break.
  Registrar(pendiente, true);
  int status = 0;
  // Reaps the child, retrying when a signal interrupts the wait, so no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A reason set by matar wins over the exit status, which after its SIGKILL would read as a
  // signal. A non-zero exit code still counts as ok, and the JSON on standard output decides the
  // rest.
  if (!causa.empty()) {
    s.causa = causa;
  } else if (WIFSIGNALED(status)) {
    s.causa = "la fórmula terminó por la señal " + std::to_string(WTERMSIG(status));
  } else {
    s.ok = true;
  }
  return s;
}

// If encoding fails, the reply is the empty text.
std::string Respuesta(const std::string& err, const std::string& log, const Json& result) {
  return helper::EncodeJSON(Json{{"err", err}, {"log", log}, {"result", result}}).value_or("");
}

// Converts MiB to bytes, and a setting of 0 or below means 16: 16 << 20 is 16777216 bytes.
std::size_t LimiteLocalRest(const service::Config& cfg) {
  return static_cast<std::size_t>(cfg.Zundal.LimiteLocalRestMB > 0 ? cfg.Zundal.LimiteLocalRestMB
                                                                   : 16)
         << 20;
}

std::string Runner() {
  std::lock_guard lock(RunnerMutex());
  return RunnerPath().empty() ? helper::GetPathExe() + "/ov_formula_runner" : RunnerPath();
}

}  // namespace

void SetFormulaRunner(std::string path) {
  std::lock_guard lock(RunnerMutex());
  RunnerPath() = std::move(path);
}

// Leaves one worker for the loop-back calls a formula makes: 8 workers give a cap of 7, and 0 or 1
// worker gives a cap of 1.
void LimitarFormulas(unsigned workers) {
  Cupo& c = Cupos();
  std::lock_guard lock(c.m);
  c.limite = workers > 1 ? workers - 1 : 1;
}

// A non-empty date text that parses is rewritten as dd/MM/yyyy. A missing, non-text or unparsable
// value gives the first day of the current month.
std::string PeriodoFormula(const nlohmann::json* periodo) {
  helper::JsonOVDate fecha;
  if (periodo && periodo->is_string() && !periodo->get<std::string>().empty() &&
      helper::JsonOVDate::FromText(periodo->get<std::string>(), &fecha)) {
    return fecha.Format("dd/MM/yyyy");
  }
  const helper::DateTime hoy = helper::GetCurrentDate();
  return helper::JsonOVDate(helper::DateTime::FromCivil(hoy.Year(), hoy.Month(), 1))
      .Format("dd/MM/yyyy");
}

// Gathers the limits, with defaults of 30 s, 512 MB and 32 MB of answer, and the caller's identity
// into one request. It runs that request in the child under a Turno and turns the child's JSON
// outcome into the service's err/log/result reply. Each failure before the formula's own outcome
// becomes a reply whose err holds the reason.
std::string RestZundal::JsScript(const std::string& script, const std::string& input) {
  const service::Config& cfg = service::GetConfig();
  const std::chrono::seconds limite(cfg.Zundal.LimiteSegundos > 0 ? cfg.Zundal.LimiteSegundos : 30);
  const std::int64_t memoria = cfg.Zundal.LimiteMemoriaMB > 0 ? cfg.Zundal.LimiteMemoriaMB : 512;
  // The caller's credentials travel on the child's input, never in its arguments or environment.
  const Json req = {
      {"script", script},
      {"input", input},
      {"usuario", Usuario},
      {"password", Password},
      {"nombre_base", NombreBase},
      {"puerto", cfg.RestServer.Port},
      {"hosts", cfg.Zundal.HostsPermitidos},
      {"carpeta", cfg.RestServer.CarpetaImportar},
      {"limite_rest", cfg.Zundal.LimiteRestSegundos > 0 ? cfg.Zundal.LimiteRestSegundos : 30},
      {"limite_local_rest", LimiteLocalRest(cfg)}};
  // The slot is taken after the request is built and is held across Ejecutar. Its destructor frees
  // the slot on every return path.
  const Turno turno;
  if (!turno.ok()) {
    SPDLOG_WARN("JsScript: demasiadas fórmulas en curso");
    return Respuesta("demasiadas fórmulas en curso; intente nuevamente\n", "", "");
  }
  const Salida s =
      Ejecutar(Runner(), req.dump(-1, ' ', false, Json::error_handler_t::replace), limite, memoria,
               cfg.Zundal.LimiteRespuestaMB > 0 ? cfg.Zundal.LimiteRespuestaMB : 32);
  if (!s.ok) {
    SPDLOG_WARN("JsScript: {}", s.causa);
    return Respuesta(s.causa + "\n", "", "");
  }
  // Parsing without exceptions gives a discarded value on bad text, and that value is not an
  // object.
  const Json out = Json::parse(s.out, nullptr, false);
  if (!out.is_object()) {
    SPDLOG_WARN("JsScript: respuesta ilegible de la fórmula");
    return Respuesta("la fórmula no dio una respuesta legible\n", "", "");
  }
  const std::string err = out.value("err", std::string());
  const std::string log = out.value("log", std::string());
  // When the run failed, err and log are kept and result is the empty text.
  if (out.value("fallo", false)) return Respuesta(err, log, "");
  const Json& texto = out["result"];
  // A value JSON cannot carry (a function, a number that is not finite) gives no answer.
  if (!texto.is_string()) return "";
  // The runner sends result as JSON text inside a string. It is parsed here so the reply carries
  // the value itself.
  const Json result = Json::parse(texto.get<std::string>(), nullptr, false);
  if (result.is_discarded()) return "";
  return Respuesta(err, log, result);
}

// Reads the body as an object and takes formula as base64 text, turning an integer into its digits
// first. The other fields, with periodo set by PeriodoFormula, become the formula's input. A body
// that is not a JSON object is logged and gives the empty text; a formula that is missing, of
// another type or not decodable gives the empty text without a log.
std::string RestZundal::ScriptJavascript(std::string_view body) {
  Json doc;
  try {
    doc = Json::parse(body);
    if (!doc.is_object()) {
      throw std::runtime_error(std::string("json: cannot unmarshal ") + doc.type_name() +
                               " into Go value of type map[string]interface {}");
    }
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return "";
  }
  const auto f = doc.find("formula");
  if (f == doc.end()) return "";
  std::string codigo;
  if (f->is_string()) {
    codigo = f->get<std::string>();
  } else if (f->is_number_integer() || f->is_number_unsigned()) {
    codigo = f->dump();
  } else {
    return "";
  }
  const auto script = helper::DecodeBase64Text(codigo);
  if (!script) return "";
  // Formulas and their input may hold keys of outside services: only their size and digest.
  SPDLOG_INFO("ScriptJavascript: fórmula de {}", Resumen(*script));
  Json input = doc;
  input.erase("formula");
  // This line writes periodo on every call, so the formula sees it even when the body had none.
  input["periodo"] = PeriodoFormula(doc.contains("periodo") ? &doc["periodo"] : nullptr);
  const auto texto = helper::EncodeJSON(input);
  if (!texto) return "";
  SPDLOG_INFO("ScriptJavascript: entrada de {}", Resumen(*texto));
  return JsScript(*script, *texto);
}

// Takes the formula of the newest period for the code and runs it with cod_novedad and the period
// from Bjson, then logs the bounded reply. It returns true once the run has ended, whatever its
// outcome, and throws for an unknown code.
bool RestZundal::NovedadEjecutar(const std::string& codigo) {
  const helper::Campos fila = Conn->RowSQL(
      "select top 1 formula from OVCpNovedades with (nolock) where cod_novedad = ? order by "
      "periodo desc",
      {codigo});
  if (fila.Len() == 0) throw std::runtime_error("Novedad " + codigo + " no existe");
  const helper::Bytes formula = fila.AsByte("formula");
  // A Bjson that is not an object leaves periodo null, so the first day of the current month is
  // used.
  const Json body = Json::parse(Bjson, nullptr, false);
  const Json* periodo = body.is_object() && body.contains("periodo") ? &body["periodo"] : nullptr;
  nlohmann::ordered_json input;
  input["cod_novedad"] = codigo;
  input["periodo"] = PeriodoFormula(periodo);
  const std::string answer =
      JsScript(std::string(formula.begin(), formula.end()), helper::EncodeJSON(input).value_or(""));
  SPDLOG_INFO("NovedadEjecutar {}: {}", codigo, Acotada(answer));
  return true;
}

// Builds the caller and the rules from the configuration and the session, as the runner does from
// its request, and uses the same loop-back client. A failed call is logged and gives nullopt.
std::optional<RespuestaLocal> RestZundal::RestLocal(const std::string& metodo,
                                                    const std::string& path,
                                                    const std::string& body) {
  const service::Config& cfg = service::GetConfig();
  const zundal::Llamador quien{cfg.RestServer.Port, Usuario, Password, NombreBase};
  zundal::ReglasRest reglas;
  reglas.limite =
      std::chrono::seconds(cfg.Zundal.LimiteRestSegundos > 0 ? cfg.Zundal.LimiteRestSegundos : 30);
  reglas.limite_local = LimiteLocalRest(cfg);
  std::string error;
  const auto r = zundal::RestLocal(quien, metodo, path, body, reglas, error);
  if (!r) {
    SPDLOG_WARN("RestLocal: {}", error);
    return std::nullopt;
  }
  return RespuestaLocal{r->status, zundal::Paginado(*r), r->body};
}

}  // namespace ov::rest
