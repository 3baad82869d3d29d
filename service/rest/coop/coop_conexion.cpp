// The cooperative's stores of connections (one, from a workbook, bulk charges), parameters,
// tariffs, claim reasons, field users and tracks, notice charges and SMS texts.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "helper/encoding.h"
#include "helper/file_import.h"
#include "helper/helper_files.h"
#include "service/config/config.h"
#include "service/rest/coop/coop_facturacion.h"
#include "service/rest/coop/coop_importar.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::Campos;
using helper::Value;
using tango::Len;
using tango::Max;
using tango::Nested;
using tango::OneOf;
using tango::Required;
using Motivo = std::optional<std::string>;

namespace {

// Serialises a record back to JSON text through its field list. The save methods return it as
// their response, so values set during the save, such as a new code, reach the client.
std::string Texto(const auto& record) { return tango::EncodeFields(record).dump(); }

// ---- connections

struct Adicional {
  // One charge attached to a connection. It is stored in OVCpConexionAd, keyed by connection and
  // article.
  std::string cod_articulo;
  double inicial = 0;
  std::int64_t nro_lista = 0;
  helper::JsonOVDate vencimiento;
  double descuento = 0;
  std::string tipo_descuento;
  helper::JsonOVDate vencimiento_descuento;
  std::string novedad, leyenda_1, leyenda_2, leyenda_3, leyenda_4, leyenda_5;
  // The field list is built once, on first call, as a function-local static, and shared by
  // decoding and encoding.
  static const std::vector<JsonField<Adicional>>& JsonFields() {
    using R = Adicional;
    static const std::vector<JsonField<R>> f = {
        {"cod_articulo", "cod_articulo", &R::cod_articulo},
        {"inicial", "inicial", &R::inicial},
        {"nro_lista", "nro_lista", &R::nro_lista},
        {"vencimiento", "vencimiento", &R::vencimiento},
        {"descuento", "descuento", &R::descuento},
        {"tipo_descuento", "tipo_descuento", &R::tipo_descuento},
        {"vencimiento_descuento", "vencimiento_descuento", &R::vencimiento_descuento},
        {"novedad", "novedad", &R::novedad},
        {"leyenda_1", "leyenda_1", &R::leyenda_1},
        {"leyenda_2", "leyenda_2", &R::leyenda_2},
        {"leyenda_3", "leyenda_3", &R::leyenda_3},
        {"leyenda_4", "leyenda_4", &R::leyenda_4},
        {"leyenda_5", "leyenda_5", &R::leyenda_5},
    };
    return f;
  }
  // The charge's columns but its keys.
  void Columnas(Campos& v) const {
    // JSON names and column names differ: inicial goes to importe and nro_lista to nro_de_lis. The
    // two dates go through FechaOVacia rather than Value. Callers add the key columns themselves,
    // so the same method serves both insert and update.
    v.Add("importe", Value(inicial));
    v.Add("nro_de_lis", Value(nro_lista));
    v.Add("vencimiento", FechaOVacia(vencimiento));
    v.Add("descuento", Value(descuento));
    v.Add("tipo_descuento", Value(tipo_descuento));
    v.Add("vencimiento_descuento", FechaOVacia(vencimiento_descuento));
    v.Add("novedad", Value(novedad));
    v.Add("leyenda_1", Value(leyenda_1));
    v.Add("leyenda_2", Value(leyenda_2));
    v.Add("leyenda_3", Value(leyenda_3));
    v.Add("leyenda_4", Value(leyenda_4));
    v.Add("leyenda_5", Value(leyenda_5));
  }
};

// One titled value of a connection template. Values left empty are not stored (see
// GrabarConexion).
struct ValorPlantilla {
  std::string titulo, valor, exigible, tipo_dato;
  static const std::vector<JsonField<ValorPlantilla>>& JsonFields() {
    using R = ValorPlantilla;
    static const std::vector<JsonField<R>> f = {
        {"titulo", "titulo", &R::titulo},
        {"valor", "valor", &R::valor},
        {"exigible", "exigible", &R::exigible},
        {"tipo_dato", "tipo_dato", &R::tipo_dato},
    };
    return f;
  }
};

struct PlantillaConexion {
  std::string cod_plantilla;
  std::vector<ValorPlantilla> detalle;
  static const std::vector<JsonField<PlantillaConexion>>& JsonFields() {
    using R = PlantillaConexion;
    static const std::vector<JsonField<R>> f = {
        {"cod_plantilla", "cod_plantilla", &R::cod_plantilla},
        {"detalle", "detalle", Nested<&R::detalle>()},
    };
    return f;
  }
};

// A connection as sent by the client. adicionales and plantillas are optional: when absent, the
// stored charges or template values are left untouched; when present, even as an empty list, they
// replace the stored ones.
struct RegConexion {
  std::string cod_conexion, domicilio, cod_postal, localidad, cod_zona, cod_provincia, cod_medidor,
      cod_cliente;
  std::int64_t orden_medicion = 0, orden_factura = 0;
  double inicial = 0, latitud = 0, longitud = 0;
  std::string opcion_factura;
  std::int64_t cod_calculo = 0, doble_lectura = 0;
  std::string genera_interes, factura_electronica;
  // The timestamp the client last read. It is compared with the stored one to refuse saves over a
  // newer change.
  std::int64_t timestamp = 0;
  std::optional<std::vector<Adicional>> adicionales;
  std::optional<std::vector<PlantillaConexion>> plantillas;
  static const std::vector<JsonField<RegConexion>>& JsonFields() {
    using R = RegConexion;
    static const std::vector<JsonField<R>> f = {
        {"cod_conexion", "cod_conexion", &R::cod_conexion, Required(), Max("100")},
        {"domicilio", "domicilio", &R::domicilio, Required(), Max("100")},
        {"cod_postal", "cod_postal", &R::cod_postal, Max("50")},
        {"localidad", "localidad", &R::localidad, Max("50")},
        {"cod_zona", "cod_zona", &R::cod_zona, Required(), Max("2")},
        {"cod_provincia", "cod_provincia", &R::cod_provincia, Required(), Max("2")},
        {"cod_medidor", "cod_medidor", &R::cod_medidor, Max("50")},
        {"cod_cliente", "cod_cliente", &R::cod_cliente, Required(), Max("6")},
        {"orden_medicion", "orden_medicion", &R::orden_medicion},
        {"orden_factura", "orden_factura", &R::orden_factura},
        {"inicial", "inicial", &R::inicial},
        {"latitud", "latitud", &R::latitud},
        {"longitud", "longitud", &R::longitud},
        {"opcion_factura", "opcion_factura", &R::opcion_factura, Required(), Len("1"),
         OneOf("S N I")},
        {"cod_calculo", "cod_calculo", &R::cod_calculo},
        {"doble_lectura", "doble_lectura", &R::doble_lectura},
        {"genera_interes", "genera_interes", &R::genera_interes, Required(), OneOf("S N")},
        {"factura_electronica", "factura_electronica", &R::factura_electronica, Required(),
         OneOf("S N")},
        {"timestamp", "timestamp", &R::timestamp},
        {"adicionales", "adicionales", Nested<&R::adicionales>()},
        {"plantillas", "plantillas", Nested<&R::plantillas>()},
    };
    return f;
  }
};

// Each of these checks counts matching rows through Existe with the code bound as a parameter.
bool ExisteArticulo(helper::ConnSQL& conn, const std::string& codigo) {
  return Existe(conn, "select count(*) as TT from sta11 where cod_articu = ?", {codigo});
}
bool ExisteZona(helper::ConnSQL& conn, const std::string& codigo) {
  return Existe(conn, "select count(*) as TT from gva05 where cod_zona = ?", {codigo});
}
bool ExisteVendedor(helper::ConnSQL& conn, const std::string& codigo) {
  return Existe(conn, "select count(*) as TT from gva23 where cod_vended = ?", {codigo});
}
bool ExisteConexion(helper::ConnSQL& conn, const std::string& codigo) {
  return Existe(conn, "select count(*) as TT from OVCpConexion where cod_conexion = ?", {codigo});
}
std::string ZonaInvalida(const std::string& codigo) {
  return "Código de zona " + codigo + " inválido";
}

// A plain file name of a request inside `carpeta`, else the program folder's `defecto`.
std::optional<std::string> RutaEnCarpeta(std::string carpeta, const char* defecto,
                                         std::string_view archivo) {
  // Rejects empty, "." and "..", and any name that contains a slash, a backslash or a NUL. The
  // explicit length 3 keeps the NUL in the set, which a plain literal would end at. For example,
  // "a/b.xlsx" gives nullopt, while "datos.xlsx" with no folder configured gives the program
  // folder + "/importar/datos.xlsx".
  if (archivo.empty() || archivo == "." || archivo == ".." ||
      archivo.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  // The folder is taken by value so it can be replaced by the default here.
  if (carpeta.empty()) carpeta = helper::GetPathExe() + "/" + defecto;
  return carpeta + "/" + std::string(archivo);
}

}  // namespace

// The workbook folder comes from the REST server configuration, else "importar" beside the
// executable.
std::optional<std::string> RutaImportacion(std::string_view archivo) {
  return RutaEnCarpeta(service::GetConfig().RestServer.CarpetaImportar, "importar", archivo);
}

// Attachments use their own configured folder, else "adjuntos" beside the executable.
std::optional<std::string> RutaAdjunto(std::string_view archivo) {
  return RutaEnCarpeta(service::GetConfig().RestServer.CarpetaAdjuntos, "adjuntos", archivo);
}

// checks and work both read req by reference, so they see it as filled from body. checks returns a
// refusal reason or nullopt. work writes through the connection it is given and returns false to
// give up, as it does on a concurrent change. On failure the result is nullopt.
std::optional<std::string> RestCoop::GrabarConexion(std::string_view body) {
  RegConexion req;
  const auto checks = [&]() -> Motivo {
    helper::ConnSQL& conn = *Conn;
    // kClienteActivo is appended as a further condition, so a client that exists but is disabled
    // is refused too.
    if (!Existe(conn,
                std::string("select count(*) as TT from gva14 where gva14.cod_client = ? and ") +
                    kClienteActivo,
                {req.cod_cliente})) {
      return "Código de cliente " + req.cod_cliente + " no existe o está inhabilitado";
    }
    if (!ExisteZona(conn, req.cod_zona)) return ZonaInvalida(req.cod_zona);
    if (!Existe(conn, "select count(*) as TT from gva18 where cod_provin = ?",
                {req.cod_provincia})) {
      return "Código de provincia " + req.cod_provincia + " inválido";
    }
    // A calculation code of 0 or below means none and is not looked up.
    if (req.cod_calculo >= 1 &&
        !Existe(conn, "select count(*) as TT from OVCpCalculo where cod_calculo = ?",
                {req.cod_calculo})) {
      return "Código de cálculo " + std::to_string(req.cod_calculo) + " inválido";
    }
    // When no charges were sent, the loop runs over a temporary empty vector.
    for (const Adicional& a : req.adicionales.value_or(std::vector<Adicional>{})) {
      if (!ExisteArticulo(conn, a.cod_articulo)) {
        return "Código de artículo " + a.cod_articulo + " no existe";
      }
    }
    return std::nullopt;
  };
  const auto work = [&](helper::ConnSQL& conn) {
    // The lock hints make a concurrent save of the same connection wait on this row instead of
    // passing the same check. A stored timestamp newer than the one sent means someone saved after
    // this client read: stored 105 against sent 100 refuses, while equal values pass. A new
    // connection has no row and passes.
    if (Existe(conn,
               "select count(*) as TT from OVCpConexion WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
               "cod_conexion = ? and [timestamp] > ?",
               {req.cod_conexion, req.timestamp})) {
      AddLog("La conexión " + req.cod_conexion + " fue modificada en otra instancia",
             kJsonInvalido);
      return false;
    }
    Campos v, k;
    v.Add("cod_conexion", Value(req.cod_conexion));
    v.Add("domicilio", Value(req.domicilio));
    v.Add("cod_postal", Value(req.cod_postal));
    v.Add("localidad", Value(req.localidad));
    v.Add("cod_zona", Value(req.cod_zona));
    v.Add("cod_provincia", Value(req.cod_provincia));
    v.Add("cod_medidor", Value(req.cod_medidor));
    v.Add("cod_cliente", Value(req.cod_cliente));
    v.Add("orden_medicion", Value(req.orden_medicion));
    v.Add("orden_factura", Value(req.orden_factura));
    v.Add("inicial", Value(req.inicial));
    v.Add("latitud", Value(req.latitud));
    v.Add("longitud", Value(req.longitud));
    v.Add("opcion_factura", Value(req.opcion_factura));
    v.Add("cod_calculo", Value(req.cod_calculo));
    v.Add("doble_lectura", Value(req.doble_lectura));
    v.Add("genera_interes", Value(req.genera_interes));
    v.Add("factura_electronica", Value(req.factura_electronica));
    // The stored timestamp is always the server's current time, never the client's value.
    v.Add("timestamp", Value(Ahora()));
    k.Add("cod_conexion", Value(req.cod_conexion));
    // The whole connection row is written, keyed on cod_conexion.
    conn.UpdateTable(v, k, "OVCpConexion");
    if (req.adicionales) {
      // Delete-then-insert replaces the full set of charges, so a charge left out of the list is
      // removed.
      conn.EjecutarSQL("delete OVCpConexionAd where cod_conexion = ?", {req.cod_conexion});
      for (const Adicional& a : *req.adicionales) {
        Campos d;
        d.Add("cod_conexion", Value(req.cod_conexion));
        d.Add("cod_articu", Value(a.cod_articulo));
        a.Columnas(d);
        conn.InsertCommand(d, "OVCpConexionAd");
      }
    }
    if (req.plantillas) {
      conn.EjecutarSQL("delete OVCpConexionPlantilla where cod_conexion = ?", {req.cod_conexion});
      for (const PlantillaConexion& p : *req.plantillas) {
        for (const ValorPlantilla& l : p.detalle) {
          // A template line with an empty value is dropped, so only filled-in values are stored.
          if (l.valor.empty()) continue;
          Campos d;
          d.Add("cod_conexion", Value(req.cod_conexion));
          d.Add("cod_plantilla", Value(p.cod_plantilla));
          d.Add("titulo", Value(l.titulo));
          d.Add("tipo_dato", Value(l.tipo_dato));
          d.Add("exigible", Value(l.exigible));
          d.Add("valor", Value(l.valor));
          conn.InsertCommand(d, "OVCpConexionPlantilla");
        }
      }
    }
    return true;
  };
  if (!Grabar("GrabarConexion", body, req, checks, work)) return std::nullopt;
  // The timestamp the client sent: it reads the connection again before its next change.
  return Texto(req);
}

// Refused while any measurement references the connection. Otherwise the connection, its charges
// and its template values are deleted together.
bool RestCoop::BorrarConexion(const std::string& codigo) {
  return Borrar(
      "BorrarConexion",
      [&]() -> Motivo {
        if (!ExisteConexion(*Conn, codigo)) return "Conexión " + codigo + " no existe";
        if (Existe(*Conn, "select count(*) as TT from OVCpMedicion where cod_conexion = ?",
                   {codigo})) {
          return "No se puede eliminar conexión. Tiene mediciones asociadas";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpConexion where cod_conexion = ?", {codigo});
        conn.EjecutarSQL("delete OVCpConexionAd where cod_conexion = ?", {codigo});
        conn.EjecutarSQL("delete OVCpConexionPlantilla where cod_conexion = ?", {codigo});
        return true;
      });
}

// Removes one charge from one connection, and refuses when that pair does not exist.
bool RestCoop::BorrarConexionAdicional(const std::string& codigo, const std::string& articulo) {
  return Borrar(
      "BorrarConexionAdicional",
      [&]() -> Motivo {
        if (!Existe(*Conn,
                    "select count(*) as TT from OVCpConexionAd where cod_conexion = ? and "
                    "cod_articu = ?",
                    {codigo, articulo})) {
          return "Código de conexión/adicional " + codigo + "/" + articulo + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpConexionAd where cod_conexion = ? and cod_articu = ?",
                         {codigo, articulo});
        return true;
      });
}

// ---- workbooks

namespace {

// A sheet row's cell under `columna`; a row without it ends the import.
std::string Celda(const nlohmann::json& fila, const char* columna) {
  // A cell that is present but not a JSON string, such as a number, is rejected the same way as a
  // missing column. Every cell must arrive as text.
  const auto it = fila.find(columna);
  if (it == fila.end() || !it->is_string()) {
    throw std::runtime_error(std::string("la fila no tiene la columna ") + columna);
  }
  return it->get<std::string>();
}

// One workbook row. resultado and errores are not read from the sheet: De leaves them empty.
struct RegCn {
  std::string cod_conexion, domicilio, cod_postal, localidad, cod_zona, cod_provincia, cod_medidor,
      cod_cliente;
  std::int64_t orden_medicion = 0, orden_factura = 0;
  std::string opcion_factura;
  std::int64_t cod_calculo = 0;
  std::string genera_interes, factura_electronica, resultado, errores;
  static const std::vector<JsonField<RegCn>>& JsonFields() {
    using R = RegCn;
    static const std::vector<JsonField<R>> f = {
        {"cod_conexion", "cod_conexion", &R::cod_conexion},
        {"domicilio", "domicilio", &R::domicilio},
        {"cod_postal", "cod_postal", &R::cod_postal},
        {"localidad", "localidad", &R::localidad},
        {"cod_zona", "cod_zona", &R::cod_zona},
        {"cod_provincia", "cod_provincia", &R::cod_provincia},
        {"cod_medidor", "cod_medidor", &R::cod_medidor},
        {"cod_cliente", "cod_cliente", &R::cod_cliente},
        {"orden_medicion", "orden_medicion", &R::orden_medicion},
        {"orden_factura", "orden_factura", &R::orden_factura},
        {"opcion_factura", "opcion_factura", &R::opcion_factura},
        {"cod_calculo", "cod_calculo", &R::cod_calculo},
        {"genera_interes", "genera_interes", &R::genera_interes},
        {"factura_electronica", "factura_electronica", &R::factura_electronica},
        {"resultado", "resultado", &R::resultado},
        {"errores", "errores", &R::errores},
    };
    return f;
  }
  static RegCn De(const nlohmann::json& fila) {
    RegCn r;
    r.cod_conexion = Celda(fila, "cod_conexion");
    r.domicilio = Celda(fila, "domicilio");
    r.cod_postal = Celda(fila, "cod_postal");
    r.localidad = Celda(fila, "localidad");
    r.cod_zona = Celda(fila, "cod_zona");
    r.cod_provincia = Celda(fila, "cod_provincia");
    r.cod_medidor = Celda(fila, "cod_medidor");
    r.cod_cliente = Celda(fila, "cod_cliente");
    // Numeric columns arrive as text and are converted with IntNum.
    r.orden_medicion = helper::IntNum(Celda(fila, "orden_medicion"));
    r.orden_factura = helper::IntNum(Celda(fila, "orden_factura"));
    r.opcion_factura = Celda(fila, "opcion_factura");
    r.cod_calculo = helper::IntNum(Celda(fila, "cod_calculo"));
    r.genera_interes = Celda(fila, "genera_interes");
    r.factura_electronica = Celda(fila, "factura_electronica");
    return r;
  }
};

}  // namespace

// A base64 payload takes precedence over a file name. The payload is written to a temporary
// workbook and removed right after reading, whether or not the read worked. If that removal fails,
// nothing is returned even when the read succeeded. The result is the sheet text parsed as JSON,
// and nlohmann's parse throws on malformed text.
std::optional<nlohmann::json> RestCoop::LeerLibro(const std::string& archivo,
                                                  const std::string& base64,
                                                  std::int64_t fila_inicial) {
  std::string ruta, temporal;
  if (!base64.empty()) {
    const auto bytes = helper::DecodeBase64(base64);
    if (!bytes) {
      AddLog("archivo_base64: illegal base64 data", kErrorDesconocido);
      return std::nullopt;
    }
    // Made 0600 and exclusively, so no other account reads or plants the workbook.
    temporal = helper::TempFileName("", ".xlsx");
    if (temporal.empty()) {
      AddLog("no se pudo crear el archivo temporal", kErrorDesconocido);
      return std::nullopt;
    }
    // The stream is checked after close, so write and flush errors are both caught, and the
    // partial file is removed.
    std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temporal, ec);
      AddLog("no se pudo escribir " + temporal, kErrorDesconocido);
      return std::nullopt;
    }
    ruta = temporal;
  } else {
    // Only a plain name inside the import folder is accepted. Paths are refused by
    // RutaImportacion.
    const std::optional<std::string> r = RutaImportacion(archivo);
    if (!r) {
      AddLog("Archivo " + archivo +
                 " inválido: se espera el nombre de un archivo de la carpeta "
                 "de importación",
             kErrorDesconocido);
      return std::nullopt;
    }
    if (!helper::FileExists(*r)) {
      AddLog("Archivo " + archivo + " no existe", kErrorDesconocido);
      return std::nullopt;
    }
    ruta = *r;
  }
  // The start row is narrowed to int for the reader.
  auto texto = helper::Excel(ruta, "xls", "", static_cast<int>(fila_inicial), {}, {}, {});
  if (!temporal.empty()) {
    std::error_code ec;
    std::filesystem::remove(temporal, ec);
    if (ec) {
      AddLog("no se pudo borrar " + temporal + ": " + ec.message(), kErrorDesconocido);
      return std::nullopt;
    }
  }
  if (!texto) {
    AddLog(texto.error(), kErrorDesconocido);
    return std::nullopt;
  }
  return nlohmann::json::parse(*texto);
}

