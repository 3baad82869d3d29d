/*
 * Holds the list of profile columns with their kinds and new-profile values, and builds, reads,
 * saves and deletes profiles across OVGateDB_Perfil, OVGateDB_Usuario and OVGateDB_Cliente. Every
 * TPerfil::valores entry matches kColumnas by position: PerfilNuevo fills it from the defaults,
 * LeerPerfil fills it from the stored row, and GrabarPerfil writes it back by the same index.
 * Saving and deleting run inside a Transaccion, which rolls back whenever the commit is not
 * reached, so a failure leaves only the returned reason.
 */
#include "front-end/perfiles_datos.h"

#include <spdlog/spdlog.h>

#include "desktop-common/general.h"
#include "service/config/config.h"

namespace ov::front {

namespace {

using T = TipoColumna;
// Position in this table is the index into TPerfil::valores, so adding, removing or reordering an
// entry changes which value each column receives. Each Entero default must be digits, since
// Defecto passes it to std::stoll.
constexpr ColumnaPerfil kColumnas[] = {
    {"tipo_asiento", T::Texto, ""},
    {"talonario_a", T::Entero, "0"},
    {"talonario_b", T::Entero, "0"},
    {"talonario_c", T::Entero, "0"},
    {"edita_talonario", T::Texto, "E"},
    {"edita_lista_precio", T::Texto, "E"},
    {"edita_fecha", T::Texto, "E"},
    {"edita_condicion_venta", T::Texto, "E"},
    {"edita_transporte", T::Texto, "E"},
    {"edita_deposito", T::Texto, "E"},
    {"edita_vendedor", T::Texto, "E"},
    {"edita_impresora_ip", T::Texto, "E"},
    {"edita_cantidad", T::Texto, "E"},
    {"edita_precio", T::Texto, "E"},
    {"edita_descuento", T::Texto, "E"},
    {"edita_descripcion", T::Texto, "E"},
    {"edita_leyenda", T::Texto, "S"},
    {"leyenda_1", T::Texto, ""},
    {"leyenda_2", T::Texto, ""},
    {"leyenda_3", T::Texto, ""},
    {"leyenda_4", T::Texto, ""},
    {"leyenda_5", T::Texto, ""},
    {"titulo_leyenda_1", T::Texto, ""},
    {"titulo_leyenda_2", T::Texto, ""},
    {"titulo_leyenda_3", T::Texto, ""},
    {"titulo_leyenda_4", T::Texto, ""},
    {"titulo_leyenda_5", T::Texto, ""},
    {"typ_pedido", T::Texto, ""},
    {"typ_remito", T::Texto, ""},
    {"typ_cotizacion", T::Texto, ""},
    {"typ_factura", T::Texto, ""},
    {"typ_recibo", T::Texto, ""},
    {"copias_pedido", T::Entero, "0"},
    {"copias_remito", T::Entero, "0"},
    {"copias_cotizacion", T::Entero, "0"},
    {"copias_factura", T::Entero, "0"},
    {"copias_recibo", T::Entero, "0"},
    {"pdf_pedido", T::Texto, ""},
    {"pdf_remito", T::Texto, ""},
    {"pdf_cotizacion", T::Texto, ""},
    {"pdf_factura", T::Texto, ""},
    {"pdf_recibo", T::Texto, ""},
    {"cliente_vendedor", T::Booleano, "0"},
    {"compromete_stock", T::Booleano, "0"},
    {"cliente_ocacional", T::Booleano, "0"},
    {"exige_firma", T::Booleano, "0"},
    {"cliente_nuevo_mayuscula", T::Booleano, "0"},
    {"consulta_comprobante", T::Booleano, "0"},
    {"ingreso_comprobante", T::Booleano, "0"},
    {"cobro_comprobante", T::Booleano, "0"},
    {"recibo_cuenta", T::Booleano, "0"},
    {"ingreso_stock", T::Booleano, "0"},
    {"lista_precio_cliente", T::Booleano, "0"},
    {"condicion_venta_cliente", T::Booleano, "0"},
    {"rango_clientes_nuevos", T::Texto, ""},
    {"listas_precio", T::Texto, ""},
    {"zonas", T::Texto, ""},
    {"transportes", T::Texto, ""},
    {"depositos", T::Texto, ""},
    {"condiciones_venta", T::Texto, ""},
    {"cuentas_fondo", T::Texto, ""},
    {"vendedores", T::Texto, ""},
    {"impresoras_ip", T::Texto, ""},
    {"talonarios", T::Texto, ""},
};

// An Entero default is parsed to an integer, so "0" becomes 0. A Booleano is false whatever its
// text says, and a Texto keeps its text.
helper::Value Defecto(const ColumnaPerfil& c) {
  switch (c.tipo) {
    case T::Entero:
      return std::int64_t{std::stoll(c.defecto)};
    case T::Booleano:
      return false;
    case T::Texto:
      break;
  }
  return std::string(c.defecto);
}

// The value in the column's own kind: Null texts empty, Null integers 0, Null booleans false.
helper::Value Normalizar(const ColumnaPerfil& c, const helper::Field& f) {
  switch (c.tipo) {
    case T::Entero:
      return f.AsInteger();
    case T::Booleano:
      return f.AsBool();
    case T::Texto:
      break;
  }
  return f.AsString();
}

// Rolls back a transaction left open by a failure.
class Transaccion {
 public:
  // ok() reports whether BeginTrans succeeded; only then does the destructor roll back.
  explicit Transaccion(helper::ConnSQL& c) : conn_(c) { abierta_ = conn_.BeginTrans(); }
  ~Transaccion() {
    // Runs on every exit that did not reach Commit, such as the returns from the catch blocks
    // below.
    if (abierta_) (void)conn_.Rollback();
  }
  bool ok() const { return abierta_; }
  ov::Status Commit() {
    // Cleared before committing, so a failed commit is not followed by a rollback from the
    // destructor.
    abierta_ = false;
    return conn_.Commit();
  }

