// Every statement the service runs, translated and prepared on a store built from the demo
// scripts. Tables and columns the demo does not have yet are made empty before the statement is
// prepared again, so what is checked is the translation: valid SQLite, every function known.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "helper/sql/sqlite_ext.h"
#include "helper/sql/translate.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

// Checks that each statement in the corpus either translates to SQLite and compiles against the
// demo store, or is refused with an error that names the construct listed for it. The test opens
// one CorpusStore over the demo files and feeds it every statement in order. Prepare retries
// compilation and creates each table or column that SQLite reports as missing. AddColumn and
// TablesOf work out which table should get a missing column by scanning the translated text.
// Tables and columns made for one statement stay in the store, so later statements compile against
// them too.
struct CorpusStatement {
  // The statement text exactly as it goes into TranslateToSqlite.
  const char* sql;
  // Null means the statement must translate and prepare. Otherwise translation must fail, and its
  // error message must contain this text as a substring.
  const char* refused = nullptr;  // the construct the translator refuses on purpose, by name
};

// Statements as the service writes them; those built in steps are put together with sample
// names where the steps take them from settings or requests.
const CorpusStatement kCorpus[] = {
    // Data layer, generic writers and paged counts.
    {"select count(*) as TT from [gva14] with (nolock) where [cod_client] = ?"},
    {"WITH Data_CTE AS ( select cod_client from gva14 where cod_client > ?\t), Count_CTE AS "
     "(SELECT COUNT(*) AS TotalRows FROM Data_CTE\t) SELECT TotalRows FROM Count_CTE"},
    {"insert into [gva14] ([cod_client], [razon_soci]) values (?, ?)"},
    {"update [gva14] set [razon_soci] = ? where [cod_client] = ?"},
    {"select wsfe_json from [OVGateDB_Param] where ID = 1"},
    {"select count(*) as TT from [OVGateDB_Param] where ID = 1 "},
    {"select mercadopago_json from [OVGateDB_Param] where ID = 1"},
    {"update [OVGateDB_Param] set mercadopago_json = ? where ID = 1 "},
    {"select NotificationMail from [DICCIONARIO].dbo.usuario where NombreUsuario = ?"},
    {"select version from [OVGateDB_Param] where [ID] = 1"},
    // ERP access object.
    {"select max(importes) as TT from tganum"},
    {"SELECT count(*) as TT FROM sysobjects WHERE name='p_GetIncrementalValue_Serializable'"},
    {"exec p_GetIncrementalValue_Serializable 'CuotaSocio', 'IdCuotaSocio', 1"},
    {"SELECT count(*) as TT FROM sysobjects WHERE name='P_ProviderId_Serializable'"},
    {"exec P_ProviderId_Serializable 'GVA14', 1"},
    {"exec sp_OVGetIncrementalValue_Serializable 'tra17', 'id', 1"},
    {"select ID_CATEGORIA_IVA from CATEGORIA_IVA where COD_CATEGORIA_IVA = ?"},
    {"select ID_MEDIDA_VENTAS from sta11 where cod_articu = ?"},
    {"select IsNull(ID_MEDIDA_STOCK_2,0) as TT from sta11 where cod_articu = ?"},
    {"select id_medida from medida where cod_medida = ?"},
    {"select max(cotiz) as TT from gva16 with (nolock)"},
    {"select count(*) as tt from sta11 where stock = 1 and cod_articu = ?"},
    {"select top 1 id_gva16 from gva16"},
    {"select IsNull(SMTP_Host,''), IsNull(SMTP_User,''), IsNull(SMTP_Password,''), "
     "IsNull(SMTP_FromAddress,''), IsNull(SMTP_Port,0), IsNull(SMTP_UsaSSL,0) from "
     "[OVGateDB_Param] where id = 1"},
    // Document writers.
    {"select proximo from gva43 WITH (UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) where talonario = "
     "?"},
    {"update gva43 set proximo = ? where talonario = ?"},
    {"update gva14 set saldo_cc = saldo_cc + ? where cod_client = ?"},
    {"update gva14 set saldo_cc = saldo_cc - ? where cod_client = ?"},
    {"select ID_DIRECCION_ENTREGA from DIRECCION_ENTREGA where cod_cliente = ?"},
    {"select precio from gva17 where nro_de_lis = ? and cod_articu = ?"},
    {"select count(*) as TT  from GVA08 with (nolock) where talonario = ?  and n_cotiz = ?"},
    {"select id_asiento_modelo_gv from ASIENTO_MODELO_GV where cod_asiento_modelo_gv = ?"},
    {"select count(*) as TT from gva23 where cod_vended = ?"},
    {"select top 1 aprueba_pe, aprue_cant, aprue_cond, aprue_prec from gva16"},
    {"select count(*) as TT from gva21 with (nolock) where TALON_PED = ?  and nro_pedido = ?"},
    {"select descripcio from sta11 where cod_articu = ?"},
    {" select cant_pend from gva09 where talonario = ?  and n_cotiz = ?  and nro_rengl = ?  and "
     "cod_articu = ?  and cant_pend >= ?"},
    {" update gva09 set cant_pend = cant_pend - ? where talonario = ?  and n_cotiz = ?  and "
     "nro_rengl = ?  and cod_articu = ?  and cant_pend >= ?"},
    {" select count(*) as TT from gva09 where talonario = ?  and n_cotiz = ?  and cant_pend > 0"},
    {" update gva08 set estado = 4 where talonario = ?  and n_cotiz = ?"},
    {"select count(*) as TT  from sta14 with (nolock) where t_comp = ?  and n_comp = ?  and "
     "talonario = ?"},
    {"select count(*) as TT  from sta14 with (nolock) where t_comp = ?  and n_comp = ?"},
    {"update gva03 set cant_a_des = cant_a_des - ? , cant_pen_d = cant_pen_d - ? , pen_rem_fc = "
     "pen_rem_fc - ( case when pen_rem_fc >= ? then ? else pen_rem_fc end ) , pen_fac_re = "
     "pen_fac_re + ( case when pen_rem_fc >= ? then 0 else ? - pen_rem_fc end ) where talon_ped "
     "= ?  and nro_pedido = ?  and n_renglon = ?  and cod_articu = ?  and cant_a_des >= ?"},
    {"SELECT MAX(NCOMP_IN_S + 1) AS NCOMP_IN_S FROM STA14 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) "
     "WHERE TCOMP_IN_S = ?"},
    {"select proximo, tipo, sucursal, edita_nro, doc_electr, cont_fisca, destino, nro_desde, "
     "nro_hasta, talonario from gva43 WITH (UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) where "
     "talonario = ? and (fecha_vto >= ? or fecha_vto is null or fecha_vto <= '19000101')"},
    {"select count(*) as TT from RENGLON_CONDICION_VENTA where cond_vta = ? and IsNull(porc_monto, "
     "0) = 100 and IsNull(cant_cuota, 0) = 1 and IsNull(cant_dias, 0) = 0 and IsNull(a_vencer, 0) "
     "= 0"},
    {"select count(*) as TT from sba20 with (nolock) where ID_SBA22 = ? and ID_PLAN_TARJETA = ? "
     "and NRO_SUCURS = 0 and TERM_ID = ? and LOTE = ? and N_CUPON = ? and CUOTA = 1 and "
     "FECHA_CUPO = ?"},
    {"select t.ID_HOST from TERMINAL_POS t inner join TERMINAL_POS_TARJETA p on "
     "p.id_terminal_pos = t.id_terminal_pos where t.habilitado = 'S' and p.id_sba22 = ? and "
     "t.term_id = ?"},
    {"select id_banco from banco where nro_banco = ?"},
    {"update STA19 set CANT_STOCK = ISNULL(CANT_STOCK, 0) + ?, CANT_STOCK_2 = ISNULL(CANT_STOCK_2, "
     "0) + ?, FECHA_ANT = ?, FILLER = ? where COD_ARTICU = ? and COD_DEPOSI = ?"},
    {"select count(*) as TT from STA19 WITH (UPDLOCK, HOLDLOCK) where COD_ARTICU = ? and "
     "COD_DEPOSI = ?"},
    {"select id_sba02, clase, concep_asi, cta_habitu from sba02 where cod_comp = ?"},
    {"select ID_MONEDA from MONEDA where TIPO_MONEDA = 'Corriente'"},
    {"select descripcio from sba01 where cod_cta = ?"},
    {"insert into MOVIMIENTO_CHEQUE_TERCERO (ID_SBA14, ID_SBA05, ID_CTA_DESTINO, TIPO_MOVIMIENTO, "
     "LEYENDA_HISTORICO) select (select ID_SBA14 from SBA14 where n_interno = ?), "
     "sba05.ID_SBA05, NULL, 'INGR', '' from sba05 where sba05.cod_comp = ? and sba05.n_comp = ? "
     "and sba05.cod_cta = ?"},
    {"update sba22 set prox_cupon = ? where id_sba22 = ?"},
    {"update sba01 set saldo_a_mo = saldo_a_mo + s.monto, saldo_act = saldo_act + s.monto, "
     "saldo_a_un = saldo_a_un + s.unidades from sba01 inner join (select cod_comp, n_comp, "
     "cod_cta, sum(case when d_h = 'H' then -monto else monto end) as monto, sum(case when d_h = "
     "'H' then -unidades else unidades end) as unidades from sba05 where cod_comp = ? and n_comp "
     "= ? group by cod_comp, n_comp, cod_cta) s on s.cod_cta = sba01.cod_cta"},
    {"SELECT count(*) as TT FROM STA08 WHERE N_PARTIDA = ?"},
    {"delete STA06 where cod_articu = ?  and cod_deposi = ?  and n_partida = ?  and n_serie = ?"},
    {"select talonario, nro_desde, nro_hasta, proximo, edita_nro, sucursal from cpa56 WITH "
     "(UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) where talonario = ?"},
    {"update cpa56 set proximo = ? where edita_nro = 1 and talonario = ?"},
    {"select count(*) as TT from CPA56 where tipo_comp = 'R' and talonario = ?"},
    {"select can_pendie from cpa36 where talonario = ?  and n_orden_co = ?  and n_rengl_oc = ?  "
     "and cod_articu = ?  and can_pendie >= ?"},
    // Delivery note line joined to its header; an order closed through its grouped lines; the
    // CAE written to the electronic-invoice rows of a voucher.
    {"update sta20 set cant_pend = cant_pend - ?, cant_pend_2 = cant_pend_2 - ? from sta20 "
     "inner join sta14 on sta14.tcomp_in_s = sta20.tcomp_in_s and sta14.ncomp_in_s = "
     "sta20.ncomp_in_s where sta14.t_comp = ? and sta14.n_comp = ? and sta20.n_renglon = ?"},
    {"update gva21 set estado = 3 from gva21 inner join (select talon_ped, nro_pedido, "
     "sum(cant_a_des) as a_des, sum(cant_a_fac) as a_fac, sum(cant_pen_d) as pen_d, "
     "sum(cant_pen_f) as pen_f from gva03 group by talon_ped, nro_pedido) s on s.talon_ped = "
     "gva21.talon_ped and s.nro_pedido = gva21.nro_pedido where gva21.talon_ped = ? and "
     "gva21.nro_pedido = ? and s.a_des = 0 and s.a_fac = 0 and s.pen_d = 0 and s.pen_f = 0"},
    {"update gva12 set CAICAE = ?, CAICAE_VTO = ? where t_comp = ? and n_comp = ?"},
    {"update d set d.ESTADO_DE = 'A' from gva12DE d inner join gva12 on gva12.t_comp = d.t_comp "
     "and gva12.n_comp = d.n_comp where gva12.t_comp = ? and gva12.n_comp = ?"},
    // Routes of the documents.
    {"select observaciones from gva43 where talonario = ?"},
    {"select descripcio from gva15 where ident_comp = ?"},
    {"select top 1 cuit from gva16"},
    {"select gva12.t_comp, gva12.n_comp, gva46.fecha_vto, gva46.importe_vt - "
     "IsNull(imp.imputacion, 0) as saldo from gva12 inner join gva14 on gva14.cod_client = "
     "gva12.cod_client inner join gva46 on gva46.t_comp = gva12.t_comp and gva46.n_comp = "
     "gva12.n_comp left join (select gva07.t_comp, gva07.n_comp, gva07.fecha_vto, "
     "sum(case when IsNull(gva15.tipo_comp, 'C') = 'C' then gva07.import_can else "
     "-gva07.import_can end) as imputacion from gva07 left join gva15 on gva15.ident_comp = "
     "gva07.t_comp_can group by gva07.t_comp, gva07.n_comp, gva07.fecha_vto) imp on "
     "imp.t_comp = gva46.t_comp and imp.n_comp = gva46.n_comp and imp.fecha_vto = "
     "gva46.fecha_vto where gva12.cod_client = ? order by gva46.fecha_vto offset ? rows fetch "
     "next ? rows only"},
    // Club.
    {" select count(*) as TT from sba01 where cod_cta = ?"},
    {"delete [DICCIONARIO].dbo.OVGateDB_Device where id like 'clubov.%' and id = ?"},
    {"select * from ClubCobrador where usuario = ?"},
    {"select * from ClubParam where id = 1"},
    {"select *, newkey = case when state = 0 then secretkey else '' end from "
     "[DICCIONARIO].dbo.OVGateDB_Device where id like 'clubov.abc' order by state"},
    {" select cod_client from gva14 where gva14.cod_client = ? or gva14.cuit = ?"},
    {"select periodo = cast(Year(fecha_alta) as nvarchar), mes = Month(fecha_alta) from gva14 "
     "where cod_client = ?"},
    {"select max(IdTipoCuota) from MTipoCuota WITH (UPDLOCK, ROWLOCK, HOLDLOCK)"},
    {"delete MTipoCuota where IdTipoCuota = ?"},
    {"delete ClubTipoTramo where id = ?"},
    {"update CuotaSocio set Estado='PEN', Interes=0, Comision=0, Cobrador=0, IdLiquidacion=0, "
     "f_pago=0, f_rendicion=0 where IdLiquidacion = ?"},
    {"delete from CuotaSocialLQ where IdLiquidacion = ?"},
    {"update CuotaSocialLQ set n_comp = ? where IdLiquidacion = ?"},
    {"update ClientesAD set TipoSocio = ? where codigo = ? and TipoSocio = ?"},
    {"delete ClientesConceptos where TipoCuota = ? and codigo = ?"},
    {"select max(IdRol) from ClubRoles WITH (UPDLOCK, ROWLOCK, HOLDLOCK)"},
    {"delete ClubRolesUsuario where IdRol = ?"},
    {"delete ClubRolesUsuario where Usuario = ?"},
    {"delete ClubRoles where IdRol = ?"},
    {"delete ClubPlantilla_det where cod_plantilla = ?"},
    {"delete ClubPlantilla where cod_plantilla = ?"},
    {"select count(*) as TT from sba01 where tipo in ('O', 'B') and cod_cta = ?"},
    {"delete ClubCobrador where usuario = ?"},
    {"select * from [DICCIONARIO].dbo.OVGateDB_ImpresoraIP where id_impresora_ip = ?"},
    {"select CuotaSocio.Periodo as periodo, CuotaSocio.Cuota as cuota, gva14.razon_soci as "
     "nombre_cliente, max(CuotaSocio.f_vencimiento) as fecha_vencimiento from CuotaSocio inner "
     "join gva14 on gva14.cod_client = CuotaSocio.cod_client left join gva23 on gva23.cod_vended "
     "= gva14.cod_vended left join ClientesAD ad on ad.Codigo = gva14.cod_client where "
     "gva14.fecha_inha < '19000101' group by CuotaSocio.Periodo, CuotaSocio.Cuota, "
     "gva14.razon_soci order by CuotaSocio.Periodo offset 0 rows fetch next 50 rows only"},
    // Cooperative.
    {"select count(*) as TT from OVCpConexion where cod_conexion = ?"},
    {"select count(*) as TT from gva05 where cod_zona = ?"},
    {"select * from OVCpParam where ID = 1"},
    {"select count(*) as TT from STA11 where cod_articu = ?"},
    {"update OVCpComprobanteIM set t_comp_ref = ?, n_comp_ref = ?"},
    {"select cod_asiento_modelo_gv from asiento_modelo_gv where id_asiento_modelo_gv = ?"},
    {"select count(*) as TT from OVCpValorMT3 where cod_calculo = ?"},
    {"select * from OVCpCalculo where cod_calculo = ?"},
    {"select porcentaje from GVA41 where cod_alicuo = ?"},
    {"select total from OVCpMedicion where estado = 0 and cod_conexion = ? and periodo = ?"},
    {"select IdMedicion from OVCpMedicion where estado = 0 and cod_conexion = ? and periodo = ?"},
    {"delete from OVCpMedicionValor where IdMedicion = ?"},
    {"select min(hasta) as TT from OVCpValorMT3 where cod_calculo = ?"},
    {"select desde, hasta, importe from OVCpValorMT3 where cod_calculo = ? order by desde"},
    {"update OVCpMedicion set estado = 1, importe = ? where cod_conexion = ? and periodo = ?"},
    {"update OVCpMedicion set estado = 0, valor = 0, importe = 0 where IdMedicion = ?"},
    {"delete from OVCpConexionComp where t_comp = ? and n_comp = ?"},
    {"delete OVCpComprobanteIM where t_comp_ref = ? and n_comp_ref = ?"},
    {"select t_comp, n_comp, cod_client, ncomp_in_v, importe, doc_electr from gva12 with "
     "(nolock) where t_comp = 'FAC' and n_comp >= ? and n_comp <= ? order by n_comp"},
    {"delete gva12 where t_comp = ? and n_comp = ?"},
    {"delete gva12DE where t_comp = ? and n_comp = ?"},
    {"delete gva42 where t_comp = ? and n_comp = ?"},
    {"delete gva45 where t_comp = ? and n_comp = ?"},
    {"delete gva46 where t_comp = ? and n_comp = ?"},
    {"delete gva53 where t_comp = ? and n_comp = ?"},
    {"delete gva54 where t_comp_v = ? and n_comp = ?"},
    {"delete gva63 where t_comp = ? and n_comp = ?"},
    {"delete gva105 where tcomp_v = ? and ncomp_v = ?"},
    {"delete ASIENTO_COMPROBANTE_GV where ncomp_in_v = ?"},
    {"delete sta14 where t_comp = ? and n_comp = ?"},
    {"select t_comp, n_comp from gva12 with (nolock) where t_comp = 'FAC' and n_comp >= ? and "
     "n_comp <= ? and estado = 'CAN' order by n_comp"},
    {"select count(*) as TT from gva12 with (nolock) where t_comp = ? and n_comp = ? and estado "
     "= 'CAN'"},
    {"select count(*) as TT from gva14 where fecha_inha <= '19000101' and cod_client = ?"},
    {"select gva12.cod_client, gva12.fecha_emis, gva46.fecha_vto, gva46.t_comp, gva46.n_comp, "
     "gva46.importe_vt, imputacion = IsNull(imp.imputacion,0), saldo = gva46.importe_vt - "
     "IsNull(imp.imputacion,0) from gva46 inner join gva12 on gva12.t_comp = gva46.t_comp and "
     "gva12.n_comp = gva46.n_comp left join (select t_comp, n_comp, fecha_vto, sum( import_can ) "
     "as imputacion from gva07 group by t_comp, n_comp, fecha_vto) imp on imp.t_comp = "
     "gva46.t_comp and imp.n_comp = gva46.n_comp and imp.fecha_vto = gva46.fecha_vto where "
     "gva46.estado_vto = 'PEN' and gva46.importe_vt > 0 and gva12.cod_client = ? and "
     "gva46.t_comp = ? and gva46.n_comp = ? and gva46.fecha_vto = ?"},
    {"select nombre_ven from gva23 where cod_vended = ?"},
    {"update GVA12 set estado = 'IMP', estado_uni = 'IMP' where t_comp = ? and n_comp = ?"},
    {"select reporte_recibo from OVCpParam where Id = 1"},
    {"update OVCpConexionAd set descuento = 0 where cod_conexion = ?"},
    {"delete from OVCpConexionAd where cod_conexion = ? and cod_articu = ? and novedad = 'S' "},
    {"select gva12.cod_client, gva46.t_comp, gva46.n_comp, fecha_vto = case when "
     "IsNull(gva46.importe_total_1,0) = 0 then gva46.fecha_vto else gva46.alternativa_1 end, "
     "importe_vt = case when IsNull(gva46.importe_total_1,0) = 0 then gva46.importe_vt else "
     "gva46.importe_total_1 end, pag.f_comp_can from gva46 inner join gva12 on gva12.t_comp = "
     "gva46.t_comp and gva12.n_comp = gva46.n_comp inner join (select t_comp, n_comp, fecha_vto, "
     "f_comp_can = max(f_comp_can) from gva07 group by t_comp, n_comp, fecha_vto) pag on "
     "pag.t_comp = gva46.t_comp and pag.n_comp = gva46.n_comp and pag.fecha_vto = "
     "gva46.fecha_vto where gva46.estado_vto = 'PAG' and gva12.cod_client = ?"},
    {"select TOP 1 gva53.*, sta11.descripcio from gva53 inner join gva12 on gva12.t_comp = "
     "gva53.t_comp and gva12.n_comp = gva53.n_comp inner join OVCpParam on gva53.cod_articu = "
     "IsNull(OVCpParam.cod_articu_redondeo,'') inner join sta11 on sta11.cod_articu = "
     "gva53.cod_articu inner join OVCpConexionComp on OVCpConexionComp.t_comp = gva12.t_comp "
     "and OVCpConexionComp.n_comp = gva12.n_comp where gva12.cod_client = ? order by "
     "gva12.id_gva12 desc"},
    {"select ad.cod_articu, precio = case when ad.importe > 0 then ad.importe else gva17.precio "
     "end from OVCpConexionAd ad inner join gva17 on gva17.cod_articu = ad.cod_articu and "
     "gva17.nro_de_lis = ? inner join gva10 on gva10.nro_de_lis = gva17.nro_de_lis inner join "
     "sta11 on sta11.cod_articu = ad.cod_articu inner join gva41 on gva41.cod_alicuo = "
     "sta11.cod_iva where ad.cod_conexion = ? and IsNull(ad.fecha_vto, 0) > 0"},
    // Desktop programs.
    {"select * from OVGateDB_Param where id = 1"},
    {" select NombreEmpresa, NombreBD from Empresa where Habilita = 'S'"},
    {"select NombreUsuario from Usuario order by NombreUsuario"},
    {"exec sp_oledb_database", "EXEC of procedure sp_oledb_database"},
    {" select Codigo = id_impresora_ip, Descripcion, IP = ip_dns, Puerto from "
     "OVGateDB_ImpresoraIP"},
    {"select * from OVGateDB_Log where fecha between ? and ? and t_comp in ( 'REM', 'FAC', "
     "'PED', 'COT' ) and Upper(usuario) = ? order by fecha"},
    {"select distinct Codigo = tipo_asien, Descripcion = conc_asi from gva25"},
    {"select talonario, tipo, sucursal, comprob, descrip, destino from gva43 where comprob in "
     "('', '   ', 'FAC') "},
    {"select nro_de_lis, nombre_lis from gva10 order by 1"},
    {"select cod_zona, nombre_zon from gva05 order by 1"},
    {"select cod_transp, nombre_tra from gva24 order by 1"},
    {"select cod_sucurs, nombre_suc from sta22 order by 1"},
    {"select cond_vta, desc_cond from gva01 order by 1"},
    {"select cod_cta, descripcio from sba01 order by 1"},
    {"select cod_vended, nombre_ven from gva23 order by 1"},
    {"select max(codigo_perfil) as TT from OVGateDB_Perfil"},
    {"select * from OVGateDB_Device order by id"},
    {"select talonario, descrip from gva43 where comprob in ('FAC', 'CRE', 'DEB') order by 1"},
    // Constructs the store answers with a refusal, by name.
    {"select SCOPE_IDENTITY()", "SCOPE_IDENTITY()"},
    {"declare @n int", "DECLARE"},
};

