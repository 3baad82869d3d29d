// The sales routes: the reads that fill the clients' forms, and the document posts dispatched
// by path to their writers.
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/json_reply.h"
#include "service/rest/lectura.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/routes.h"
#include "service/tango/cuotas.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;
using helper::Value;

// The reference tables answered by one fixed statement each.
const std::map<std::string, std::string>& ListasFijas() {
  static const std::map<std::string, std::string> m = {
      {"/interes_por_mora",
       "select cod_interes_por_mora as cod_interes_por_mora, desc_interes_por_mora as "
       "desc_interes_por_mora, tasa_interes as tasa_interes, periodo_expresion_tasa as "
       "periodo_expresion_tasa from interes_por_mora order by cod_interes_por_mora"},
      {"/tipo_comprobante",
       "select ident_comp as ident_comp, descripcio as descripcio, tipo_comp as tipo_comp, "
       "ajuste_fecha_alternativa as ajuste_fecha_alternativa, registra_interes_por_mora as "
       "registra_interes_por_mora from gva15 order by ident_comp"},
      {"/sucursales",
       "select nro_sucursal as nro_sucursal, desc_sucursal as desc_sucursal from sucursal "
       "order by nro_sucursal"},
      {"/categoria_iva",
       "select cod_categoria_iva as codigo_categoria_iva, desc_categoria_iva as desc_categoria_iva "
       "from categoria_iva "
       "order by cod_categoria_iva"},
      {"/provincias",
       "select cod_provin as codigo_provincia, nombre_pro as desc_provincia, cod_pais as "
       "codigo_pais from gva18 order by cod_provin"},
      {"/alicuotas",
       "select cod_alicuo as codigo_alicuota, descripcio as desc_alicuota, "
       "porcentaje as porcentaje, importe as importe from gva41 order by cod_alicuo"},
      {"/zonas",
       "select cod_zona as codigo_zona, nombre_zon as desc_zona from gva05 order by cod_zona"},
      {"/transportes",
       "select cod_transp as codigo_transporte, nombre_tra as desc_transporte from gva24 "
       "order by cod_transp"},
      {"/condiciones_venta",
       "select cond_vta as codigo_condicion, desc_cond as desc_condicion, contado as contado "
       "from gva01 "
       "order by cond_vta"},
      {"/listas_precio",
       "select nro_de_lis as numero_lista, nombre_lis as desc_lista, decimales as decimales "
       "from gva10 "
       "order by nro_de_lis"},
      {"/modelo_asiento",
       "select cod_asiento_modelo_gv as codigo_asiento, desc_asiento_modelo_gv as desc_asiento, "
       "factura as factura, credito as credito, debito as debito from asiento_modelo_gv "
       "order by cod_asiento_modelo_gv"},
      {"/bancos",
       "select cod_banco as codigo_banco, desc_banco as desc_banco from banco order by cod_banco"},
  };
  return m;
}

// The class of a tax code; null outside the ranges the ERP assigns.
Json TipoAlicuota(std::int64_t codigo) {
  if (codigo >= 1 && codigo <= 10) return "Tasas de IVA para artículos";
  if (codigo >= 11 && codigo <= 20) return "Percepciones de IVA";
  if (codigo >= 21 && codigo <= 39) return "Tasas de impuestos internos";
  if (codigo == 40 || codigo == 82) return "Impuestos internos por importe fijo";
  if (codigo >= 41 && codigo <= 50) return "Percepciones de impuestos internos";
  if (codigo >= 51 && codigo <= 80) return "Percepciones de ingresos brutos";
  if (codigo == 91) return "IVA Liberado";
  return nullptr;
}

constexpr const char* kTalonario =
    "select comprob as tipo_comprobante, talonario as talonario, descrip as desc_talonario, "
    "tipo as tipo, edita_nro as edita_numero, doc_electr as doc_electronico, "
    "sucursal as sucursal";
// Current: not expired, or without a date (NULL or the ERP's empty 1900-01-01).
constexpr const char* kTalonarioVigente =
    " from gva43 where (fecha_vto >= GETDATE() or fecha_vto is null or "
    "fecha_vto <= '19000101 00:00:00')";

// One request of the sales reads: the paging keys, then the branch of the route.
class LecturaVentas {
 public:
  LecturaVentas(Context& ctx, RestBase& rb) : ctx_(ctx), rb_(rb) {
    rb.Conn->ClearArgs();
    page_ = N("page", "0");
    per_page_ = N("per_page", "100");
    size_ = static_cast<int>(N("size_img", "256"));
    rb.PerPage = per_page_;
  }

