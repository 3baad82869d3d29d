// The cooperative's electronic collection: debt files and result files of RapiPago, Pago Fácil
// and Red Link, and the two operations that drive them.
#include "service/rest/coop/coop_cobro.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/payments/archivo_fijo.h"
#include "helper/payments/link_archivo.h"
#include "helper/payments/pago_facil_archivo.h"
#include "helper/payments/rapi_pago_archivo.h"
#include "helper/sftp.h"
#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

namespace fs = std::filesystem;
using helper::CuotaDeuda;
using helper::DateTime;
using helper::PagoLeido;
using helper::Value;

namespace {

// The parameter table from which each network's settings are read.
constexpr const char* kParamCoop = "OVCpParam";

// A refusal of a reader (code 1000) rather than a failure on the way.
struct Rehusado : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The pending instalments of positive invoices issued in the request's range, restricted to its
// non-empty seller and client codes (each a parameter).
std::vector<CuotaDeuda> CuotasDeuda(helper::ConnSQL& conn, const CobroElectronicoCoop& req,
                                    bool con_cliente) {
  // With con_cliente the query also joins gva14 for the client's name and id. Link's writer passes
  // false and gets those fields unset.
  std::string sql =
      "select gva12.t_comp as t_comp, gva12.n_comp as n_comp, gva12.cod_client as cod_client, "
      "gva46.fecha_vto as fecha_vto, gva46.alternativa_1 as alternativa_1, gva46.importe_vt as "
      "importe_vt, IsNull(gva46.importe_total_1, 0) as importe_total_1";
  sql += con_cliente ? ", gva14.razon_soci as razon_soci, gva14.id_gva14 as id_gva14 from gva12 "
                       "inner join gva46 on "
                       "gva46.t_comp = gva12.t_comp and gva46.n_comp = gva12.n_comp inner join "
                       "gva14 on gva14.cod_client = gva12.cod_client"
                     : " from gva12 inner join gva46 on gva46.t_comp = gva12.t_comp and "
                       "gva46.n_comp = gva12.n_comp";
  sql +=
      " where gva12.t_comp = 'FAC' and gva46.estado_vto = 'PEN' and gva12.importe > 0 and "
      "gva12.fecha_emis between ? and ?";
  // The upper bound is the last second of fecha_hasta's day, so invoices issued at any time that
  // day are included.
  const DateTime hasta = req.fecha_hasta.AsTime();
  std::vector<Value> args{
      Value(req.fecha_desde.AsDateSQL()),
      Value(DateTime::FromCivil(hasta.Year(), hasta.Month(), hasta.Day(), 23, 59, 59).ToSql())};
  // Each call appends its condition and pushes its codes to args after the two dates, keeping the
  // placeholders in order.
  sql += CondicionCodigos("gva12.cod_vended",
                          CodigosDe(req.vendedores, &VendedorCodigoClub::codigo_vendedor), args);
  sql += CondicionCodigos("gva12.cod_client",
                          CodigosDe(req.clientes, &CodigoCliente::codigo_cliente), args);
  sql += " order by gva12.fecha_emis, gva12.n_comp";
  std::vector<CuotaDeuda> out;
  auto rows = conn.CursorSQL(sql, args);
  while (rows.Next()) {
    // Each row is copied into a CuotaDeuda. The client fields are filled only when the gva14 join
    // was made.
    const helper::Campos f = FilaCampos(rows);
    CuotaDeuda c;
    c.t_comp = f.Get("t_comp").AsString();
    c.n_comp = f.Get("n_comp").AsString();
    c.cod_client = f.Get("cod_client").AsString();
    c.fecha_vto = f.Get("fecha_vto").AsDateTime();
    c.alternativa_1 = f.Get("alternativa_1").AsDateTime();
    c.importe_vt = f.Get("importe_vt").AsFloat();
    c.importe_total_1 = f.Get("importe_total_1").AsFloat();
    if (con_cliente) {
      c.razon_soci = f.Get("razon_soci").AsString();
      c.id_gva14 = f.Get("id_gva14").AsInteger();
    }
    out.push_back(std::move(c));
  }
  return out;
}

// What a network's settings give every row it reads.
struct OrigenCobro {
  // The network's name, copied into each row as origen_cobro.
  const char* nombre;
  double cuenta;
  std::string vendedor;
  int talonario;
};

// Appends the row of a payment that matches a pending instalment; a payment that matches none
// is skipped.
void AgregarPago(helper::ConnSQL& conn, const PagoLeido& p, const OrigenCobro& o, bool simular,
                 const std::string& archivo, std::vector<RegCuotaCoop>& filas) {
  // The sum of what gva07 already applied to that instalment comes back as 0 when there is none.
  const helper::Campos f = conn.RowSQL(
      "select gva12.cod_client as cod_client, gva12.fecha_emis as fecha_emis, gva46.fecha_vto as "
      "fecha_vto, gva46.t_comp as t_comp, gva46.n_comp as n_comp, gva46.importe_vt as "
      "importe_vt, IsNull((select sum(gva07.import_can) from gva07 where gva07.t_comp = "
      "gva46.t_comp and gva07.n_comp = gva46.n_comp and gva07.fecha_vto = gva46.fecha_vto), 0) "
      "as imputacion, gva14.razon_soci as razon_soci from gva46 inner join gva12 on gva12.t_comp = "
      "gva46.t_comp and gva12.n_comp = gva46.n_comp inner join gva14 on gva14.cod_client = "
      "gva12.cod_client where gva46.estado_vto = 'PEN' and gva46.importe_vt > 0 and "
      "gva46.t_comp = ? and gva46.n_comp = ? and gva46.fecha_vto = ?",
      {Value(p.t_comp), Value(p.n_comp), Value(p.vencimiento)});
  // No pending instalment matches: one already cancelled or unknown. The payment adds no row and
  // no error.
  if (f.Get("n_comp").AsString().empty()) return;
  RegCuotaCoop r;
  r.codigo_cliente = f.Get("cod_client").AsString();
  r.nombre_cliente = f.Get("razon_soci").AsString();
  r.fecha_cobro = p.fecha_cobro;
  r.fecha_vencimiento = p.vencimiento;
  r.importe_vencimiento = f.Get("importe_vt").AsFloat();
  r.importe_banco = p.importe;
  const double saldo = r.importe_vencimiento - f.Get("imputacion").AsFloat();
  // Whatever was paid above the balance, truncated to cents. Example: balance 1000, paid 1012.349,
  // gives 12.34. An underpayment gives a negative value.
  r.interes = helper::CutDecimals(p.importe - saldo, 2, helper::Rounding::kFloor);
  r.tipo_comprobante = p.t_comp;
  r.numero_comprobante = p.n_comp;
  r.fecha_comprobante = f.Get("fecha_emis").AsDateTime();
  r.fecha_comprobante_rec = p.fecha_cobro;
  // Simulated rows are marked, and CobroElectronico records nothing for them.
  r.observacion = simular ? kSimulacionCobro : "";
  r.archivo = archivo;
  r.origen_cobro = o.nombre;
  r.codigo_cuenta = o.cuenta;
  r.codigo_vendedor = o.vendedor;
  r.talonario = o.talonario;
  filas.push_back(std::move(r));
}

// Reads one network's result files in name order. `leer` turns a line into a payment, nothing
// (a line to skip) or an error; it raises Rehusado to refuse the file. A file that fails adds no
// row and keeps its name; the files read whole before it stay read, with their rows.
template <class Leer>
bool LeerResultados(RestCoop& rc, const char* operacion, const std::string& carpeta,
                    std::string_view prefijo, const OrigenCobro& origen, bool simular,
                    std::vector<RegCuotaCoop>& filas, Leer&& leer) {
  try {
    auto archivos = helper::ArchivosResultado(carpeta, prefijo);
    if (!archivos) throw std::runtime_error(archivos.error());
    for (const fs::path& archivo : *archivos) {
      // Rows before this file stay. The file's own rows are erased before rethrowing, so the outer
      // catch stops at this file and the files after it are not read.
      const std::size_t antes = filas.size();
      try {
        auto lineas = helper::LeerLineasResultado(archivo);
        if (!lineas) throw std::runtime_error(lineas.error());
        for (const std::string& linea : *lineas) {
          Result<std::optional<PagoLeido>> pago = leer(linea);
          if (!pago) {
            throw std::runtime_error(archivo.filename().string() + ": " + pago.error());
          }
          if (!*pago) continue;
          AgregarPago(*rc.Conn, **pago, origen, simular, archivo.filename().string(), filas);
        }
      } catch (...) {
        filas.erase(filas.begin() + static_cast<std::ptrdiff_t>(antes), filas.end());
        throw;
      }
      // Added only after every line of the file was read. CobroElectronico renames exactly these
      // files.
      rc.ArchivosLeidos.push_back(archivo.string());
    }
    return true;
  } catch (const Rehusado& e) {
    rc.AddLog(e.what(), kJsonInvalido);
    return false;
  } catch (const std::exception& e) {
    rc.AddLog(std::string(operacion) + ": " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// The networks in the order every loop over them runs.
struct Red {
  const char* nombre;
  // Selects the request's switch for this network.
  bool CobroElectronicoCoop::*flag;
  bool (RestCoop::*generar)(const CobroElectronicoCoop&);
  bool (RestCoop::*cobrar)(bool, std::vector<RegCuotaCoop>&);
  const char* sin_deuda;
  const char* sin_cobro;
};
// RapiPago, then Pago Fácil, then Link. CobroElectronico takes the locks in this order too.
constexpr Red kRedes[] = {
    {"RapiPago", &CobroElectronicoCoop::rapi_pago, &RestCoop::GenerarCobroElectronicoRapiPago,
     &RestCoop::CobroElectronicoRapiPago, "No se procesó ninguna cuota con RapiPago",
     "No se procesaron cuotas por RapiPago"},
    {"PagoFacil", &CobroElectronicoCoop::pago_facil, &RestCoop::GenerarCobroElectronicoPagoFacil,
     &RestCoop::CobroElectronicoPagoFacil, "No se procesó ninguna cuota con Pago Fácil",
     "No se procesaron cuotas por Pago Fácil"},
    {"Link", &CobroElectronicoCoop::link, &RestCoop::GenerarCobroElectronicoLink,
     &RestCoop::CobroElectronicoLink, "No se procesó ninguna cuota con Link",
     "No se procesaron cuotas por Link"},
};

}  // namespace

// ordered_json keeps the keys in this order. Every date goes out in RFC 3339 form.
nlohmann::ordered_json RegCuotaCoop::ToJson() const {
  return {{"codigo_cliente", codigo_cliente},
          {"nombre_cliente", nombre_cliente},
          {"fecha_cobro", fecha_cobro.ToRfc3339()},
          {"fecha_vencimiento", fecha_vencimiento.ToRfc3339()},
          {"importe_vencimiento", importe_vencimiento},
          {"importe_banco", importe_banco},
          {"interes", interes},
          {"tipo_comprobante", tipo_comprobante},
          {"numero_comprobante", numero_comprobante},
          {"fecha_comprobante", fecha_comprobante.ToRfc3339()},
          {"tipo_comprobante_rec", tipo_comprobante_rec},
          {"numero_comprobante_rec", numero_comprobante_rec},
          {"fecha_comprobante_rec", fecha_comprobante_rec.ToRfc3339()},
          {"observacion", observacion},
          {"archivo", archivo},
          {"origen_cobro", origen_cobro},
          {"codigo_cuenta", codigo_cuenta},
          {"codigo_vendedor", codigo_vendedor},
          {"talonario", talonario},
          {"pdf_base64", pdf_base64}};
}

// ---- writers

bool RestCoop::GenerarCobroElectronicoRapiPago(const CobroElectronicoCoop& req) {
  // Only the access object: the entries of the networks before this one stay.
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::RapiPago s;
    // Settings that cannot be read return false without an exception, and GenerarCobroElectronico
    // logs the network's message.
    if (!LeerAjusteRed(*this, s, kParamCoop, "RapiPago")) return false;
    const auto a = helper::ArmarArchivoRapiPago(s, req.fecha.AsTime(), helper::GetCurrentDate(),
                                                CuotasDeuda(*Conn, req, true));
    const fs::path texto = s.Carpeta() / a.nombre;
    if (const Status st = helper::EscribirArchivoNuevo(texto, a.texto); !st.ok()) {
      throw std::runtime_error(st.message());
    }
    std::error_code ec;
    // The zip is built only from a text file that is present after the write.
    if (!fs::exists(texto, ec)) return false;
    if (const Status st = helper::ComprimirArchivo(texto, s.Carpeta() / a.nombre_zip); !st.ok()) {
      throw std::runtime_error(st.message());
    }
    return true;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoRapiPago: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

bool RestCoop::GenerarCobroElectronicoPagoFacil(const CobroElectronicoCoop& req) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::PagoFacil s;
    if (!LeerAjusteRed(*this, s, kParamCoop, "Pago Fácil")) return false;
    const DateTime hoy = helper::GetCurrentDate();
    std::vector<std::string> registros;
    // One record per pending instalment, using the company id from the settings and today's date.
    for (const CuotaDeuda& c : CuotasDeuda(*Conn, req, true)) {
      registros.push_back(helper::RegistroPagoFacilFactura(s.IDEmpresa, c, hoy));
    }
    // Nothing to publish: no file replaces the network's list of debts with an empty one.
    if (registros.empty()) return false;
    const auto hecho = helper::PublicarArchivoPagoFacil(s, registros, hoy);
    if (!hecho) throw std::runtime_error(hecho.error());
    return true;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoPagoFacil: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

bool RestCoop::GenerarCobroElectronicoLink(const CobroElectronicoCoop& req) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::Link s;
    if (!LeerAjusteRed(*this, s, kParamCoop, "Link")) return false;
    // Link takes the debts without the client join. The refresh file is written before the control
    // file, so a failure on the control file leaves the refresh file written.
    const auto a = helper::ArmarArchivosLink(s, req.fecha.AsTime(), CuotasDeuda(*Conn, req, false));
    for (const auto& [nombre, texto] :
         {std::pair{a.nombre_refresh, a.refresh}, std::pair{a.nombre_control, a.control}}) {
      if (const Status st = helper::EscribirArchivoNuevo(s.Carpeta() / nombre, texto); !st.ok()) {
        throw std::runtime_error(st.message());
      }
    }
    return true;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoLink: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// ---- readers

bool RestCoop::CobroElectronicoRapiPago(bool simular, std::vector<RegCuotaCoop>& filas) {
  Tg.Conn = Conn.get();
  Tg.Init();
  helper::RapiPago s;
  if (!LeerAjusteRed(*this, s, kParamCoop, "RapiPago")) return false;
  // Files are picked by the prefix "RP". Any line that does not parse fails its whole file.
  return LeerResultados(*this, "CobroElectronicoRapiPago", s.Carpeta().string(), "RP",
                        {"RapiPago", s.Cuenta, s.Vendedor, s.Talonario}, simular, filas,
                        [](const std::string& linea) -> Result<std::optional<PagoLeido>> {
                          auto p = helper::LeerPagoRapiPago(linea);
                          if (!p) return Status::Error(p.error());
                          return std::optional<PagoLeido>(std::move(*p));
                        });
}

bool RestCoop::CobroElectronicoPagoFacil(bool simular, std::vector<RegCuotaCoop>& filas) {
  Tg.Conn = Conn.get();
  Tg.Init();
  helper::PagoFacil s;
  if (!LeerAjusteRed(*this, s, kParamCoop, "Pago Fácil")) return false;
  // The download into the folder comes before the reading. If it fails, no file is read.
  if (helper::SftpConfigurado(s)) {
    const Status st =
        helper::SFTPDownloadFiles(s.SFTP_Hostname, s.SFTP_Portumber, s.SFTP_Username,
                                  s.SFTP_PrivateKeyFile, s.SFTP_PathOUT, s.Carpeta().string());
    if (!st.ok()) {
      AddLog("CobroElectronicoPagoFacil: " + st.message() + "\n", kErrorDesconocido);
      return false;
    }
  }
  return LeerResultados(
      *this, "CobroElectronicoPagoFacil", s.Carpeta().string(), "PF",
      {"Pago Fácil", s.Cuenta, s.Vendedor, s.Talonario}, simular, filas,
      [](const std::string& linea) { return helper::LeerPagoPagoFacilFactura(linea); });
}

bool RestCoop::CobroElectronicoLink(bool simular, std::vector<RegCuotaCoop>& filas) {
  Tg.Conn = Conn.get();
  Tg.Init();
  helper::Link s;
  if (!LeerAjusteRed(*this, s, kParamCoop, "Link")) return false;
  // Files are picked by the prefix "0" plus the configured Ente. A header with another Ente
  // refuses the file. Lines other than payments are skipped.
  return LeerResultados(
      *this, "CobroElectronicoLink", s.Carpeta().string(), "0" + s.Ente,
      {"Link", s.Cuenta, s.Vendedor, s.Talonario}, simular, filas,
      [&s](const std::string& linea) -> Result<std::optional<PagoLeido>> {
        auto l = helper::LeerLineaLink(s, linea);
        if (!l) return Status::Error(l.error());
        if (l->tipo == helper::LineaLink::Tipo::kCabecera && !l->ente_correcto) {
          throw Rehusado("Archivo Banco Incorrecto. Distinto código de Ente en registro inicial");
        }
        if (l->tipo != helper::LineaLink::Tipo::kPago) return std::optional<PagoLeido>{};
        return std::optional<PagoLeido>(std::move(l->pago));
      });
}

// ---- the operations

bool RestCoop::GenerarCobroElectronico(std::string_view body) {
  // Runs every requested writer inside one transaction. A writer that fails only logs its
  // network's message, and the others still run. The rollback covers the database only, not files
  // already written.
  Clear();
  CobroElectronicoCoop req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  if (!Conn->BeginTrans()) return false;
  try {
    for (const Red& red : kRedes) {
      if (req.*red.flag && !(this->*red.generar)(req)) AddLog(red.sin_deuda, kJsonInvalido);
    }
    if (const Status st = Conn->Commit(); !st.ok()) {
      AddLog(st.message(), kErrorDesconocido);
      (void)Conn->Rollback();
      return false;
    }
    // True only when no writer or commit logged anything.
    return GetSizeLog() == 0;
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog("GenerarCobroElectronico: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

std::optional<std::string> RestCoop::CobroElectronico(std::string_view body) {
  Clear();
  CobroElectronicoCoop req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  // Reading, recording and setting files aside run under each network's lock of the company,
  // taken in the networks' order, so two collections never record one file twice.
  std::vector<std::unique_lock<std::mutex>> bloqueos;
  for (const Red& red : kRedes) {
    if (req.*red.flag)
      bloqueos.push_back(helper::BloqueoCobroElectronico(Conn->Database, red.nombre));
  }
  // Cleared here because each reader only appends the files it read whole.
  ArchivosLeidos.clear();
  std::vector<RegCuotaCoop> filas;
  for (const Red& red : kRedes) {
    // A network that fails logs its message. The rows of the networks read before it are kept.
    if (req.*red.flag && !(this->*red.cobrar)(req.simular_cobro, filas)) {
      AddLog(red.sin_cobro, kJsonInvalido);
    }
  }
  // No rows means nothing is recorded and no file is renamed.
  if (filas.empty()) {
    AddLog("No se procesó ninguna cuota con cobro electrónico", kJsonInvalido);
    return std::nullopt;
  }
  if (!req.simular_cobro) {
    if (!RegistrarCobroElectronico(filas, req.e_mail)) return std::nullopt;
    // Only now that the receipts are committed: a rollback leaves the files to be read again.
    for (const std::string& archivo : ArchivosLeidos) {
      const fs::path p(archivo);
      std::error_code ec;
      // Each file read whole gets the prefix "bak_" in its own folder. A failed rename is only
      // logged, because the receipts are already committed.
      fs::rename(p, p.parent_path() / ("bak_" + p.filename().string()), ec);
      if (ec) {
        AddLog("CobroElectronico: " + p.filename().string() +
                   " quedó registrado pero no se pudo renombrar: " + ec.message() + "\n",
               kErrorDesconocido);
      }
    }
  }
  // In a simulation the rows are returned too, marked in their observation.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const RegCuotaCoop& f : filas) out.push_back(f.ToJson());
  return out.dump();
}

}  // namespace ov::rest