// Deleter for db_, so the connection is closed whenever the store goes away, including when an
// ASSERT ends the test early.
struct CorpusCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The store's main database with the dictionary attached, as the drivers open it.
class CorpusStore {
 public:
  // Opens the company file from the demo folder and gives the handle to db_ straight away, so it
  // is closed along with the store. Store functions are registered before anything is prepared.
  // Translated text may call them, and an unknown function would otherwise reach the final else in
  // Prepare and be reported as the failure.
  explicit CorpusStore(const test::DemoDb& demo) {
    sqlite3* raw = nullptr;
    sqlite3_open((demo.folder() / (std::string(test::kCompany) + ".db")).c_str(), &raw);
    db_.reset(raw);
    RegisterStoreFunctions(raw);
    // The folder path converts to std::string here, so it can be spliced into the ATTACH text
    // below.
    const std::string dictionary = (demo.folder() / (std::string(test::kDictionary) + ".db"));
    // Attaching under the kDictionary name lets names qualified with that schema resolve into the
    // dictionary file. If this fails, Exec records a non-fatal failure and construction carries
    // on.
    Exec("ATTACH DATABASE '" + dictionary + "' AS \"" + test::kDictionary + "\"");
  }

  // Prepares the statement, making the tables and columns it names that are missing; the
  // error of the first failure of any other kind.
  std::string Prepare(const std::string& sql) {
    // Kept outside the loop so the message from the last attempt can be reported once the attempts
    // run out.
    std::string error;
    // Each failed attempt fixes at most one missing name, and the next attempt exposes the next
    // one. The cap of 80 stops the loop when a statement names many missing things, or when a made
    // name never clears the error.
    for (int attempt = 0; attempt < 80; ++attempt) {
      error = TryPrepare(sql);
      // Success returns the empty string, which is the value the test compares with.
      if (error.empty()) return error;
      std::smatch m;
      // regex_match needs the whole message to match. For "no such table: aux.t", m[1] is "aux"
      // and m[2] is "t". For "no such table: t", m[1] does not match and the table is made in
      // main.
      if (std::regex_match(error, m, std::regex(R"(no such table: (?:(\w+)\.)?(\w+))"))) {
        // The schema is quoted and followed by a dot only when the message gave one. Otherwise the
        // prefix is empty.
        const std::string schema = m[1].matched ? "\"" + m[1].str() + "\"." : "";
        // A SQLite table needs at least one column, so it is made with this single one. Any
        // columns the statement uses come later, each one through a "no such column" error and
        // AddColumn.
        Exec("CREATE TABLE " + schema + "\"" + m[2].str() + "\" (ov_made INTEGER)");
      } else if (std::regex_match(error, m, std::regex(R"(no such column: (?:(\w+)\.)?(\w+))"))) {
        // The qualifier is passed empty when the column was unqualified. A false return means no
        // candidate table made the error go away, so the unchanged message becomes the result.
        if (!AddColumn(sql, error, m[1].matched ? m[1].str() : std::string(), m[2].str()))
          return error;
      } else {
        // Any other message, such as a syntax error or an unknown function, is a real translation
        // failure and ends the loop.
        return error;
      }
    }
    // Reached only when all 80 attempts each fixed one name and the statement still did not
    // compile.
    return "too many missing names; last: " + error;
  }

