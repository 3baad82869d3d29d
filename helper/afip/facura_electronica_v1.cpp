#include "helper/afip/facura_electronica_v1.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

using Clock = std::chrono::system_clock;

std::string Digits(const std::string& s) {
  std::string d;
  for (const char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  }
  return d;
}

// Digits as a number; 0 when there are none or too many.
std::int64_t DigitsNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > 18) return 0;
  return std::stoll(digits);
}

std::string TypeName(const nlohmann::json& v) { return v.type_name(); }

// Fills the settings from the JSON text; keys matched without regard to case, others ignored.
Status DecodeSettings(const std::string& text, WSFE& w) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  if (!j.is_object()) return Status::Error("cannot decode " + TypeName(j) + " into the settings");
  for (const auto& [key, value] : j.items()) {
    if (value.is_null()) continue;
    const std::string k = AsciiLower(key);
    std::string* text_field = nullptr;
    if (k == "certificado")
      text_field = &w.Certificado;
    else if (k == "claveprivada")
      text_field = &w.ClavePrivada;
    else if (k == "origen")
      text_field = &w.Origen;
    else if (k == "cuit")
      text_field = &w.CUIT;
    else if (k == "cbu")
      text_field = &w.CBU;
    else if (k == "aliascbu")
      text_field = &w.AliasCBU;
    else if (k == "urlwsaaprueba")
      text_field = &w.UrlWSAAPrueba;
    else if (k == "urlwsfeprueba")
      text_field = &w.UrlWSFEPrueba;
    else if (k == "urlwsaaproduccion")
      text_field = &w.UrlWSAAProduccion;
    else if (k == "urlwsfeproduccion")
      text_field = &w.UrlWSFEProduccion;
    else if (k == "certificadosca")
      text_field = &w.CertificadosCA;
    if (text_field) {
      if (!value.is_string()) {
        return Status::Error("cannot decode " + TypeName(value) + " into text field " + key);
      }
      *text_field = value.get<std::string>();
    } else if (k == "modoprueba" || k == "tlsestrictoproduccion") {
      if (!value.is_boolean()) {
        return Status::Error("cannot decode " + TypeName(value) + " into boolean field " + key);
      }
      (k == "modoprueba" ? w.ModoPrueba : w.TLSEstrictoProduccion) = value.get<bool>();
    } else if (k == "opciontransmisionfc") {
      if (!value.is_number_integer()) {
        return Status::Error("cannot decode " + TypeName(value) + " into integer field " + key);
      }
      const auto n = value.get<std::int64_t>();
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
        return Status::Error("number out of range for field " + key);
      }
      w.IdOpcionFC = static_cast<int>(n);
    }
  }
  return {};
}

Clock::time_point TicketTime(const std::string& text) {
  // No cached ticket at all is not worth a log line.
  if (text.empty()) return Clock::time_point{};
  auto parsed = GetDateWsFe(text);
  if (!parsed) {
    SPDLOG_ERROR("{}", parsed.error());
    return Clock::time_point{};
  }
  return *parsed;
}

// Requests of one ticket key run one at a time in the process, so they never race for the
// agency's "one valid ticket per certificate" rule.
std::mutex& KeyMutex(const std::string& key) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  const std::lock_guard lock(guard);
  auto& m = mutexes[key];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