  void Atender() {
    const std::string& ruta = rb_.Path;
    if (rb_.FullPath == "/talonario/:id") return Talonario();
    if (rb_.FullPath == "/cuenta_corriente/:id") return CuentaCorriente(ctx_.Param("id"));
    if (const auto it = ListasFijas().find(ruta); it != ListasFijas().end()) {
      Json lista = Lista(it->second);
      if (ruta == "/alicuotas") {
        for (auto& fila : lista) {
          fila["tipo"] = TipoAlicuota(fila.value("codigo_alicuota", std::int64_t{-1}));
        }
      }
      return Send(lista);
    }
    using Lectura = void (LecturaVentas::*)();
    static const std::map<std::string, Lectura> rutas = {
        {"/talonarios", &LecturaVentas::Talonarios},
        {"/cuotas_condicion_venta", &LecturaVentas::Cuotas},
        {"/vendedores", &LecturaVentas::Vendedores},
        {"/cuentas_fondo", &LecturaVentas::CuentasFondo},
        {"/perfiles_venta", &LecturaVentas::PerfilesVenta},
        {"/perfil_venta", &LecturaVentas::PerfilVenta},
        {"/perfiles_cobranza", &LecturaVentas::PerfilesCobranza},
        {"/perfil_cobranza", &LecturaVentas::PerfilCobranza},
        {"/maestro_clientes", &LecturaVentas::MaestroClientes},
        {"/cuenta_corriente", &LecturaVentas::CuentaCorrienteQuery},
        {"/comprobante", &LecturaVentas::Comprobante},
    };
    if (const auto it = rutas.find(ruta); it != rutas.end()) return (this->*(it->second))();
    Send(Json());
  }

 private:
  std::string Q(const std::string& key, const std::string& def = "") const {
    return rb_.GetValueParam(key, def);
  }
  std::int64_t N(const std::string& key, const std::string& def = "0") const {
    return helper::IntNum(Q(key, def));
  }
  std::string Usuario() const { return helper::AsciiUpper(rb_.Usuario); }
  static std::string Consulta(const std::string& nombre) {
    return ConsultaNombrada(queryVentas, nombre);
  }
  Json Lista(const std::string& sql, const std::vector<Value>& args = {}) {
    return LeerLista(rb_, sql, size_, args);
  }
  void Send(const Json& value) { rb_.SendJson(ctx_, value); }

  void Talonarios() {
    std::string sql = std::string(kTalonario) + kTalonarioVigente;
    std::vector<Value> args;
    if (const std::string tipo = Q("tipo_comprobante"); !tipo.empty()) {
      sql += " and comprob = ?";
      args.emplace_back(tipo);
    }
    if (N("electronico") == 1) sql += " and doc_electr = 1";
    if (const auto v = N("edita_numero", "-1"); v >= 0) {
      sql += " and edita_nro = ?";
      args.emplace_back(v);
    }
    if (const auto v = N("doc_electronico", "-1"); v >= 0) {
      sql += " and doc_electr = ?";
      args.emplace_back(v);
    }
    Send(Lista(sql + " order by talonario", args));
  }

  void Talonario() {
    Json j = LeerObjeto(
        rb_,
        std::string(kTalonario) + ", proximo as proximo" + kTalonarioVigente + " and talonario = ?",
        size_, {helper::IntNum(ctx_.Param("id"))});
    if (const auto it = j.find("proximo"); it != j.end() && !it->is_null()) {
      if (!it->is_string()) throw std::runtime_error("proximo no es un texto");
      char numero[24];
      std::snprintf(numero, sizeof numero, "%08lld",
                    static_cast<long long>(rb_.Tg.DesencriptaNumeroTango(it->get<std::string>())));
      *it = numero;
    }
    Send(j);
  }

  void Cuotas() {
    const helper::DateTime fecha = helper::StrToDateTime(Q("fecha", "01/01/1900"));
    const auto cond = static_cast<int>(N("codigo_condicion"));
    const double total = helper::GetNum(Q("total", "0"));
    tango::Tango tg;
    tg.Conn = rb_.Conn.get();
    tg.Init();
    auto cuotas = tg.GetCuotas(fecha, cond, total);
    if (!cuotas) return Send(Json());
    Json lista = Json::array();
    for (const tango::RegCuota& c : *cuotas) {
      lista.push_back(Json{{"Cuota", c.Cuota},
                           {"Fecha", c.Fecha.ToRfc3339()},
                           {"Importe", c.Importe},
                           {"Alternativa1", c.Alternativa1.ToRfc3339()},
                           {"ImporteTotal1", c.ImporteTotal1},
                           {"Alternativa2", c.Alternativa2.ToRfc3339()},
                           {"ImporteTotal2", c.ImporteTotal2}});
    }
    // Its own reply form: no lower bound on Per-Page and no Total-Pages.
    ctx_.SetHeader("Current-Count", std::to_string(lista.size()));
    ctx_.SetHeader("Total-Count", std::to_string(lista.size()));
    ctx_.SetHeader("Per-Page", std::to_string(per_page_));
    ctx_.Reply(200, kJson, EncodeJson(lista));
  }

