#include "service/rest/zundal/zundal_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

#include "helper/curl_easy.h"
#include "helper/encoding.h"
#include "helper/helper_utils.h"

namespace ov::rest::zundal {

namespace {

using helper::CurlEasy;

bool Local4(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (a & mask) == net;
  };
  return in(0x00000000, 8) ||   // unspecified, "this network"
         in(0x7F000000, 8) ||   // loopback
         in(0x0A000000, 8) ||   // private
         in(0xAC100000, 12) ||  // private
         in(0xC0A80000, 16) ||  // private
         in(0xA9FE0000, 16) ||  // link-local
         in(0x64400000, 10);    // shared address space of carrier NAT
}

// A v4-mapped or v4-compatible address is judged by its last four bytes as IPv4, and the
// compatible form holding 0 or 1 is :: or ::1. Otherwise it tests unspecified, loopback,
// link-local, site-local and fc00::/7.
bool Local6(const in6_addr& a) {
  static const in6_addr any = IN6ADDR_ANY_INIT;
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
    std::uint32_t v4;
    std::memcpy(&v4, a.s6_addr + 12, 4);
    if (IN6_IS_ADDR_V4COMPAT(&a) && ntohl(v4) <= 1) return true;  // :: and ::1
    return Local4(ntohl(v4));
  }
  return std::memcmp(&a, &any, sizeof a) == 0 || IN6_IS_ADDR_LOOPBACK(&a) ||
         IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_SITELOCAL(&a) ||
         (a.s6_addr[0] & 0xFE) == 0xFC;  // unique local
}