// Advisory lock on "<cache>.lock" shared by every process that uses the same cache file.
class FileLock {
 public:
  FileLock(const std::string& cache, int operation) {
    fd_ = ::open((cache + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What a file looked like on disk. Equal stamps stand for the same content: the cache's writers
// put a new file in its place (a new inode), and another writer would have to keep its size and
// modification time as well.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  return {true, st.st_dev, st.st_ino, st.st_size,
          std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
}

Status WriteCache(const std::string& path, const nlohmann::ordered_json& cache) {
  const std::string text = cache.dump(1);
  std::random_device rd;
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error("create " + tmp + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return Status::Error("write " + tmp + ": " + why);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::Error("write " + tmp + ": " + why);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::Error("rename " + tmp + ": " + why);
  }
  // Without it a power cut may bring back the old tickets or none.
  return SyncFolder(std::filesystem::path(path).parent_path().string());
}

// The ticket caches this process uses, each as last read or written: a request reads its file
// again only when another writer (the front end, another process) has changed it.
class TicketMemory {
 public:
  // The ticket stored under `key`; null when there is none.
  nlohmann::ordered_json Find(const std::string& path, const std::string& key) {
    const std::lock_guard lock(mutex_);
    File& f = files_[path];
    if (!f.read || StampOf(path) != f.stamp) {
      const FileLock shared(path, LOCK_SH);
      Reload(path, f);
    }
    const auto it = f.cache.find(key);
    return it != f.cache.end() ? *it : nlohmann::ordered_json();
  }

  // Stores the ticket under `key`, or drops the one there (nothing is written when there is
  // none), and writes the whole cache through to the file.
  Status Store(const std::string& path, const std::string& key,
               std::optional<nlohmann::ordered_json> ticket) {
    const std::lock_guard lock(mutex_);
    const FileLock exclusive(path, LOCK_EX);
    if (!exclusive.ok()) return Status::Error("cannot lock " + path + ".lock");
    File& f = files_[path];
    // Another writer's tickets stay.
    if (!f.read || StampOf(path) != f.stamp) Reload(path, f);
    nlohmann::ordered_json cache = f.cache;
    if (ticket) {
      cache[key] = std::move(*ticket);
    } else if (cache.erase(key) == 0) {
      return {};
    }
    if (Status st = WriteCache(path, cache); !st.ok()) return st;
    f.cache = std::move(cache);
    f.stamp = StampOf(path);
    return {};
  }

 private:
  struct File {
    bool read = false;
    FileStamp stamp;
    nlohmann::ordered_json cache = nlohmann::ordered_json::object();
  };

  // An object of tickets keyed by ClaveTA; anything unreadable reads as empty.
  static void Reload(const std::string& path, File& f) {
    f.read = true;
    f.stamp = {};
    f.cache = nlohmann::ordered_json::object();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    std::string text;
    // The stamp of the very file read, whichever a rename put in its place meanwhile.
    if (::fstat(fd, &st) == 0) {
      f.stamp = StampOf(st);
      char buf[8192];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_object()) f.cache = std::move(j);
  }

  std::mutex mutex_;
  std::map<std::string, File> files_;
};

TicketMemory& Tickets() {
  static TicketMemory memory;
  return memory;
}

// The fingerprint of each certificate this process signs in with, kept while neither the
// certificate nor its key changed on disk: a valid cached ticket is then found without parsing
// either file, which would cost more than the agency call it precedes.
class Fingerprints {
 public:
  Result<std::string> Of(const std::string& certificate, const std::string& key) {
    // Taken before reading: a file changed meanwhile is read again at the next call.
    const FileStamp cert_stamp = StampOf(certificate);
    const FileStamp key_stamp = StampOf(key);
    const std::pair<std::string, std::string> files{certificate, key};
    {
      const std::lock_guard lock(mutex_);
      const auto it = known_.find(files);
      if (it != known_.end() && cert_stamp.exists && key_stamp.exists &&
          it->second.certificate == cert_stamp && it->second.key == key_stamp) {
        return it->second.fingerprint;
      }
    }
    auto pair = LoadX509KeyPair(certificate, key);
    if (!pair) return pair.status();
    std::string fingerprint = CertificateFingerprint(pair->Certificate.get());
    const std::lock_guard lock(mutex_);
    known_[files] = {cert_stamp, key_stamp, fingerprint};
    return fingerprint;
  }

 private:
  struct Known {
    FileStamp certificate;
    FileStamp key;
    std::string fingerprint;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Known> known_;
};

Fingerprints& KnownCertificates() {
  static Fingerprints known;
  return known;
}

}  // namespace

WSFE::WSFE(ConnSQL& conn, std::string tabla_param)
    : Conn(&conn), TablaParam(std::move(tabla_param)) {
  PathTA = (std::filesystem::path(GetPathExe()) / "ta.json").string();
}

bool WSFE::SetParametros() {
  std::string quoted = TablaParam;
  for (std::size_t p = 0; (p = quoted.find(']', p)) != std::string::npos; p += 2) {
    quoted.insert(p, 1, ']');
  }
  const std::string sql = "select wsfe_json from [" + quoted + "] where ID = 1";
  std::string text;
  try {
    text = Conn->RowSQL(sql).AsString("wsfe_json");
  } catch (const std::exception&) {
    text.clear();
  }
  if (text.empty()) {
    SPDLOG_ERROR("Error Tabla: {}", sql);
    return false;
  }
  if (const Status st = DecodeSettings(text, *this); !st.ok()) {
    SPDLOG_ERROR("Error JSON: {}", text);
    return false;
  }
  OpcionTransmisionFC.clear();
  if (IdOpcionFC == 0) OpcionTransmisionFC = "SCA";
  if (IdOpcionFC == 1) OpcionTransmisionFC = "ADC";
  if (CuitNumero() == 0 || Origen.empty()) return false;
  SetTestMode();
  return true;
}

void WSFE::SetTestMode() {
  if (ModoPrueba) {
    UrlWSAA = UrlWSAAPrueba.empty() ? kUrlWSAAPrueba : UrlWSAAPrueba;
    UrlWSFE = UrlWSFEPrueba.empty() ? kUrlWSFEPrueba : UrlWSFEPrueba;
  } else {
    UrlWSAA = UrlWSAAProduccion.empty() ? kUrlWSAAProduccion : UrlWSAAProduccion;
    UrlWSFE = UrlWSFEProduccion.empty() ? kUrlWSFEProduccion : UrlWSFEProduccion;
  }
}

std::int64_t WSFE::CuitNumero() const { return DigitsNumber(Digits(CUIT)); }

SOAPClient WSFE::Cliente(const std::string& url) const {
  SOAPClient client = NewSOAPClient(url, TLSConfig{CertificadosCA});
  client.timeout = Timeout;
  client.connect_timeout = std::min(client.connect_timeout, Timeout);
  client.hooks = Hooks;
  return client;
}

SOAPClient WSFE::ClienteWSFE() const {
  SOAPClient client = Cliente(UrlWSFE);
  if (!ModoPrueba && !TLSEstrictoProduccion) client.tls.cipher_list = kCipherListWSFEProduccion;
  return client;
}

std::string WSFE::ClaveTA(X509* certificate) const {
  return ClaveTA(CertificateFingerprint(certificate));
}

std::string WSFE::ClaveTA(const std::string& fingerprint) const {
  std::string key = Digits(CUIT) + "|" + UrlWSAA + "|" + fingerprint;
  if (Servicio != "wsfe") key += "|" + Servicio;
  return key;
}

Status WSFE::Fallo(const Status& st) const {
  Log("GetTA", "Error: " + st.message());
  return st;
}

Result<LoginCmsReturn> WSFE::GetTA() {
  // The certificate names the ticket in the cache, so it is known before the cache is read.
  const auto fingerprint = KnownCertificates().Of(Certificado, ClavePrivada);
  if (!fingerprint) {
    SPDLOG_ERROR("Service Error: {}", fingerprint.error());
    return Fallo(fingerprint.status());
  }
  const std::string key = ClaveTA(fingerprint.value());
  const std::lock_guard in_process(KeyMutex(key));

  const LoginCmsReturn old = TicketFromJson(Tickets().Find(PathTA, key));
  const auto now = Clock::now();
  const auto generation = TicketTime(old.Header.GenerationTime);
  const auto expiration = TicketTime(old.Header.ExpirationTime);
  // A ticket just issued by an agency whose clock runs ahead may look generated in our future:
  // it is still ours, and a second login inside its window would be refused.
  if (now + kMargenRelojTA > generation && now + kMargenRelojTA < expiration &&
      !old.Credentials.Token.empty() && !old.Credentials.Sign.empty()) {
    SPDLOG_INFO("TA Válido");
    Log("GetTA", MensajeTAValido);
    return old;
  }

  LoginTicketRequest request;
  request.GenerationTime = AgencyDateTime(now - std::chrono::hours(1));
  request.ExpirationTime = AgencyDateTime(now + std::chrono::hours(12));
  request.Service = Servicio;
  const std::string xml = EncodeLoginTicketRequest(request);
  Log("GetTA", "Ticket: " + xml);

  auto pair = LoadX509KeyPair(Certificado, ClavePrivada);
  if (!pair) {
    SPDLOG_ERROR("Service Error: {}", pair.error());
    return Fallo(pair.status());
  }

  auto signed_der = SignAttached(xml, pair->Certificate.get(), pair->Key.get());
  if (!signed_der) return Fallo(signed_der.status());
  const std::string cms = EncodeBase64(*signed_der);
  Log("GetTA", "Valid SignedMessage: " + cms);

  LoginCMS wsaa = NewLoginCMS(Cliente(UrlWSAA));
  auto answer = wsaa.LoginCms(LoginCms{cms});
  if (!answer) {
    SPDLOG_ERROR("Service Error: {}", answer.error());
    return Fallo(answer.status());
  }
  Log("GetTA", "GetLoginCMS: " + SinTokenSign(answer->loginCmsReturn));
  auto ticket = DecodeLoginTicketResponse(answer->loginCmsReturn);
  if (!ticket) {
    SPDLOG_ERROR("{}", ticket.error());
    return Fallo(ticket.status());
  }
  if (ticket->Credentials.Token.empty() || ticket->Credentials.Sign.empty()) {
    return Fallo(Status::Error("loginTicketResponse without token or sign"));
  }

  if (const Status st = Tickets().Store(PathTA, key, TicketToJson(*ticket)); !st.ok()) {
    SPDLOG_ERROR("ta.json: {}", st.message());
  }
  // The two first blanks are no-break spaces, as the desktop has always shown it.
  Log("GetTA", "Ticket\u00a0de\u00a0Acceso Correcto");
  return ticket;
}

void WSFE::OlvidarTA() {
  const auto fingerprint = KnownCertificates().Of(Certificado, ClavePrivada);
  if (!fingerprint) return;
  const std::string key = ClaveTA(fingerprint.value());
  const std::lock_guard in_process(KeyMutex(key));
  if (const Status st = Tickets().Store(PathTA, key, std::nullopt); !st.ok()) {
    SPDLOG_ERROR("ta.json: {}", st.message());
  }
}

namespace {
constexpr CondicionIvaCategoria kCondicionesIvaReceptor[] = {
    {1, "IVA Responsable Inscripto", "A/M/C", "RI"},
    {4, "IVA Sujeto Exento", "B/C", "EX"},
    {5, "Consumidor Final", "B/C", "CF"},
    {6, "Responsable Monotributo", "A/M/C", "RS"},
    {7, "Sujeto No Categorizado", "B/C", "SNC"},
    {8, "Proveedor del Exterior", "B/C", ""},
    {9, "Cliente del Exterior", "B/C", ""},
    {10, "IVA Liberado \u2013 Ley N\u00b0 19.640", "B/C", ""},
    {13, "Monotributista Social", "A/M/C", ""},
    {15, "IVA No Alcanzado", "B/C", ""},
    {16, "Monotributo Trabajador Independiente Promovido", "A/M/C", ""},
};
}  // namespace

std::span<const CondicionIvaCategoria> CondicionesIvaReceptor() { return kCondicionesIvaReceptor; }

int WSFE::GetCondicionIVAReceptor(std::string_view cod_categoria_iva) {
  while (!cod_categoria_iva.empty() && cod_categoria_iva.back() == ' ')
    cod_categoria_iva.remove_suffix(1);
  if (cod_categoria_iva.empty()) return 0;
  for (const auto& c : kCondicionesIvaReceptor) {
    if (EqualsIgnoringAsciiCase(c.Categoria, cod_categoria_iva)) return c.Id;
  }
  return 0;
}

int WSFE::GetTipoCbte(const std::string& letra, const std::string& clase, bool credito,
                      bool recibo) {
  const char l = letra.empty()
                     ? ' '
                     : static_cast<char>(std::toupper(static_cast<unsigned char>(letra.front())));
  // M vouchers have codes of their own; there is no M credit invoice.
  if (l == 'M' && !credito) {
    if (recibo) return 54;
    return clase == "DC" ? 52 : clase == "CC" ? 53 : 51;
  }
  const int base = l == 'A' ? 0 : l == 'B' ? 1 : 2;
  static constexpr int kCredito[3][3] = {{201, 202, 203}, {206, 207, 208}, {211, 212, 213}};
  static constexpr int kComun[3][3] = {{1, 2, 3}, {6, 7, 8}, {11, 12, 13}};
  static constexpr int kRecibo[3] = {4, 9, 15};
  const int clase_idx = clase == "DC" ? 1 : clase == "CC" ? 2 : 0;
  if (credito) return kCredito[base][clase_idx];
  if (recibo) return kRecibo[base];
  return kComun[base][clase_idx];
}

char WSFE::ClaseCbte(int tipo) {
  const auto entre = [tipo](int desde, int hasta) { return tipo >= desde && tipo <= hasta; };
  if (entre(1, 4) || entre(201, 203)) return 'A';
  if (entre(6, 9) || entre(206, 208)) return 'B';
  if (entre(51, 54)) return 'M';
  return 'C';
}

bool WSFE::CondicionAdmitida(int id, char clase) {
  for (const auto& c : kCondicionesIvaReceptor) {
    if (c.Id == id) return c.Cmp_Clase.find(clase) != std::string_view::npos;
  }
  return false;
}

WSFE::Receptor WSFE::DocumentoReceptor(int tipo, int tipo_doc, std::string_view documento) {
  const std::string digitos = Digits(std::string(documento));
  const std::int64_t numero = DigitsNumber(digitos);
  const char clase = ClaseCbte(tipo);
  if (clase == 'A' || clase == 'M') return {80, numero};
  if (tipo_doc > 0) return {tipo_doc, numero};
  if (numero == 0) return {99, 0};
  if (ValidaCUIT(digitos)) return {80, numero};
  return {96, numero};
}

int WSFE::GetCodAlicuota(double porcentaje) {
  // Cut to two decimals; a product like 0.29 * 100 = 28.999999999999996 still counts as 29.
  const double scaled = porcentaje * 100;
  const double nearest = std::round(scaled);
  const double cents = std::abs(scaled - nearest) <= 1e-9 * std::max(1.0, std::abs(scaled))
                           ? nearest
                           : std::floor(scaled);
  const double p = cents / 100;
  const auto in = [p](double lo, double hi) { return p >= lo && p <= hi; };
  if (p == 0) return 3;
  if (in(10.4, 10.5)) return 4;
  if (in(20.9, 21)) return 5;
  if (in(26.9, 27)) return 6;
  if (in(4.9, 5)) return 8;
  if (in(2.4, 2.5)) return 9;
  return 0;
}

}  // namespace ov::helper