// Each workbook row is saved through GrabarConexion as JSON text, so it passes the same
// validation, checks and concurrency test as a single save.
std::optional<std::string> RestCoop::GrabarConexionExcel(std::string_view body) {
  return Importar<RegCn>(*this, "GrabarConexionExcel", body,
                         [this](const std::string& j) { return GrabarConexion(j); });
}

// ---- bulk charges

namespace {

// A bulk change of charges. opcion E updates charges a connection already has, A adds charges it
// lacks, and B deletes them. Connections and zones narrow which connections are affected.
struct RegNovedadesConexion {
  std::string opcion;
  std::vector<CodConexion> conexiones;
  std::vector<CodZona> zonas;
  std::vector<Adicional> adicionales;
  static const std::vector<JsonField<RegNovedadesConexion>>& JsonFields() {
    using R = RegNovedadesConexion;
    static const std::vector<JsonField<R>> f = {
        {"opcion", "opcion", &R::opcion, Required(), Len("1"), OneOf("E A B")},
        {"conexiones", "conexiones", Nested<&R::conexiones>()},
        {"zonas", "zonas", Nested<&R::zonas>()},
        {"adicionales", "adicionales", Nested<&R::adicionales>()},
    };
    return f;
  }
};

// " and columna in (?, …)" of the codes, bound in order; nothing for none.
void CondicionEn(std::string& sql, std::vector<Value>& args, const char* columna,
                 const std::vector<std::string>& codigos) {
  // An empty list adds no condition at all, rather than an empty "in ()".
  if (codigos.empty()) return;
  sql += std::string(" and ") + columna + " in (";
  for (std::size_t i = 0; i < codigos.size(); ++i) {
    // For example, codes {"01", "02"} append " and cod_zona in (?, ?)" and push both codes onto
    // args. The codes are bound as parameters, never pasted into the SQL.
    sql += i ? ", ?" : "?";
    args.emplace_back(codigos[i]);
  }
  sql += ")";
}

}  // namespace

