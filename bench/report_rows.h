// The rows and templates the report benchmarks render: the demo voucher grown to 20 lines and a
// listing of 2,700 lines (about 52 pages), with the voucher's variables.
#pragma once

#include <utility>

#include "helper/sql/helper_sql.h"

namespace ov::bench {

// One row of five cells per line, the amount also in words, and a page count in the footer.
inline constexpr const char* kListingTemplate = R"(<report font="DejaVu Sans" size="9">
  <dataset name="l"><sql>select n_rengl_v, cod_articu, cantidad, precio_net from gva53
    where t_comp = 'LST' order by n_rengl_v</sql></dataset>
  <pageheader height="8"><text x="0" y="0" w="190" h="6" bold="true">Listado de renglones</text></pageheader>
  <pagefooter height="6"><text x="0" y="0" w="190" h="5" align="right">Página [Page] de [TotalPages]</text></pagefooter>
  <data dataset="l">
    <row height="5">
      <text x="0" y="0" w="20" h="5">[l.n_rengl_v]</text>
      <text x="20" y="0" w="30" h="5">[l.cod_articu]</text>
      <text x="50" y="0" w="40" h="5" align="right" format="#,##0.00">[l.cantidad]</text>
      <text x="90" y="0" w="50" h="5" align="right" format="#,##0.00">[l.precio_net]</text>
      <text x="140" y="0" w="50" h="5">[NumeroATexto(l.precio_net)]</text>
    </row>
  </data>
  <summary height="6"><text x="0" y="0" w="190" h="5" format="#,##0.00">Total [SUM(l.precio_net)]</text></summary>
</report>)";

// The voucher's text variables; TALONARIO (10) is the one number.
inline constexpr std::pair<const char*, const char*> kVoucherValues[] = {
    {"EMPRESA", "Cooperativa de Agua Demo"},
    {"USUARIO", "SUPERVISOR"},
    {"T_COMP", "FAC"},
    {"N_COMP", "A0001000000123"},
    {"TIPO_COMP", "FACTURA"},
    {"CBU", "0110599520000001234567"},
    {"ALIAS_CBU", "AGUA.DEMO"},
    {"CODIGO", "01"},
    {"CAE", "74123456789012"},
    {"CAEVTO", "25/03/2024"},
    {"CODEBARCAE", "3070123456701000017412345678901220240325"},
    {"QRAFIP", "https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9"},
    {"TIPO_IVA_CLIENTE", "RI"}};
inline constexpr int kVoucherTalonario = 10;

inline void AddBenchRows(helper::ConnSQL& conn) {
  conn.BeginTrans();
  for (int i = 6; i <= 20; ++i)
    conn.EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, "
        "porc_iva) values ('FAC', 'A0001000000123', ?, 'R003', 2, 100, 21)",
        {i});
  for (int i = 1; i <= 2700; ++i)
    conn.EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, "
        "porc_iva) values ('LST', 'X0000000000001', ?, ?, 1, ?, 21)",
        {i, i % 3 == 0 ? "R001" : "R002", 10.0 + i});
  (void)conn.Commit();
}

}  // namespace ov::bench
