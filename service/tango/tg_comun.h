// Steps the document writers share: their error boundary, the date check, forms per document,
// the stock quantity of a line, text rows and the guarded lowering of a linked line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/result.h"
#include "helper/sql/helper_sql.h"
#include "service/tango/registros.h"

namespace ov::tango {

// Master data the sales and stock writers read; also read before the transaction
// (Comprobante::PrepararLecturas), so the texts must be the same.
inline constexpr const char* kTipoValido = "select count(*) as TT from gva15 where ident_comp = ?";
inline constexpr const char* kModeloAsiento =
    "select id_asiento_modelo_gv from ASIENTO_MODELO_GV where cod_asiento_modelo_gv = ?";
inline constexpr const char* kTalonarioCredito =
    "select count(*) as TT from gva43 where talonario = ? and doc_electr = 1 and "
    "comprobante_credito = 1";
inline constexpr const char* kDireccionEntrega =
    "select ID_DIRECCION_ENTREGA from DIRECCION_ENTREGA where cod_cliente = ?";
inline constexpr const char* kCodigoSii = "select COD_SII from gva41 where cod_alicuo = ?";
inline constexpr const char* kMueveStock =
    "select count(*) as TT from gva15 where afecta_sto = 'S' and ident_comp <> 'FAC' and "
    "ident_comp = ?";
inline constexpr const char* kPrecioUltimaCompra =
    "select precio_u_l from sta12 where cod_articu = ?";
inline constexpr const char* kPrecioLista =
    "select precio from gva17 where nro_de_lis = ? and cod_articu = ?";
inline constexpr const char* kDescripcionArticulo =
    "select descripcio from sta11 where cod_articu = ?";

// The highest internal number of a movement class. The hints keep the class's rows (and on SQL
// Server the key range of an empty class) locked until the caller's transaction ends. A bare
// MAX of the cast is what an index of the class's numbers answers from its last entry, without
// reading every movement of the class.
inline constexpr const char* kUltimoNumeroStock =
    "SELECT MAX(CAST(NCOMP_IN_S AS INT)) AS NCOMP_IN_S FROM STA14 WITH (UPDLOCK, ROWLOCK, "
    "HOLDLOCK) WHERE TCOMP_IN_S = ?";

// Runs a writer's body; a raised failure is logged and answered as "TG " + writer + ": " +
// cause + a line break. The open transaction is the caller's to roll back.
Status LimiteEscritor(std::string_view escritor, const std::function<void()>& cuerpo);

// Raises a writer's failure.
[[noreturn]] void Falla(const std::string& causa);

// Raises "Fecha Inválida" followed by the date when it lies before 01/01/1800.
void ControlFecha(const helper::DateTime& fecha);

// Forms a document of that many lines fills; 1 unless a positive per-form count is exceeded.
int FormulariosUsados(int renglones_por_hoja, std::size_t renglones);

// The stock quantity of a sales line: its CantidadStock when above 0, else Cantidad times its
// equivalence, and times the second-unit equivalence when the article has a second unit.
double CantidadStockLinea(const RegDetalle& d, std::int64_t medida_stock_2);

// The unit identities of an article in sta11, each 0 when absent or NULL.
struct MedidasArticulo {
  std::int64_t stock = 0;
  std::int64_t ventas = 0;
  std::int64_t stock_2 = 0;
};
MedidasArticulo LeerMedidasArticulo(helper::ConnSQL& db, const std::string& articulo);

// The current local time as four digits HHMM.
std::string HoraHHMM();

// One gva45 text row of a document line.
struct TextoAdicional {
  std::string t_comp;
  std::string n_comp;
  std::int64_t talonario = 0;
  std::int64_t n_renglon = 0;
  std::string desc;
  std::string desc_adic;
};
void InsertarTextoAdicional(helper::ConnSQL& db, const TextoAdicional& t);

// Lowers a linked line (quote, order or purchase-order line) by `cantidad`. `lectura` reads the
// line's pending quantity under an update lock held to the end of the transaction; when it is
// at least `cantidad`, `update` runs, guarded by its own condition on the pending quantity.
// True only when the update changed exactly one row: the caller writes the link for what was
// really taken, and a pending quantity never goes below 0.
bool RebajarLineaVinculada(helper::ConnSQL& db, const std::string& lectura,
                           const std::vector<helper::Value>& claves, double cantidad,
                           const std::string& update, const std::vector<helper::Value>& args);

}  // namespace ov::tango
