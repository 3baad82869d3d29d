/*
 * Loads the service's INI file into the process-wide Config. LoadIni reads the file through
 * ParseIni, which hands each value text to ReadValue, possibly pulling in more lines, and stores
 * it in a map of sections. IniValues answers lookups, expanding %(name)s references on each Text
 * call and revealing protected values with a key read from the folder on the first Secret call
 * that needs one. LoadConfig warns about unknown names and copies each setting, with its default,
 * into a Config. LeerConfiguracion stores that Config, or an empty one on failure, in the static
 * that GetConfig returns.
 */
#include "service/config/config.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "helper/helper_files.h"
#include "service/config/protected_value.h"

namespace ov::service {

namespace {

// Sections keep the order-free map of their keys; "" holds the lines before the first section.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Reads one value starting with the text after the equals sign; may consume further lines.
Result<std::string> ReadValue(std::string first, std::istream& in) {
  // A value has one of four forms. It can be a """ or ` block that may span lines and is kept
  // verbatim, comment characters included. It can end in a backslash and continue on the next
  // lines. Otherwise it is a single line whose inline comment is cut and one pair of outer quotes
  // removed.
  std::string line = TrimIni(first);
  if (line.empty()) return std::string();
  // The first line is searched after the opening delimiter. Each line without the closer is added
  // with a newline, and later lines lose only a trailing CR. Example: """ab followed by cd"""
  // gives "ab\ncd". Reaching end of file returns an error.
  const auto literal = [&](const std::string& delim) -> Result<std::string> {
    std::string rest = line.substr(delim.size());
    std::string value;
    for (;;) {
      const auto end = rest.find(delim);
      if (end != std::string::npos) return value + rest.substr(0, end);
      value += rest + "\n";
      if (!std::getline(in, rest)) return Status::Error("unclosed " + delim + " value");
      if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    }
  };
  if (line.rfind("\"\"\"", 0) == 0) return literal("\"\"\"");
  if (line[0] == '`') return literal("`");
  // Continuation lines are trimmed and joined with nothing between them. End of file ends the
  // value with what has been collected.
  if (line.back() == '\\') {
    std::string value = line.substr(0, line.size() - 1);
    std::string next;
    while (std::getline(in, next)) {
      next = TrimIni(next);
      if (!next.empty() && next.back() == '\\') {
        value += next.substr(0, next.size() - 1);
        continue;
      }
      value += next;
      break;
    }
    return value;
  }
  // The comment is cut at the first ';' or '#' before the quotes are looked at: "a ; b" gives "a".
  const auto comment = line.find_first_of(";#");
  if (comment != std::string::npos) line = TrimIni(line.substr(0, comment));
  if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') &&
      line.back() == line.front()) {
    line = line.substr(1, line.size() - 2);
  }
  return line;
}

Result<Ini> ParseIni(std::istream& in) {
  Ini ini;
  std::string section;
  // The "" section exists even when empty, so lines before any header have a home and
  // Interpolate's fallback finds a section.
  ini[section];
  std::string raw;
  int line_no = 0;
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string line = TrimIni(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const auto close = line.find(']');
      if (close == std::string::npos) {
        return Status::Error("unclosed section: " + line);
      }
      // Text after ']' is ignored. A repeated header goes back to the same section, so its keys
      // merge.
      section = TrimIni(line.substr(1, close - 1));
      ini[section];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      return Status::Error("key-value delimiter not found: line " + std::to_string(line_no));
    }
    const std::string key = TrimIni(line.substr(0, eq));
    auto value = ReadValue(line.substr(eq + 1), in);
    if (!value) return value.status();
    // A repeated key keeps its last value.
    ini[section][key] = *value;
  }
  return ini;
}

// Replaces %(name)s with the key of the same section, else of the lines before any section.
std::string Interpolate(const Ini& ini, const std::string& section, std::string value) {
  // Each pass replaces the first reference and rescans from the start, so substituted text that
  // holds references expands too. The 99-pass cap ends self-references such as a=%(a)s. An
  // unclosed or unknown reference stops the expansion and leaves that reference and any later ones
  // as written.
  for (int depth = 0; depth < 99; ++depth) {
    const auto start = value.find("%(");
    if (start == std::string::npos) break;
    const auto end = value.find(")s", start + 2);
    if (end == std::string::npos) break;
    const std::string name = value.substr(start + 2, end - start - 2);
    std::optional<std::string> found;
    for (const auto& sec : {section, std::string()}) {
      const auto s = ini.find(sec);
      if (s == ini.end()) continue;
      const auto k = s->second.find(name);
      if (k != s->second.end()) {
        found = k->second;
        break;
      }
    }
    if (!found) break;
    value.replace(start, end + 2 - start, *found);
  }
  return value;
}

