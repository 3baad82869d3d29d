// The service's settings from config.ini: read once at start, read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/result.h"

namespace ov::service {

// Every setting the service keeps, under its section and key names.
struct Config {
  struct {
    std::string ServerName;
    int ServerPort = 0;
    std::string UserName;
    std::string Password;
    int StatementTimeout = 30;  // seconds; 0 also means 30
  } sqlserver;
  struct {
    std::string DiccionarioTango;
    int VerboseMode = 0;
    std::string UrlSrvDelta;
    std::string ApplicationAuthorization;
    std::string ApiAuthorization;
    int Process = 0;
  } Tango;
  struct {
    std::vector<std::string> Bases;
    std::string Port;
    int DiasVencimientoRegistro = 0;
    int UsarSSL = 0;
    std::string KeyFile;
    std::string CertFile;
    std::string SslPort;
    int UsarPoolSql = 0;
    int DebugGin = 0;
    int MaxConexiones = 0;  // connections held at once; 0: the engine's own bound
    std::vector<std::string> OrigenesPermitidos;
    // The only folder whose workbooks an import request may name; empty: importar/ of the
    // program folder.
    std::string CarpetaImportar;
    // The only folder whose files an e-mail notice may attach; empty: adjuntos/ of the program
    // folder.
    std::string CarpetaAdjuntos;
  } RestServer;
  struct {
    int TCPPort = 0;
  } TCPServer;
  // Billing formulas: each run's wall-clock and resident-memory limits, the size of the answer
  // the service takes from a run, each outbound call's limit, the size of a loop-back reply, and
  // the hosts a formula may reach although they resolve to local or private addresses.
  struct {
    int LimiteSegundos = 30;
    int LimiteMemoriaMB = 512;
    int LimiteRespuestaMB = 32;
    int LimiteRestSegundos = 30;
    int LimiteLocalRestMB = 16;
    std::vector<std::string> HostsPermitidos;
  } Zundal;
  struct {
    std::string Host;
    int Port = 0;
    std::string Username;
    std::string Password;
    std::string From;
    int PlainLoginToLocalRelay = 0;  // 1: log in without TLS (a relay on the local network)
  } smtp;
  // The payment network's addresses; empty: its own.
  struct {
    std::string ApiUrl;
    std::string CheckoutUrl;
  } MercadoPago;
};

// The values of a config.ini as the service reads them, for programs that keep keys of their own
// in the same file (the front end).
class IniValues {
 public:
  // Empty when absent; `%(name)s` replaced.
  std::string Text(const std::string& section, const std::string& key) const;
  bool Has(const std::string& section, const std::string& key) const;
  // `missing` when absent or not a number.
  int Int(const std::string& section, const std::string& key, int missing) const;
  // A protected value opened with the key of the folder; empty (and logged) when it cannot be.
  std::string Secret(const std::string& section, const std::string& key) const;
  // "[section]" or "[section] key" of every section and key neither the service nor the front
  // end reads (a key that another value names in %(name)s is read), in file-name order.
  std::vector<std::string> Unknown() const;

 private:
  friend Result<IniValues> LoadIni(const std::string& path, const std::string& folder);
  std::map<std::string, std::map<std::string, std::string>> ini_;
  std::string folder_;
  mutable std::optional<Result<std::string>> key_;
};

// The values of the file at `path`; `folder` holds the key of the protected values.
Result<IniValues> LoadIni(const std::string& path, const std::string& folder);

// The settings of the file at `path`, with the defaults and cleaning applied; `folder` is the
// program folder that KeyFile and CertFile are taken relative to and where the key of the
// protected values lives. A file that cannot be loaded is an error.
Result<Config> LoadConfig(const std::string& path, const std::string& folder);

// Reads config.ini of the program folder into the process-wide settings; when it cannot be
// loaded, logs "LeerConfiguracion: " and the cause, leaves every setting empty or 0 and answers
// that cause (the service does not start without its settings).
Status LeerConfiguracion();
// The same for a given program folder (tests, tools).
Status LeerConfiguracion(const std::string& folder);

// The process-wide settings (empty until LeerConfiguracion runs).
const Config& GetConfig();
// Replaces the process-wide settings; only at start, before any request is served.
void SetConfig(Config config);

// Port and SslPort cleaning: every colon removed and one put in front.
std::string CleanAddress(const std::string& value);

// A value or key without the blanks around it, as the reader takes it.
std::string TrimIni(std::string_view s);
// A setting's integer in source notation (decimal, 0x, 0o or leading 0, 0b); false when the
// text is not such a number.
bool ParseIniInt(const std::string& text, std::int64_t& out);

}  // namespace ov::service