 private:
  // Compiles and finalizes at once, so a statement is never executed and the data in the store
  // stays as it was. With length -1 the text is read up to its terminating NUL. Only the first
  // statement in the text is compiled, because the tail pointer is discarded.
  std::string TryPrepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_finalize(st);
      return {};
    }
    // The message is read before any other call on the handle could replace it.
    return sqlite3_errmsg(db_.get());
  }

  // Adds the column to the table the qualifier names (an alias or a table), or, unqualified, to
  // the first table of the statement whose scope then finds it.
  bool AddColumn(const std::string& sql, const std::string& error, const std::string& qualifier,
                 const std::string& column) {
    // Candidates are tried in the order they appear in the text, so for an unqualified column the
    // first table whose scope clears the error wins.
    for (const std::string& table : TablesOf(sql, qualifier)) {
      char* err = nullptr;
      // The column is added with no declared type, which SQLite accepts. The table name is used
      // exactly as captured, including a quoted schema prefix.
      const std::string add = "ALTER TABLE " + table + " ADD COLUMN \"" + column + "\"";
      if (sqlite3_exec(db_.get(), add.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        continue;  // it has the column already: another scope wants it
      }
      // Success is judged by whether the error changes. If the same "no such column" message comes
      // back, the new column is out of that reference's scope, for example in a table used only
      // inside a subquery. An "ambiguous" message means another table in scope now also has that
      // name.
      const std::string now = TryPrepare(sql);
      if (now != error && now.find("ambiguous") == std::string::npos) return true;
      // Undoing the change leaves the schema as it was before the next candidate is tried, so a
      // wrong table does not keep a stray column.
      Exec("ALTER TABLE " + table + " DROP COLUMN \"" + column + "\"");
    }
    // No table that appears in the text could supply the column in scope.
    return false;
  }

  // The tables of the translated text a qualifier may stand for, in order of appearance.
  static std::vector<std::string> TablesOf(const std::string& sql, const std::string& qualifier) {
    // Captures a table name after FROM, JOIN, UPDATE or INTO: a bare word, optionally preceded by
    // a quoted schema and a dot. An optional alias follows, with or without AS. The lookahead
    // stops a following keyword from being read as an alias. For "FROM t x WHERE" the table is t
    // and the alias is x. For "FROM t WHERE" the alias group is empty.
    static const std::regex ref(
        R"((?:FROM|JOIN|UPDATE|INTO)\s+((?:"\w+"\.)?\w+)(?:\s+(?:AS\s+)?(?!(?:WHERE|GROUP|ORDER|ON|INNER|LEFT|RIGHT|JOIN|SET|VALUES|LIMIT|FROM|WITH)\b)(\w+))?)",
        std::regex::icase);
    // Duplicates are kept. A table referenced twice is tried twice, and the second ALTER fails and
    // is skipped.
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), ref); it != std::sregex_iterator();
         ++it) {
      const std::string table = (*it)[1].str();
      const std::string alias = (*it)[2].str();
      // With no dot, find returns npos and npos + 1 wraps round to 0, so bare is the whole name.
      // For "s".t, bare is t.
      const std::string bare = table.substr(table.find('.') + 1);
      // A prefix test, case-sensitive: any captured name starting with "ov_" is never a candidate.
      if (table.rfind("ov_", 0) == 0) continue;
      // An empty qualifier makes every table a candidate. Otherwise the qualifier must equal the
      // alias or the bare table name exactly, with case taken into account.
      if (qualifier.empty() || qualifier == alias || qualifier == bare) out.push_back(table);
    }
    return out;
  }

  // Failures become non-fatal expectations that carry the statement and SQLite's message, so the
  // rest of the corpus still runs. On success err stays null, and sqlite3_free does nothing with
  // null.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }

  // Owns the one connection that every Prepare call uses. Tables and columns it creates are
  // written to the demo database files opened in the constructor.
  std::unique_ptr<sqlite3, CorpusCloser> db_;
};

