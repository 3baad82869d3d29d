// The cooperative's monthly billing run and the invoice of one connection: consumption by
// tariff steps, additional charges, late-payment interest, carried-over rounding and totals.
#include "service/rest/coop/coop_facturacion.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "service/rest/coop/rest_coop.h"
#include "service/rest/detached.h"
#include "service/rest/rest_tarea2plano.h"

namespace ov::rest {

namespace {

using helper::Campos;
using helper::DateTime;
using helper::Value;
using tango::Max;
using tango::Min;
using tango::Nested;
using tango::Required;

// Every check and database failure in this file ends here; inside FacturarConexiones the exception
// rolls back the open transaction and is rethrown.
[[noreturn]] void Falla(const std::string& texto) { throw std::runtime_error(texto); }

// A quotient or sum whose exact value is a whole cent (4235 / 1.21) may land a hair below it in
// binary; it is read at 8 decimals before the cut.
double Floor2(double x) {
  // Without the 8-decimal step, 4235 / 1.21 could read as 3499.9999… and be cut to 3499.99 instead
  // of 3500.00.
  return helper::CutDecimals(helper::RedondeoTango(8, x), 2, helper::Rounding::kFloor);
}
// Final rounding to cents, used where a value is stored or summed rather than cut down.
double Dinero(double x) { return helper::RedondeoTango(2, x); }
// Amount text with two decimals, used only in the text lines under invoice lines.
std::string Moneda(double x) { return helper::FormatoMonedaEx(2, x); }
// The shortest decimal form that reads back as the same value, without exponent.
std::string Corto(double x) {
  // The fixed form of the largest double has 309 integer digits, and of the smallest subnormal
  // about 326 characters, so 400 holds any value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// The invoice being built: its lines, text lines and the number of the next line.
class Armado {
 public:
  // Keeps a reference to the invoice, so it must not outlive `doc`; numbering starts at 1.
  explicit Armado(tango::Comprobante& doc) : doc_(doc) {}

  // The number that the next Linea or Texto call will take.
  int Proximo() const { return proximo_; }
  bool TieneLineas() const { return !doc_.Detalle.empty(); }

  // A line numbered with the next number; its text lines follow with Texto.
  int Linea(const std::string& articulo, const std::string& desc, const std::string& unidad,
            double neto, double con_iva, double porcentaje, double cantidad = 1) {
    tango::RegDetalle d;
    // Lines and text lines share one counter, so a line's number skips past the slots taken by the
    // text lines added before it.
    d.Renglon = proximo_++;
    d.CodigoArticulo = articulo;
    d.DescArticulo = desc;
    d.UnidadMedida = unidad;
    d.Equivalencia = 1;
    d.Cantidad = cantidad;
    d.CantidadStock = 0;
    d.PrecioNeto = neto;
    d.PrecioPan = con_iva;
    d.ImporteNetoPan = neto;
    d.PorcBonificacion = 0;
    d.Total = con_iva;
    d.PorcentajeIva = porcentaje;
    // A line with a positive rate counts as taxed, anything else (zero or negative) as exempt.
    if (porcentaje > 0) {
      d.ImporteGravado = neto;
    } else {
      d.ImporteExento = neto;
    }
    doc_.Detalle.push_back(std::move(d));
    // Returned so callers can hang text lines under this line.
    return doc_.Detalle.back().Renglon;
  }
  // A text line under line `renglon`, in the next place; each one moves the next line's number.
  void Texto(int renglon, std::string desc, std::string adic) {
    // `orden` is one more than the text lines already under `renglon`, so the first is 1 and
    // repeats count up; the scan covers all text lines.
    int orden = 1;
    for (const auto& t : doc_.DetalleAd) {
      if (t.Renglon == renglon) ++orden;
    }
    doc_.DetalleAd.push_back({renglon, orden, std::move(desc), std::move(adic)});
    // Moving the counter here is what makes the next line's number leave room for this text line.
    ++proximo_;
  }
  // Used only by Consumo, which writes its text lines first and then places its line at 1.
  void SetProximo(int n) { proximo_ = n; }

 private:
  tango::Comprobante& doc_;
  int proximo_ = 1;
};

// The VAT of the connection and the consumption article.
struct IvaConexion {
  // The VAT code used for the connection's lines and alicuota entries.
  std::int64_t codigo = 0;
  // Percentage of `codigo`, e.g. 21 for 21%.
  double tasa = 0;
  // Percentage of the `iva_b` parameter code, the rate that prices including VAT are divided by in
  // Consumo; equal to `tasa` when the tariff article sets the VAT.
  double tasa_b = 0;
  // Multiplier 1 + tasa / 100, used to add VAT to a net price or take it out of a gross one.
  double k = 1;
  std::string articulo;
};

// Percentage of a VAT code in GVA41.
double Porcentaje(helper::ConnSQL& db, std::int64_t codigo) {
  return db.RowSQL("select porcentaje from GVA41 where cod_alicuo = ?", {codigo})
      .Get("porcentaje")
      .AsFloat();
}

// The consumption line and its tariff steps.
std::int64_t Consumo(tango::Comprobante& doc, Armado& a, const AjustesFacturacion& aj,
                     const ConexionFacturar& cx, const IvaConexion& iva, std::int64_t calculo,
                     bool incluye_iva, const std::string& periodo) {
  // Bills the oldest pending reading of the period by tariff steps, writes one step row per step
  // used, and adds the consumption line at number 1 with the step texts under it. Returns the
  // reading's id, or 0 when there is none.
  helper::ConnSQL& db = *doc.Conn;
  // The lowest pending reading, read once: its total and its id belong together.
  const Campos med = db.RowSQL(
      "select top 1 IdMedicion, total from OVCpMedicion where estado = 0 and cod_conexion = ? and "
      "periodo = ? order by IdMedicion",
      {cx.cod_conexion, periodo});
  // No pending reading: nothing is added and 0 is returned, which becomes the link's IdMedicion.
  if (med.Len() == 0) return 0;
  const std::int64_t id = med.Get("idmedicion").AsInteger();
  const double total = med.Get("total").AsFloat();
  // A negative total adds no line and leaves the reading pending; its id is still returned.
  if (total < 0) return id;
  // Step rows from an earlier calculation of this reading are cleared so they are rewritten, not
  // doubled.
  db.EjecutarSQL("delete from OVCpMedicionValor where IdMedicion = ?", {id});
  // The billed minimum is the lowest step ceiling of the tariff.
  double minimo =
      db.RowSQL("select min(hasta) as TT from OVCpValorMT3 where cod_calculo = ?", {calculo})
          .Get("tt")
          .AsFloat();
  // `!(minimo > 0)` also takes zero and NaN to the parameter value.
  if (!(minimo > 0)) minimo = aj.param.Get("consumo_minimo").AsFloat();
  // Example: minimum 10, reading 7 → 10 is billed; reading 14 → 14.
  const double m = minimo > total ? minimo : total;

  struct Escalon {
    double desde, hasta, importe;
  };
  std::vector<Escalon> escalones;
  {
    auto rows = db.CursorSQL(
        "select desde, hasta, importe from OVCpValorMT3 where cod_calculo = ? order by desde",
        {calculo});
    while (rows.Next()) {
      double desde = 0, hasta = 0, importe = 0;
      if (const Status st = rows.Scan({&desde, &hasta, &importe}); !st.ok()) Falla(st.message());
      escalones.push_back({desde, hasta, importe});
    }
  }
  double tarifa = 0;
  int n = 0;
  // Steps in `desde` order. Example with steps 0-10, 10-20, 20-30 and m = 25: quantities 10, 10
  // and 5, stopping at the third with n = 3.
  for (const Escalon& e : escalones) {
    ++n;
    double precio = e.importe;
    // Prices without VAT get the connection's rate added. Prices with VAT at a different base rate
    // are re-based: 121 with tasa_b 21 and tasa 10.5 → 100 → 110.50.
    if (!incluye_iva) {
      precio = Floor2(e.importe * iva.k);
    } else if (iva.tasa != iva.tasa_b) {
      precio = Floor2(Floor2(e.importe / (1 + iva.tasa_b / 100)) * iva.k);
    }
    // Strictly above: m equal to a step's ceiling ends the loop at that step with the full width.
    const bool pasa = m > e.hasta;
    const double cantidad = pasa ? e.hasta - e.desde : m - e.desde;
    const double importe = precio * cantidad;
    // A reading under the minimum that ends in the first step shows only the amount, as the basic
    // charge.
    if (!pasa && total < minimo && n == 1) {
      a.Texto(1, "Consumo Básico", Moneda(importe));
    } else {
      a.Texto(1, Moneda(e.desde) + " - " + Moneda(e.hasta) + " = " + Moneda(precio),
              " * " + Moneda(cantidad) + " = " + Moneda(importe));
    }
    Campos v;
    v.Add("IdMedicion", id);
    v.Add("orden", n);
    v.Add("desde", e.desde);
    v.Add("hasta", e.hasta);
    v.Add("importe", precio);
    v.Add("cantidad", cantidad);
    v.Add("total", importe);
    v.Add("cod_calculo", calculo);
    // One row per step used, with the price after VAT handling.
    db.InsertCommand(v, "OVCpMedicionValor");
    tarifa += importe;
    // The first step not passed is the last one billed.
    if (!pasa) break;
  }
  // The sum of step amounts is cut to cents before it is stored and split into net and VAT.
  const double facturado = Floor2(tarifa);
  if (facturado > 0) {
    // By its id: another pending reading of the period stays pending.
    db.EjecutarSQL("update OVCpMedicion set estado = 1, importe = ? where IdMedicion = ?",
                   {facturado, id});
  }
  // Example: 121 billed, k 1.21 → net 100.00, VAT 21.00, line total 121.00.
  const double neto = Floor2(facturado / iva.k);
  const double impuesto = Floor2(iva.tasa / 100 * neto);
  // The line goes at 1, ahead of the n step texts already numbered 1..n.
  a.SetProximo(1);
  // Added even when the amount is zero, so TieneLineas becomes true once a reading with a
  // non-negative total is found.
  a.Linea(iva.articulo, "", "mt3", neto, Dinero(neto + impuesto), iva.tasa);
  if (impuesto > 0 && iva.tasa > 0) {
    doc.AgregarAlicuota(static_cast<int>(iva.codigo), impuesto, neto, iva.tasa);
  }
  // n text lines plus the line fill slots 1..n+1; with 3 steps the next line is 5.
  a.SetProximo(n + 2);
  // The same id is returned whether or not the reading was marked billed.
  return id;
}

// The additional charges of the connection, with their discounts and legends. What the run takes
// away from a billed charge (a one-off row, an expired discount) is kept in `consumidos` as the
// row stood, so that undoing the invoice can give it back.
void Adicionales(tango::Comprobante& doc, Armado& a, const ConexionFacturar& cx, const RegCmp& req,
                 const std::string& periodo, std::vector<Campos>& consumidos) {
  helper::ConnSQL& db = *doc.Conn;
  // `fecha` is compared with discount expiries; `dia` is bound into the SQL filters.
  const DateTime fecha = req.fecha.AsTime();
  const std::string dia = req.fecha.AsDateSQL();
  // The price is the row's own amount when positive, else the price list's. Rows count when their
  // expiry is null or at or below the sentinel (no expiry), or on or after the invoice date.
  auto rows = db.CursorSQL(
      "select ad.cod_articu, precio = case when ad.importe > 0 then ad.importe else gva17.precio "
      "end, gva41.cod_alicuo, gva41.porcentaje, sta11.descripcio, ad.novedad, "
      "ad.descuento, tipo_descuento = IsNull(ad.tipo_descuento,''), "
      "ad.vencimiento_descuento, gva10.incluy_iva, leyenda_1 = IsNull(ad.leyenda_1,''), "
      "leyenda_2 = IsNull(ad.leyenda_2,''), leyenda_3 = IsNull(ad.leyenda_3,''), "
      "leyenda_4 = IsNull(ad.leyenda_4,''), leyenda_5 = IsNull(ad.leyenda_5,'') "
      "from OVCpConexionAd ad "
      "inner join gva17 on gva17.cod_articu = ad.cod_articu and gva17.nro_de_lis = "
      "ad.nro_de_lis "
      "inner join gva10 on gva10.nro_de_lis = ad.nro_de_lis "
      "inner join sta11 on sta11.cod_articu = ad.cod_articu "
      "inner join gva41 on gva41.cod_alicuo = sta11.cod_iva "
      "where ad.cod_conexion = ? and ( IsNull(ad.vencimiento,'19000101 00:00:00') <= "
      "'19000101 00:00:00' or IsNull(ad.vencimiento,'19000101 00:00:00') >= ? ) "
      "order by ad.cod_articu",
      {cx.cod_conexion, dia});
  while (rows.Next()) {
    // Helpers reading a column of the current row by name through Field.
    const auto v = [&](const char* c) { return rows.ValueOf(c); };
    const auto num = [&](const char* c) {
      helper::Field f{v(c)};
      return f.AsFloat();
    };
    const auto txt = [&](const char* c) {
      helper::Field f{v(c)};
      return f.AsString();
    };
    const std::string articulo = txt("cod_articu");
    // A charge already on a non-voided FAC of the same talonario, period and client gets no line.
    // This relies on CalcularComprobante setting doc.Talonario first.
    const bool facturado = db.CountIsPositive(
        "select count(*) as TT from gva53 inner join gva12 on gva12.t_comp = gva53.t_comp and "
        "gva12.n_comp = gva53.n_comp inner join OVCpConexionComp cp on cp.t_comp = gva12.t_comp "
        "and cp.n_comp = gva12.n_comp where gva12.t_comp = 'FAC' and gva12.estado <> 'ANU' and "
        "gva12.talonario = ? and gva53.cod_articu = ? and cp.periodo = ? and gva12.cod_client = ?",
        {doc.Talonario, articulo, periodo, cx.cod_client});
    if (!facturado) {
      const double porcentaje = num("porcentaje");
      const double kc = 1 + porcentaje / 100;
      double precio = num("precio");
      // A price list without VAT gets the article's rate added, so `precio` is gross from here on.
      if (!helper::Field{v("incluy_iva")}.AsBool()) precio = Floor2(precio * kc);
      const double descuento = num("descuento");
      // Taken before Linea so the discount and legend texts can be placed under this charge's line
      // after it is added.
      const int renglon = a.Proximo();
      std::vector<std::pair<std::string, std::string>> textos;
      // A discount applies only while its expiry is after the invoice date.
      if (descuento > 0 && helper::Field{v("vencimiento_descuento")}.AsDateTime() > fecha) {
        // A fixed amount applies only when it does not exceed the price: 100 with 30 off → 70; 30
        // with 40 off → no discount and no text.
        if (txt("tipo_descuento") == "Importe") {
          if (precio >= descuento) {
            textos.emplace_back("Importe: " + Corto(precio), "Desc.: " + Corto(descuento));
            precio -= descuento;
          }
        } else if (descuento <= 100) {
          const double menos = descuento * precio / 100;
          textos.emplace_back("Importe: " + Corto(precio),
                              "Desc.: [" + Corto(descuento) + "%] " + Corto(menos));
          precio -= menos;
        }
      }
      // Read before the update and delete below, so the snapshot keeps the discount and the
      // one-off row as they were.
      Campos antes = db.RowSQL(std::string("select ") + kColumnasAdicional +
                                   " from OVCpConexionAd where cod_conexion = ? and cod_articu = ? "
                                   "and (novedad = 'S' or (IsNull(descuento,0) <> 0 and "
                                   "IsNull(vencimiento_descuento,'19000101 00:00:00') < ?))",
                               {cx.cod_conexion, articulo, dia});
      if (antes.Len() > 0) consumidos.push_back(std::move(antes));
      // Expired discounts are zeroed even when the charge was not discounted on this invoice.
      db.EjecutarSQL(
          "update OVCpConexionAd set descuento = 0 where cod_conexion = ? and cod_articu = ? and "
          "IsNull(vencimiento_descuento,'19000101 00:00:00') < ?",
          {cx.cod_conexion, articulo, dia});
      // Example: 121.00 at 21% → net 100.00, VAT 21.00 in the alicuota entry.
      const double bruto = Floor2(precio);
      const double neto = Floor2(bruto / kc);
      a.Linea(articulo, txt("descripcio"), "UNI", neto, bruto, porcentaje);
      // A VAT entry is added only when there is VAT to carry and the rate is positive.
      if (bruto - neto > 0 && porcentaje > 0) {
        doc.AgregarAlicuota(static_cast<int>(helper::Field{v("cod_alicuo")}.AsInteger()),
                            Dinero(bruto - neto), neto, porcentaje);
      }
      // Legends follow any discount text, and empty legends are skipped.
      for (const char* l : {"leyenda_1", "leyenda_2", "leyenda_3", "leyenda_4", "leyenda_5"}) {
        if (const std::string t = txt(l); !t.empty()) textos.emplace_back(t, "");
      }
      // Text lines go after the charge's line, each one moving the next line's number.
      for (auto& [d, ad] : textos) a.Texto(renglon, std::move(d), std::move(ad));
    }
    // One-off rows are removed whether they were billed now or on an earlier invoice of the
    // period.
    db.EjecutarSQL(
        "delete from OVCpConexionAd where cod_conexion = ? and cod_articu = ? and novedad = 'S' ",
        {cx.cod_conexion, articulo});
  }
}

// Interest on the client's instalments paid late, each charged once whatever the connection.
void Intereses(tango::Comprobante& doc, Armado& a, const AjustesFacturacion& aj,
               const ConexionFacturar& cx, const IvaConexion& iva, const std::string& periodo) {
  // Adds one interest line for the client's late-paid instalments not yet recorded, and writes one
  // OVCpComprobanteIM row per instalment, with the invoice reference left empty.
  helper::ConnSQL& db = *doc.Conn;
  // When the alternate total is zero or null, the original due date and amount are used, else the
  // alternate ones.
  const char* vto =
      "case when IsNull(gva46.importe_total_1,0) = 0 then gva46.fecha_vto else "
      "gva46.alternativa_1 end";
  // The latest payment per instalment, looked up by the instalment's own keys.
  auto rows = db.CursorSQL(
      std::string("select gva46.t_comp, gva46.n_comp, ") + vto +
          " as fecha_vto, case when IsNull(gva46.importe_total_1,0) = 0 then gva46.importe_vt "
          "else gva46.importe_total_1 end as importe_vt, (select max(gva07.f_comp_can) from "
          "gva07 where gva07.t_comp = gva46.t_comp and gva07.n_comp = gva46.n_comp and "
          "gva07.fecha_vto = gva46.fecha_vto) as f_comp_can "
          "from gva12 inner join gva46 on gva46.t_comp = gva12.t_comp and gva46.n_comp = "
          "gva12.n_comp where gva12.cod_client = ? and gva46.estado_vto = 'PAG' "
          "order by gva46.t_comp, gva46.n_comp, gva46.fecha_vto",
      {cx.cod_client});
  double total = 0;
  while (rows.Next()) {
    // `due` is the chosen due date, alternate or original.
    const DateTime due = helper::Field{rows.ValueOf("fecha_vto")}.AsDateTime();
    const DateTime pago = helper::Field{rows.ValueOf("f_comp_can")}.AsDateTime();
    // Skips instalments with no payment date and those paid on or before the due date.
    if (pago.IsZero() || !(due < pago)) continue;
    const std::string t_comp = helper::Field{rows.ValueOf("t_comp")}.AsString();
    const std::string n_comp = helper::Field{rows.ValueOf("n_comp")}.AsString();
    // Keyed by the chosen due date, so an instalment already recorded for any connection is
    // skipped.
    if (db.CountIsPositive("select count(*) as TT from OVCpComprobanteIM where t_comp = ? and "
                           "n_comp = ? and fecha_vto = ?",
                           {t_comp, n_comp, due})) {
      continue;
    }
    // Fractional days: due at 00:00 and paid three and a half days later → 84 hours → 3.5 days.
    const double horas =
        std::chrono::duration<double, std::ratio<3600>>(pago.time_point() - due.time_point())
            .count();
    const double dias = horas / 24;
    const double importe = helper::Field{rows.ValueOf("importe_vt")}.AsFloat();
    // Example: daily rate 0.001, 3.5 days, amount 1000 → 3.50.
    const double interes = Floor2(aj.tasa_diaria * dias * importe);
    Campos c;
    c.Add("cod_conexion", cx.cod_conexion);
    c.Add("periodo", periodo);
    c.Add("t_comp", t_comp);
    c.Add("n_comp", n_comp);
    c.Add("fecha_vto", due);
    c.Add("fecha_cobro", pago);
    c.Add("dias", dias);
    c.Add("importe_interes", interes);
    c.Add("tasa_interes", aj.tasa_interes);
    c.Add("periodo_expresion_tasa", aj.periodo_expresion_tasa);
    // Filled in by FacturarConexiones once the invoice number is known.
    c.Add("t_comp_ref", "");
    c.Add("n_comp_ref", "");
    db.InsertCommand(c, "OVCpComprobanteIM");
    total += interes;
  }
  // Interest uses the connection's VAT, not the interest article's.
  total = Dinero(total);
  if (total > 0) {
    const double neto = Floor2(total / iva.k);
    a.Linea(aj.articulo_interes, aj.desc_interes, "UNI", neto, total, iva.tasa);
    // The VAT entry also needs a VAT code above zero.
    if (total - neto > 0 && iva.tasa > 0 && iva.codigo > 0) {
      doc.AgregarAlicuota(static_cast<int>(iva.codigo), Dinero(total - neto), neto, iva.tasa);
    }
  }
}

// The rounding line of the client's latest invoice of a connection, given back once.
void RedondeoAnterior(tango::Comprobante& doc, Armado& a, const AjustesFacturacion& aj,
                      const ConexionFacturar& cx, const IvaConexion& iva) {
  // Gives back, with a positive quantity, the rounding taken off the client's latest connection
  // invoice.
  helper::ConnSQL& db = *doc.Conn;
  const std::string articulo = aj.param.Get("cod_articu_redondeo").AsString();
  // The latest invoice of the client linked to any connection, by highest id, not necessarily this
  // connection's.
  const Campos ultima = db.RowSQL(
      "select top 1 gva12.t_comp, gva12.n_comp from gva12 inner join OVCpConexionComp cp on "
      "cp.t_comp = gva12.t_comp and cp.n_comp = gva12.n_comp where gva12.cod_client = ? "
      "order by gva12.id_gva12 desc",
      {cx.cod_client});
  if (ultima.Len() == 0) return;
  // The rounding line is found by its negative quantity, as written by Totales.
  const Campos r = db.RowSQL(
      "select top 1 gva53.importe_exento, gva53.importe_gravado, sta11.descripcio from gva53 "
      "inner join sta11 on sta11.cod_articu = gva53.cod_articu where gva53.t_comp = ? and "
      "gva53.n_comp = ? and gva53.cod_articu = ? and gva53.cantidad < 0",
      {ultima.Get("t_comp").AsString(), ultima.Get("n_comp").AsString(), articulo});
  if (r.Len() == 0) return;
  double neto = 0, impuesto = 0;
  // An exempt amount is given back as is. A taxed amount gets the current rate, cut to the total's
  // decimals.
  if (const double ex = std::fabs(r.Get("importe_exento").AsFloat()); ex != 0) {
    neto = ex;
  } else {
    neto = std::fabs(r.Get("importe_gravado").AsFloat());
    impuesto =
        helper::CutDecimals(iva.tasa / 100 * neto, aj.decimales_tot, helper::Rounding::kFloor);
  }
  // Example: 0.40 exempt on the last invoice → a 0.40 line at quantity 1.
  a.Linea(articulo, r.Get("descripcio").AsString(), "UNI", neto, Dinero(neto + impuesto), iva.tasa);
  if (impuesto > 0 && iva.tasa > 0) {
    doc.AgregarAlicuota(static_cast<int>(iva.codigo), impuesto, neto, iva.tasa);
  }
}

// Totals, with the line that rounds them down.
void Totales(tango::Comprobante& doc, Armado& a, const AjustesFacturacion& aj,
             const IvaConexion& iva) {
  // Exempt totals come from the lines, but taxed net and VAT come from the alicuota entries.
  double exento = 0, gravado = 0, impuesto = 0;
  for (const auto& d : doc.Detalle) exento += d.ImporteExento;
  for (const auto& al : doc.Alicuotas) {
    gravado += al.NetoGrav;
    impuesto += al.Importe;
  }
  // Invoice total before rounding, in cents.
  const double t = Dinero(gravado + impuesto + exento);
  // 1 drops cents, 2 rounds down to a multiple of 5, 3 to a multiple of 10. Example t = 1237.45: r
  // = 0.45, 2.45 or 7.45.
  const std::int64_t tipo = aj.param.Get("tipo_redondeo").AsInteger();
  double r = 0;
  if (tipo > 0 && a.TieneLineas() && t > 0) {
    if (tipo == 1) {
      r = t - std::trunc(t);
    } else if (tipo == 2) {
      r = t - 5 * std::trunc(t / 5);
    } else if (tipo == 3) {
      r = t - 10 * std::trunc(t / 10);
    }
    // Brought to cents, since the float remainder can carry noise.
    r = Dinero(r);
  }
  // The rounding line needs a description and must be smaller than the taxed or exempt side it
  // comes off, chosen by the connection's rate.
  if (r > 0 && !aj.desc_redondeo.empty() &&
      ((iva.tasa > 0 && gravado > r) || (iva.tasa <= 0 && exento > r))) {
    // Quantity −1 with a positive price. Example r = 2.45, k 1.21 → net 2.02, VAT 0.43; the
    // negative quantity is what RedondeoAnterior finds next time.
    const double neto = Floor2(r / iva.k);
    a.Linea(aj.param.Get("cod_articu_redondeo").AsString(), aj.desc_redondeo, "UNI", neto, r,
            iva.tasa, -1);
    // A taxed rounding is taken off both net and VAT, with a negative alicuota entry.
    if (iva.tasa > 0) {
      gravado -= neto;
      impuesto -= r - neto;
      if (Dinero(r - neto) > 0) {
        doc.AgregarAlicuota(static_cast<int>(iva.codigo), -Dinero(r - neto), -neto, iva.tasa);
      }
    } else {
      exento -= neto;
    }
  }
  // Each part is rounded first, and the total is the sum of the rounded parts.
  doc.ImporteGravado = Dinero(gravado);
  doc.ImporteIva = Dinero(impuesto);
  doc.ImporteExento = Dinero(exento);
  doc.Total = Dinero(doc.ImporteGravado + doc.ImporteIva + doc.ImporteExento);
}

}  // namespace

// Built once on first call: JSON key, column name and member.
const std::vector<tango::JsonField<CodConexion>>& CodConexion::JsonFields() {
  using R = CodConexion;
  static const std::vector<tango::JsonField<R>> f = {
      {"cod_conexion", "cod_conexion", &R::cod_conexion}};
  return f;
}

const std::vector<tango::JsonField<CodZona>>& CodZona::JsonFields() {
  using R = CodZona;
  static const std::vector<tango::JsonField<R>> f = {{"cod_zona", "cod_zona", &R::cod_zona}};
  return f;
}

const std::vector<tango::JsonField<RegCmp>>& RegCmp::JsonFields() {
  using R = RegCmp;
  // `periodo` is the year (2000–9999) and `mes` the month; `conexiones` and `zonas` are optional
  // filters. `leyenda_1` is accepted, but the invoice's first legend is always replaced by the
  // period.
  static const std::vector<tango::JsonField<R>> f = {
      {"periodo", "periodo", &R::periodo, Required(), Min("2000"), Max("9999")},
      {"mes", "mes", &R::mes, Required(), Min("1"), Max("12")},
      {"fecha", "fecha", &R::fecha, Required()},
      {"conexiones", "conexiones", Nested<&R::conexiones>()},
      {"zonas", "zonas", Nested<&R::zonas>()},
      {"leyenda_1", "leyenda_1", &R::leyenda_1, Max("60")},
      {"leyenda_2", "leyenda_2", &R::leyenda_2, Max("60")},
      {"leyenda_3", "leyenda_3", &R::leyenda_3, Max("60")},
      {"leyenda_4", "leyenda_4", &R::leyenda_4, Max("60")},
      {"leyenda_5", "leyenda_5", &R::leyenda_5, Max("60")},
      {"solo_medicion", "solo_medicion", &R::solo_medicion},
  };
  return f;
}

// Year padded to four digits and month to two, six characters in all. Used for the period columns
// and legends.
std::string RegCmp::Periodo() const { return fmt::format("{:04}{:02}", periodo, mes); }

// Indent 3; invalid UTF-8 is replaced rather than thrown, so reporting the parameters does not
// fail.
std::string RegCmp::Texto() const {
  return tango::EncodeFields(*this).dump(3, ' ', false,
                                         nlohmann::ordered_json::error_handler_t::replace);
}

// Checks the requested codes and the parameters, throwing on the first problem, and gathers the
// settings the run needs. GrabarComprobantes calls it before starting, and FacturarConexiones
// calls it again at the start of the run.
AjustesFacturacion LeerAjustesFacturacion(tango::Comprobante& doc, const RegCmp& req) {
  helper::ConnSQL& db = *doc.Conn;
  const auto existe = [&](const std::string& sql, const std::vector<Value>& args) {
    return db.CountIsPositive(sql, args);
  };
  if (req.conexiones) {
    for (const auto& c : *req.conexiones) {
      if (!existe("select count(*) as TT from OVCpConexion where cod_conexion = ?",
                  {c.cod_conexion})) {
        Falla("Código de conexión " + c.cod_conexion + " no existe");
      }
    }
  }
  if (req.zonas) {
    for (const auto& z : *req.zonas) {
      if (!existe("select count(*) as TT from gva05 where cod_zona = ?", {z.cod_zona})) {
        Falla("Código de zona " + z.cod_zona + " inválido");
      }
    }
  }
  AjustesFacturacion aj;
  // The only parameter row read is ID = 1.
  aj.param = db.RowSQL("select * from OVCpParam where ID = 1");
  if (aj.param.Len() == 0) Falla("Parámetros inválido");
  const Campos& p = aj.param;
  const auto articulo = [&](const std::string& cod) {
    return existe("select count(*) as TT from STA11 where cod_articu = ?", {cod});
  };
  // The rounding article is checked only when rounding is on.
  if (p.Get("tipo_redondeo").AsInteger() > 0 &&
      !articulo(p.Get("cod_articu_redondeo").AsString())) {
    Falla("Código Artículo para Redondeo inválido. Revisar Parámetros.");
  }
  // The default tariff must have steps, because CalcularComprobante falls back to it.
  if (!existe("select count(*) as TT from OVCpValorMT3 where cod_calculo = ?",
              {p.Get("cod_calculo").AsInteger()})) {
    Falla("Código Cálculo MT3 por defecto, inválido. Revisar Parámetros.");
  }
  if (!articulo(p.Get("cod_articu_medicion").AsString())) {
    Falla("Código Artículo Medición inválido. Revisar Parámetros.");
  }
  aj.perfil =
      db.RowSQL("select * from GVA51 where cod_perfil = ?", {p.Get("cod_perfil").AsString()});
  if (aj.perfil.Len() == 0) Falla("Falta Perfil de Ventas");
  // The sales condition must be set and must not be cash.
  const std::int64_t cond = aj.perfil.Get("d_cond_ven").AsInteger();
  if (cond == 0) {
    Falla("Condición de Ventas Inválida: " + std::to_string(cond) + ". Ver Perfil de Ventas");
  }
  if (doc.CondVtaContado(static_cast<int>(cond))) {
    Falla("Condición de Ventas Inválida: " + std::to_string(cond) +
          ". Debe ser en Cta. Cte. Ver Perfil de Ventas");
  }
  if (aj.perfil.Get("d_vendedor").AsString().empty()) {
    Falla("Código Vendedor Inválido. Ver Perfil de Ventas");
  }

  aj.cod_asiento = db.GetDescripcion(
      "select cod_asiento_modelo_gv from asiento_modelo_gv where id_asiento_modelo_gv = ?", "",
      {aj.perfil.Get("id_asiento_modelo_gv").AsInteger()});
  const Campos tasa = db.RowSQL(
      "select tasa_interes, periodo_expresion_tasa from interes_por_mora where "
      "cod_interes_por_mora = ?",
      {p.Get("cod_interes_por_mora").AsString()});
  const std::string art_interes = p.Get("cod_articu_interes_por_mora").AsString();
  // Interest is on only with a rate row and an existing interest article.
  if (tasa.Len() > 0 && !art_interes.empty() && articulo(art_interes)) {
    aj.interes = true;
    aj.tasa_interes = tasa.Get("tasa_interes").AsFloat();
    aj.periodo_expresion_tasa = tasa.Get("periodo_expresion_tasa").AsString();
    // Percent to fraction, then per day: 36 yearly → 0.36 / 360 = 0.001. Any other period code is
    // taken as daily.
    aj.tasa_diaria = aj.tasa_interes / 100;
    if (aj.periodo_expresion_tasa == "A") {
      aj.tasa_diaria /= 360;
    } else if (aj.periodo_expresion_tasa == "M") {
      aj.tasa_diaria /= 30;
    }
    const Campos art = db.RowSQL(
        "select sta11.cod_articu, sta11.descripcio from sta11 left join gva41 on "
        "gva41.cod_alicuo = sta11.cod_iva where sta11.cod_articu = ?",
        {art_interes});
    // An article whose VAT code has no rate reads as empty.
    const bool con_tasa = existe(
        "select count(*) as TT from sta11 inner join gva41 on gva41.cod_alicuo = sta11.cod_iva "
        "where sta11.cod_articu = ?",
        {art_interes});
    if (con_tasa) {
      aj.articulo_interes = art.Get("cod_articu").AsString();
      aj.desc_interes = art.Get("descripcio").AsString();
    }
  }
  aj.desc_redondeo = db.GetDescripcion("select descripcio from sta11 where cod_articu = ?", "",
                                       {p.Get("cod_articu_redondeo").AsString()});
  // Decimals of the total, used when RedondeoAnterior cuts the VAT.
  aj.decimales_tot = doc.Tg.Decimales_TOT;
  return aj;
}

// Active clients' connections not marked 'N' and not yet linked to an invoice of the period, so a
// second run skips connections already billed.
std::vector<ConexionFacturar> ConexionesAFacturar(helper::ConnSQL& db, const RegCmp& req) {
  // Bound in order: the date for the inactivity filter, then the period. Each CondicionCodigos
  // call below receives `args`, so its values come after these.
  std::vector<Value> args = {req.fecha.AsDateSQL(), req.Periodo()};
  std::string sql =
      std::string(
          "select OVCpConexion.cod_calculo, OVCpConexion.opcion_factura, "
          "OVCpConexion.genera_interes, OVCpConexion.cod_conexion, gva14.cod_client, "
          "gva14.iva_l, gva14.iva_d, categoria_iva.cod_categoria_iva from OVCpConexion "
          "inner join gva14 on OVCpConexion.cod_cliente = gva14.cod_client "
          "inner join categoria_iva on gva14.id_categoria_iva = categoria_iva.id_categoria_iva "
          "where ( ") +
      kClienteActivo +
      " or gva14.fecha_inha > ? ) and IsNull(OVCpConexion.opcion_factura,'') <> 'N' and "
      "OVCpConexion.cod_conexion not in ( select cod_conexion from OVCpConexionComp where "
      "periodo = ? )";
  std::vector<std::string> conexiones, zonas;
  if (req.conexiones) {
    for (const auto& c : *req.conexiones) conexiones.push_back(c.cod_conexion);
  }
  if (req.zonas) {
    for (const auto& z : *req.zonas) zonas.push_back(z.cod_zona);
  }
  sql += CondicionCodigos("OVCpConexion.cod_conexion", conexiones, args, true);
  sql += CondicionCodigos("gva14.cod_zona", zonas, args, true);
  sql += " order by OVCpConexion.cod_conexion";
  std::vector<ConexionFacturar> out;
  auto rows = db.CursorSQL(sql, args);
  while (rows.Next()) {
    ConexionFacturar c;
    // Column order must match the select list.
    if (const Status st =
            rows.Scan({&c.cod_calculo, &c.opcion_factura, &c.genera_interes, &c.cod_conexion,
                       &c.cod_client, &c.iva_l, &c.iva_d, &c.cod_categoria_iva});
        !st.ok()) {
      Falla(st.message());
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Fills `doc` for one connection without saving it. Returns the reading id and the snapshots of
// the charges it used up.
CalculoConexion CalcularComprobante(tango::Comprobante& doc, const AjustesFacturacion& aj,
                                    const ConexionFacturar& cx, const RegCmp& req) {
  helper::ConnSQL& db = *doc.Conn;
  CalculoConexion out;
  const Campos& p = aj.param;
  const std::string periodo = req.Periodo();
  Armado a(doc);

  // 1. Tariff.
  std::int64_t calculo = cx.cod_calculo;
  // A connection tariff without steps falls back to the default tariff.
  if (!db.CountIsPositive("select count(*) as TT from OVCpValorMT3 where cod_calculo = ?",
                          {calculo})) {
    calculo = p.Get("cod_calculo").AsInteger();
  }
  const Campos tarifa = db.RowSQL("select * from OVCpCalculo where cod_calculo = ?", {calculo});
  // With no tariff row, prices are taken as excluding VAT.
  const bool incluye_iva = tarifa.Len() > 0 && tarifa.Get("incluy_iva").AsBool();

  // 2. VAT of the connection and the consumption article.
  IvaConexion iva;
  // `iva_a` only when both flags are "S", otherwise `iva_b`.
  iva.codigo = (cx.iva_l == "S" && cx.iva_d == "S") ? p.Get("iva_a").AsInteger()
                                                    : p.Get("iva_b").AsInteger();
  iva.tasa_b = Porcentaje(db, p.Get("iva_b").AsInteger());
  iva.tasa = Porcentaje(db, iva.codigo);
  // A tariff article found in sta11 sets the VAT, and tasa_b equals tasa, so Consumo never
  // re-bases prices.
  const std::string art_tarifa = tarifa.Len() ? tarifa.Get("cod_articu").AsString() : std::string();
  const Campos art = db.RowSQL("select cod_iva from sta11 where cod_articu = ?", {art_tarifa});
  if (!art_tarifa.empty() && art.Len() > 0) {
    iva.articulo = art_tarifa;
    iva.codigo = art.Get("cod_iva").AsInteger();
    iva.tasa = Porcentaje(db, iva.codigo);
    iva.tasa_b = iva.tasa;
  } else {
    iva.articulo = p.Get("cod_articu_medicion").AsString();
  }
  iva.k = 1 + iva.tasa / 100;

  // Must be set before Adicionales, whose already-billed check reads the talonario.
  doc.Talonario = static_cast<int>((cx.cod_categoria_iva == "RI" || cx.cod_categoria_iva == "RS")
                                       ? p.Get("talonario_a").AsInteger()
                                       : p.Get("talonario_b").AsInteger());
  doc.CodigoCliente = cx.cod_client;
  doc.Fecha = req.fecha.AsTime();
  doc.CodigoCondicion = static_cast<int>(aj.perfil.Get("d_cond_ven").AsInteger());
  doc.NumeroLista = static_cast<int>(aj.perfil.Get("d_lista_pr").AsInteger());
  doc.CodigoVendedor = aj.perfil.Get("d_vendedor").AsString();
  doc.CodigoTransporte = aj.perfil.Get("d_transpor").AsString();
  doc.CodigoDeposito = aj.perfil.Get("d_deposito").AsString();
  doc.PorcBonificacion = 0;
  doc.CodigoAsiento = aj.cod_asiento;
  doc.TipoComprobanteVentas = "FC";
  // The first legend always carries the period; only legends 2–5 come from the request.
  doc.Leyenda1 = "Periodo: " + periodo;
  doc.Leyenda2 = req.leyenda_2;
  doc.Leyenda3 = req.leyenda_3;
  doc.Leyenda4 = req.leyenda_4;
  doc.Leyenda5 = req.leyenda_5;
  doc.ImporteBonificacion = doc.ImporteFlete = doc.ImporteInteres = 0;
  doc.PorcFlete = doc.PorcInteres = 0;
  doc.TipoComprobante = "FAC";
  // Read back after saving, as the invoice number for the links.
  doc.NumeroComprobante.clear();

  // 3. Consumption.
  if (cx.opcion_factura == "S") {
    out.id_medicion = Consumo(doc, a, aj, cx, iva, calculo, incluye_iva, periodo);
  }
  // Charges, interest, carried-over rounding and totals.
  if (a.TieneLineas() || !req.solo_medicion || cx.opcion_factura == "I") {
    Adicionales(doc, a, cx, req, periodo, out.adicionales_consumidos);
  }
  // Interest and carried rounding are added only to an invoice that already has a line.
  if (a.TieneLineas()) {
    if (aj.interes && cx.genera_interes == "S") Intereses(doc, a, aj, cx, iva, periodo);
    if (p.Get("genera_novedad_redondeo").AsBool()) RedondeoAnterior(doc, a, aj, cx, iva);
  }
  // Totals are always computed, even with no lines, so doc.Total decides whether the invoice is
  // saved.
  Totales(doc, a, aj, iva);
  return out;
}

// ---- the run

ResultadoFacturacion FacturarConexiones(helper::ConnSQL& db, const std::string& usuario,
                                        const std::string& password, const RegCmp& req) {
  // Bills each connection in its own transaction and saves the invoice, its link, the charge
  // snapshots and the interest references. Returns how many invoices were saved and which
  // connections could not start a transaction.
  ResultadoFacturacion out;
  try {
    // Used only to read the settings.
    tango::Comprobante base;
    base.Init(usuario, password, db);
    const AjustesFacturacion aj = LeerAjustesFacturacion(base, req);
    const std::string periodo = req.Periodo();
    // The list is read once before the loop.
    for (const ConexionFacturar& cx : ConexionesAFacturar(db, req)) {
      // Skipped connections are reported and not retried.
      if (!db.BeginTrans()) {
        out.sin_transaccion.push_back(cx.cod_conexion);
        continue;
      }
      // A fresh invoice per connection, so numbering and lists start empty.
      tango::Comprobante doc;
      doc.Init(usuario, password, db);
      const CalculoConexion calculo = CalcularComprobante(doc, aj, cx, req);
      // Saved only with lines and a positive total. The commit below runs either way, so the
      // database changes made during the calculation persist.
      if (!doc.Detalle.empty() && doc.Total > 0) {
        // A save failure throws, which rolls back this connection; connections committed earlier
        // stay.
        if (const Status st = doc.GrabarComprobante(); !st.ok()) Falla(st.message());
        Campos link;
        link.Add("cod_conexion", cx.cod_conexion);
        link.Add("t_comp", "FAC");
        link.Add("n_comp", doc.NumeroComprobante);
        link.Add("periodo", periodo);
        // 0 when no reading was billed. This link also keeps the connection out of later runs for
        // the period.
        link.Add("IdMedicion", calculo.id_medicion);
        db.InsertCommand(link, "OVCpConexionComp");
        // Each snapshot is copied and stamped with the invoice it was used on.
        for (Campos ad : calculo.adicionales_consumidos) {
          ad.Add("t_comp", "FAC");
          ad.Add("n_comp", doc.NumeroComprobante);
          db.InsertCommand(ad, "OVCpConexionAdComp");
        }
        // Only the interest rows of this connection and period that have no reference yet get this
        // invoice.
        db.EjecutarSQL(
            "update OVCpComprobanteIM set t_comp_ref = ?, n_comp_ref = ? where cod_conexion = ? "
            "and periodo = ? and IsNull(t_comp_ref,'') = '' and IsNull(n_comp_ref,'') = ''",
            {"FAC", doc.NumeroComprobante, cx.cod_conexion, periodo});
        ++out.generados;
      }
      if (const Status st = db.Commit(); !st.ok()) Falla(st.message());
    }
  } catch (...) {
    // Only the open transaction of the current connection is undone.
    if (db.InTransaction()) (void)db.Rollback();
    throw;
  }
  return out;
}

namespace {

// The background run: the task closes with the outcome.
void Facturar(RestCoop& rc, const RegCmp& req, RestTarea2Plano& tarea) {
  // Closes the background task with "Correcto", or with "Error" when a connection could not start
  // a transaction or something threw.
  rc.Clear();
  // Taken before the run so every outcome can report the parameters.
  const std::string parametros = req.Texto();
  try {
    const ResultadoFacturacion r = FacturarConexiones(*rc.Conn, rc.Usuario, rc.Password, req);
    const std::string resumen = fmt::format("Se generaron {} comprobantes", r.generados);
    // Reported as an error even when other invoices were saved.
    if (!r.sin_transaccion.empty()) {
      // Not billed, and never reported as billed.
      std::string lista;
      for (const auto& c : r.sin_transaccion) lista += (lista.empty() ? "" : ", ") + c;
      (void)tarea.FinalizarTarea("Error", resumen + "\nNo se pudo iniciar la transacción de: " +
                                              lista + "\nParámetros\n " + parametros);
      return;
    }
    (void)tarea.FinalizarTarea("Correcto", "Proceso finalizado correctamente\n" + resumen +
                                               "\nParámetros\n " + parametros);
  } catch (const std::exception& e) {
    // An exception ends the whole run, and its message closes the task.
    SPDLOG_ERROR("GrabarComprobantes2Plano: {}", e.what());
    (void)tarea.FinalizarTarea("Error", e.what());
  }
}

}  // namespace

// Validates the request and the settings at once, then starts the billing in the background.
// Returns the decoded request as JSON, or nullopt when anything fails before the start.
std::optional<std::string> RestCoop::GrabarComprobantes(std::string_view body) {
  Clear();
  RegCmp req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  try {
    tango::Comprobante doc;
    // The settings are read here only to fail fast; the run reads them again.
    doc.Init(Usuario, Password, *Conn);
    (void)LeerAjustesFacturacion(doc, req);
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "GrabarComprobantes", true, Causa(e));
    return std::nullopt;
  }
  // The SMTP settings must exist before the task starts.
  auto [smtp, leidos] = SetEmail("OVGateDB_Param");
  if (!leidos) {
    AddLog("Falta configuración SMTP", kJsonInvalido);
    return std::nullopt;
  }
  // `req` is captured by value so the background run keeps its own copy after this call returns.
  if (!IniciarSegundoPlano(
          *this, "Cooperativa", "Grabar Comprobantes", smtp,
          [req](RestCoop& run, RestTarea2Plano& tarea) { Facturar(run, req, tarea); })) {
    return std::nullopt;
  }
  // Returned as soon as the task starts, not when billing ends.
  return tango::EncodeFields(req).dump();
}

}  // namespace ov::rest