// Splits on commas, trims each item and drops empty ones: " a, ,b " gives {"a", "b"}.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = TrimIni(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// The single Config that LeerConfiguracion, GetConfig and SetConfig share, created on first use.
Config& Settings() {
  static Config config;
  return config;
}

}  // namespace

// A missing section and a missing key both give "", the same as an empty value; Has tells them
// apart.
std::string IniValues::Text(const std::string& section, const std::string& key) const {
  const auto s = ini_.find(section);
  if (s == ini_.end()) return {};
  const auto k = s->second.find(key);
  if (k == s->second.end()) return {};
  return Interpolate(ini_, section, k->second);
}

bool IniValues::Has(const std::string& section, const std::string& key) const {
  const auto s = ini_.find(section);
  return s != ini_.end() && s->second.count(key) > 0;
}

// A missing or unparsable value gives `missing`. A parsed value is narrowed to int by a plain
// cast.
int IniValues::Int(const std::string& section, const std::string& key, int missing) const {
  std::int64_t v = 0;
  if (!ParseIniInt(Text(section, key), v)) return missing;
  return static_cast<int>(v);
}

// A value that is not protected is returned as written. The key is read on first need and cached,
// a failed read included, so later calls report the same error without rereading. Every failure is
// logged and gives "" instead of an error.
std::string IniValues::Secret(const std::string& section, const std::string& key) const {
  const std::string value = Text(section, key);
  if (!IsProtected(value)) return value;
  if (!key_) key_ = ReadConfigKey(folder_);
  if (!key_->ok()) {
    SPDLOG_ERROR("LeerConfiguracion: [{}] {}: {}", section, key, key_->error());
    return std::string();
  }
  auto plain = RevealValue(value, key_->value());
  if (!plain) {
    SPDLOG_ERROR("LeerConfiguracion: [{}] {}: {}", section, key, plain.error());
    return std::string();
  }
  return *plain;
}

std::vector<std::string> IniValues::Unknown() const {
  // Every key the service and the front end read, by section; names are matched exactly, as
  // the reader matches them.
  static const std::map<std::string, std::set<std::string>> kKnown = {
      {"sqlserver",
       {"ServerName", "ServerPort", "UserName", "Password", "StatementTimeout", "OVConn"}},
      {"Tango",
       {"DiccionarioTango", "VerboseMode", "UrlSrvDelta", "ApplicationAuthorization",
        "ApiAuthorization", "Process", "EmpresaTango", "DatabaseTango", "UsuarioTango", "IdProceso",
        "DebugLevel"}},
      {"RestServer",
       {"Bases", "Port", "SslPort", "UsarSSL", "KeyFile", "CertFile", "DiasVencimientoRegistro",
        "UsarPoolSql", "DebugGin", "MaxConexiones", "OrigenesPermitidos", "CarpetaImportar",
        "CarpetaAdjuntos", "DebugSQL", "DebugJsonGet", "DebugJsonPost", "RegistroDispositivo",
        "RootCertFile"}},
      {"TCPServer", {"TCPPort", "TCPCertFile", "TCPKeyFile"}},
      {"Zundal",
       {"LimiteSegundos", "LimiteMemoriaMB", "LimiteRestSegundos", "HostsPermitidos",
        "LimiteRespuestaMB", "LimiteLocalRestMB"}},
      {"smtp", {"Host", "Port", "Username", "Password", "From", "PlainLoginToLocalRelay"}},
      {"MercadoPago", {"ApiUrl", "CheckoutUrl"}},
      {"SMTP",
       {"SMTPHost", "SMTPPort", "SMTPUser", "SMTPPassword", "SMTPFromAddress", "SMTPLogin",
        "SMTPUsaSSL"}},
      {"WSFE",
       {"Certificado", "ClavePrivada", "Origen", "CUIT", "CBU", "AliasCBU", "PathPDF",
        "TalonariosFECred", "ModoPrueba", "OpcionTransmisionFC"}},
  };
  // Names used in %(name)s anywhere count as known, so keys that exist only to be interpolated are
  // not reported.
  std::set<std::string> named;
  for (const auto& [section, keys] : ini_) {
    for (const auto& [key, value] : keys) {
      for (auto at = value.find("%("); at != std::string::npos; at = value.find("%(", at + 2)) {
        const auto end = value.find(")s", at + 2);
        if (end != std::string::npos) named.insert(value.substr(at + 2, end - at - 2));
      }
    }
  }
  std::vector<std::string> out;
  for (const auto& [section, keys] : ini_) {
    // The lines before the first section only lend values to %(name)s.
    if (section.empty()) continue;
    const auto known = kKnown.find(section);
    if (known == kKnown.end()) {
      // An unknown section is reported once as "[name]", without its keys. Section names match
      // case-sensitively, so "smtp" and "SMTP" are separate sections.
      out.push_back("[" + section + "]");
      continue;
    }
    for (const auto& [key, value] : keys) {
      if (!known->second.count(key) && !named.count(key)) {
        out.push_back("[" + section + "] " + key);
      }
    }
  }
  return out;
}