// Statements run in corpus order against the same store. A table or column made for an earlier
// statement is already present for later ones.
TEST(TsqlCorpus, EveryStatementTranslatesAndPreparesOrIsRefusedByName) {
  // Declared before the store so it outlives it. The store is destroyed first and closes its
  // connection while the demo files still exist.
  const test::DemoDb demo;
  CorpusStore store(demo);
  for (const CorpusStatement& c : kCorpus) {
    auto translated = TranslateToSqlite(c.sql, test::kCompany);
    // Refused statements are never prepared. They only have to fail translation with the expected
    // name in the error.
    if (c.refused) {
      EXPECT_FALSE(translated.ok()) << c.sql;
      // The guard ensures error() is read only when translation really failed, because the
      // EXPECT_FALSE above does not stop the test.
      if (!translated.ok()) {
        EXPECT_NE(translated.error().find(c.refused), std::string::npos) << translated.error();
      }
      continue;
    }
    // ASSERT rather than EXPECT because the next line dereferences the result. The first statement
    // that fails to translate ends the whole test.
    ASSERT_TRUE(translated.ok()) << c.sql << "\n" << translated.error();
    // Prepare returns an empty string on success. On failure the report shows the original text,
    // its translation and SQLite's message.
    EXPECT_EQ(store.Prepare(*translated), "") << c.sql << "\n  as " << *translated;
  }
}

}  // namespace
}  // namespace ov::helper