  void Vendedores() {
    std::string sql =
        "select cod_vended as codigo_vendedor, nombre_ven as nombre_vendedor from gva23 "
        "where cod_vended is not null and cod_vended <> ''";
    std::vector<Value> args;
    if (const std::string q = Q("q"); !q.empty()) {
      sql += " and (cod_vended like ? or nombre_ven like ?)";
      args = {"%" + q + "%", "%" + q + "%"};
    }
    Send(Lista(sql + " order by cod_vended", args));
  }

  void CuentasFondo() {
    std::string sql =
        "select cod_cta as codigo_cuenta, descripcio as desc_cuenta, tipo as tipo_cuenta, "
        "isnull(forma_cobro, '') as forma_cobro from sba01";
    std::vector<Value> args;
    if (const std::string tipo = Q("tipo_cuenta"); !tipo.empty()) {
      sql += " where tipo = ?";
      args.emplace_back(tipo);
    }
    Send(Lista(sql + " order by cod_cta", args));
  }

  void PerfilesVenta() {
    Send(
        Lista("select gva51.cod_perfil as codigo_perfil_venta, gva51.descripcio as desc_perfil "
              "from gva51 join gva52 on gva52.cod_perfil = gva51.cod_perfil "
              "where upper(gva52.usuario) = ? order by gva51.cod_perfil",
              {Usuario()}));
  }

  // The profile's first row (a failed read raises: there is no object to add the accounts to)
  // with its fund accounts.
  void Perfil(const std::string& sql, const std::string& cuentas, std::int64_t codigo) {
    const std::vector<Value> args{Usuario(), codigo};
    Json j = helper::Helper(*rb_.Conn).DatasetToJSON(sql, size_, args);
    j["cuentas_fondo"] = Lista(cuentas, args);
    Send(j);
  }

  void PerfilVenta() {
    Perfil(Consulta("perfil_venta"), Consulta("perfil_venta_cuentas_fondo"),
           N("codigo_perfil_venta"));
  }

  void PerfilesCobranza() {
    Send(
        Lista("select sba41.cod_per as codigo_perfil_cobranza, sba41.desc_per as desc_perfil "
              "from sba41 join sba40 on sba40.id_sba41 = sba41.id_sba41 "
              "where upper(sba40.usuario) = ? order by sba41.cod_per",
              {Usuario()}));
  }

  void PerfilCobranza() {
    Perfil(
        "select sba41.cod_per as codigo_perfil_cobranza, sba41.cod_cta as codigo_cuenta, "
        "sba41.cod_cta_u as codigo_cuenta_opcion, "
        "sba41.respeta_cuenta_comprobante as respeta_cuenta_comprobante, "
        "sba41.leyenda_uu as leyenda, sba41.leyenda_u as leyenda_opcion "
        "from sba41 join sba40 on sba40.id_sba41 = sba41.id_sba41 "
        "where upper(sba40.usuario) = ? and sba41.cod_per = ?",
        "select sba39.cod_cta as codigo_cuenta, sba01.descripcio as desc_cuenta, "
        "sba39.leyenda_cc as leyenda, sba01.tipo as tipo_cuenta, "
        "isnull(sba01.forma_cobro, '') as forma_cobro "
        "from sba39 join sba41 on sba41.id_sba41 = sba39.id_sba41 "
        "join sba40 on sba40.id_sba41 = sba41.id_sba41 "
        "join sba01 on sba01.cod_cta = sba39.cod_cta "
        "where upper(sba40.usuario) = ? and sba41.cod_per = ? order by sba39.cod_cta",
        N("codigo_perfil_cobranza"));
  }

  void MaestroClientes() {
    const ListaPaginada l =
        ListaMaestroClientes({page_, per_page_, Q("sort_by"), Q("q"), Q("codigo_cliente"),
                              Q("cuit"), Q("nombre_cliente")});
    const std::string plantilla = Consulta("maestro_clientes");
    helper::PagedList pagina;
    try {
      pagina = l.Leer(*rb_.Conn, plantilla, size_);
    } catch (const helper::SqlError& e) {
      SPDLOG_ERROR("maestro_clientes: {}", e.what());
    }
    rb_.TotalCount = pagina.total;
    Send(pagina.list);
  }