// With no connections and no zones, every connection whose opcion_factura is not 'N' is affected.
// A null opcion_factura counts as '' and is included. When both lists are given, a connection must
// match both.
std::optional<std::string> RestCoop::GrabarNovedadesConexion(std::string_view body) {
  RegNovedadesConexion req;
  const auto checks = [&]() -> Motivo {
    helper::ConnSQL& conn = *Conn;
    for (const auto& c : req.conexiones) {
      if (!ExisteConexion(conn, c.cod_conexion)) {
        return "Código de conexión " + c.cod_conexion + " inválido";
      }
    }
    for (const auto& z : req.zonas) {
      if (!ExisteZona(conn, z.cod_zona)) return ZonaInvalida(z.cod_zona);
    }
    for (const auto& a : req.adicionales) {
      if (!ExisteArticulo(conn, a.cod_articulo)) {
        return "Código de artículo " + a.cod_articulo + " no existe";
      }
    }
    return std::nullopt;
  };
  const auto work = [&](helper::ConnSQL& conn) {
    std::string sql =
        "select cod_conexion from OVCpConexion where IsNull(opcion_factura, '') <> 'N'";
    std::vector<Value> args;
    std::vector<std::string> conexiones, zonas;
    for (const auto& c : req.conexiones) conexiones.push_back(c.cod_conexion);
    for (const auto& z : req.zonas) zonas.push_back(z.cod_zona);
    CondicionEn(sql, args, "cod_conexion", conexiones);
    CondicionEn(sql, args, "cod_zona", zonas);
    // All chosen codes are read before any write, so the cursor is finished before the updates run
    // on the same connection.
    std::vector<std::string> elegidas;
    auto rows = conn.CursorSQL(sql, args);
    while (rows.Next()) elegidas.push_back(helper::Field{rows.ValueOf("cod_conexion")}.AsString());
    for (const std::string& cx : elegidas) {
      for (const Adicional& a : req.adicionales) {
        // Deletion does not first check that the charge exists. Deleting an absent pair simply
        // affects no rows.
        if (req.opcion == "B") {
          conn.EjecutarSQL("delete OVCpConexionAd where cod_conexion = ? and cod_articu = ?",
                           {cx, a.cod_articulo});
          continue;
        }
        const bool tiene = Existe(conn,
                                  "select count(*) as TT from OVCpConexionAd where cod_conexion "
                                  "= ? and cod_articu = ?",
                                  {cx, a.cod_articulo});
        Campos v, k;
        k.Add("cod_conexion", Value(cx));
        k.Add("cod_articu", Value(a.cod_articulo));
        // The other two cases do nothing. E on a connection without the charge, or A on one that
        // already has it, leaves that connection unchanged.
        if (req.opcion == "E" && tiene) {
          a.Columnas(v);
          conn.UpdateCommand(v, k, "OVCpConexionAd");
        } else if (req.opcion == "A" && !tiene) {
          v.Add("cod_conexion", Value(cx));
          v.Add("cod_articu", Value(a.cod_articulo));
          a.Columnas(v);
          conn.InsertCommand(v, "OVCpConexionAd");
        }
      }
    }
    return true;
  };
  if (!Grabar("GrabarNovedadesConexion", body, req, checks, work)) return std::nullopt;
  return Texto(req);
}