 private:
  helper::ConnSQL& conn_;
  bool abierta_ = false;
};

}  // namespace

std::span<const ColumnaPerfil> ColumnasPerfil() { return kColumnas; }

TPerfil PerfilNuevo(std::int64_t codigo) {
  TPerfil p;
  p.codigo_perfil = codigo;
  // The description, users and clients stay empty.
  for (const auto& c : kColumnas) p.valores.push_back(Defecto(c));
  return p;
}

std::int64_t ProximoCodigoPerfil(helper::ConnSQL& conn) {
  return conn.IntMaxCodigo("select max(codigo_perfil) as TT from OVGateDB_Perfil") + 1;
}

std::optional<TPerfil> LeerPerfil(helper::ConnSQL& conn, std::int64_t codigo) {
  const helper::Campos fila =
      conn.RowSQL("select * from OVGateDB_Perfil where codigo_perfil = ?", {codigo});
  // An empty row means there is no profile with that code.
  if (fila.Len() == 0) return std::nullopt;
  TPerfil p;
  p.codigo_perfil = codigo;
  p.desc_perfil = fila.Get("desc_perfil").AsString();
  // Values are appended in kColumnas order, the same order GrabarPerfil writes them by index.
  for (const auto& c : kColumnas) p.valores.push_back(Normalizar(c, fila.Get(c.nombre)));
  auto u = conn.CursorSQL(
      "select usuario, codigo_vendedor, cuenta_fondo, clientes_todos, opcion_consulta "
      "from OVGateDB_Usuario where codigo_perfil = ? order by usuario",
      {codigo});
  while (u.Next()) {
    UsuarioPerfil x;
    const auto st = u.Scan(
        {&x.usuario, &x.codigo_vendedor, &x.cuenta_fondo, &x.clientes_todos, &x.opcion_consulta});
    // A scan failure throws rather than returning a profile with only part of its users.
    if (!st.ok()) throw std::runtime_error(st.message());
    p.usuarios.push_back(std::move(x));
  }
  // The join with gva14 drops clients that are no longer there. Because GrabarPerfil deletes and
  // reinserts the client list, saving a profile just read removes those clients from
  // OVGateDB_Cliente too.
  auto cl = conn.CursorSQL(
      "select c.cod_client from OVGateDB_Cliente c inner join gva14 g on g.cod_client = "
      "c.cod_client where c.codigo_perfil = ? order by c.cod_client",
      {codigo});
  while (cl.Next()) {
    std::string c;
    if (const auto st = cl.Scan({&c}); !st.ok()) throw std::runtime_error(st.message());
    p.clientes.push_back(std::move(c));
  }
  return p;
}

std::vector<std::string> PiezasLista(std::string_view codigos) {
  std::vector<std::string> out;
  // For example, "1,,3" gives "1" and "3": the empty middle piece is dropped after trimming.
  for (const auto& pieza : desktop::SepararEnArray(codigos, ",")) {
    std::string t = service::TrimIni(pieza);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// For example, {1, 3} gives "1,3", and an empty list gives an empty string.
std::string ListaTalonarios(const std::vector<std::int64_t>& talonarios) {
  std::string out;
  for (const auto t : talonarios) {
    if (!out.empty()) out += ",";
    out += std::to_string(t);
  }
  return out;
}

std::optional<std::string> GrabarPerfil(helper::ConnSQL& conn, const TPerfil& p, bool nuevo,
                                        bool* aviso) {
  const auto avisar = [aviso](const char* texto) {
    if (aviso) *aviso = true;
    return std::optional<std::string>(texto);
  };
  // Cleared first, so aviso is true only for the form's warnings below. It stays false for the
  // incomplete-profile case and for failures inside the transaction.
  if (aviso) *aviso = false;
  // The free-code check applies only to an insert; an update keeps its code.
  if (nuevo && conn.CountIsPositive("select count(*) from OVGateDB_Perfil where codigo_perfil = ?",
                                    {p.codigo_perfil})) {
    return avisar("C\u00f3digo Perfil Existente. Por favor ingrese otro c\u00f3digo");
  }
  if (p.codigo_perfil == 0) return avisar("C\u00f3digo Perfil Inv\u00e1lido");
  if (service::TrimIni(p.desc_perfil).empty()) return avisar("Falta Descripci\u00f3n Perfil");
  // Guards the index loop below, which reads p.valores at every kColumnas position.
  if (p.valores.size() != std::size(kColumnas)) return "perfil incompleto";

  Transaccion tx(conn);
  if (!tx.ok()) return "no se pudo iniciar la transacci\u00f3n";
  try {
    helper::Campos valores;
    valores.Add("desc_perfil", p.desc_perfil);
    // Only desc_perfil and the listed columns are set, so a save never writes other columns of the
    // row.
    for (std::size_t i = 0; i < std::size(kColumnas); ++i)
      valores.Add(kColumnas[i].nombre, p.valores[i]);
    if (nuevo) {
      // On insert the code is one of the values; on update it is only the key and stays unchanged.
      valores.Add("codigo_perfil", p.codigo_perfil);
      conn.InsertCommand(valores, "OVGateDB_Perfil");
    } else {
      helper::Campos clave;
      clave.Add("codigo_perfil", p.codigo_perfil);
      conn.UpdateCommand(valores, clave, "OVGateDB_Perfil");
    }
    // Users and clients are replaced wholesale: the stored lists are deleted and p's lists
    // inserted, so an empty list clears them.
    conn.EjecutarSQL("delete from OVGateDB_Usuario where codigo_perfil = ?", {p.codigo_perfil});
    for (const auto& u : p.usuarios) {
      conn.EjecutarSQL(
          "insert into OVGateDB_Usuario (codigo_perfil, usuario, codigo_vendedor, cuenta_fondo, "
          "clientes_todos, opcion_consulta) values (?, ?, ?, ?, ?, ?)",
          {p.codigo_perfil, u.usuario, u.codigo_vendedor, u.cuenta_fondo, u.clientes_todos,
           u.opcion_consulta});
    }
    conn.EjecutarSQL("delete from OVGateDB_Cliente where codigo_perfil = ?", {p.codigo_perfil});
    for (const auto& c : p.clientes) {
      conn.EjecutarSQL("insert into OVGateDB_Cliente (codigo_perfil, cod_client) values (?, ?)",
                       {p.codigo_perfil, c});
    }
    // A failed commit throws, so it reaches the same log line and return as any other failure.
    if (const auto st = tx.Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    // On a failure before the commit, the destructor of tx rolls back as this returns.
    desktop::AgregarLineaErrores("frmPerfiles.GrabarDatos: " + std::string(e.what()));
    return std::string(e.what());
  }
  return std::nullopt;
}

std::optional<std::string> BorrarPerfil(helper::ConnSQL& conn, std::int64_t codigo) {
  Transaccion tx(conn);
  if (!tx.ok()) return "no se pudo iniciar la transacci\u00f3n";
  try {
    // Child rows go before the profile row. A code with no rows still commits and reports success.
    for (const char* tabla : {"OVGateDB_Usuario", "OVGateDB_Cliente", "OVGateDB_Perfil"}) {
      conn.EjecutarSQL(std::string("delete from ") + tabla + " where codigo_perfil = ?", {codigo});
    }
    if (const auto st = tx.Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    desktop::AgregarLineaErrores("frmPerfiles.Eliminar: " + std::string(e.what()));
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace ov::front
