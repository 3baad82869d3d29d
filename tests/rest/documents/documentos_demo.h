// Stored documents of the read-back tests other than sales vouchers, and the runner of their
// scripts.
#pragma once

#include <string>
#include <string_view>

#include "helper/sql/helper_sql.h"

namespace ov::test_util {

// A quote, an order and a pending delivery note of 000001, one line of A002 each.
inline constexpr const char* kCotizaPedidoRemito = R"sql(
INSERT INTO GVA08 (TALONARIO, N_COTIZ, COD_CLIENT, COD_TRANSP, COD_VENDED, COND_VTA, NRO_DE_LIS,
                   IMPORTE, FECHA_EMIS, LEYENDA_1) VALUES
  (5, 'X0000100000001', '000001', '01', 'V1', 1, 2, 217.8, '20240514 00:00:00', 'Válida 10 días');
INSERT INTO GVA09 (TALONARIO, N_COTIZ, NRO_RENGL, COD_ARTICU, CANT_TOTAL, EQUIVAL_VE, CANT_TOTAL_2,
                   PRECIO, PORC_DTO) VALUES
  (5, 'X0000100000001', 1, 'A002', 2, 1, 0, 100, 10);

INSERT INTO GVA21 (TALON_PED, NRO_PEDIDO, TALONARIO, COD_CLIENT, COD_SUCURS, COD_TRANSP, COD_VENDED,
                   COND_VTA, N_LISTA, TOTAL_PEDI, FECHA_PEDI, ESTADO) VALUES
  (6, 'X0000100000001', 1, '000001', '01', '01', 'V1', 1, 2, 242, '20240515 00:00:00', 2);
INSERT INTO GVA03 (TALON_PED, NRO_PEDIDO, N_RENGLON, COD_ARTICU, CANT_PEDID, CANT_PEDID_2,
                   CAN_EQUI_V, PRECIO, DESCUENTO) VALUES
  (6, 'X0000100000001', 1, 'A002', 2, 0, 1, 100, 0);

INSERT INTO STA14 (TCOMP_IN_S, NCOMP_IN_S, T_COMP, N_COMP, TALONARIO, ESTADO_MOV, COD_PRO_CL,
                   USUARIO, LISTA_REM, IMPORTE_TO, LEYENDA1, FECHA_MOV) VALUES
  ('ZZ', '00000900', 'REM', 'R0000700000001', 7, 'P', '000001', 'SUPERVISOR', 2, 100,
   'Entregar por la tarde', '20240516 00:00:00');
INSERT INTO STA20 (TCOMP_IN_S, NCOMP_IN_S, N_RENGL_S, COD_ARTICU, COD_DEPOSI, TIPO_MOV, CANTIDAD,
                   CAN_EQUI_V, CANTIDAD_2, PRECIO_REM) VALUES
  ('ZZ', '00000900', 1, 'A002', '01', 'S', 3, 1, 0, 33.335);
)sql";

// Runs each statement of a script; statements end with ";" and a line feed.
inline void EjecutarGuion(helper::ConnSQL& conn, std::string_view guion) {
  while (true) {
    const auto fin = guion.find(";\n");
    if (fin == std::string_view::npos) break;
    conn.EjecutarSQL(std::string(guion.substr(0, fin)));
    guion.remove_prefix(fin + 2);
  }
}

}  // namespace ov::test_util