Result<IniValues> LoadIni(const std::string& path, const std::string& folder) {
  std::ifstream in(path);
  if (!in) return Status::Error("open " + path + ": no such file or unreadable");
  auto ini = ParseIni(in);
  if (!ini) return ini.status();
  IniValues values;
  values.ini_ = std::move(*ini);
  // The folder is kept for Secret, which reads the key from it.
  values.folder_ = folder;
  return values;
}

// Accepts an optional sign, the prefixes 0x, 0o and 0b in either case, and a bare leading 0
// meaning octal, so "010" is 8 and "08" is rejected. Underscores may stand between digits: "1_000"
// gives 1000.
bool ParseIniInt(const std::string& text, std::int64_t& out) {
  std::string s = text;
  if (s.empty()) return false;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s = s.substr(1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      s = s.substr(2);
      prefixed = true;
    } else {
      base = 8;
      s = s.substr(1);
    }
  }
  if (s.empty()) return false;
  if (s.back() == '_') return false;
  unsigned long long value = 0;
  // An underscore stands only between digits (a prefix or a leading 0 counts as one).
  bool last_underscore = !(prefixed || base == 8);
  for (const char c : s) {
    if (c == '_') {
      if (last_underscore) return false;
      last_underscore = true;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    if (d >= base) return false;
    // The check comes before the multiplication, so the unsigned accumulator can never wrap.
    if (value > (~0ULL - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    last_underscore = false;
  }
  if (last_underscore) return false;
  constexpr unsigned long long kMax = 0x7fffffffffffffffULL;
  // A negative value may reach 2^63, so "-9223372036854775808" fits. 0 - value wraps in unsigned
  // arithmetic to the right bit pattern for the cast.
  if (value > kMax + (negative ? 1 : 0)) return false;
  out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return true;
}

// Removes every ':' and puts a single one in front: "8080" and ":8080" both give ":8080", and ""
// gives ":".
std::string CleanAddress(const std::string& value) {
  std::string out = ":";
  for (const char c : value) {
    if (c != ':') out += c;
  }
  return out;
}

Result<Config> LoadConfig(const std::string& path, const std::string& folder) {
  auto loaded = LoadIni(path, folder);
  if (!loaded) return loaded.status();
  const IniValues& r = *loaded;
  // A misspelt section or key would otherwise leave its setting at the default without a word.
  for (const std::string& unknown : r.Unknown()) {
    SPDLOG_WARN("LeerConfiguracion: {}: sección o clave desconocida en {}", unknown, path);
  }
  const auto secret = [&](const std::string& section, const std::string& name) {
    return r.Secret(section, name);
  };
  Config c;

  c.sqlserver.ServerName = r.Text("sqlserver", "ServerName");
  c.sqlserver.ServerPort = r.Int("sqlserver", "ServerPort", 0);
  c.sqlserver.UserName = r.Text("sqlserver", "UserName");
  c.sqlserver.Password = secret("sqlserver", "Password");
  c.sqlserver.StatementTimeout = r.Int("sqlserver", "StatementTimeout", 30);
  // A zero or negative timeout falls back to 30. DiasVencimientoRegistro below replaces only 0 and
  // keeps negative values.
  if (c.sqlserver.StatementTimeout <= 0) c.sqlserver.StatementTimeout = 30;

  c.Tango.DiccionarioTango = r.Text("Tango", "DiccionarioTango");
  c.Tango.VerboseMode = r.Int("Tango", "VerboseMode", 0);
  c.Tango.UrlSrvDelta = r.Text("Tango", "UrlSrvDelta");
  c.Tango.ApplicationAuthorization = secret("Tango", "ApplicationAuthorization");
  c.Tango.ApiAuthorization = secret("Tango", "ApiAuthorization");
  c.Tango.Process = r.Int("Tango", "Process", 780);

  c.RestServer.Bases = SplitList(r.Text("RestServer", "Bases"));
  c.RestServer.Port = CleanAddress(r.Text("RestServer", "Port"));
  c.RestServer.DiasVencimientoRegistro = r.Int("RestServer", "DiasVencimientoRegistro", 15);
  if (c.RestServer.DiasVencimientoRegistro == 0) c.RestServer.DiasVencimientoRegistro = 15;
  c.RestServer.UsarSSL = r.Int("RestServer", "UsarSSL", 0);
  // The folder is always prepended, so a missing KeyFile or CertFile gives "folder/".
  c.RestServer.KeyFile = folder + "/" + r.Text("RestServer", "KeyFile");
  c.RestServer.CertFile = folder + "/" + r.Text("RestServer", "CertFile");
  const std::string ssl_port = r.Text("RestServer", "SslPort");
  // SslPort defaults to the already cleaned Port, and cleaning it again leaves it unchanged.
  c.RestServer.SslPort = CleanAddress(ssl_port.empty() ? c.RestServer.Port : ssl_port);
  c.RestServer.UsarPoolSql = r.Int("RestServer", "UsarPoolSql", 0);
  c.RestServer.DebugGin = r.Int("RestServer", "DebugGin", 0);
  c.RestServer.MaxConexiones = std::max(0, r.Int("RestServer", "MaxConexiones", 0));
  c.RestServer.OrigenesPermitidos = SplitList(r.Text("RestServer", "OrigenesPermitidos"));
  c.RestServer.CarpetaImportar = r.Text("RestServer", "CarpetaImportar");
  if (c.RestServer.CarpetaImportar.empty()) c.RestServer.CarpetaImportar = folder + "/importar";
  c.RestServer.CarpetaAdjuntos = r.Text("RestServer", "CarpetaAdjuntos");
  if (c.RestServer.CarpetaAdjuntos.empty()) c.RestServer.CarpetaAdjuntos = folder + "/adjuntos";

  c.TCPServer.TCPPort = r.Int("TCPServer", "TCPPort", 0);

  c.Zundal.LimiteSegundos = r.Int("Zundal", "LimiteSegundos", 30);
  // Each Zundal limit falls back to its default when it is zero or negative, not only when it is
  // missing.
  if (c.Zundal.LimiteSegundos <= 0) c.Zundal.LimiteSegundos = 30;
  c.Zundal.LimiteMemoriaMB = r.Int("Zundal", "LimiteMemoriaMB", 512);
  if (c.Zundal.LimiteMemoriaMB <= 0) c.Zundal.LimiteMemoriaMB = 512;
  c.Zundal.LimiteRestSegundos = r.Int("Zundal", "LimiteRestSegundos", 30);
  if (c.Zundal.LimiteRestSegundos <= 0) c.Zundal.LimiteRestSegundos = 30;
  c.Zundal.LimiteRespuestaMB = r.Int("Zundal", "LimiteRespuestaMB", 32);
  if (c.Zundal.LimiteRespuestaMB <= 0) c.Zundal.LimiteRespuestaMB = 32;
  c.Zundal.LimiteLocalRestMB = r.Int("Zundal", "LimiteLocalRestMB", 16);
  if (c.Zundal.LimiteLocalRestMB <= 0) c.Zundal.LimiteLocalRestMB = 16;
  c.Zundal.HostsPermitidos = SplitList(r.Text("Zundal", "HostsPermitidos"));

  c.smtp.Host = r.Text("smtp", "Host");
  c.smtp.Port = r.Int("smtp", "Port", 0);
  c.smtp.Username = r.Text("smtp", "Username");
  c.smtp.Password = secret("smtp", "Password");
  c.smtp.From = r.Text("smtp", "From");
  c.smtp.PlainLoginToLocalRelay = r.Int("smtp", "PlainLoginToLocalRelay", 0);

  c.MercadoPago.ApiUrl = r.Text("MercadoPago", "ApiUrl");
  c.MercadoPago.CheckoutUrl = r.Text("MercadoPago", "CheckoutUrl");
  return c;
}

Status LeerConfiguracion(const std::string& folder) {
  auto config = LoadConfig(folder + "/config.ini", folder);
  if (!config) {
    SPDLOG_ERROR("LeerConfiguracion: {}", config.error());
    // On failure the stored settings are reset to defaults, so values from an earlier load do not
    // outlive a failed reload.
    Settings() = Config{};
    return Status::Error("LeerConfiguracion: " + config.error());
  }
  Settings() = std::move(*config);
  return {};
}

// Reads config.ini from the folder that helper::GetPathExe returns.
Status LeerConfiguracion() { return LeerConfiguracion(helper::GetPathExe()); }

const Config& GetConfig() { return Settings(); }

// Replaces the stored settings as a whole.
void SetConfig(Config config) { Settings() = std::move(config); }

// Strips the six ASCII whitespace characters; text made only of whitespace gives "".
std::string TrimIni(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace ov::service
