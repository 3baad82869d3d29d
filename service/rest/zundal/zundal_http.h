// The outbound calls a formula may make: to an outside peer (never to a local or private
// address unless the host is allow-listed) and back to this same service.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::rest::zundal {

struct RespuestaHttp {
  long status = 0;
  std::map<std::string, std::string> headers;  // canonical name -> first value
  std::string body;
};

struct ReglasRest {
  std::vector<std::string> hosts_permitidos;
  std::chrono::seconds limite{30};
  std::size_t limite_local = std::size_t{16} << 20;  // bytes of a loop-back reply
};

// "content-type" -> "Content-Type".
std::string Canonico(const std::string& name);

// Whether a numeric address is loopback, link-local, private or unspecified.
bool DireccionLocal(const std::string& ip);

// `GetPost`: http/https only, at most five redirects, each hop's address checked after
// resolution; `headers` is a JSON object text. Nothing (with `error`) when no reply was read.
std::optional<RespuestaHttp> GetPost(const std::string& metodo, const std::string& url,
                                     const std::string& cuerpo, const std::string& headers,
                                     const ReglasRest& reglas, std::string& error);

// The caller's identity for a loop-back call.
struct Llamador {
  std::string puerto;  // the service's plain HTTP port
  std::string usuario;
  std::string password;
  std::string nombre_base;
};

// `RestLocal`: http://127.0.0.1:<port><path>, the path beginning with "/", the caller's Basic
// credentials and nombre_base added to the query. A reply past `reglas.limite_local` bytes fails
// with "respuesta mayor que N MiB" in `error`.
std::optional<RespuestaHttp> RestLocal(const Llamador& quien, const std::string& metodo,
                                       const std::string& path, const std::string& cuerpo,
                                       const ReglasRest& reglas, std::string& error);

// The paging object of a loop-back reply's headers, as compact JSON.
std::string Paginado(const RespuestaHttp& r);

}  // namespace ov::rest::zundal
