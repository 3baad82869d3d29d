// POST /cliente: a new ERP client and its main delivery address, in one transaction.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

namespace {

// Columns the writer draws or checks itself: an additional column may not set them.
const std::set<std::string> kColumnasPropias = {
    "COD_CLIENT", "ID_GVA14",  "CUIT",     "COD_VENDED",       "COD_GVA23",           "ID_GVA23",
    "COD_ZONA",   "COD_GVA05", "ID_GVA05", "COD_PROVIN",       "COD_GVA18",           "ID_GVA18",
    "IVA_L",      "IVA_D",     "TIPO_DOC", "ID_CATEGORIA_IVA", "ID_TIPO_DOCUMENTO_GV"};

// The client as the reply shows it.
constexpr const char* kClienteGrabado =
    "select gva14.cod_client as codigo_cliente, gva14.razon_soci as nombre_cliente, "
    "gva14.domicilio as domicilio, gva14.e_mail as e_mail, gva14.localidad as localidad, "
    "gva18.nombre_pro as desc_provincia, "
    "gva14.observacio as notas, gva14.telefono_1 as telefono_1, gva14.telefono_2 as telefono_2, "
    "gva14.telefono_movil as telefono_movil, "
    "gva14.tipo_doc as tipo_documento, gva14.cuit as cuit, gva14.observaciones as observaciones, "
    "gva14.cod_zona as codigo_zona, gva05.nombre_zon as desc_zona, "
    "isnull(gva18.cod_pais, '') as codigo_pais, isnull(gva133.nom_pais, '') as desc_pais, "
    "gva14.nro_lista as numero_lista, isnull(gva10.nombre_lis, '') as desc_lista, "
    "gva14.cond_vta as codigo_condicion, isnull(gva01.desc_cond, '') as desc_condicion, "
    "gva14.cupo_credi as cupo_credito, gva14.saldo_cc as saldo_cta_cte, "
    "gva_cliente_foto.foto as foto, gva14.c_postal as codigo_postal, "
    "gva14.cod_vended as codigo_vendedor, gva23.nombre_ven as nombre_vendedor "
    "from gva14 inner join gva05 on gva05.cod_zona = gva14.cod_zona "
    "inner join gva18 on gva18.cod_provin = gva14.cod_provin "
    "left join gva133 on gva133.cod_pais = gva18.cod_pais "
    "left join gva10 on gva10.nro_de_lis = gva14.nro_lista "
    "left join gva01 on gva01.cond_vta = gva14.cond_vta "
    "left join GVA_CLIENTE_FOTO on GVA_CLIENTE_FOTO.id_gva14 = gva14.id_gva14 "
    "left join gva23 on gva23.cod_vended = gva14.cod_vended "
    "where gva14.cod_client = ? and isnull(gva14.fecha_inha, '19000101 00:00:00') <= "
    "'19000101 00:00:00'";

// The widths of a table's text columns as the catalogue reports them (-1: unbounded).
std::map<std::string, std::int64_t> Anchos(helper::ConnSQL& conn, const std::string& tabla) {
  // Keys are column names spelt as the catalogue gives them; AnchoDe looks them up without regard
  // to case.
  std::map<std::string, std::int64_t> anchos;
  // Filters on table name only, across every schema.
  helper::RowsEx rows = conn.CursorSQL(
      "select column_name, character_maximum_length from information_schema.columns "
      "where table_name = ?",
      {tabla});
  while (rows.Next()) {
    const auto fila = rows.Row();
    anchos[helper::Field{fila[0]}.AsString()] = helper::Field{fila[1]}.AsInteger();
  }
  return anchos;
}

// The first `ancho` characters of a text (a column's width counts characters in the ERP's code
// page); an unbounded column keeps it.
std::string Ajustar(const std::string& texto, std::int64_t ancho) {
  // A negative width (-1) leaves the text whole.
  if (ancho < 0) return texto;
  // Cuts by characters, not bytes: "Peñalolén" at width 4 becomes "Peña".
  return std::string(helper::Utf8Prefix(texto, static_cast<std::size_t>(ancho)));
}

// Linear search that ignores case, since callers give upper-case names; a column not found gives
// width 0.
std::int64_t AnchoDe(const std::map<std::string, std::int64_t>& anchos, const std::string& col) {
  for (const auto& [nombre, ancho] : anchos) {
    if (nombre.size() == col.size() &&
        std::equal(nombre.begin(), nombre.end(), col.begin(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
      return ancho;
    }
  }
  return 0;
}

// The range used when the profile gives no rango_clientes_nuevos text.
struct RangoCliente {
  std::int64_t desde = 1;
  std::int64_t hasta = 999999;
};

// "100;199" gives {100, 199}; an empty text gives the defaults; a text without ';' is refused.
RangoCliente LeerRango(const std::string& texto) {
  if (texto.empty()) return {};
  const auto punto_y_coma = texto.find(';');
  if (punto_y_coma == std::string::npos) {
    throw std::runtime_error("rango_clientes_nuevos sin código final: " + texto);
  }
  return {helper::IntNum(texto.substr(0, punto_y_coma)),
          helper::IntNum(texto.substr(punto_y_coma + 1))};
}

// The next numeric code of the range, with six digits at least; empty when it falls outside.
// Under `bloqueo` the codes read stay locked until the transaction ends.
std::string ProximoCodigo(helper::ConnSQL& conn, const RangoCliente& r, bool bloqueo) {
  // Only codes made entirely of digits, at most 18 long, count as numbers: "000123" counts as 123,
  // while "A12" is ignored. The maximum is taken only inside the range.
  const std::string sql =
      std::string(
          "select max(n) from (select case when cod_client <> '' and cod_client not "
          "like '%[^0-9]%' and len(cod_client) <= 18 then cast(cod_client as bigint) "
          "end as n from gva14") +
      (bloqueo ? " with (updlock, holdlock)" : "") + ") as codigos where n between ? and ?";
  auto maximo = conn.ReadNumber(sql, {r.desde, r.hasta});
  if (!maximo) throw std::runtime_error(maximo.error());
  // Maximum 123 → next 124 → "000124"; maximum 1234567 → "1234568", seven digits, which the size
  // check in GrabarCliente refuses.
  const std::int64_t proximo = static_cast<std::int64_t>(*maximo) + 1;
  // A next code past `hasta` (or below `desde`) gives an empty code.
  if (proximo < r.desde || proximo > r.hasta) return {};
  char buf[24];
  std::snprintf(buf, sizeof buf, "%06lld", static_cast<long long>(proximo));
  return buf;
}

// An id of the ERP's serialising procedure, else 1 + the highest, read under lock.
std::int64_t NuevoId(tango::Tango& tg, helper::ConnSQL& conn, const std::string& tabla,
                     const std::string& columna) {
  // A drawn id already written (rows the procedure never saw) would fail the insert.
  if (const std::int64_t id = tg.ProviderId_Serializable(tabla);
      id != 0 && tg.IdentidadDisponible(tabla, columna, id)) {
    return id;
  }
  // Otherwise the highest id is read under update and hold locks, so the rows read stay locked
  // until the transaction ends.
  auto maximo = conn.ReadNumber(
      "select max(" + columna + ") from " + tabla + " with (updlock, holdlock)", {});
  if (!maximo) throw std::runtime_error(maximo.error());
  return static_cast<std::int64_t>(*maximo) + 1;
}

// Keeps only ASCII digits: "20-12345678-9" → "20123456789".
std::string SoloDigitos(const std::string& texto) {
  std::string d;
  for (char c : texto) {
    if (c >= '0' && c <= '9') d += c;
  }
  return d;
}

}  // namespace

// Decodes and checks the client outside any transaction, then inserts the GVA14 row and its main
// DIRECCION_ENTREGA row in one transaction. Returns true with the saved client as JSON, or false
// with an empty text after logging.
std::pair<bool, std::string> RestComprobante::GrabarCliente(std::string_view body) {
  Clear();
  // Every refusal below is logged as invalid JSON and returns false with an empty reply.
  const auto rechazar = [this](const std::string& detalle) {
    AddLog(detalle, kJsonInvalido);
    return std::pair<bool, std::string>{false, {}};
  };
  try {
    DatosCliente d;
    try {
      tango::DecodeFields(d, nlohmann::json::parse(body));
    } catch (const std::exception& e) {
      AddLog(e.what(), kErrorDesconocido);
      return {false, {}};
    }
    // IniciarPerfil sets Perfil, which the rest of the method reads.
    if (!IniciarPerfil(d.CodigoPerfil)) return {false, {}};
    // Creating clients is part of entering documents: a profile without that right may not.
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      AddLog("Perfil " + std::to_string(d.CodigoPerfil) + " sin ingreso de comprobantes",
             kComprobanteInvalido);
      return {false, {}};
    }
    if (!ValidateStruct(d).ok()) return {false, {}};

    // An additional column must exist in GVA14 under its exact catalogue spelling and must not be
    // one the writer draws or checks itself.
    const auto anchos = Anchos(*Conn, "GVA14");
    for (const auto& a : d.CamposAdicionales) {
      if (!anchos.count(a.NombreCampo) || kColumnasPropias.count(a.NombreCampo)) {
        return rechazar("Campo adicional " + a.NombreCampo + " inválido");
      }
    }

    // The drawn code and the test that it is free read one snapshot: a creation committed in
    // between would otherwise refuse a code that is drawn again under lock below.
    std::optional<helper::SnapshotReads> lecturas(std::in_place);
    // Only an empty code is drawn from the profile's range; a code the client gives is kept.
    const bool codigo_nuevo = d.CodigoCliente.empty();
    RangoCliente rango;
    if (codigo_nuevo) {
      rango = LeerRango(Perfil->Get("rango_clientes_nuevos").AsString());
      // This first draw takes no lock; an empty result (range used up) fails the size check below.
      d.CodigoCliente = ProximoCodigo(*Conn, rango, false);
    }
    if (Conn->CountIsPositive("select count(*) from gva14 with (nolock) where cod_client = ?",
                              {d.CodigoCliente})) {
      return rechazar("Código cliente " + d.CodigoCliente + " ya existe");
    }
    // "000000" is refused even when free.
    if (d.CodigoCliente == "000000") {
      return rechazar("Código cliente " + d.CodigoCliente + " inválido");
    }
    if (d.CodigoCliente.empty() || d.CodigoCliente.size() > 6) {
      return rechazar("Código cliente" + d.CodigoCliente + " tamaño inválido");
    }
    std::string cuit = d.Cuit;
    // For document type 80, the digits are read as a number, which drops leading zeros.
    // "20-12345678-9" → 20123456789 → eleven digits → "20-12345678-9", which is then validated.
    // Any other length is kept unformatted and unvalidated.
    if (d.TipoDocumento == 80) {
      const std::string digitos = SoloDigitos(d.Cuit);
      cuit = std::to_string(digitos.empty() ? 0 : std::stoll(digitos.substr(0, 18)));
      if (cuit.size() == 11) {
        cuit = cuit.substr(0, 2) + "-" + cuit.substr(2, 8) + "-" + cuit.substr(10);
        if (!helper::ValidaCUIT(cuit)) return rechazar("CUIT " + cuit + " Inválido");
      }
    }
    // An empty document number is no one's: only a given one can be in use.
    if (!cuit.empty() &&
        Conn->CountIsPositive("select count(*) from gva14 with (nolock) where cuit = ?", {cuit})) {
      return rechazar("Documento/CUIT " + cuit + " ya existe");
    }
    // The province must exist in GVA18; a zone left empty becomes "01" and must exist in gva05.
    if (!Conn->CountIsPositive("select count(*) from GVA18 where cod_provin = ?",
                               {d.CodigoProvincia})) {
      return rechazar("Código provincia " + d.CodigoProvincia + " inválido");
    }
    if (d.CodigoZona.empty()) d.CodigoZona = "01";
    if (!Conn->CountIsPositive("select count(*) from gva05 where cod_zona = ?", {d.CodigoZona})) {
      return rechazar("Código Zona " + d.CodigoZona + " inválido");
    }
    // A given seller must both appear in the profile's "vendedores" list and exist in gva23; an
    // empty seller is accepted.
    if (!d.CodigoVendedor.empty()) {
      const ListaPerfil vendedores = LeerListaPerfil(Perfil->Get("vendedores").AsString(), false);
      const bool del_perfil = std::find(vendedores.items.begin(), vendedores.items.end(),
                                        helper::Value(d.CodigoVendedor)) != vendedores.items.end();
      if (!del_perfil || !Conn->CountIsPositive("select count(*) from gva23 where cod_vended = ?",
                                                {d.CodigoVendedor})) {
        return rechazar("Código Vendedor " + d.CodigoVendedor + " inválido");
      }
    }

    // The snapshot ends before the transaction opens, so the locked reads below see current data.
    lecturas.reset();
    if (!Conn->BeginTrans()) {
      AddLog("GrabarCliente: no se pudo iniciar la transacción", kErrorDesconocido);
      return {false, {}};
    }
    try {
      if (codigo_nuevo) {
        // Drawn again under lock: a concurrent creation may have taken the first draw.
        d.CodigoCliente = ProximoCodigo(*Conn, rango, true);
        if (d.CodigoCliente.empty()) {
          Conn->Rollback();
          return rechazar("Código cliente tamaño inválido");
        }
      }
      // Both ids are drawn inside the transaction, so the locks NuevoId may take last until commit
      // or rollback.
      const std::int64_t id_cliente = NuevoId(Tg, *Conn, "GVA14", "ID_GVA14");
      const std::int64_t id_direccion =
          NuevoId(Tg, *Conn, "DIRECCION_ENTREGA", "ID_DIRECCION_ENTREGA");

      // Defaults S/N. RI gives S/S, EX gives N/N, and RS gives M with D set to "S" only when
      // exactly one gva16 row has RG_5003_MONOTRIBUTO = 1. Any other category keeps S/N.
      std::string iva_l = "S";
      std::string iva_d = "N";
      if (d.CodigoCategoriaIva == "RI") {
        iva_d = "S";
      } else if (d.CodigoCategoriaIva == "EX") {
        iva_l = "N";
      } else if (d.CodigoCategoriaIva == "RS") {
        iva_l = "M";
        iva_d = Conn->IntMaxCodigo("select count(*) from gva16 where RG_5003_MONOTRIBUTO = 1") == 1
                    ? "S"
                    : "N";
      }
      // Each text is cut to its GVA14 column's width.
      const auto ajustado = [&](const std::string& texto, const char* columna) {
        return Ajustar(texto, AnchoDe(anchos, columna));
      };
      const helper::DateTime ahora = helper::DateTime::Now();
      helper::Campos c;
      c.Add("COD_CLIENT", d.CodigoCliente);
      c.Add("ID_GVA14", id_cliente);
      c.Add("RAZON_SOCI", ajustado(d.NombreCliente, "RAZON_SOCI"));
      c.Add("NOM_COM", ajustado(d.NombreCliente, "NOM_COM"));
      c.Add("DOMICILIO", ajustado(d.Domicilio, "DOMICILIO"));
      c.Add("DIR_COM", ajustado(d.Domicilio, "DIR_COM"));
      c.Add("LOCALIDAD", ajustado(d.Localidad, "LOCALIDAD"));
      c.Add("C_POSTAL", ajustado(d.CodigoPostal, "C_POSTAL"));
      c.Add("COD_PROVIN", d.CodigoProvincia);
      c.Add("COD_GVA18", d.CodigoProvincia);
      c.Add("COD_ZONA", d.CodigoZona);
      c.Add("COD_GVA05", d.CodigoZona);
      c.Add("COD_VENDED", d.CodigoVendedor);
      c.Add("COD_GVA23", d.CodigoVendedor);
      c.Add("CUIT", cuit);
      c.Add("E_MAIL", ajustado(d.EMail, "E_MAIL"));
      c.Add("MAIL_DE", ajustado(d.EMail, "MAIL_DE"));
      c.Add("MAIL_NEXO", ajustado(d.EMail, "MAIL_NEXO"));
      c.Add("TELEFONO_1", ajustado(d.Telefono, "TELEFONO_1"));
      c.Add("TELEFONO_2", "");
      c.Add("TIPO_DOC", d.TipoDocumento);
      c.Add("IVA_L", iva_l);
      c.Add("IVA_D", iva_d);
      // The category id is derived from the IVA_L/IVA_D pair just chosen.
      c.Add("ID_CATEGORIA_IVA", Tg.GetIDCategoriaIVA(iva_l, iva_d));
      for (const char* n : {"II_L", "II_D", "SOBRE_II", "SOBRE_IVA", "LIMCRE_EN"}) c.Add(n, "N");
      for (const char* n : {"COND_VTA", "MON_CTE", "EXPORTA"}) c.Add(n, 1);
      c.Add("NRO_LISTA", 0);
      c.Add("SUCUR_ORI", "0");
      c.Add("RG_3685_TIPO_OPERACION_VENTAS", "0");
      for (const char* n : {"FILLER", "COD_GVA24", "COD_TRANSP", "GRUPO_EMPR", "OBSERVACIO"}) {
        c.Add(n, "");
      }
      c.Add("OBSERVACIONES", "NUEVO CLIENTE. REVISAR");
      c.Add("FECHA_ALTA", ahora);
      c.Add("FECHA_MODI", ahora);
      // Additional columns come after the fixed ones; the check above keeps them off the columns
      // in kColumnasPropias.
      for (const auto& a : d.CamposAdicionales) c.Add(a.NombreCampo, a.ValorCampo);
      const struct {
        const char* columna;
        const char* sql;
        helper::Value valor;
      } ids[] = {
          {"ID_GVA01", "select ID_GVA01 from GVA01 where cond_vta = 1", {}},
          {"ID_GVA05", "select ID_GVA05 from GVA05 where cod_zona = ?", d.CodigoZona},
          {"ID_GVA10", "select ID_GVA10 from GVA10 where nro_de_lis = 0", {}},
          {"ID_GVA18", "select ID_GVA18 from GVA18 where cod_provin = ?", d.CodigoProvincia},
          {"ID_GVA23", "select ID_GVA23 from GVA23 where cod_vended = ?", d.CodigoVendedor},
          {"ID_GVA24", "select ID_GVA24 from GVA24 where cod_transp = ''", {}},
          {"ID_GVA62", "select ID_GVA62 from GVA62 where grupo_empr = ''", {}},
          {"ID_TIPO_DOCUMENTO_GV",
           "select ID_TIPO_DOCUMENTO_GV from TIPO_DOCUMENTO_GV where COD_TIPO_DOCUMENTO_GV = ?",
           d.TipoDocumento},
      };
      // A lookup without a value runs with no arguments; each id is added only when it is greater
      // than 0. An empty seller looks up cod_vended = ''.
      for (const auto& id : ids) {
        std::vector<helper::Value> args;
        if (!id.valor.IsNothing()) args.push_back(id.valor);
        if (const std::int64_t v = Conn->IntMaxCodigo(id.sql, args); v > 0) c.Add(id.columna, v);
      }
      Conn->InsertCommand(c, "GVA14");

      // Only DIRECCION is cut to DIRECCION_ENTREGA's width; LOCALIDAD below uses the GVA14 width
      // through `ajustado`.
      const auto anchos_direccion = Anchos(*Conn, "DIRECCION_ENTREGA");
      helper::Campos e;
      e.Add("ID_DIRECCION_ENTREGA", id_direccion);
      e.Add("COD_DIRECCION_ENTREGA", "PRINCIPAL");
      e.Add("COD_CLIENTE", d.CodigoCliente);
      e.Add("ID_GVA14", id_cliente);
      e.Add("DIRECCION", Ajustar(d.Domicilio, AnchoDe(anchos_direccion, "DIRECCION")));
      e.Add("LOCALIDAD", ajustado(d.Localidad, "LOCALIDAD"));
      e.Add("COD_PROVINCIA", d.CodigoProvincia);
      // The province id is written as read, with no > 0 test as in the GVA14 lookups.
      e.Add("ID_GVA18", Conn->IntMaxCodigo("select id_gva18 from gva18 where cod_provin = ?",
                                           {d.CodigoProvincia}));
      e.Add("CODIGO_POSTAL", d.CodigoPostal);
      e.Add("HABITUAL", "S");
      e.Add("HABILITADO", "S");
      Conn->InsertCommand(e, "DIRECCION_ENTREGA");

      nlohmann::json reply;
      try {
        // Read before commit, on the same connection, so the new row is seen. An SQL error yields
        // a null reply, yet the client is still committed.
        reply = helper::Helper(*Conn).DatasetToJSON(kClienteGrabado, 0, {d.CodigoCliente});
      } catch (const helper::SqlError&) {
        reply = nullptr;
      }
      if (Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
      return {true, EncodeJson(reply)};
    } catch (...) {
      // Rolls back whatever was inserted, then rethrows so that the outer catch logs the failure
      // and returns false.
      if (Conn->InTransaction()) Conn->Rollback();
      throw;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarCliente: ") + e.what(), kErrorDesconocido);
    return {false, {}};
  }
}

}  // namespace ov::rest
