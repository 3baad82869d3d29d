/*
 * Holds the process-wide helpers declared in the header: the program and log folders, the
 * installable message sink, log appending, Variant and SQL-literal conversions, hex and list
 * splitting, version texts, the INI file used as a registry, and grid-width and money texts. g_mu
 * guards only the folder override and the message sink. MostrarMensaje copies the sink under the
 * lock and calls it after the lock is released. The log writers swallow every exception.
 * LeerRegistro and EscribirRegistro open the INI file anew on each call and map a backslash key
 * path to a group through Grupo.
 */
#include "desktop-common/general.h"

#include <unistd.h>

#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "helper/encoding.h"
#include "helper/iconv_text.h"

namespace ov::desktop {

namespace fs = std::filesystem;

namespace {

// Guards g_carpeta and g_mensajero, and is held only for the copy or the assignment, never while
// the sink runs.
std::mutex g_mu;
// Set by EstablecerCarpetaPrograma; while it is empty, the folder is worked out from the
// executable.
fs::path g_carpeta;
Mensajero g_mensajero;

// Passes each byte to isspace cast to unsigned char, so bytes over 127 never reach it as negative
// values; " a b " gives "a b" and an all-space text gives an empty string.
std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Formats the current local time with strftime into a 64-byte buffer; localtime_r keeps the
// conversion reentrant.
std::string Ahora(const char* formato) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, formato, &local);
  return buf;
}

// Opens the file for appending in binary mode so the CRLF ending is written unchanged; when the
// file cannot be opened, the line is dropped without any report.
void Agregar(const fs::path& archivo, const std::string& linea) {
  std::ofstream out(archivo, std::ios::app | std::ios::binary);
  if (out) out << linea << "\r\n";
}

// Gives the value of one hex digit in either case, or -1 for any other character, which callers
// treat as the end of the input.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The registry's key path as the settings file's group ("\A\B\" becomes "A/B").
QString Grupo(const std::string& clave) {
  std::string g;
  for (char c : clave) g += c == '\\' ? '/' : c;
  while (!g.empty() && g.front() == '/') g.erase(g.begin());
  while (!g.empty() && g.back() == '/') g.pop_back();
  return QString::fromStdString(g);
}

}  // namespace

