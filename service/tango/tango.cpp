/*
 * Carries the ERP's rules on top of one SQL connection: decimal settings, VAT categories, units,
 * exchange rate, stock checks, serialising number procedures and the instalments of a sale
 * condition. Every database call goes through Db, so Conn must be set before Init or any reader
 * runs. The Maestro readers share a keyed store in memory that GuardarLecturas switches on and
 * clears. Readers of values that postings change (stock balance, identities, next numbers) call
 * the connection directly, so they never see a kept value. The web API members forward to a client
 * built anew on each call from the process-wide settings.
 */
#include "service/tango/tango.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <stdexcept>
#include <type_traits>

namespace ov::tango {

using helper::ConnSQL;
using helper::Value;

namespace {

// Names of ERP tables and columns written by the service's own code; anything else is refused
// before it reaches SQL text.
bool IsPlainIdentifier(std::string_view name) {
  // Length is capped at 128, and the first character must be an ASCII letter or underscore, so an
  // empty name, "1abc" or "a-b" is refused. After that, only letters, digits and underscore pass.
  if (name.empty() || name.size() > 128) return false;
  const auto alpha = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!alpha(name[0])) return false;
  for (char c : name) {
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

// Throws std::logic_error when no connection was given, so a Tango used before Conn is set stops
// here instead of dereferencing null.
ConnSQL& Tango::Db() const {
  if (!Conn) throw std::logic_error("Tango: sin conexión");
  return *Conn;
}

void Tango::Init() {
  ConnSQL& db = Db();
  // Every request reads them (the ERP may change them): one statement for the three. A table
  // lacking one of the columns is read column by column, so only that one stays 0.
  auto all = db.ReadNumbers(
      "select max(importes) as TT, max(precios) as TP, max(cantidades) as TC from tganum");
  // The combined read is used only when it yields exactly three values: TOT takes the importes
  // maximum, IMP the precios maximum and CNT the cantidades maximum. A failed or short result
  // falls to the per-column reads below.
  if (all && all->size() == 3) {
    Decimales_TOT = static_cast<int>((*all)[0]);
    Decimales_IMP = static_cast<int>((*all)[1]);
    Decimales_CNT = static_cast<int>((*all)[2]);
  } else {
    Decimales_TOT = static_cast<int>(db.MaxCodigo("select max(importes) as TT from tganum"));
    Decimales_IMP = static_cast<int>(db.MaxCodigo("select max(precios) as TT from tganum"));
    Decimales_CNT = static_cast<int>(db.MaxCodigo("select max(cantidades) as TT from tganum"));
  }
  // The percentage decimals are not read from the table; each Init sets them to 2.
  Decimales_POR = 2;
}

void Tango::GuardarLecturas(bool guardar) {
  guardar_ = guardar;
  // Switching off drops both the single-value and the row stores, so the next kept turn reads
  // fresh values; switching on keeps whatever is already stored.
  if (!guardar) {
    guardadas_.clear();
    filas_guardadas_.clear();
  }
}

// The key starts with the reader's kind letter, so a double, an integer and a text read of the
// same SQL never share an entry. This matters because each reader takes its entry back with
// std::get of its own type.
std::string Tango::Clave(char kind, const std::string& sql, const std::vector<Value>& args) {
  std::string key(1, kind);
  key += sql;
  for (const Value& v : args) {
    // Each argument is preceded by a unit-separator byte and a character built from the variant's
    // alternative index, so the integer 5 and the string "5" give different keys although both
    // append the text 5.
    key += '\x1f';
    key += static_cast<char>('0' + v.index());
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string>) {
            key += x;
          } else if constexpr (std::is_same_v<T, helper::Bytes>) {
            key.append(x.begin(), x.end());
          } else if constexpr (std::is_same_v<T, helper::DateTime>) {
            key += x.ToSql();
          } else if constexpr (std::is_same_v<T, double>) {
            // Seventeen significant digits tell any two doubles apart, so 0.1 and
            // 0.1000000000000001 get different keys.
            char text[40];
            std::snprintf(text, sizeof text, "%.17g", x);
            key += text;
          } else if constexpr (std::is_same_v<T, std::monostate>) {
          } else {
            key += std::to_string(x);
          }
        },
        static_cast<const helper::ValueVariant&>(v));
  }
  return key;
}

