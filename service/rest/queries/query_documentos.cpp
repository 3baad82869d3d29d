// Named queries of the documentos routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryDocumentos = R"sql(
-- query: v_OVCotizaEnc

-- query: v_OVCotizaDet

-- query: v_OVPedidoEnc

-- query: v_OVPedidoDet

-- query: v_OVComprobanteEnc

-- query: v_OVComprobanteDet

-- query: v_OVComprobanteCuotas

-- query: v_OVRemitoEnc

-- query: v_OVRemitoDet

-- query: v_OVReciboEnc

-- query: v_OVReciboComp

-- query: v_OVReciboFondos

-- query: v_OVReciboTarjetas
)sql";

}  // namespace ov::rest