// The override wins; otherwise the answer is the folder of the /proc/self/exe link target, or the
// current directory when that link cannot be read. The result is not cached, so each call reads
// the link again.
fs::path CarpetaPrograma() {
  std::lock_guard lock(g_mu);
  if (!g_carpeta.empty()) return g_carpeta;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

void EstablecerCarpetaPrograma(const fs::path& carpeta) {
  std::lock_guard lock(g_mu);
  g_carpeta = carpeta;
}

// Checks for the log folder on every call, so a folder created while the program runs is used from
// the next write on.
fs::path CarpetaLog() {
  const fs::path programa = CarpetaPrograma();
  std::error_code ec;
  return fs::is_directory(programa / "log", ec) ? programa / "log" : programa;
}

void EstablecerMensajero(Mensajero mensajero) {
  std::lock_guard lock(g_mu);
  g_mensajero = std::move(mensajero);
}

// The sink is copied under the lock and called after the lock is released, so a sink that blocks
// or installs another sink does not hold g_mu; with no sink, the text goes to stderr followed by a
// flush.
void MostrarMensaje(TipoMensaje tipo, const std::string& texto) {
  Mensajero m;
  {
    std::lock_guard lock(g_mu);
    m = g_mensajero;
  }
  if (m) {
    m(tipo, texto);
  } else {
    std::cerr << texto << std::endl;
  }
}

// Only the low 7 bits of the mask count: mask 0x81 with DebugLevel 1 gives true, and mask 0x80
// gives false whatever the level.
bool DebugActivo(std::uint8_t Mascara) { return ((Mascara & 127) & DebugLevel) != 0; }

// Builds one tab-separated line from the time, executable name, IdProceso, host, UsuarioTango and
// the message, and appends it to applog.txt. This read_symlink is the throwing overload, so if it
// fails the catch drops the whole line.
void RegistrarLog(const std::string& Mensaje) {
  try {
    const std::string linea =
        "Fecha/Hora: " + Ahora("%Y%m%d %H:%M:%S") +
        "\tAplicación: " + fs::read_symlink("/proc/self/exe").filename().string() +
        "\tIDProceso: " + std::to_string(IdProceso) + "\tTerminal: " + NombreEquipo() +
        "\tUsuario: " + UsuarioTango + "\tMensaje: " + Mensaje;
    Agregar(CarpetaLog() / "applog.txt", linea);
  } catch (...) {
    // logging never raises
  }
}

// Like RegistrarLog, it swallows any exception from CarpetaLog or the path join.
void AgregarLineaErrores(const std::string& linea) {
  try {
    Agregar(CarpetaLog() / "errores.log", linea);
  } catch (...) {
  }
}

// gethostname gets one byte less than the zeroed buffer, so the text stays zero-terminated even
// when the name is cut; on failure the answer is empty.
std::string NombreEquipo() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// Null, empty and unparsable strings give 0; a string is trimmed before parsing, so " 3.5 " gives
// 3.5. Any exception from ToFloat also gives 0.
double VariantAReal(const Variant& Valor) {
  try {
    if (Valor.IsNull() || Valor.IsEmpty()) return 0;
    if (Valor.IsString()) {
      double d = 0;
      return report::TryStrToFloat(Trim(Valor.str()), &d) ? d : 0;
    }
    return Valor.ToFloat();
  } catch (...) {
    return 0;
  }
}

int VariantAEntero(const Variant& Valor) {
  const double d = VariantAReal(Valor);
  // NaN, infinities and magnitudes beyond 2147483647 give 0 instead of overflowing the cast; in
  // the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(d) || std::fabs(d) > 2147483647.0) return 0;
  // Variant arithmetic rounds to the even neighbour.
  return static_cast<int>(std::nearbyint(d));
}

// Keeps only the ASCII digits found anywhere in the text, so "A-12.3" gives 123 and any sign is
// lost; a text with no digits gives 0.
std::int64_t DigitosAEntero(std::string_view Texto) {
  std::string digitos;
  for (char c : Texto)
    if (c >= '0' && c <= '9') digitos += c;
  if (digitos.empty()) return 0;
  std::size_t used = 0;
  return std::stoll(digitos, &used);  // out_of_range on too many digits
}

std::string NumeroSQL(double Valor) {
  std::string s = report::FloatToStr(Valor, '.');
  // Forces a dot as the decimal mark; the replace also turns any other comma in the formatted text
  // into a dot.
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

std::string FechaSQL(double Fecha) {
  int y, mo, d, h, mi, s;
  // A date that cannot be decoded gives this fixed text instead.
  if (!report::DecodeDateTime(Fecha, &y, &mo, &d, &h, &mi, &s)) return "19900101 00:00:00";
  char buf[40];
  // Writes the date quoted, in the compact yyyymmdd hh:mm:ss form, ready to be placed straight
  // into a statement.
  std::snprintf(buf, sizeof buf, "'%04d%02d%02d %02d:%02d:%02d'", y, mo, d, h, mi, s);
  return buf;
}

// Doubles each single quote inside the quotes, so O'Hara gives 'O''Hara'.
std::string Entrecomillar(std::string_view Texto) {
  std::string out = "'";
  for (char c : Texto) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Each piece is trimmed, quoted and rejoined with the whole separator, so "a, b" with "," gives
// 'a','b'. An empty text gives an empty quoted literal.
std::string EntrecomillarLista(std::string_view Texto, std::string_view Separador) {
  if (Texto.empty()) return "''";
  std::string out;
  for (const auto& pieza : SepararEnArray(Texto, Separador)) {
    if (!out.empty()) out += Separador;
    out += Entrecomillar(Trim(pieza));
  }
  return out;
}

// Turns each code point into one byte and hex-encodes the bytes in upper case: 'A' gives 41, 'é'
// gives E9, and a character past U+00FF becomes the code of '?'.
std::string TextoAHex(std::string_view Texto) {
  std::string codigos;
  for (char32_t c : helper::Utf8ToUtf32(Texto, helper::BadUtf8::kKept)) {
    // A byte that is not UTF-8 stands for itself.
    if (c >= 0xDC80 && c <= 0xDCFF) c -= 0xDC00;
    codigos += c > 0xFF ? '?' : static_cast<char>(c);
  }
  return helper::EncodeHex(codigos, helper::HexCase::kUpper);
}

// Reads pairs of hex digits as code points 0–255 and writes them out as UTF-8, so "E9" gives é as
// two UTF-8 bytes. Parsing stops at the first pair holding a non-hex digit, and a lone last digit
// becomes a code of its own.
std::string HexATexto(std::string_view Hex_) {
  std::u32string codigos;
  for (std::size_t i = 0; i < Hex_.size(); i += 2) {
    const int hi = Hex(Hex_[i]);
    if (i + 1 >= Hex_.size()) {
      if (hi >= 0) codigos += static_cast<char32_t>(hi);
      break;
    }
    const int lo = Hex(Hex_[i + 1]);
    if (hi < 0 || lo < 0) break;
    codigos += static_cast<char32_t>((hi << 4) | lo);
  }
  return helper::Utf32ToUtf8(codigos);
}

bool EsBase64(std::string_view Texto) {
  // An empty text is never Base64; otherwise the helper's decode, with line breaks refused,
  // decides.
  return !Texto.empty() && helper::DecodeBase64Text(Texto, helper::Base64Lines::kRefused);
}

// Only the first character of Separador counts, and an empty separator splits on the zero byte. A
// text without the separator comes back whole and untrimmed; otherwise every piece is trimmed and
// a trailing empty piece is dropped, so "a; b;" with ";" gives a and b.
std::vector<std::string> SepararEnArray(std::string_view Texto, std::string_view Separador) {
  const char sep = Separador.empty() ? '\0' : Separador.front();
  if (Texto.find(sep) == std::string_view::npos) return {std::string(Texto)};
  std::vector<std::string> out;
  std::string resto(Texto);
  for (std::size_t p; (p = resto.find(sep)) != std::string::npos;) {
    out.push_back(Trim(std::string_view(resto).substr(0, p)));
    // The rest is trimmed on every round, so the last piece comes out trimmed too.
    resto = Trim(std::string_view(resto).substr(p + 1));
  }
  if (!resto.empty()) out.push_back(resto);
  return out;
}

// Unlike SepararEnArray, this matches the whole separator and keeps empty pieces, so "a||b" with
// "|" gives a, an empty piece and b. An empty Texto leaves Lista untouched instead of clearing it.
void SepararEnLista(std::vector<std::string>& Lista, std::string_view Separador,
                    std::string_view Texto) {
  if (Texto.empty()) return;
  Lista.clear();
  std::size_t desde = 0;
  for (std::size_t p; (p = Texto.find(Separador, desde)) != std::string_view::npos;) {
    Lista.push_back(Trim(Texto.substr(desde, p - desde)));
    desde = p + Separador.size();
  }
  Lista.push_back(Trim(Texto.substr(desde)));
}

std::string VersionAplicacion() {
  const std::string v = OV_PROGRAM_VERSION;
  std::size_t puntos = static_cast<std::size_t>(std::count(v.begin(), v.end(), '.'));
  std::string out = v;
  for (; puntos < 3; ++puntos) out += ".0";
  return out;
}

// Each part must be 1 to 9 digits; any other character, an empty part or fewer than three parts
// gives an empty answer. Only the first three parts are used, with the second padded to two digits
// and the third to three.
std::string VersionCompactaDe(std::string_view version) {
  std::vector<long> partes;
  std::string actual;
  // The added dot closes the last part, so the loop treats every part the same way.
  const std::string texto = std::string(version) + ".";
  for (char c : texto) {
    if (c == '.') {
      if (actual.empty()) return {};
      partes.push_back(std::stol(actual));
      actual.clear();
    } else if (c >= '0' && c <= '9' && actual.size() < 9) {
      actual += c;
    } else {
      return {};
    }
  }
  if (partes.size() < 3) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld%02ld%03ld", partes[0], partes[1], partes[2]);
  return buf;
}

std::string VersionCompacta() { return VersionCompactaDe(VersionAplicacion()); }

// Takes the executable name up to its first dot; when the link cannot be read, the name is empty.
std::string NombreAplicacion() {
  std::error_code ec;
  const std::string nombre = fs::read_symlink("/proc/self/exe", ec).filename().string();
  return nombre.substr(0, nombre.find('.'));
}

std::string ClaveRegistroAplicacion() { return "\\Software\\Ostrevan\\" + NombreAplicacion(); }

// Gives each running process its own key, told apart by IdProceso.
std::string ClaveRegistroProceso() {
  return ClaveRegistroAplicacion() + "\\IDProceso" + std::to_string(IdProceso);
}

fs::path ArchivoRegistro() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return fs::path(base.toStdString()) / "Ostrevan" / "registro.ini";
}

// An empty stored value counts as missing and gives Defecto.
std::string LeerRegistro(const std::string& Clave, const std::string& Nombre,
                         const std::string& Defecto) {
  QSettings s(QString::fromStdString(ArchivoRegistro().string()), QSettings::IniFormat);
  s.beginGroup(Grupo(Clave));
  const std::string valor = s.value(QString::fromStdString(Nombre)).toString().toStdString();
  return valor.empty() ? Defecto : valor;
}

bool EscribirRegistro(const std::string& Clave, const std::string& Nombre,
                      const std::string& Valor) {
  QSettings s(QString::fromStdString(ArchivoRegistro().string()), QSettings::IniFormat);
  s.beginGroup(Grupo(Clave));
  s.setValue(QString::fromStdString(Nombre), QString::fromStdString(Valor));
  s.endGroup();
  // Writes the change to the file before the settings object is destroyed.
  s.sync();
  return true;
}

// Joins the widths with | in upper-case hex and writes negative widths as 0, so {100, 0, 26} gives
// 64|0|1A.
std::string AnchosColumnas(const std::vector<int>& anchos) {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i < anchos.size(); ++i) {
    if (i) out += '|';
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(std::max(anchos[i], 0)));
    out += buf;
  }
  return out;
}