// ---- parameters

namespace {

// The cooperative's parameters, stored as the single OVCpParam row with ID 1.
struct RegOVCpParam {
  std::int64_t cantidad_comprobante_aviso = 0, cod_calculo = 0;
  std::string cod_articu_aviso, cod_articu_cuota, cod_articu_interes_por_mora, cod_articu_medicion,
      cod_articu_redondeo, cod_articu_ultimo_aviso, cod_interes_por_mora, cod_perfil;
  double consumo_maximo = 0, consumo_minimo = 0;
  std::int64_t debito_cobranza_alicuota_iva = 0, debito_cobranza_talonario_a = 0,
               debito_cobranza_talonario_b = 0;
  std::string debito_cobranza_comprobante, cod_interes_mora_debito;
  std::int64_t dias_ultimo_aviso_corte = 0;
  double excel_cod_cta = 0;
  std::string excel_colu_comprobante, excel_colu_fecha, excel_colu_importe, excel_colu_recibo;
  bool genera_novedad_redondeo = false;
  std::int64_t iva_a = 0, iva_b = 0;
  std::string path_pdf, reporte_comprobante_imp, reporte_comprobante_pdf,
      reporte_notificacion_corte, reporte_notificacion_corte_ind, reporte_recibo, reporte_reclamos,
      reporte_ultimo_aviso, reporte_ultimo_aviso_ind;
  std::int64_t talonario_a = 0, talonario_b = 0, tipo_redondeo = 0;
  static const std::vector<JsonField<RegOVCpParam>>& JsonFields() {
    using R = RegOVCpParam;
    static const std::vector<JsonField<R>> f = {
        {"cantidad_comprobante_aviso", "cantidad_comprobante_aviso",
         &R::cantidad_comprobante_aviso},
        {"cod_calculo", "cod_calculo", &R::cod_calculo},
        {"cod_articu_aviso", "cod_articu_aviso", &R::cod_articu_aviso, Max("15")},
        {"cod_articu_cuota", "cod_articu_cuota", &R::cod_articu_cuota, Max("15")},
        {"cod_articu_interes_por_mora", "cod_articu_interes_por_mora",
         &R::cod_articu_interes_por_mora, Max("15")},
        {"cod_articu_medicion", "cod_articu_medicion", &R::cod_articu_medicion, Required(),
         Max("15")},
        {"cod_articu_redondeo", "cod_articu_redondeo", &R::cod_articu_redondeo, Max("15")},
        {"cod_articu_ultimo_aviso", "cod_articu_ultimo_aviso", &R::cod_articu_ultimo_aviso,
         Max("15")},
        {"cod_interes_por_mora", "cod_interes_por_mora", &R::cod_interes_por_mora},
        {"cod_perfil", "cod_perfil", &R::cod_perfil, Required(), Max("6")},
        {"consumo_maximo", "consumo_maximo", &R::consumo_maximo},
        {"consumo_minimo", "consumo_minimo", &R::consumo_minimo},
        {"debito_cobranza_alicuota_iva", "debito_cobranza_alicuota_iva",
         &R::debito_cobranza_alicuota_iva},
        {"debito_cobranza_talonario_a", "debito_cobranza_talonario_a",
         &R::debito_cobranza_talonario_a},
        {"debito_cobranza_talonario_b", "debito_cobranza_talonario_b",
         &R::debito_cobranza_talonario_b},
        {"debito_cobranza_comprobante", "debito_cobranza_comprobante",
         &R::debito_cobranza_comprobante, Max("3")},
        {"cod_interes_mora_debito", "cod_interes_mora_debito", &R::cod_interes_mora_debito},
        {"dias_ultimo_aviso_corte", "dias_ultimo_aviso_corte", &R::dias_ultimo_aviso_corte},
        {"excel_cod_cta", "excel_cod_cta", &R::excel_cod_cta},
        {"excel_colu_comprobante", "excel_colu_comprobante", &R::excel_colu_comprobante},
        {"excel_colu_fecha", "excel_colu_fecha", &R::excel_colu_fecha},
        {"excel_colu_importe", "excel_colu_importe", &R::excel_colu_importe},
        {"excel_colu_recibo", "excel_colu_recibo", &R::excel_colu_recibo},
        {"genera_novedad_redondeo", "genera_novedad_redondeo", &R::genera_novedad_redondeo},
        {"iva_a", "iva_a", &R::iva_a, Required()},
        {"iva_b", "iva_b", &R::iva_b, Required()},
        {"path_pdf", "path_pdf", &R::path_pdf},
        {"reporte_comprobante_imp", "reporte_comprobante_imp", &R::reporte_comprobante_imp},
        {"reporte_comprobante_pdf", "reporte_comprobante_pdf", &R::reporte_comprobante_pdf},
        {"reporte_notificacion_corte", "reporte_notificacion_corte",
         &R::reporte_notificacion_corte},
        {"reporte_notificacion_corte_ind", "reporte_notificacion_corte_ind",
         &R::reporte_notificacion_corte_ind},
        {"reporte_recibo", "reporte_recibo", &R::reporte_recibo},
        {"reporte_reclamos", "reporte_reclamos", &R::reporte_reclamos},
        {"reporte_ultimo_aviso", "reporte_ultimo_aviso", &R::reporte_ultimo_aviso},
        {"reporte_ultimo_aviso_ind", "reporte_ultimo_aviso_ind", &R::reporte_ultimo_aviso_ind},
        {"talonario_a", "talonario_a", &R::talonario_a, Required()},
        {"talonario_b", "talonario_b", &R::talonario_b, Required()},
        {"tipo_redondeo", "tipo_redondeo", &R::tipo_redondeo, OneOf("0 1 2 3")},
    };
    return f;
  }
};

}  // namespace

