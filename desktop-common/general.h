// Base of the desktop programs: process-wide settings, logs, conversions, versions, the
// per-user settings file, the mailer and the readers of the local environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report-library/units/variant.h"

namespace ov::desktop {

using report::Variant;

// ---- Process-wide settings (the front end fills them from config.ini at start) ----
inline std::string ArchivoConfiguracion = "config.ini";
inline std::string ServerName;
inline int ServerPort = 1433;  // [sqlserver] ServerPort; the SQL Server driver needs it
inline std::string UserName = "sa";
inline std::string Password;
inline bool OVConn = false;
inline std::string ServidorDiccionario;
inline std::string DiccionarioTango;
inline std::string DatabaseTango;
inline std::string EmpresaTango;
inline std::string UsuarioTango;
inline int IdProceso = 0;
inline bool VerboseMode = false;
inline int DebugLevel = 0;

// The empty date of the date controls: 1 January 1800.
inline constexpr double kFechaVacia = -36522;

// The program's folder; tests point it elsewhere.
std::filesystem::path CarpetaPrograma();
void EstablecerCarpetaPrograma(const std::filesystem::path& carpeta);
// "log" under the program folder when it exists, else the program folder.
std::filesystem::path CarpetaLog();

// Messages shown to the user: the widgets install boxes; without them they go to stderr.
enum class TipoMensaje { Error, Aviso, Informacion };
using Mensajero = std::function<void(TipoMensaje, const std::string&)>;
void EstablecerMensajero(Mensajero mensajero);
void MostrarMensaje(TipoMensaje tipo, const std::string& texto);

// ---- Logging ----
bool DebugActivo(std::uint8_t Mascara);
void RegistrarLog(const std::string& Mensaje);
std::string NombreEquipo();
// Appends one line to errores.log (never raises).
void AgregarLineaErrores(const std::string& linea);

// ---- Conversions and SQL literals ----
int VariantAEntero(const Variant& Valor);
double VariantAReal(const Variant& Valor);
template <typename T>
T IIf(bool Condicion, T SiVerdadero, T SiFalso) {
  return Condicion ? SiVerdadero : SiFalso;
}
// Raises std::out_of_range for more digits than 64 bits hold.
std::int64_t DigitosAEntero(std::string_view Texto);
std::string NumeroSQL(double Valor);
// Fecha is a date value (days since 30/12/1899).
std::string FechaSQL(double Fecha);
std::string Entrecomillar(std::string_view Texto);
std::string EntrecomillarLista(std::string_view Texto, std::string_view Separador);
// Texts are UTF-8; each character stands for its 8-bit code (outside Latin-1: "?").
std::string TextoAHex(std::string_view Texto);
std::string HexATexto(std::string_view Hex);
bool EsBase64(std::string_view Texto);

// ---- Lists ----
std::vector<std::string> SepararEnArray(std::string_view Texto, std::string_view Separador);
void SepararEnLista(std::vector<std::string>& Lista, std::string_view Separador,
                    std::string_view Texto);

// ---- Versions and names ----
std::string VersionAplicacion();
std::string VersionCompacta();
// The compact form of a dotted version ("2.10.15.0" gives 210015); empty when unreadable.
std::string VersionCompactaDe(std::string_view version);
std::string NombreAplicacion();
std::string ClaveRegistroAplicacion();
std::string ClaveRegistroProceso();
// The per-user settings file that stands in for the registry's current-user root: an INI file
// whose groups are the key paths.
std::filesystem::path ArchivoRegistro();
std::string LeerRegistro(const std::string& Clave, const std::string& Nombre,
                         const std::string& Defecto);
bool EscribirRegistro(const std::string& Clave, const std::string& Nombre,
                      const std::string& Valor);

// ---- Grid layout and money texts ----
// Widths by column, 0 for a hidden one.
std::string AnchosColumnas(const std::vector<int>& anchos);
// Applies the layout text to the widths (every column visible first); answers the widths.
std::vector<int> AplicarAnchosColumnas(std::vector<int> anchos, std::string_view Texto);
std::string FormatoMoneda(bool ConSimbolo, double Importe);
// The system's decimal separator.
char SeparadorDecimal();

// ---- Mailer ----
inline std::string CorreoHost;
inline int CorreoPuerto = 25;
inline std::string CorreoUsuario;
inline std::string CorreoClave;
inline std::string CorreoRemitente;
inline bool CorreoLogin = false;
inline bool CorreoSSL = false;
inline std::string CorreoUltimoError;
// Trusted roots in place of the system's (PEM file); empty: the system's.
inline std::string CorreoCertificados;
// Connect time limit of the sender, in milliseconds.
inline int CorreoEsperaConexion = 30000;

bool EnviarCorreo(const std::string& Para, const std::string& Asunto, const std::string& Cuerpo,
                  const std::string& Adjunto, bool ConHtml);
// The stored mail password's scramble (applying it twice gives the text back). Nothing for a
// text over 100 characters or with characters outside Latin-1: the format cannot hold them.
std::optional<std::string> Encriptar(std::string_view Texto);

// ---- Local environment ----
// The group of the settings file that lists the ERP's installations (one subgroup each, key
// "ConfigDir").
inline constexpr const char* kClaveInstalacionesTango = "SOFTWARE\\axoft\\Tango2000\\llaves\\";
bool LeerConfiguracionTango(std::vector<std::string>* Lista);
// SQL Server Browser: where the request is sent, and how long answers are awaited.
inline std::string ServidoresSQLDireccion = "255.255.255.255";
inline int ServidoresSQLPuerto = 1434;
inline int ServidoresSQLEspera = 1000;
// Raises std::runtime_error when the request cannot be sent.
void ListarServidoresSQL(std::vector<std::string>* Lista);
std::string IPLocal(bool SoloPrimera);

}  // namespace ov::desktop
