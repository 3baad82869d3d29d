/*
 * Implements the mail and local-environment functions declared in the header. It sends mail from
 * the process-wide mail settings, gives the stored password scramble, reads the ERP's database
 * settings through the INI registry file, finds SQL Server instances by UDP broadcast and lists
 * the host's IPv4 addresses. Results come back through out-parameters, return values or
 * CorreoUltimoError. ListarServidoresSQL raises when its socket, address or request fails.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>

#include "desktop-common/general.h"
#include "helper/helper_mail.h"
#include "helper/smtp_password.h"
#include "helper/text_case.h"

namespace ov::desktop {

namespace {

std::string Minusculas(std::string_view s) { return helper::AsciiLower(s); }

// Closes the descriptor when it goes out of scope, so each throw in ListarServidoresSQL releases
// it.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool EnviarCorreo(const std::string& Para, const std::string& Asunto, const std::string& Cuerpo,
                  const std::string& Adjunto, bool ConHtml) {
  // Cleared first so an old error never remains after a successful send.
  CorreoUltimoError.clear();
  try {
    helper::SmtpSettings s;
    s.SmtpHost = CorreoHost;
    s.SmtpPort = CorreoPuerto;
    s.SmtpUsername = CorreoUsuario;
    s.SmtpPassword = CorreoClave;
    s.SmtpFrom = CorreoRemitente;
    s.SmtpStartTLS = CorreoSSL;
    s.CAFile = CorreoCertificados;
    // Rounds the milliseconds up to whole seconds, at least 1: 30000 gives 30, 1500 gives 2 and 0
    // gives 1.
    s.ConnectTimeoutSeconds = std::max(1, (CorreoEsperaConexion + 999) / 1000);
    // The recipient text is lower-cased in ASCII before sending.
    const Status st = helper::SendEmailChecked(
        s, Minusculas(Para), Asunto, Cuerpo,
        ConHtml ? helper::MailBody::PlainAndHtml : helper::MailBody::Plain, Adjunto);
    if (!st.ok()) CorreoUltimoError = st.message();
    return st.ok();
  } catch (const std::exception& e) {
    CorreoUltimoError = e.what();
    return false;
  }
}

std::optional<std::string> Encriptar(std::string_view Texto) {
  // The service's writer of the stored form already refuses what the format cannot hold (over
  // 100 characters, outside Latin-1); its hexadecimal text read back gives the scrambled text.
  const auto hex = helper::EncryptSmtpPassword(Texto);
  // Gives nothing when the helper refuses the text.
  if (!hex) return std::nullopt;
  return HexATexto(*hex);
}

bool LeerConfiguracionTango(std::vector<std::string>* Lista) {
  // A null list gives false; otherwise the list is cleared first, so any later false answer leaves
  // it empty.
  if (Lista == nullptr) return false;
  Lista->clear();
  QSettings registro(QString::fromStdString(ArchivoRegistro().string()), QSettings::IniFormat);
  std::string grupo = kClaveInstalacionesTango;
  std::replace(grupo.begin(), grupo.end(), '\\', '/');
  while (!grupo.empty() && grupo.back() == '/') grupo.pop_back();
  registro.beginGroup(QString::fromStdString(grupo));
  const QStringList instalaciones = registro.childGroups();
  // Exactly one installation must be listed; none or several give false.
  if (instalaciones.size() != 1) return false;
  const std::string carpeta =
      registro.value(instalaciones.front() + "/ConfigDir").toString().toStdString();
  if (carpeta.empty()) return false;
  const std::filesystem::path archivo = std::filesystem::path(carpeta) / "tango.ini";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(archivo, ec)) return false;
  // The ERP's own INI file: backslashes in a server name are plain characters, so it is read
  // line by line rather than with an INI reader that takes them as escapes.
  std::map<std::string, std::string> valores;
  std::ifstream in(archivo);
  std::string linea;
  bool seccion = false;
  while (std::getline(in, linea)) {
    // Drops the CR of CRLF lines and any leading blanks, and skips blank lines.
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    const auto a = linea.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    linea = linea.substr(a);
    if (linea.front() == '[') {
      // Section names are compared in lower case, brackets included, so [DataBase] matches; a
      // header without ] never matches.
      seccion = Minusculas(linea.substr(0, linea.find(']') + 1)) == "[database]";
      continue;
    }
    const auto igual = linea.find('=');
    if (!seccion || igual == std::string::npos) continue;
    std::string clave = linea.substr(0, igual);
    while (!clave.empty() && (clave.back() == ' ' || clave.back() == '\t')) clave.pop_back();
    // Keys are trimmed and lower-cased while values are kept as written; emplace keeps the first
    // of duplicate keys.
    valores.emplace(Minusculas(clave), linea.substr(igual + 1));
  }
  // Always adds three entries in this order; a missing key gives an empty value after the =.
  for (const char* clave : {"ServerName", "UserName", "DataBaseName"}) {
    Lista->push_back(std::string(clave) + "=" + valores[Minusculas(clave)]);
  }
  return true;
}

void ListarServidoresSQL(std::vector<std::string>* Lista) {
  if (Lista == nullptr) return;
  Lista->clear();
  Socket sock;
  sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0) throw std::runtime_error("ListarServidoresSQL: no se pudo abrir el socket");
  const int si = 1;
  // Broadcast must be allowed before anything can be sent to the default all-ones address.
  setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &si, sizeof si);
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(static_cast<std::uint16_t>(ServidoresSQLPuerto));
  if (inet_pton(AF_INET, ServidoresSQLDireccion.c_str(), &destino.sin_addr) != 1)
    throw std::runtime_error("ListarServidoresSQL: dirección inválida " + ServidoresSQLDireccion);
  // CLNT_BCAST_EX: every SQL Server Browser that hears it lists its instances.
  const unsigned char pedido = 0x02;
  if (sendto(sock.fd, &pedido, 1, 0, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 1)
    throw std::runtime_error("ListarServidoresSQL: no se pudo enviar el pedido");

  // One deadline covers the whole wait, so a stream of answers cannot stretch it; each poll waits
  // only for the time left.
  const auto fin =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ServidoresSQLEspera);
  std::vector<std::string> nombres;
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                           fin - std::chrono::steady_clock::now())
                           .count();
    if (resta <= 0) break;
    pollfd p{sock.fd, POLLIN, 0};
    // A timeout or a poll error ends the listening.
    if (poll(&p, 1, static_cast<int>(resta)) <= 0) break;
    unsigned char buf[65536];
    const ssize_t n = recv(sock.fd, buf, sizeof buf, 0);
    // SVR_RESP: 0x05, the length in two bytes (little endian), then the instances as
    // "ServerName;X;InstanceName;Y;...;;" records.
    if (n < 3 || buf[0] != 0x05) continue;
    const std::size_t largo =
        std::min<std::size_t>(buf[1] | (buf[2] << 8), static_cast<std::size_t>(n) - 3);
    const std::string texto(reinterpret_cast<const char*>(buf + 3), largo);
    std::size_t desde = 0;
    while (desde < texto.size()) {
      std::size_t fin_registro = texto.find(";;", desde);
      if (fin_registro == std::string::npos) fin_registro = texto.size();
      const std::string registro = texto.substr(desde, fin_registro - desde);
      // Steps past the ;; that ends the record.
      desde = fin_registro + 2;
      std::string servidor, instancia;
      std::size_t i = 0;
      // Reads alternating key;value fields; a key with no ; after it ends the record.
      while (i < registro.size()) {
        const std::size_t a = registro.find(';', i);
        const std::string clave = registro.substr(i, a - i);
        if (a == std::string::npos) break;
        const std::size_t b = registro.find(';', a + 1);
        const std::string valor =
            registro.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (clave == "ServerName") servidor = valor;
        if (clave == "InstanceName") instancia = valor;
        if (b == std::string::npos) break;
        i = b + 1;
      }
      if (servidor.empty()) continue;
      std::string nombre = servidor;
      // The default instance is shown by the server name alone and any other as server\instance;
      // duplicates from several answers are dropped.
      if (!instancia.empty() && instancia != "MSSQLSERVER") nombre += "\\" + instancia;
      if (std::find(nombres.begin(), nombres.end(), nombre) == nombres.end())
        nombres.push_back(nombre);
    }
  }
  *Lista = std::move(nombres);
}

std::string IPLocal(bool SoloPrimera) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Resolves the host name to IPv4 addresses; a failed lookup gives an empty text.
  if (getaddrinfo(NombreEquipo().c_str(), nullptr, &hints, &res) != 0) return {};
  std::vector<std::string> ips;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char buf[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf) &&
        std::find(ips.begin(), ips.end(), buf) == ips.end())
      ips.push_back(buf);
  }
  freeaddrinfo(res);
  std::string out;
  // Joins the distinct addresses with " | " in resolver order, or gives only the first with
  // SoloPrimera.
  for (const auto& ip : ips) {
    if (!out.empty()) out += " | ";
    out += ip;
    if (SoloPrimera) break;
  }
  return out;
}

}  // namespace ov::desktop