// The body is decoded into p and validated. It is then parsed again so AjustesCoop can read its
// own part of the same document. Reference checks run through Rehusa before anything is written.
// The row and the settings are then written in one EnTransaccion.
bool RestCoop::GrabarParametros(std::string_view body) {
  Clear();
  RegOVCpParam p;
  auto ajustes = AjustesCoop();
  if (!DecodificarYValidar(*this, body, p)) return false;
  const nlohmann::json doc = nlohmann::json::parse(body);
  if (!ajustes.Leer(*this, doc) || !ajustes.Validar(*this)) return false;
  const auto checks = [&]() -> Motivo {
    helper::ConnSQL& c = *Conn;
    // A VAT code must exist and be at most 10.
    const auto alicuota = [&](std::int64_t cod) {
      return Existe(c, "select count(*) as TT from gva41 where cod_alicuo = ? and cod_alicuo <= 10",
                    {cod});
    };
    const auto articulo = [&](const std::string& cod) {
      // An empty article code is allowed here. cod_articu_medicion is still Required by the field
      // list, so it never reaches this check empty.
      return cod.empty() || ExisteArticulo(c, cod);
    };
    const auto interes = [&](const std::string& cod) {
      return cod.empty() || Existe(c,
                                   "select count(*) as TT from interes_por_mora where "
                                   "cod_interes_por_mora = ?",
                                   {cod});
    };
    // A debit talonario below 1 means none. Otherwise it must be a DEB talonario of the given
    // letter.
    const auto debito = [&](std::int64_t tal, const char* tipo) {
      return tal < 1 || Existe(c,
                               "select count(*) as TT from gva43 where comprob = 'DEB' and tipo "
                               "= ? and talonario = ?",
                               {std::string(tipo), tal});
    };
    // Invoice talonarios have no empty case: both must exist as FAC.
    const auto factura = [&](std::int64_t tal) {
      return Existe(c, "select count(*) as TT from gva43 where comprob = 'FAC' and talonario = ?",
                    {tal});
    };
    if (!alicuota(p.iva_a)) return "Código Iva A no existe";
    if (!alicuota(p.iva_b)) return "Código Iva B no existe";
    if (p.cod_calculo >= 1 &&
        !Existe(c, "select count(*) as TT from OVCpCalculo where cod_calculo = ?",
                {p.cod_calculo})) {
      return "Código Cálculo inválido";
    }
    if (!articulo(p.cod_articu_aviso)) return "Código Artículo Aviso no existe";
    if (!articulo(p.cod_articu_cuota)) return "Código Artículo Cuota no existe";
    if (!articulo(p.cod_articu_interes_por_mora)) {
      return "Código Artículo Interes Por Mora no existe";
    }
    if (!articulo(p.cod_articu_medicion)) return "Código Artículo Medicion no existe";
    if (!articulo(p.cod_articu_redondeo)) return "Código Artículo Redondeo no existe";
    if (!articulo(p.cod_articu_ultimo_aviso)) return "Código Artículo Ultimo Aviso no existe";
    if (!interes(p.cod_interes_por_mora)) return "Código Interes Por Mora no existe";
    if (!Existe(c, "select count(*) as TT from gva51 where cod_perfil = ?", {p.cod_perfil})) {
      return "Código Perfil de Ventas inválido";
    }
    // An alícuota of 0 means none and skips the lookup.
    if (p.debito_cobranza_alicuota_iva >= 1 && !alicuota(p.debito_cobranza_alicuota_iva)) {
      return "Alicuota Iva Debito Cobranza inválido";
    }
    if (!interes(p.cod_interes_mora_debito)) {
      return "Código Interes Por Mora Debito Cobranza inválido";
    }
    if (!debito(p.debito_cobranza_talonario_a, "A")) return "Talonario A Debito Cobranza inválido";
    if (!debito(p.debito_cobranza_talonario_b, "B")) return "Talonario B Debito Cobranza inválido";
    // The debit voucher type must be a debit type other than FAC that allows alternative-date
    // adjustment or records late interest.
    if (!p.debito_cobranza_comprobante.empty() &&
        !Existe(c,
                "select count(*) as TT from gva15 where ident_comp = ? and tipo_comp = 'D' and "
                "ident_comp <> 'FAC' and (ajuste_fecha_alternativa = 'S' or "
                "registra_interes_por_mora = 'S')",
                {p.debito_cobranza_comprobante})) {
      return "Tipo Comprobante Debito Cobranza inválido";
    }
    // A funds account of 0 means none. Otherwise it must be of type O or B.
    if (p.excel_cod_cta > 0 &&
        !Existe(c, "select count(*) as TT from sba01 where cod_cta = ? and tipo in ('O', 'B')",
                {p.excel_cod_cta})) {
      return "Codigo Cuenta Fondos Excel inválido";
    }
    if (!factura(p.talonario_a)) return "Talonario A inválido";
    if (!factura(p.talonario_b)) return "Talonario B inválido";
    return std::nullopt;
  };
  if (Rehusa(*this, "GrabarParametros", false, checks)) return false;
  return EnTransaccion(*this, "GrabarParametros", false, [&](helper::ConnSQL& conn) {
    Campos v, k;
    // ID 1 is both a column and the key, keeping the table to one parameters row.
    v.Add("ID", Value(1));
    v.Add("cantidad_comprobante_aviso", Value(p.cantidad_comprobante_aviso));
    v.Add("cod_calculo", Value(p.cod_calculo));
    v.Add("cod_articu_aviso", Value(p.cod_articu_aviso));
    v.Add("cod_articu_cuota", Value(p.cod_articu_cuota));
    v.Add("cod_articu_interes_por_mora", Value(p.cod_articu_interes_por_mora));
    v.Add("cod_articu_medicion", Value(p.cod_articu_medicion));
    v.Add("cod_articu_redondeo", Value(p.cod_articu_redondeo));
    v.Add("cod_articu_ultimo_aviso", Value(p.cod_articu_ultimo_aviso));
    v.Add("cod_interes_por_mora", Value(p.cod_interes_por_mora));
    v.Add("cod_perfil", Value(p.cod_perfil));
    v.Add("consumo_maximo", Value(p.consumo_maximo));
    v.Add("consumo_minimo", Value(p.consumo_minimo));
    v.Add("debito_cobranza_alicuota_iva", Value(p.debito_cobranza_alicuota_iva));
    v.Add("debito_cobranza_talonario_a", Value(p.debito_cobranza_talonario_a));
    v.Add("debito_cobranza_talonario_b", Value(p.debito_cobranza_talonario_b));
    v.Add("debito_cobranza_comprobante", Value(p.debito_cobranza_comprobante));
    v.Add("cod_interes_mora_debito", Value(p.cod_interes_mora_debito));
    v.Add("dias_ultimo_aviso_corte", Value(p.dias_ultimo_aviso_corte));
    v.Add("excel_cod_cta", Value(p.excel_cod_cta));
    v.Add("excel_colu_comprobante", Value(p.excel_colu_comprobante));
    v.Add("excel_colu_fecha", Value(p.excel_colu_fecha));
    v.Add("excel_colu_importe", Value(p.excel_colu_importe));
    v.Add("excel_colu_recibo", Value(p.excel_colu_recibo));
    v.Add("genera_novedad_redondeo", Value(p.genera_novedad_redondeo));
    v.Add("iva_a", Value(p.iva_a));
    v.Add("iva_b", Value(p.iva_b));
    v.Add("PathPDF", Value(p.path_pdf));
    v.Add("reporte_comprobante_imp", Value(p.reporte_comprobante_imp));
    v.Add("reporte_comprobante_pdf", Value(p.reporte_comprobante_pdf));
    v.Add("reporte_notificacion_corte", Value(p.reporte_notificacion_corte));
    v.Add("reporte_notificacion_corte_ind", Value(p.reporte_notificacion_corte_ind));
    v.Add("reporte_recibo", Value(p.reporte_recibo));
    v.Add("reporte_reclamos", Value(p.reporte_reclamos));
    v.Add("reporte_ultimo_aviso", Value(p.reporte_ultimo_aviso));
    v.Add("reporte_ultimo_aviso_ind", Value(p.reporte_ultimo_aviso_ind));
    v.Add("talonario_a", Value(p.talonario_a));
    v.Add("talonario_b", Value(p.talonario_b));
    v.Add("tipo_redondeo", Value(p.tipo_redondeo));
    k.Add("ID", Value(1));
    conn.UpdateTable(v, k, "OVCpParam");
    // The extra settings go into the same table, inside the same transaction, so a failure there
    // also undoes the row above.
    ajustes.Grabar(conn, "OVCpParam");
    return true;
  });
}