double Tango::Maestro(const std::string& sql, const std::vector<Value>& args) {
  // With keeping off, every call reaches the database.
  if (!guardar_) return Db().MaxCodigo(sql, args);
  // try_emplace inserts an empty entry only for a new key, and only then is the query run. A
  // repeated call with the same SQL and arguments returns the stored number without a round trip.
  auto [it, nuevo] = guardadas_.try_emplace(Clave('n', sql, args));
  if (nuevo) it->second = Db().MaxCodigo(sql, args);
  return std::get<double>(it->second);
}

std::int64_t Tango::MaestroEntero(const std::string& sql, const std::vector<Value>& args) {
  if (!guardar_) return Db().IntMaxCodigo(sql, args);
  auto [it, nuevo] = guardadas_.try_emplace(Clave('i', sql, args));
  if (nuevo) it->second = Db().IntMaxCodigo(sql, args);
  return std::get<std::int64_t>(it->second);
}

std::string Tango::MaestroTexto(const std::string& sql, const std::string& default_text,
                                const std::vector<Value>& args) {
  if (!guardar_) return Db().GetDescripcion(sql, default_text, args);
  // The default text joins the key after a record-separator byte, so the same SQL asked with two
  // different defaults is kept as two entries.
  auto [it, nuevo] = guardadas_.try_emplace(Clave('t', sql + '\x1e' + default_text, args));
  if (nuevo) it->second = Db().GetDescripcion(sql, default_text, args);
  return std::get<std::string>(it->second);
}

Result<helper::QueryResult> Tango::MaestroFilas(const std::string& sql,
                                                const std::vector<Value>& args) {
  if (!guardar_) return Db().Query(sql, args);
  const std::string key = Clave('f', sql, args);
  // A kept result is handed back by value, leaving the stored rows for the next call.
  if (const auto it = filas_guardadas_.find(key); it != filas_guardadas_.end()) return it->second;
  auto rows = Db().Query(sql, args);
  // Only a successful result is stored; a failed query is not kept, so the next call asks the
  // database again.
  if (rows) filas_guardadas_.emplace(key, *rows);
  return rows;
}

bool Tango::ProcedimientoExiste(const std::string& name) {
  // Goes through Maestro, so while reads are kept each procedure name is looked up once.
  return Maestro("SELECT count(*) as TT FROM sysobjects WHERE name = ? AND xtype = 'P'", {name}) >
         0;
}

std::int64_t Tango::GetIncrementalValue_Serializable(const std::string& table,
                                                     const std::string& column) {
  ConnSQL& db = Db();
  const std::vector<Value> args = {table, column};
  // The ERP's procedure is preferred, and the service's own one is the fallback. The exec itself
  // is never kept, since each one draws a new value and a stored one would give two rows the same
  // number.
  if (ProcedimientoExiste("p_GetIncrementalValue_Serializable")) {
    return db.IntMaxCodigo("exec p_GetIncrementalValue_Serializable ?, ?, 1", args);
  }
  if (ProcedimientoExiste("sp_OVGetIncrementalValue_Serializable")) {
    return db.IntMaxCodigo("exec sp_OVGetIncrementalValue_Serializable ?, ?, 1", args);
  }
  // 0 means neither procedure exists; IdentidadDisponible refuses that value.
  return 0;
}

std::int64_t Tango::ProviderId_Serializable(const std::string& table) {
  // The procedure check is kept like other master data, but the draw below is always run.
  if (!ProcedimientoExiste("P_ProviderId_Serializable")) return 0;
  return Db().IntMaxCodigo("exec P_ProviderId_Serializable ?, 1", {table});
}

bool Tango::IdentidadDisponible(const std::string& table, const std::string& column,
                                std::int64_t id) {
  // A 0 identity, or a table or column name that is not a plain identifier, is refused before any
  // SQL is built, because both names are pasted into the bracketed statement text.
  if (id == 0 || !IsPlainIdentifier(table) || !IsPlainIdentifier(column)) return false;
  auto found =
      Db().Query("select count(*) as TT from [" + table + "] where [" + column + "] = ?", {id});
  // Unable to tell is not free.
  if (!found || found->rows.empty() || found->rows[0].empty()) return false;
  // The count's variant alternative depends on how the driver returned it, so 64-bit, int and
  // double are each accepted; any other alternative reads as not free.
  const Value& count = found->rows[0][0];
  if (const auto* n = std::get_if<std::int64_t>(&count)) return *n == 0;
  if (const auto* n = std::get_if<int>(&count)) return *n == 0;
  if (const auto* n = std::get_if<double>(&count)) return *n == 0;
  return false;
}