// Each hex piece replaces the width at its position. Parsing stops at the first empty or bad
// piece, at a value that would pass 0x7FFFFFFF, or when the columns run out; later widths keep
// their incoming values.
std::vector<int> AplicarAnchosColumnas(std::vector<int> anchos, std::string_view Texto) {
  if (Texto.empty()) return anchos;
  std::vector<int> out = anchos;
  // Every column is shown again first; a hidden one comes back with its own width.
  std::size_t i = 0;
  for (const auto& pieza : SepararEnArray(Texto, "|")) {
    if (i >= out.size() || pieza.empty()) break;
    int valor = 0;
    bool ok = true;
    for (char c : pieza) {
      const int h = Hex(c);
      // The check comes before the multiplication, so valor * 16 + h never passes 0x7FFFFFFF.
      if (h < 0 || valor > 0x7FFFFFF) {
        ok = false;
        break;
      }
      valor = valor * 16 + h;
    }
    if (!ok) break;
    out[i++] = valor;
  }
  return out;
}

char SeparadorDecimal() {
  const QString p = QLocale().decimalPoint();
  // Gives the first character of the locale's decimal point as Latin-1, or a dot when the locale
  // gives none.
  return p.isEmpty() ? '.' : p.at(0).toLatin1();
}

std::string FormatoMoneda(bool ConSimbolo, double Importe) {
  const QLocale locale;
  // Always uses two decimals, no grouping and the locale's decimal mark, so 1234.5 gives 1234,50
  // under a comma locale; with ConSimbolo, the currency symbol and a space go in front.
  const QString texto = QString::number(Importe, 'f', 2).replace('.', QLocale().decimalPoint());
  std::string out = texto.toStdString();
  if (ConSimbolo) out = locale.currencySymbol().toStdString() + " " + out;
  return out;
}

}  // namespace ov::desktop