  void CuentaCorrienteQuery() { CuentaCorriente(Q("codigo_cliente")); }
  void CuentaCorriente(const std::string& cliente) {
    Send(Lista(Consulta("cuenta_corriente"), {cliente}));
  }

  void Comprobante() {
    const std::string tipo = Q("tipo_comprobante");
    const std::string numero = Q("numero_comprobante");
    const std::int64_t talonario = N("talonario");
    const std::vector<Value> clave{tipo, numero};
    Json j = LeerObjeto(rb_, Consulta("comprobante_fac"), size_, {tipo, numero, talonario});
    if (!j.empty()) {
      j["cuotas"] =
          LeerListaONulo(rb_, Consulta("comprobante_fac_cuotas"), size_, {talonario, tipo, numero});
      j["imputaciones"] = LeerListaONulo(rb_, Consulta("comprobante_fac_imp"), size_, clave);
      return Send(j);
    }
    if (tipo != "REC") return Send(Json());
    j = LeerObjeto(rb_, Consulta("comprobante_rec"), size_, {tipo, numero, talonario});
    if (j.empty()) return Send(Json());
    j["comprobantes"] = LeerListaONulo(rb_, Consulta("comprobante_rec_imp"), size_, clave);
    j["cuentas_fondo"] = LeerListaONulo(rb_, Consulta("comprobante_rec_fondo"), size_, clave);
    j["datos_tarjeta"] = LeerListaONulo(rb_, Consulta("comprobante_rec_tarjetas"), size_, clave);
    Send(j);
  }

  Context& ctx_;
  RestBase& rb_;
  std::int64_t page_ = 0, per_page_ = 100;
  int size_ = 256;
};

struct RestVentas : RestBase {
  void GetVentas(Context& ctx) {
    try {
      LecturaVentas(ctx, *this).Atender();
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      std::printf("stacktrace from panic: \n%s\n", e.what());
      throw BadRequest(std::string("GetVentas: ") + e.what());
    }
  }

  void PostVentas(Context& ctx) {
    try {
      if (Path == "/comprobante") return Comprobante(ctx);
      throw BadRequest("Método " + Path + " no soportado");
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("PostVentas: ") + e.what());
    }
  }

  void Comprobante(Context& ctx) {
    RestComprobante rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    rc.Clear();
    if (!rc.GrabarComprobante(StrJson)) throw ErrorLog(rc);
    // Stored and committed: whatever fails now is told as a warning of a success, or the
    // client would post the voucher again and store it twice.
    std::string advertencia;
    try {
      if (auto reply = rc.ToJSON())
        return SendDocumento(ctx, *reply);
      else
        advertencia = reply.error();
    } catch (const std::exception& e) {
      advertencia = e.what();
    }
    nlohmann::json aviso{{"talonario", rc.cmp.Talonario},
                         {"tipo_comprobante", rc.cmp.TipoComprobante},
                         {"numero_comprobante", rc.cmp.NumeroComprobante},
                         {"advertencia", advertencia}};
    SendDocumento(ctx, EncodeJson(aviso));
  }
};

}  // namespace

void RoutesVentas(RouteGroup& group) {
  for (const char* path : {"/talonario/:id",
                           "/talonarios",
                           "/cuotas_condicion_venta",
                           "/interes_por_mora",
                           "/tipo_comprobante",
                           "/sucursales",
                           "/categoria_iva",
                           "/provincias",
                           "/alicuotas",
                           "/zonas",
                           "/transportes",
                           "/condiciones_venta",
                           "/listas_precio",
                           "/vendedores",
                           "/cuentas_fondo",
                           "/modelo_asiento",
                           "/perfiles_venta",
                           "/perfil_venta",
                           "/perfiles_cobranza",
                           "/perfil_cobranza",
                           "/bancos",
                           "/maestro_clientes",
                           "/cuenta_corriente",
                           "/cuenta_corriente/:id",
                           "/comprobante"}) {
    group.GET(path, Bind(&RestVentas::GetVentas));
  }
  for (const char* path : {"/comprobante", "/remito", "/cotiza", "/cliente", "/pedido", "/recibo",
                           "/preferencia_mercado_pago", "/comanda"}) {
    group.POST(path, Bind(&RestVentas::PostVentas));
  }
}

}  // namespace ov::rest