std::string Tango::EncriptaNumeroTango(std::int64_t n) const {
  return ::ov::tango::EncriptaNumeroTango(n);
}

std::int64_t Tango::DesencriptaNumeroTango(std::string_view stored) const {
  return ::ov::tango::DesencriptaNumeroTango(stored);
}

std::string Tango::TipoIVA(std::string_view iva_l, std::string_view iva_d) const {
  // An empty letter is found at the start, like "S".
  const auto pos = std::string_view("SNIEMC").find(iva_l);
  // Example: letter "I" is found at 2 and gives "INR"; "S" gives "RI" when iva_d is "S" and "CF"
  // otherwise; a letter not in the list gives npos and falls to "CF".
  switch (pos) {
    case 0:
      return iva_d == "S" ? "RI" : "CF";
    case 1:
      return "EXE";
    case 2:
      return "INR";
    case 3:
      return "EX";
    case 4:
      return "RS";
    case 5:
      return "SNC";
    default:
      return "CF";
  }
}

std::string Tango::TipoIVACliente(const std::string& cliente) {
  std::string code = MaestroTexto(
      "select c.cod_categoria_iva from gva14 g inner join categoria_iva c "
      "on c.id_categoria_iva = g.id_categoria_iva where g.cod_client = ?",
      "CF", {cliente});
  // An empty description yields "CF", the same as the default when no row is found.
  return code.empty() ? "CF" : code;
}

int Tango::GetIDCategoriaIVA(std::string_view iva_l, std::string_view iva_d) {
  const int id = static_cast<int>(
      Maestro("select ID_CATEGORIA_IVA from CATEGORIA_IVA where COD_CATEGORIA_IVA = ?",
              {TipoIVA(iva_l, iva_d)}));
  // A category that is not found reads as 0 and is replaced by 1.
  return id == 0 ? 1 : id;
}

int Tango::GetIdMedidaArticulo(const std::string& articulo, bool ventas) {
  return static_cast<int>(Maestro(ventas ? "select ID_MEDIDA_VENTAS from sta11 where cod_articu = ?"
                                         : "select ID_MEDIDA_STOCK from sta11 where cod_articu = ?",
                                  {articulo}));
}

int Tango::GetIdMedidaStock2(const std::string& articulo) {
  return static_cast<int>(Maestro(
      "select IsNull(ID_MEDIDA_STOCK_2,0) as TT from sta11 where cod_articu = ?", {articulo}));
}

int Tango::GetIdMedidaComprasArticulo(const std::string& articulo) {
  return static_cast<int>(
      Maestro("select u.id_medida_compra from sta_articulo_unidad_compra u inner join sta11 a "
              "on a.id_sta11 = u.id_sta11 where a.cod_articu = ? and u.habitual = 1",
              {articulo}));
}

int Tango::GetIdMedida(const std::string& medida) {
  return static_cast<int>(Maestro("select id_medida from medida where cod_medida = ?", {medida}));
}

double Tango::GetCotizaActual() {
  const double cotiz = Maestro("select max(cotiz) as TT from gva16 with (nolock)");
  // A missing or non-positive rate becomes 1, so writers that divide amounts by this rate never
  // divide by 0.
  return cotiz > 0 ? cotiz : 1;
}

bool Tango::LlevaStock(const std::string& articulo) {
  // True only when exactly one stocked row has that code; a code that is absent or not stocked
  // counts 0.
  return Maestro("select count(*) as tt from sta11 where stock = 1 and cod_articu = ?",
                 {articulo}) == 1;
}

bool Tango::UsaPartidas(const std::string& articulo) {
  return Maestro(
             "select count(*) as tt from sta11 where usa_partid = 1 and stock = 1 and "
             "cod_articu = ?",
             {articulo}) == 1;
}

bool Tango::StockNegativo(const std::string& deposito, const std::string& articulo, double cantidad,
                          const char* permite_negativo_column) {
  ConnSQL& db = Db();
  // These reads are never kept, because the balance changes with every posting. An article that
  // does not keep stock is never reported as going negative.
  if (db.MaxCodigo("select count(*) as tt from sta11 where stock = 1 and cod_articu = ?",
                   {articulo}) == 0) {
    return false;
  }
  // The column name is concatenated into the SQL text; the two callers here pass fixed column
  // literals. An article whose allow-negative flag is set is not reported either.
  if (db.MaxCodigo(std::string("select count(*) as tt from sta11 where ") +
                       permite_negativo_column + " = 1 and cod_articu = ?",
                   {articulo}) != 0) {
    return false;
  }
  // The balance is the entries (tipo_mov 'E') minus every other movement of that article in that
  // deposit.
  const double saldo = db.MaxCodigo(
      "select sum(case when tipo_mov = 'E' then cantidad else -cantidad end) as TT "
      "from sta20 where cod_articu = ? and cod_deposi = ?",
      {articulo, deposito});
  // A shortfall up to 0.01 is tolerated: with a balance of 5, a quantity of 5.005 is not negative
  // but 5.02 is.
  return cantidad > saldo && cantidad - saldo > 0.01;
}