// ---- tariffs and claim reasons

namespace {

// One step of a tariff: the range desde to hasta and its amount.
struct Valor {
  std::int64_t desde = 0, hasta = 0;
  double importe = 0;
  static const std::vector<JsonField<Valor>>& JsonFields() {
    using R = Valor;
    static const std::vector<JsonField<R>> f = {
        {"desde", "desde", &R::desde},
        {"hasta", "hasta", &R::hasta},
        {"importe", "importe", &R::importe},
    };
    return f;
  }
};

struct RegCalculo {
  std::int64_t cod_calculo = 0;
  std::string desc_calculo, cod_articulo, formula;
  bool incluye_iva = false, incluye_impuesto = false;
  std::int64_t tipo_calculo = 0;
  std::optional<std::vector<Valor>> valores;
  static const std::vector<JsonField<RegCalculo>>& JsonFields() {
    using R = RegCalculo;
    static const std::vector<JsonField<R>> f = {
        {"cod_calculo", "cod_calculo", &R::cod_calculo},
        {"desc_calculo", "desc_calculo", &R::desc_calculo, Required(), Max("50")},
        {"cod_articulo", "cod_articulo", &R::cod_articulo, Max("6")},
        {"formula", "formula", &R::formula},
        {"incluye_iva", "incluye_iva", &R::incluye_iva},
        {"incluye_impuesto", "incluye_impuesto", &R::incluye_impuesto},
        {"tipo_calculo", "tipo_calculo", &R::tipo_calculo},
        {"valores", "valores", Nested<&R::valores>()},
    };
    return f;
  }
};

struct RegMotivoReclamo {
  std::int64_t cod_motivo_reclamo = 0;
  std::string desc_motivo_reclamo;
  static const std::vector<JsonField<RegMotivoReclamo>>& JsonFields() {
    using R = RegMotivoReclamo;
    static const std::vector<JsonField<R>> f = {
        {"cod_motivo_reclamo", "cod_motivo_reclamo", &R::cod_motivo_reclamo},
        {"desc_motivo_reclamo", "desc_motivo_reclamo", &R::desc_motivo_reclamo, Required(),
         Max("255")},
    };
    return f;
  }
};

}  // namespace

std::optional<std::string> RestCoop::GrabarCalculo(std::string_view body) {
  RegCalculo req;
  const auto checks = [&]() -> Motivo {
    // The steps must come as a list, which may be empty.
    if (!req.valores) return "Field: valores - Tag: required - Value: ";
    // An article code is optional, but when given it must exist.
    if (!req.cod_articulo.empty() && !ExisteArticulo(*Conn, req.cod_articulo)) {
      return "Código de artículo " + req.cod_articulo + " no existe";
    }
    return std::nullopt;
  };
  const auto work = [&](helper::ConnSQL& conn) {
    // Code 0 asks for a new code. Writing it back into req makes the response carry it, so the
    // client can send it on its next save.
    if (req.cod_calculo == 0) req.cod_calculo = NuevoCodigo(conn, "OVCpCalculo", "cod_calculo");
    Campos v, k;
    v.Add("cod_calculo", Value(req.cod_calculo));
    v.Add("desc_calculo", Value(req.desc_calculo));
    // JSON names differ from columns: cod_articulo is cod_articu, and the two flags are incluy_iva
    // and incluy_imp.
    v.Add("cod_articu", Value(req.cod_articulo));
    v.Add("incluy_iva", Value(req.incluye_iva));
    v.Add("incluy_imp", Value(req.incluye_impuesto));
    v.Add("formula", Value(req.formula));
    v.Add("tipo_calculo", Value(req.tipo_calculo));
    k.Add("cod_calculo", Value(req.cod_calculo));
    conn.UpdateTable(v, k, "OVCpCalculo");
    // The steps are replaced as a whole, so an empty list leaves the tariff with no steps.
    conn.EjecutarSQL("delete OVCpValorMT3 where cod_calculo = ?", {req.cod_calculo});
    for (const Valor& s : *req.valores) {
      Campos d;
      d.Add("cod_calculo", Value(req.cod_calculo));
      d.Add("desde", Value(s.desde));
      d.Add("hasta", Value(s.hasta));
      d.Add("importe", Value(s.importe));
      conn.InsertCommand(d, "OVCpValorMT3");
    }
    return true;
  };
  if (!Grabar("GrabarCalculo", body, req, checks, work)) return std::nullopt;
  return Texto(req);
}