// Any family other than IPv4 and IPv6 counts as local and is therefore refused.
bool SockaddrLocal(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    return Local4(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6)
    return Local6(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  return true;  // no other family is an outside peer
}

// Every connection of a hop whose host is not allow-listed goes through this check, so a name
// that resolves to a local address is refused as the literal address is.
struct Guardia {
  // False for an allow-listed host or a loop-back call, which skips the address check.
  bool revisar = true;
  // Set by AbrirSocket so Enviar can report the refusal instead of curl's generic connect error.
  bool rehusada = false;
};

// Only the main connection socket is checked; returning CURL_SOCKET_BAD makes curl fail the
// transfer. SOCK_CLOEXEC keeps the socket from being inherited across exec.
curl_socket_t AbrirSocket(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* g = static_cast<Guardia*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && g->revisar && SockaddrLocal(&addr->addr)) {
    g->rehusada = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

struct Encabezados {
  std::map<std::string, std::string> lista;
};

// Returning `n` tells curl the whole chunk was taken, and any other count would abort the
// transfer. Lines without a colon, such as the blank terminator, are skipped, and values are
// trimmed of blanks and the line end.
std::size_t Encabezado(char* data, std::size_t size, std::size_t count, void* user) {
  auto* e = static_cast<Encabezados*>(user);
  const std::size_t n = size * count;
  std::string line(data, n);
  // A new status line starts the headers of another reply (an interim one, say).
  if (line.rfind("HTTP/", 0) == 0) {
    e->lista.clear();
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = Canonico(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  const auto b = value.find_first_not_of(" \t");
  const auto z = value.find_last_not_of(" \t\r\n");
  value = b == std::string::npos ? "" : value.substr(b, z - b + 1);
  e->lista.emplace(std::move(name), std::move(value));  // the first value stays
  return n;
}

// Parses with curl's URL API and returns empty on any failure. Brackets are stripped from an IPv6
// literal so the allow-list compares the bare address.
std::string HostDe(const std::string& url) {
  helper::CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  std::string out = host;
  curl_free(host);
  if (out.size() > 2 && out.front() == '[' && out.back() == ']')
    out = out.substr(1, out.size() - 2);
  return out;
}

// Exact, case-insensitive match only, with no wildcard or subdomain matching.
bool Permitido(const std::vector<std::string>& hosts, const std::string& host) {
  return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
    return strcasecmp(h.c_str(), host.c_str()) == 0;
  });
}

// One request without following redirects.
struct Salto {
  CURLcode code = CURLE_OK;
  RespuestaHttp respuesta;
  std::string redireccion;
  std::string error;
};

// The connect timeout is the smaller of `limite` and 10 seconds, and `limite` caps the whole
// transfer; 30 s gives 10 s to connect, and 4 s gives 4 s.
Salto Enviar(const std::string& metodo, const std::string& url, const std::string& cuerpo,
             const std::vector<std::string>& headers, bool revisar, std::chrono::seconds limite,
             std::size_t limite_cuerpo = helper::kPeerBodyLimit) {
  Salto s;
  CurlEasy c("http,https");
  if (!c.ok()) {
    s.code = CURLE_FAILED_INIT;
    s.error = "no se pudo crear el cliente HTTP";
    return s;
  }
  Guardia guardia{revisar, false};
  Encabezados enc;
  c.TimeLimits(std::chrono::milliseconds(std::min<std::int64_t>(limite.count(), 10) * 1000),
               limite);
  c.Headers(headers);
  c.CollectBody(&s.respuesta.body, limite_cuerpo);
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // An empty proxy ignores proxy environment settings, so the socket check sees the real peer.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, AbrirSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &guardia);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Encabezado);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &enc);
  const std::string m = metodo.empty() ? "GET" : metodo;
  // A GET with a body, and every other method except HEAD, sends the body under a custom method.
  // COPYPOSTFIELDS makes curl keep its own copy of the body.
  if (m == "GET" && cuerpo.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, cuerpo.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  s.code = c.Perform();
  if (s.code != CURLE_OK) {
    if (guardia.rehusada) {
      s.error = "dirección no permitida: " + url;
    } else if (c.BodyTooLarge()) {
      // In the limit's own unit, so the formula's author finds the setting to raise.
      s.error = "respuesta mayor que " + std::to_string(limite_cuerpo >> 20) + " MiB";
    } else {
      s.error = c.ErrorText(s.code);
    }
    return s;
  }
  s.respuesta.status = c.ResponseCode();
  s.respuesta.headers = std::move(enc.lista);
  char* next = nullptr;
  // Reads the target curl would follow without following it; GetPost runs the next hop.
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) s.redireccion = next;
  return s;
}

// Form-encodes: unreserved characters are kept, a space becomes '+', and the rest become uppercase
// %XX, so "a&b" becomes "a%26b".
void Agregar(std::string& out, const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else if (ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
}

// Reverses Agregar. A '%' not followed by two hex digits is kept literally.
std::string Desescapar(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
               std::isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// Uppercases the first character and each one after '-', and lowercases the rest: "content-TYPE"
// becomes "Content-Type".
std::string Canonico(const std::string& name) {
  std::string out = name;
  bool upper = true;
  for (char& ch : out) {
    ch = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
               : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    upper = ch == '-';
  }
  return out;
}

// Text that is neither an IPv4 nor an IPv6 address gives false.
bool DireccionLocal(const std::string& ip) {
  in_addr a4;
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return Local4(ntohl(a4.s_addr));
  in6_addr a6;
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) return Local6(a6);
  return false;
}

// `headers` is JSON object text, and unparsable or non-object text adds no headers; a non-string
// value is sent as an empty value. "Error 1" marks refused input and "Error 2" a failed transfer.
std::optional<RespuestaHttp> GetPost(const std::string& metodo, const std::string& url,
                                     const std::string& cuerpo, const std::string& headers,
                                     const ReglasRest& reglas, std::string& error) {
  std::vector<std::string> lineas;
  const nlohmann::json h = nlohmann::json::parse(headers, nullptr, false);
  if (h.is_object()) {
    for (auto it = h.begin(); it != h.end(); ++it) {
      const std::string valor = it.value().is_string() ? it.value().get<std::string>() : "";
      // Header injection through a name or value with a line break is refused outright.
      if ((it.key() + valor).find_first_of("\r\n") != std::string::npos) {
        error = "Error 1: encabezado inválido";
        return std::nullopt;
      }
      lineas.push_back(Canonico(it.key()) + ": " + valor);
    }
  }
  std::string destino = url;
  std::string m = metodo.empty() ? "GET" : metodo;
  std::string b = cuerpo;
  for (int salto = 0;; ++salto) {
    // The scheme is the text before the first ':'; every hop must be http or https.
    const std::string scheme = destino.substr(0, destino.find(':'));
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0) {
      error = "Error 1: solo http y https: " + destino;
      return std::nullopt;
    }
    const std::string host = HostDe(destino);
    if (host.empty()) {
      error = "Error 1: dirección inválida: " + destino;
      return std::nullopt;
    }
    // The address check applies only when the hop's own host is not allow-listed.
    Salto s =
        Enviar(m, destino, b, lineas, !Permitido(reglas.hosts_permitidos, host), reglas.limite);
    if (s.code != CURLE_OK) {
      error = "Error 2: " + s.error;
      return std::nullopt;
    }
    const long st = s.respuesta.status;
    // A 3xx status without a redirect target is returned as the final response.
    if (s.redireccion.empty() || st < 300 || st > 399) return std::move(s.respuesta);
    // Hops 0 to 5 are allowed, so at most five redirects are followed before this error.
    if (salto >= 5) {
      error = "Error 2: demasiadas redirecciones";
      return std::nullopt;
    }
    // As browsers do: 301, 302 and 303 turn a POST into a GET without body.
    if (st == 303 || ((st == 301 || st == 302) && m == "POST")) {
      if (m != "HEAD") m = "GET";
      b.clear();
    }
    // The next pass checks the new target's scheme, host and allow-list again.
    destino = s.redireccion;
  }
}

// The path must start with '/' and hold no CR, LF, space or '#'. The query is decoded into a map,
// so it is rebuilt sorted by key with repeated keys kept in order.
std::optional<RespuestaHttp> RestLocal(const Llamador& quien, const std::string& metodo,
                                       const std::string& path, const std::string& cuerpo,
                                       const ReglasRest& reglas, std::string& error) {
  if (path.empty() || path.front() != '/' || path.find_first_of("\r\n #") != std::string::npos) {
    error = "Error 1: la ruta debe comenzar con /";
    return std::nullopt;
  }
  const auto q = path.find('?');
  const std::string ruta = path.substr(0, q);
  std::map<std::string, std::vector<std::string>> valores;
  if (q != std::string::npos) {
    const std::string query = path.substr(q + 1);
    std::size_t i = 0;
    // Running to `i <= size` handles the last pair; empty pairs, as from "&&", are skipped.
    while (i <= query.size()) {
      auto amp = query.find('&', i);
      if (amp == std::string::npos) amp = query.size();
      const std::string par = query.substr(i, amp - i);
      if (!par.empty()) {
        const auto eq = par.find('=');
        valores[Desescapar(par.substr(0, eq))].push_back(
            eq == std::string::npos ? "" : Desescapar(par.substr(eq + 1)));
      }
      i = amp + 1;
    }
  }
  // Always appended, so a caller-given nombre_base is sent first and the caller's database second.
  valores["nombre_base"].push_back(quien.nombre_base);
  std::string query;
  for (const auto& [k, vs] : valores) {
    for (const std::string& v : vs) {
      if (!query.empty()) query += '&';
      Agregar(query, k);
      query += '=';
      Agregar(query, v);
    }
  }
  std::string puerto = quien.puerto;
  // Colons are stripped so both ":8080" and "8080" give port 8080.
  puerto.erase(std::remove(puerto.begin(), puerto.end(), ':'), puerto.end());
  const std::string url = "http://127.0.0.1:" + puerto + ruta + "?" + query;
  const std::vector<std::string> lineas = {
      "Accept: application/json", "Content-Type: application/json",
      "Authorization: Basic " + helper::EncodeBase64(quien.usuario + ":" + quien.password)};
  // No address check here, and the body cap is `limite_local` instead of the peer limit.
  Salto s = Enviar(metodo.empty() ? "GET" : metodo, url, cuerpo, lineas, false, reglas.limite,
                   reglas.limite_local);
  if (s.code != CURLE_OK) {
    error = "Error 2: " + s.error;
    return std::nullopt;
  }
  return std::move(s.respuesta);
}

// A missing header counts as 0. The keys keep this order, for example
// {"current_count":10,"per_page":10,"total_count":0,"total_pages":0}.
std::string Paginado(const RespuestaHttp& r) {
  const auto num = [&](const char* name) -> std::int64_t {
    const auto it = r.headers.find(name);
    return it == r.headers.end() ? 0 : helper::IntNum(it->second);
  };
  nlohmann::ordered_json p;
  p["current_count"] = num("Current-Count");
  p["per_page"] = num("Per-Page");
  p["total_count"] = num("Total-Count");
  p["total_pages"] = num("Total-Pages");
  return p.dump();
}

}  // namespace ov::rest::zundal
