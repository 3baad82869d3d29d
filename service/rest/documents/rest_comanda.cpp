// The restaurant order of an ordering platform, at the platform's own prices: its checks, its
// client found or created, header, payments, lines, time slot and delivery address in one
// transaction.
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_documentos.h"

namespace ov::rest {

namespace {

// Written as the terminal name of the order header and as the origin of each payment row.
constexpr const char* kOrigen = "OstrevanAPI";
// Stored in the header's delivery, invoice and end date columns and in the slot row's end date,
// wherever no date applies yet.
constexpr const char* kSinFecha = "18000101";

// The local time of day as HHMMSS.
std::string HoraActual() {
  // localtime_r fills tm from the server clock. The buffer holds the six digits and the
  // terminator, so 9:05:07 gives "090507".
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char texto[8];
  std::snprintf(texto, sizeof texto, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return texto;
}

// An id drawn from the ERP's procedures that is 0 or taken would write a broken row.
std::int64_t Identidad(tango::Tango& tg, std::int64_t id, const std::string& tabla,
                       const std::string& columna) {
  // Asks the ERP helper whether `id` is free in `tabla`.`columna`. If it is not, this throws, and
  // inside GrabarComanda's transaction that rolls the whole order back.
  if (!tg.IdentidadDisponible(tabla, columna, id)) {
    throw std::runtime_error("Identidad " + std::to_string(id) + " de " + tabla + " no disponible");
  }
  return id;
}

// Always puts one blank between the parts, so an empty second part leaves a trailing blank: ("Av.
// Sur", "") gives "Av. Sur ".
std::string Unir(const std::string& a, const std::string& b) { return a + " " + b; }

}  // namespace

// Picks the first 'D' slot in tra01 whose column for today's weekday is 1 and whose hour range
// holds the value of dbo.Fn_axhorasegundo(). On a Tuesday the query tests martes = 1. When no slot
// matches, GetDescripcion's empty default makes this return "04".
std::string RestComanda::GetTramoActual() {
  // Weekday columns of the time slots, Sunday first as tm_wday counts.
  static constexpr const char* kDias[] = {"domingo", "lunes",   "martes", "miercoles",
                                          "jueves",  "viernes", "sabado"};
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const std::string tramo = Conn->GetDescripcion(
      std::string("select top 1 cod_tramo from tra01 where tipo = 'D' and ") + kDias[tm.tm_wday] +
          " = 1 and dbo.Fn_axhorasegundo() between hora_desde and hora_hasta",
      "");
  return tramo.empty() ? "04" : tramo;
}

// The reply after a stored order: the number drawn in GrabarComanda and the fixed result word.
std::string RestComanda::ToJSON() const {
  return EncodeJson(nlohmann::json{{"id_comanda", cmp.IDComanda}, {"resultado", "COMANDA_OK"}});
}

// Returns the order's client code. An existing client is found by CUIT, then by e-mail; otherwise
// a new client and its main delivery address are inserted. The inserts run in the caller's
// transaction, so a rollback removes both.
std::string RestComanda::ClienteComanda(const helper::DateTime& fecha) {
  if (!cmp.Cliente) throw std::runtime_error("Falta datos_cliente");
  const DatosCliente& d = *cmp.Cliente;
  // Only a key that says something finds a client: an empty one would match any.
  for (const auto& [columna, valor] :
       {std::pair<const char*, const std::string&>{"cuit", d.Cuit}, {"e_mail", d.EMail}}) {
    if (valor.empty()) continue;
    const std::string codigo = Conn->GetDescripcion(
        std::string("select top 1 cod_client from gva14 where ") + columna + " = ?", "", {valor});
    // The first match wins: a CUIT hit skips the e-mail lookup.
    if (!codigo.empty()) return codigo;
  }
  // Only a new client needs the shipping data. A found client returns before this check.
  if (!cmp.Envio) throw std::runtime_error("Falta envio");
  const DatosEnvio& e = *cmp.Envio;

  // Read under the lock the insert holds, so two new customers never draw one code.
  const std::int64_t maximo = Conn->IntMaxCodigo(
      "select max(cast(cod_client as int)) from gva14 WITH (UPDLOCK, HOLDLOCK) "
      "where isnumeric(cod_client) = 1");
  char codigo[32];
  // The new code is the highest numeric code plus one, padded to six digits: a maximum of 41 gives
  // "000042".
  std::snprintf(codigo, sizeof codigo, "%06lld", static_cast<long long>(maximo + 1));
  // Both ids are drawn and checked before any insert, so a taken id throws before a half-written
  // client.
  const std::int64_t id_cliente =
      Identidad(Tg, Tg.ProviderId_Serializable("GVA14"), "GVA14", "ID_GVA14");
  const std::int64_t id_direccion = Identidad(Tg, Tg.ProviderId_Serializable("DIRECCION_ENTREGA"),
                                              "DIRECCION_ENTREGA", "ID_DIRECCION_ENTREGA");
  // The COD_CLIENT sequence row is created with the old maximum when it is missing. It is then set
  // to the new code's number, so it equals the last code handed out.
  if (Conn->IntMaxCodigo("select count(*) from secuenc WITH (UPDLOCK, HOLDLOCK) "
                         "where secuencia = 'COD_CLIENT'") == 0) {
    Conn->EjecutarSQL("insert into secuenc (secuencia, nro) values ('COD_CLIENT', ?)", {maximo});
  }
  Conn->EjecutarSQL("update secuenc set nro = ? where secuencia = 'COD_CLIENT'", {maximo + 1});

  // Zone and sale condition come from the first tra16 row. With no row the Campos is empty and the
  // zone falls back to "01".
  const auto tra16 = LeerFila(*Conn, "select top 1 cl_cod_zon, cl_con_vta from tra16", {})
                         .value_or(helper::Campos{});
  std::string zona = tra16.AsString("cl_cod_zon");
  if (zona.empty()) zona = "01";
  helper::Campos c;
  c.Add("id_gva14", id_cliente);
  c.Add("cod_client", codigo);
  c.Add("cod_gva14", codigo);
  c.Add("razon_soci", Unir(d.Nombre, d.Apellido));
  c.Add("nom_com", Unir(d.Nombre, d.Apellido));
  c.Add("domicilio", Unir(d.Calle, d.Numero));
  c.Add("dir_com", Unir(d.Calle, d.Numero));
  c.Add("calle", d.Calle);
  c.Add("calle2_env", "");
  c.Add("filler", "");
  c.Add("localidad", d.Localidad);
  c.Add("c_postal", d.CodigoPostal);
  c.Add("cod_provin", d.CodigoProvincia);
  c.Add("cod_gva18", d.CodigoProvincia);
  c.Add("cod_zona", zona);
  c.Add("cond_vta", tra16.Get("cl_con_vta").AsInteger());
  c.Add("cuit", d.Cuit);
  c.Add("e_mail", d.EMail);
  c.Add("telefono_1", d.Telefono1);
  c.Add("telefono_2", d.Telefono2);
  c.Add("tipo_doc", d.TipoDocumento);
  // The env_* columns take the shipping data from envio, while the columns above take the client's
  // own data.
  c.Add("dto_envio", e.Departamento);
  c.Add("env_domic", Unir(e.Calle, e.Numero));
  c.Add("env_local", e.Localidad);
  c.Add("env_prov", e.CodigoProvincia);
  c.Add("env_postal", e.CodigoPostal);
  c.Add("exporta", 1);
  c.Add("mon_cte", 1);
  c.Add("fecha_alta", fecha);
  // Every client created here is marked "REVISAR DATOS", gets the same fixed N/S flags and
  // category 2, and records the posting platform's id.
  c.Add("observacio", "REVISAR DATOS");
  c.Add("ii_d", "N");
  c.Add("ii_l", "N");
  c.Add("iva_d", "N");
  c.Add("iva_l", "S");
  c.Add("id_categoria_iva", 2);
  c.Add("id_tra_origen_informacion", cmp.IdPlataforma);
  Conn->InsertCommand(c, "gva14");

  // The client's one delivery address is coded PRINCIPAL, is habitual and enabled, and uses the
  // shipping data.
  helper::Campos de;
  de.Add("ID_DIRECCION_ENTREGA", id_direccion);
  de.Add("COD_DIRECCION_ENTREGA", "PRINCIPAL");
  de.Add("COD_CLIENTE", codigo);
  de.Add("DIRECCION", Unir(e.Calle, e.Numero));
  de.Add("COD_PROVINCIA", e.CodigoProvincia);
  de.Add("LOCALIDAD", e.Localidad);
  de.Add("CODIGO_POSTAL", e.CodigoPostal);
  de.Add("HABITUAL", "S");
  de.Add("HABILITADO", "S");
  Conn->InsertCommand(de, "DIRECCION_ENTREGA");
  return codigo;
}

// Works in two phases. First come checks outside any transaction, each returning false with its
// log entry. Then one transaction writes the client, header, payments, lines, slot row and
// address, and any throw rolls all of it back.
bool RestComanda::GrabarComanda(std::string_view body) {
  try {
    Clear();
    // Reset to the empty date, so a body without "fecha" decodes as zero and is replaced by now
    // below.
    cmp.Fecha = helper::JsonOVDate();
    if (!ValidarJson(body)) return false;
    if (cmp.Fecha.AsTime().IsZero()) cmp.Fecha = helper::JsonOVDate(helper::DateTime::Now());
    if (cmp.Detalle.empty()) {
      AddLog("Json Inválido. Falta detalle", kComprobanteInvalido);
      return false;
    }
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    // A profile without the right throws, so it is logged as an unknown error rather than as an
    // invalid voucher.
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    // Every payment must name an existing TRA03 account and carry a positive amount. The negated
    // test also rejects a NaN amount: monto 0 fails, 0.01 passes.
    for (const DatosPago& p : cmp.Pagos) {
      const std::string cuenta = std::to_string(p.CodigoCuenta);
      if (Conn->IntMaxCodigo("select count(*) from TRA03 where cod_cta = ?", {p.CodigoCuenta}) ==
          0) {
        AddLog("Json Inválido. Código Cuenta " + cuenta + " Inválido", kJsonInvalido);
        return false;
      }
      if (!(p.Monto > 0)) {
        AddLog("Json Inválido. Monto Cuenta " + cuenta + " Inválido", kJsonInvalido);
        return false;
      }
    }
    // A body without a list gets the tra38 default list, which must still pass the profile check
    // below.
    if (cmp.NumeroLista == 0) {
      cmp.NumeroLista = Conn->IntMaxCodigo("select top 1 nro_lista from tra38 where defecto = 'S'");
    }
    // The list must exist in gva10 and appear in the profile's listas_precio. An empty profile
    // list rejects every list.
    if (!EnTablaYLista("select count(*) from gva10 where nro_de_lis = ? and nro_de_lis in",
                       cmp.NumeroLista, LeerListaPerfil(PerfilTexto("listas_precio"), true))) {
      AddLog("Lista de Precios " + std::to_string(cmp.NumeroLista) + " inválida",
             kComprobanteInvalido);
      return false;
    }
  } catch (const std::exception& e) {
    AddLog(std::string("GrabarComanda: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }

  if (!Conn->BeginTrans()) {
    AddLog("GrabarComanda: no se pudo iniciar la transacción", kErrorDesconocido);
    return false;
  }
  try {
    const helper::DateTime fecha = cmp.Fecha.AsTime();
    const std::string hora = HoraActual();
    // The slot row's id is drawn and checked first, and the 'ID' sequence is set to it.
    const std::int64_t id_tra17 =
        Identidad(Tg, Tg.GetIncrementalValue_Serializable("tra17", "id"), "tra17", "id");
    Conn->EjecutarSQL("update secuenc set nro = ? where secuencia = 'ID'", {id_tra17});
    // Lookup or creation of the client runs inside the transaction, so a later failure also
    // removes a new client.
    const std::string cliente = ClienteComanda(fecha);
    // Under the transaction's lock: two orders never draw one number.
    cmp.IDComanda =
        Conn->IntMaxCodigo("select max(id_comanda) from tra19 WITH (UPDLOCK, HOLDLOCK)") + 1;
    const std::int64_t id = cmp.IDComanda;
    const int lista = static_cast<int>(cmp.NumeroLista);

    helper::Campos h;
    h.Add("id_comanda", id);
    h.Add("cod_client", cliente);
    h.Add("cod_tramo", GetTramoActual());
    h.Add("cod_mozo", "XX");
    h.Add("cotiz", Tg.GetCotizaActual());
    h.Add("estado", "A");
    h.Add("estado_ent", "P");
    h.Add("estado_stk", "P");
    h.Add("estado_pro", "L");
    // Order, agreed and passed dates take the order date. Delivery, invoice and end dates stay at
    // kSinFecha. The agreed, start and passed times take the current HHMMSS, and the remaining
    // times stay blank.
    for (const char* c : {"fecha", "fecha_acor", "fecha_pasa"}) h.Add(c, fecha);
    for (const char* c : {"fecha_entr", "fecha_fac", "fecha_hast"}) h.Add(c, kSinFecha);
    for (const char* c : {"hora_acord", "hora_desde", "horapasado"}) h.Add(c, hora);
    for (const char* c : {"hora_cobro", "hora_entre", "hora_fac", "hora_hasta"}) h.Add(c, "");
    h.Add("memo", cmp.Notas);
    h.Add("nro_lista", lista);
    h.Add("nro_lista_original", lista);
    h.Add("nro_mesa", -1);
    // Paid, total and original total all take the posted total as given.
    for (const char* c : {"pago", "total", "total_original"}) h.Add(c, cmp.Total);
    h.Add("tipo_pedid", "D");
    h.Add("tipo_venta", "N");
    h.Add("tipo_recargo", "I");
    for (const char* c :
         {"tipo_descuento", "motivo_de_descuento", "detalle_de_descuento", "filler"})
      h.Add(c, "");
    h.Add("tipo_entrega", "Delivery");
    h.Add("tipo_plataforma", "Web");
    h.Add("nombre_terminal", kOrigen);
    h.Add("usuario", Usuario);
    h.Add("id_pedido_origen", cmp.IdPedidoOrigen);
    h.Add("id_tra_origen_informacion", cmp.IdPlataforma);
    for (const char* c : {"caja_cierr", "cod_caja", "mon_cte", "fija_lista_precio"}) h.Add(c, 1);
    for (const char* c : {"bonif", "cond_vta", "id_cierre", "por_ticket", "recargo", "cant_imp",
                          "total_fact", "porc_descuento", "porc_recargo", "imp_costo_envio"})
      h.Add(c, 0);
    Conn->InsertCommand(h, "TRA19");

    // One collection row per posted payment, each with its own checked id, all tied to the order
    // number.
    for (const DatosPago& p : cmp.Pagos) {
      helper::Campos c;
      c.Add("id_tra_comanda_cobranza",
            Identidad(Tg, Tg.ProviderId_Serializable("TRA_COMANDA_COBRANZA"),
                      "TRA_COMANDA_COBRANZA", "id_tra_comanda_cobranza"));
      c.Add("id_comanda", id);
      c.Add("codigo_cuenta", p.CodigoCuenta);
      c.Add("monto", p.Monto);
      c.Add("nro_transaccion", p.NumeroTransaccion);
      c.Add("origen", kOrigen);
      c.Add("porc_comision", 0);
      c.Add("ESTADO", "A");
      Conn->InsertCommand(c, "TRA_COMANDA_COBRANZA");
    }

    // Read once, and used for any article that has no cod_dep in sta11.
    const std::string deposito_defecto =
        Conn->GetDescripcion("select top 1 depos_def from TRA16", "");
    int renglon = 0;
    // Line number and order both count from 1 in posted order: the third line gets nro_rengl 3 and
    // orden 3.
    for (const tango::RegDetalle& d : cmp.Detalle) {
      ++renglon;
      std::string deposito = Conn->GetDescripcion("select cod_dep from sta11 where cod_articu = ?",
                                                  "", {d.CodigoArticulo});
      if (deposito.empty()) deposito = deposito_defecto;
      helper::Campos l;
      l.Add("id_comanda", id);
      l.Add("nro_rengl", renglon);
      l.Add("orden", renglon);
      l.Add("articulo", d.CodigoArticulo);
      l.Add("cantidad", d.Cantidad);
      // The posted price fills all three price columns; no list price is read.
      for (const char* c : {"precio", "precio_original", "precio_con_impuestos"})
        l.Add(c, d.Precio);
      l.Add("cod_deposi", deposito);
      l.Add("estado", "I");
      l.Add("fecha", fecha);
      l.Add("memo", "");
      l.Add("rengl_padr", 0);
      l.Add("usuario", Usuario);
      l.Add("tipo_venta", "N");
      l.Add("nro_lista", lista);
      l.Add("nro_lista_original", lista);
      Conn->InsertCommand(l, "TRA20");
    }

    // The slot row reuses id_tra17 drawn at the start, so it matches the 'ID' sequence.
    helper::Campos o;
    o.Add("id", id_tra17);
    o.Add("id_comanda", id);
    o.Add("fecha_desd", fecha);
    o.Add("fecha_hast", kSinFecha);
    o.Add("hora_desde", hora);
    o.Add("tnumero", 0);
    Conn->InsertCommand(o, "TRA17");

    // Checked again because a found client skipped ClienteComanda's own check. Throwing here rolls
    // back everything written so far.
    if (!cmp.Envio) throw std::runtime_error("Falta envio");
    const DatosEnvio& e = *cmp.Envio;
    helper::Campos a;
    a.Add("id_comanda", id);
    a.Add("calle", e.Calle);
    a.Add("numero", e.Numero);
    a.Add("piso", e.Piso);
    a.Add("localidad", e.Localidad);
    a.Add("depto", e.Departamento);
    a.Add("telefono_domicilio_entrega", e.Telefono1);
    a.Add("observacion", cmp.Notas);
    a.Add("calle2_env", "");
    a.Add("partidoenv", "");
    Conn->InsertCommand(a, "TRA68");
    // A failed commit is thrown into the rollback path, so true means the commit succeeded.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog(std::string("GrabarComanda: ") + e.what() + "\n", kErrorDesconocido);
    return false;
  }
  return true;
}

}  // namespace ov::rest