// Deletes the tariff and its steps. Only the tariff's existence is checked.
bool RestCoop::BorrarCalculo(std::int64_t codigo) {
  return Borrar(
      "BorrarCalculo",
      [&]() -> Motivo {
        if (!Existe(*Conn, "select count(*) as TT from OVCpCalculo where cod_calculo = ?",
                    {codigo})) {
          return "Cálculo " + std::to_string(codigo) + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpCalculo where cod_calculo = ?", {codigo});
        conn.EjecutarSQL("delete OVCpValorMT3 where cod_calculo = ?", {codigo});
        return true;
      });
}

// No reference checks. Code 0 gets a new code, which the response carries back.
std::optional<std::string> RestCoop::GrabarMotivoReclamo(std::string_view body) {
  RegMotivoReclamo req;
  const auto work = [&](helper::ConnSQL& conn) {
    if (req.cod_motivo_reclamo == 0) {
      req.cod_motivo_reclamo = NuevoCodigo(conn, "OVCpMotivoReclamo", "cod_motivo_reclamo");
    }
    Campos v, k;
    v.Add("cod_motivo_reclamo", Value(req.cod_motivo_reclamo));
    v.Add("desc_motivo_reclamo", Value(req.desc_motivo_reclamo));
    k.Add("cod_motivo_reclamo", Value(req.cod_motivo_reclamo));
    conn.UpdateTable(v, k, "OVCpMotivoReclamo");
    return true;
  };
  if (!Grabar(
          "GrabarMotivoReclamo", body, req, [] { return Motivo{}; }, work)) {
    return std::nullopt;
  }
  return Texto(req);
}

// Refused only when the reason code does not exist.
bool RestCoop::BorrarMotivoReclamo(std::int64_t codigo) {
  return Borrar(
      "BorrarMotivoReclamo",
      [&]() -> Motivo {
        if (!Existe(*Conn,
                    "select count(*) as TT from OVCpMotivoReclamo where cod_motivo_reclamo = ?",
                    {codigo})) {
          return "Motivo Reclamo " + std::to_string(codigo) + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpMotivoReclamo where cod_motivo_reclamo = ?", {codigo});
        return true;
      });
}

// ---- field users and tracks

namespace {

// A field user's settings, keyed by user name, with the zones the user covers.
struct RegMedidor {
  std::string usuario, cod_vendedor, clientes;
  std::int64_t cuenta_fondo = 0, talonario = 0;
  std::string opcion, recibo_edita_fecha, recibo_a_cuenta, exige_foto;
  std::vector<CodZona> zonas;
  static const std::vector<JsonField<RegMedidor>>& JsonFields() {
    using R = RegMedidor;
    static const std::vector<JsonField<R>> f = {
        {"usuario", "usuario", &R::usuario, Required()},
        {"cod_vendedor", "cod_vendedor", &R::cod_vendedor, Required()},
        {"clientes", "clientes", &R::clientes, Required(), Len("1"), OneOf("S N")},
        {"cuenta_fondo", "cuenta_fondo", &R::cuenta_fondo},
        {"talonario", "talonario", &R::talonario},
        {"opcion", "opcion", &R::opcion, Required(), Len("1"), OneOf("M C A")},
        {"recibo_edita_fecha", "recibo_edita_fecha", &R::recibo_edita_fecha, Required(), Len("1"),
         OneOf("S N")},
        {"recibo_a_cuenta", "recibo_a_cuenta", &R::recibo_a_cuenta, Required(), Len("1"),
         OneOf("S N")},
        {"exige_foto", "exige_foto", &R::exige_foto, Required(), Len("1"), OneOf("S N")},
        {"zonas", "zonas", Nested<&R::zonas>()},
    };
    return f;
  }
};

struct Punto {
  std::int64_t renglon = 0;
  double latitud = 0, longitud = 0, metros = 0, altitud = 0, velocidad = 0, precision = 0;
  std::string observacion;
  static const std::vector<JsonField<Punto>>& JsonFields() {
    using R = Punto;
    static const std::vector<JsonField<R>> f = {
        {"renglon", "renglon", &R::renglon},       {"latitud", "latitud", &R::latitud},
        {"longitud", "longitud", &R::longitud},    {"metros", "metros", &R::metros},
        {"altitud", "altitud", &R::altitud},       {"velocidad", "velocidad", &R::velocidad},
        {"precision", "precision", &R::precision}, {"observacion", "observacion", &R::observacion},
    };
    return f;
  }
};

struct RegMedidorPuntos {
  std::string uuid;
  helper::JsonOVDate fecha;
  std::string titulo, observacion;
  std::optional<std::vector<Punto>> puntos;
  static const std::vector<JsonField<RegMedidorPuntos>>& JsonFields() {
    using R = RegMedidorPuntos;
    static const std::vector<JsonField<R>> f = {
        {"uuid", "uuid", &R::uuid, Required()},
        {"fecha", "fecha", &R::fecha, Required()},
        {"titulo", "titulo", &R::titulo, Required()},
        {"observacion", "observacion", &R::observacion},
        {"puntos", "puntos", Nested<&R::puntos>()},
    };
    return f;
  }
};

}  // namespace

// The user must exist in the Usuario table of the database named by Dic(), which is placed into
// the SQL text. The vendor must exist. A funds account or receipt talonario is checked only when
// above 0, and the talonario must be a REC one whose number is not edited. Zones are replaced as a
// whole.
bool RestCoop::GrabarMedidor(std::string_view body) {
  RegMedidor req;
  const auto checks = [&]() -> Motivo {
    helper::ConnSQL& c = *Conn;
    const std::string dic = Dic();
    if (!Existe(c, "select count(*) as TT from " + dic + ".dbo.Usuario where NombreUsuario = ?",
                {req.usuario})) {
      return "Usuario inválido";
    }
    if (!ExisteVendedor(c, req.cod_vendedor)) return "Vendedor inválido";
    if (req.cuenta_fondo > 0 &&
        !Existe(c, "select count(*) as TT from sba01 where tipo in ('O', 'B') and cod_cta = ?",
                {req.cuenta_fondo})) {
      return "Cuenta de Fondos Inválida";
    }
    if (req.talonario > 0 && !Existe(c,
                                     "select count(*) as TT from gva43 where comprob = 'REC' "
                                     "and edita_nro = 0 and talonario = ?",
                                     {req.talonario})) {
      return "Talonario Recibo Inválido";
    }
    for (const auto& z : req.zonas) {
      if (!ExisteZona(c, z.cod_zona)) return ZonaInvalida(z.cod_zona);
    }
    return std::nullopt;
  };
  return Grabar("GrabarMedidor", body, req, checks, [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("usuario", Value(req.usuario));
    v.Add("cod_vendedor", Value(req.cod_vendedor));
    v.Add("clientes", Value(req.clientes));
    v.Add("cuenta_fondo", Value(req.cuenta_fondo));
    v.Add("talonario", Value(req.talonario));
    v.Add("opcion", Value(req.opcion));
    v.Add("recibo_edita_fecha", Value(req.recibo_edita_fecha));
    v.Add("recibo_a_cuenta", Value(req.recibo_a_cuenta));
    v.Add("exige_foto", Value(req.exige_foto));
    k.Add("usuario", Value(req.usuario));
    conn.UpdateTable(v, k, "OVCpMedidor");
    // The zone list replaces the stored one, so an empty list leaves the user with no zones.
    conn.EjecutarSQL("delete OVCpMedidorZona where usuario = ?", {req.usuario});
    for (const auto& z : req.zonas) {
      Campos d;
      d.Add("usuario", Value(req.usuario));
      d.Add("cod_zona", Value(z.cod_zona));
      conn.InsertCommand(d, "OVCpMedidorZona");
    }
    return true;
  });
}

// Never refuses. Deleting a user that is not stored succeeds without changing anything.
bool RestCoop::BorrarMedidor(const std::string& usuario) {
  return Borrar(
      "BorrarMedidor", [] { return Motivo{}; },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpMedidor where usuario = ?", {usuario});
        conn.EjecutarSQL("delete OVCpMedidorZona where usuario = ?", {usuario});
        return true;
      });
}

// A track is stored as one header plus its points under the sent uuid. Sending the same uuid again
// replaces both, because the delete comes first. puntos must be a list, which may be empty.
bool RestCoop::GrabarMedidorPuntos(std::string_view body) {
  RegMedidorPuntos req;
  const auto checks = [&]() -> Motivo {
    if (!req.puntos) return "Field: puntos - Tag: required - Value: ";
    return std::nullopt;
  };
  return Grabar("GrabarMedidorPuntos", body, req, checks, [&](helper::ConnSQL& conn) {
    conn.EjecutarSQL("delete OVCpPuntosEnc where uuid = ?", {req.uuid});
    conn.EjecutarSQL("delete OVCpPuntosDet where uuid = ?", {req.uuid});
    Campos h;
    h.Add("uuid", Value(req.uuid));
    h.Add("fecha", Value(req.fecha.AsTime()));
    h.Add("titulo", Value(req.titulo));
    h.Add("observacion", Value(req.observacion));
    conn.InsertCommand(h, "OVCpPuntosEnc");
    for (const Punto& p : *req.puntos) {
      Campos d;
      d.Add("uuid", Value(req.uuid));
      d.Add("renglon", Value(p.renglon));
      d.Add("latitud", Value(p.latitud));
      d.Add("longitud", Value(p.longitud));
      d.Add("metros", Value(p.metros));
      d.Add("altitud", Value(p.altitud));
      d.Add("velocidad", Value(p.velocidad));
      d.Add("precision", Value(p.precision));
      d.Add("observacion", Value(p.observacion));
      conn.InsertCommand(d, "OVCpPuntosDet");
    }
    return true;
  });
}

// Refused when no header with that uuid exists. Otherwise the header and its points are deleted
// together.
bool RestCoop::BorrarMedidorPuntos(const std::string& uuid) {
  return Borrar(
      "BorrarMedidorPuntos",
      [&]() -> Motivo {
        if (!Existe(*Conn, "select count(*) as TT from OVCpPuntosEnc where uuid = ?", {uuid})) {
          return "Puntos " + uuid + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpPuntosEnc where uuid = ?", {uuid});
        conn.EjecutarSQL("delete OVCpPuntosDet where uuid = ?", {uuid});
        return true;
      });
}

// ---- notice charges and SMS texts

bool RestCoop::GrabarAviso(const std::string& operacion, const char* columna, const char* falta,
                           std::string_view body) {
  // The body is a bare JSON array of connection codes, decoded directly rather than through
  // Grabar. Malformed JSON is logged and returns false.
  Clear();
  std::vector<CodConexion> lista;
  try {
    tango::fields_detail::Shape<std::vector<CodConexion>>::Decode(lista,
                                                                  nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return false;
  }
  std::string articulo;
  std::int64_t lista_precio = 0;
  const auto checks = [&]() -> Motivo {
    // `columna` is one of two fixed names.
    auto rows = Conn->CursorSQL(std::string("select sta11.cod_articu, gva17.nro_de_lis from "
                                            "OVCpParam inner join sta11 on sta11.cod_articu = "
                                            "OVCpParam.") +
                                columna +
                                " inner join gva17 on gva17.cod_articu = sta11.cod_articu "
                                "where OVCpParam.ID = 1");
    // No row means the parameter is unset, or its article has no price list. Only the first row's
    // article and list are used.
    if (!rows.Next()) return std::string(falta);
    articulo = helper::Field{rows.ValueOf("cod_articu")}.AsString();
    lista_precio = helper::Field{rows.ValueOf("nro_de_lis")}.AsInteger();
    for (const auto& c : lista) {
      if (!ExisteConexion(*Conn, c.cod_conexion)) return "Conexión Inválida: " + c.cod_conexion;
    }
    return std::nullopt;
  };
  if (Rehusa(*this, operacion, false, checks)) return false;
  return EnTransaccion(*this, operacion, false, [&](helper::ConnSQL& conn) {
    // The article's charge is first removed from every connection, so the list sent replaces the
    // whole set. An empty list removes it everywhere.
    conn.EjecutarSQL("delete OVCpConexionAd where cod_articu = ?", {articulo});
    for (const auto& c : lista) {
      Campos d;
      d.Add("cod_conexion", Value(c.cod_conexion));
      d.Add("cod_articu", Value(articulo));
      // Each connection gets the article at amount 0, with the price list found above, a due date
      // of 1900-01-01 and novedad "S".
      d.Add("importe", Value(0.0));
      d.Add("nro_de_lis", Value(lista_precio));
      d.Add("vencimiento", Value(helper::DateTime::FromCivil(1900, 1, 1)));
      d.Add("novedad", Value("S"));
      conn.InsertCommand(d, "OVCpConexionAd");
    }
    return true;
  });
}

// Same flow as the cut notice, using the last-notice article parameter.
bool RestCoop::GrabarUltimoAviso(std::string_view body) {
  return GrabarAviso("GrabarUltimoAviso", "cod_articu_ultimo_aviso",
                     "Falta parámetro de artículo para último aviso", body);
}

// Same flow as the last notice, using the notice article parameter.
bool RestCoop::GrabarNotificacionCorte(std::string_view body) {
  return GrabarAviso("GrabarNotificacionCorte", "cod_articu_aviso",
                     "Falta parámetro de artículo para notificación de corte", body);
}

namespace {

struct RegAvisosSMS {
  std::string cod_aviso_sms, mensaje_sms;
  static const std::vector<JsonField<RegAvisosSMS>>& JsonFields() {
    using R = RegAvisosSMS;
    static const std::vector<JsonField<R>> f = {
        {"cod_aviso_sms", "cod_aviso_sms", &R::cod_aviso_sms, Required(), Max("40")},
        {"mensaje_sms", "mensaje_sms", &R::mensaje_sms, Required()},
    };
    return f;
  }
};

}  // namespace

// No reference checks. The message is written keyed on its code.
std::optional<std::string> RestCoop::GrabarAvisosSMS(std::string_view body) {
  RegAvisosSMS req;
  const auto work = [&](helper::ConnSQL& conn) {
    Campos v, k;
    v.Add("cod_aviso_sms", Value(req.cod_aviso_sms));
    v.Add("mensaje_sms", Value(req.mensaje_sms));
    k.Add("cod_aviso_sms", Value(req.cod_aviso_sms));
    conn.UpdateTable(v, k, "OVCpAvisosSMS");
    return true;
  };
  if (!Grabar(
          "GrabarAvisosSMS", body, req, [] { return Motivo{}; }, work))
    return std::nullopt;
  return Texto(req);
}

// Refused only when the code does not exist.
bool RestCoop::BorrarAvisosSMS(const std::string& codigo) {
  return Borrar(
      "BorrarAvisosSMS",
      [&]() -> Motivo {
        if (!Existe(*Conn, "select count(*) as TT from OVCpAvisosSMS where cod_aviso_sms = ?",
                    {codigo})) {
          return "Aviso SMS " + codigo + " no existe";
        }
        return std::nullopt;
      },
      [&](helper::ConnSQL& conn) {
        conn.EjecutarSQL("delete OVCpAvisosSMS where cod_aviso_sms = ?", {codigo});
        return true;
      });
}

}  // namespace ov::rest