bool Tango::StockNegativoVentas(const std::string& deposito, const std::string& articulo,
                                double cantidad) {
  return StockNegativo(deposito, articulo, cantidad, "descarga_negativo_ventas");
}

bool Tango::StockNegativoStock(const std::string& deposito, const std::string& articulo,
                               double cantidad) {
  return StockNegativo(deposito, articulo, cantidad, "descarga_negativo_stock");
}

namespace {
// PrepararCuotas and GetCuotas must pass this identical text so that Clave builds the same key and
// the kept rows are found. IsNull gives each column a value, and n_renglon order keeps the lines
// in the condition's order.
constexpr const char* kRenglonesCondicion =
    "select IsNull(a_vencer,0), IsNull(cant_cuota,0), IsNull(cant_dias,0), "
    "IsNull(alternativa_1,0), IsNull(alternativa_2,0), IsNull(porc_int,0), "
    "IsNull(porc_monto,0), IsNull(recargo_descuento_1,0), IsNull(recargo_descuento_2,0), "
    "IsNull(dia_mes,''), IsNull(tipo_vencimiento,'') from renglon_condicion_venta "
    "where tipo_vencimiento in ('D','M','V','U') and cond_vta = ? order by n_renglon";
}  // namespace

void Tango::PrepararCuotas(int cond_vta) {
  // Only fills the row store, and with keeping off it does nothing. The rows are discarded here
  // because GetCuotas reads them back from memory.
  if (guardar_) (void)MaestroFilas(kRenglonesCondicion, {cond_vta});
}

Result<std::vector<RegCuota>> Tango::GetCuotas(const helper::DateTime& fecha, int cond_vta,
                                               double total) {
  // Answered from the rows PrepararCuotas kept when keeping is on; otherwise read now.
  auto rows = MaestroFilas(kRenglonesCondicion, {cond_vta});
  if (!rows) {
    SPDLOG_ERROR("tango.GetCuotas: {}", rows.error());
    return rows.status();
  }
  std::vector<RenglonCondicionVenta> renglones;
  helper::RowsEx cursor(std::move(*rows));
  while (cursor.Next()) {
    RenglonCondicionVenta r;
    // The eleven targets must follow the select's column order.
    const Status st =
        cursor.Scan({&r.a_vencer, &r.cant_cuota, &r.cant_dias, &r.alternativa_1, &r.alternativa_2,
                     &r.porc_int, &r.porc_monto, &r.recargo_descuento_1, &r.recargo_descuento_2,
                     &r.dia_mes, &r.tipo_vencimiento});
    if (!st.ok()) {
      SPDLOG_ERROR("tango.GetCuotas: {}", st.message());
      return st;
    }
    renglones.push_back(std::move(r));
  }
  // Takes Decimales_IMP, which stays 0 until Init has run.
  auto cuotas = CalcularCuotas(fecha, renglones, total, Decimales_IMP);
  // An error from CalcularCuotas is returned as is; a successful but empty list throws instead.
  if (cuotas && cuotas->empty()) throw std::runtime_error(kSinCuotas);
  return cuotas;
}

std::optional<std::string> Tango::Get(const std::string& url, std::int64_t company) const {
  // A settings change applies to the next call, since nothing of the client outlives the call.
  return WebApiClient(GetWebApiSettings()).Get(url, company);
}

std::optional<std::string> Tango::Post(const std::string& url, const std::string& body) const {
  return WebApiClient(GetWebApiSettings()).Post(url, body);
}

bool Tango::SignIn(const std::string& user, const std::string& password) const {
  return WebApiClient(GetWebApiSettings()).SignIn(user, password);
}

SignInOutcome Tango::CheckSignIn(const std::string& user, const std::string& password) const {
  return WebApiClient(GetWebApiSettings()).CheckSignIn(user, password);
}

}  // namespace ov::tango
