/*
 * Implements the number form and sales talonario handling, the occasional-client row, the
 * accumulation and checks of tax lines, treasury values, cheques and coupons, and free helpers for
 * trimming, the clock, POS terminals and balance rows. Every database call goes through Db(), so
 * Init must bind a connection first, and Tg shares that connection. GetProximoNumeroComp leaves
 * the gva43 row locked for the caller's transaction, and AvanzarTalonario then stores the next
 * number there. The Control methods read the lists filled by AgregarValor and the caller, and stop
 * at the first failure with MensajeControl set.
 */
#include "service/tango/comprobante.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "helper/helper_utils.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;
using helper::Value;

// Only space characters are trimmed; empty or all-blank text gives an empty string, e.g. "  A "
// gives "A".
std::string TrimBlancos(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// Pads with zeros to at least `width` but never cuts a wider number, e.g. (12, 5) gives "00012"
// and (123456, 5) gives "123456".
std::string ZeroPadded(std::int64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(n));
  return buf;
}

}  // namespace

// Six digits and the terminator fit the eight-byte buffer, e.g. 9:05:03 gives "090503".
std::string HoraHHMMSS() {
  const DateTime now = DateTime::Now();
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", now.Hour(), now.Minute(), now.Second());
  return buf;
}

// Throws rather than dereferencing null when Init was never called.
ConnSQL& Comprobante::Db() const {
  if (!Conn) throw std::logic_error("Comprobante: sin conexión");
  return *Conn;
}

// Tg is replaced by a fresh Tango before it is bound, so nothing from an earlier connection stays
// in it; its Init runs only after Conn is set.
void Comprobante::Init(std::string usuario, std::string password, ConnSQL& conn) {
  Usuario = std::move(usuario);
  Password = std::move(password);
  Conn = &conn;
  Tg = Tango{};
  Tg.Conn = &conn;
  Tg.Init();
}

// Header fields, outputs and MensajeControl are left as they are; only the log and the lists are
// emptied.
void Comprobante::Clear() {
  log_err.clear();
  Detalle.clear();
  DetalleAd.clear();
  Valores.clear();
  Cupones.clear();
  Cheques.clear();
  Alicuotas.clear();
  CuotasComp.clear();
  Partidas.clear();
  Series.clear();
}

// A single qualifying condition line is enough; nulls count as 0 in every tested column.
bool Comprobante::CondVtaContado(int cond_vta) {
  return Tg.Maestro(
             "select count(*) as TT from RENGLON_CONDICION_VENTA where cond_vta = ? and "
             "IsNull(porc_monto, 0) = 100 and IsNull(cant_cuota, 0) = 1 and "
             "IsNull(cant_dias, 0) = 0 and IsNull(a_vencer, 0) = 0",
             {cond_vta}) > 0;
}

// ---- Number form and sales talonarios.

std::string Comprobante::SetNComp(std::string_view letra, std::int64_t sucursal,
                                  std::int64_t numero) {
  // A blank letter becomes one space so the form keeps its 14 characters, e.g. ("A", 1, 123) gives
  // "A0000100000123".
  std::string letter = TrimBlancos(letra);
  if (letter.empty()) letter = " ";
  return letter + ZeroPadded(sucursal, 5) + ZeroPadded(numero, 8);
}

// Text under 13 characters gets a space as its letter; e.g. "000100000123" becomes "
// 000100000123", giving letter " ", sucursal "0001" and number "00000123", and is rebuilt as "
// 0000100000123".
std::string Comprobante::GetNComp(std::string_view numero) {
  std::string text(numero);
  if (text.size() < 13) text = " " + text;
  // Text under 9 characters comes back as it is, with any space already added.
  if (text.size() < 9) return text;  // no room for a letter and eight digits
  const std::string letra = text.substr(0, 1);
  const std::string num = text.substr(text.size() - 8);
  const std::string suc = text.substr(1, text.size() - 9);
  return SetNComp(letra, helper::IntNum(suc), helper::IntNum(num));
}

std::int64_t Comprobante::GetNumeroComp(std::string_view n_comp) {
  // The number is the last eight characters; shorter text is read whole.
  return helper::IntNum(n_comp.size() > 8 ? n_comp.substr(n_comp.size() - 8) : n_comp);
}

std::int64_t Comprobante::GetSucursalComp(std::string_view n_comp) {
  // The point of sale lies between the letter and the last eight characters, e.g. "A0000100000123"
  // gives "00001", so 1; nine characters or fewer have none and give 0.
  if (n_comp.size() <= 9) return 0;
  return helper::IntNum(n_comp.substr(1, n_comp.size() - 9));
}

std::string Comprobante::GetFormatSucursal(std::int64_t sucursal) {
  return ZeroPadded(sucursal, 5);
}

ProximoNumero Comprobante::GetProximoNumeroComp(int talonario, const DateTime& fecha,
                                                std::string_view dado) {
  ProximoNumero out;
  helper::RowsEx rows;
  // The lock hints keep this talonario row locked until the caller's transaction ends; a fecha_vto
  // that is null or at or before 19000101 counts as no expiry.
  try {
    rows = Db().CursorSQL(
        "select proximo, tipo, sucursal, edita_nro, doc_electr, cont_fisca, destino, nro_desde, "
        "nro_hasta, talonario from gva43 WITH (UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) "
        "where talonario = ? and (fecha_vto >= ? or fecha_vto is null or fecha_vto <= "
        "'19000101')",
        {talonario, helper::JsonOVDate(fecha).AsDateSQL()});
  } catch (const helper::SqlError& e) {
    // Query failures come back in the error, not as an exception.
    out.error = Status::Error(e.what());
    return out;
  }
  if (!rows.Next()) {
    out.error = Status::Error("Error al leer Talonario TANGO: " + std::to_string(talonario));
    return out;
  }
  const auto field = [&](const char* name) { return helper::Field{rows.ValueOf(name)}; };
  // Either flag is on when its column reads as a nonzero integer or as true.
  out.electronico = field("doc_electr").AsInteger() != 0 || field("doc_electr").AsBool();
  const bool editable = field("edita_nro").AsInteger() != 0 || field("edita_nro").AsBool();
  std::string candidate;
  // A given number is used only when the talonario is editable; otherwise the stored proximo is
  // decoded by Tg, with -1 meaning it could not be read.
  if (editable && !dado.empty()) {
    // Shorter than eight characters it has no number part to read.
    if (dado.size() < 8) {
      out.error = Status::Error(kNumeroInvalido);
      return out;
    }
    out.numero = GetNumeroComp(dado);
    if (out.numero == 0) {
      out.error = Status::Error("Error al leer número de comprobante TANGO");
      return out;
    }
    candidate = std::string(dado);
  } else {
    out.numero = Tg.DesencriptaNumeroTango(field("proximo").AsString());
    if (out.numero == -1) {
      out.error = Status::Error("Error al leer próximo número de Talonario TANGO");
      return out;
    }
    candidate = SetNComp(field("tipo").AsString(), helper::IntNum(field("sucursal").AsString()),
                         out.numero);
  }
  // n_comp is filled before the range and form checks, so it is present beside those errors.
  out.n_comp = GetNComp(candidate);
  if (out.numero < helper::IntNum(field("nro_desde").AsString()) ||
      out.numero > helper::IntNum(field("nro_hasta").AsString())) {
    out.error =
        Status::Error("Error al leer próximo número de Talonario TANGO. Numeración vencida");
    return out;
  }
  // A sucursal wider than five digits or a number wider than eight makes the form longer than 14
  // and fails here.
  if (out.n_comp.size() != 14 || out.numero <= 0) out.error = Status::Error(kNumeroInvalido);
  return out;
}

void Comprobante::AvanzarTalonario(int talonario, std::int64_t proximo) {
  // The number is stored in Tg's encoded form; it is not checked against nro_desde or nro_hasta.
  Db().EjecutarSQL("update gva43 set proximo = ? where talonario = ?",
                   {Tg.EncriptaNumeroTango(proximo), talonario});
}

// ---- Occasional client.

void Comprobante::GrabarClienteOcasional(const std::string& tipo, const std::string& numero,
                                         int talonario) {
  Campos c;
  // filler is written empty; the province is also stored as the delivery province, and the VAT
  // category id comes from IvaL and IvaD through Tg.
  c.Add("filler", "");
  c.Add("razon_soci", RazonSocial);
  c.Add("domicilio", Domicilio);
  c.Add("localidad", Localidad);
  c.Add("c_postal", CodigoPostal);
  c.Add("cod_provin", CodigoProvincia);
  c.Add("n_iva", NumeroIva);
  c.Add("tipo_doc", TipoDocumento);
  c.Add("n_cuit", Cuit);
  c.Add("tipo", TipoClienteOcasional);
  c.Add("n_ing_brut", NumeroIngresosBrutos);
  c.Add("e_mail", EMail);
  c.Add("iva_l", IvaL);
  c.Add("iva_d", IvaD);
  c.Add("sobre_iva", SobreIva);
  c.Add("porc_excl", PorcExcl);
  c.Add("ii_l", IiL);
  c.Add("ii_d", IiD);
  c.Add("sobre_ii", SobreIi);
  c.Add("ib_l", IbL);
  c.Add("ali_fij_ib", AliFijIb);
  c.Add("ali_adi_ib", AliAdiIb);
  c.Add("ib_l3", IbL3);
  c.Add("al_fij_ib3", AlFijIb3);
  c.Add("ii_ib3", IiIb3);
  c.Add("ali_nocate", AliNocate);
  c.Add("t_comp", tipo);
  c.Add("n_comp", numero);
  c.Add("talonario", talonario);
  c.Add("COD_PROVINCIA_ENTREGA", CodigoProvincia);
  c.Add("ID_CATEGORIA_IVA", Tg.GetIDCategoriaIVA(IvaL, IvaD));
  Db().InsertCommand(c, "GVA38");
}

// ---- Tax totals, treasury values and their checks.

void Comprobante::AgregarAlicuota(int codigo, double importe, double neto, double porcentaje) {
  // Code 0 is ignored; a repeated code adds to Importe and NetoGrav, while Porcentaje takes the
  // latest value.
  if (codigo == 0) return;
  RegAlicuota* entry = nullptr;
  for (RegAlicuota& a : Alicuotas) {
    if (a.CodAlicuo == codigo) entry = &a;
  }
  if (!entry) entry = &Alicuotas.emplace_back();
  entry->CodAlicuo = codigo;
  entry->Importe += importe;
  entry->NetoGrav += neto;
  entry->Porcentaje = porcentaje;
}

void Comprobante::AgregarValor(const std::string& descripcion, const std::string& leyenda,
                               const std::string& tipo, const std::string& fijo, double cuenta,
                               double importe) {
  // Entries are matched by exact equality of the account number; text fields take the latest call
  // and Importe accumulates, e.g. 100 then 50 on one account gives a single entry of 150.
  RegValor* entry = nullptr;
  for (RegValor& v : Valores) {
    if (v.CodigoCuenta == cuenta) entry = &v;
  }
  if (!entry) entry = &Valores.emplace_back();
  entry->CodigoCuenta = cuenta;
  entry->Descripcion = descripcion;
  entry->Leyenda = leyenda;
  entry->Tipo = tipo;
  entry->Fijo = fijo;
  entry->Importe += importe;
}

bool Comprobante::ControlCupones() {
  ConnSQL& db = Db();
  for (const RegCupon& c : Cupones) {
    // Coupons of zero or negative amount are not checked.
    if (c.Importe <= 0) continue;
    const std::string parte =
        "\nTARJETA: " + c.DescTarje + "\nLOTE: " + c.Lote + "\nCUPON: " + std::to_string(c.NCupon);
    // A coupon is a duplicate when sba20 already holds the same card, plan, terminal, batch,
    // coupon number and date for the first instalment.
    if (db.MaxCodigo("select count(*) as TT from sba20 with (nolock) where ID_SBA22 = ? and "
                     "ID_PLAN_TARJETA = ? and NRO_SUCURS = 0 and TERM_ID = ? and LOTE = ? and "
                     "N_CUPON = ? and CUOTA = 1 and FECHA_CUPO = ?",
                     {c.IdSba22, c.IdPlanTarjeta, c.TermId, c.Lote, c.NCupon,
                      helper::JsonOVDate(c.FechaRec).AsDateSQL()}) > 0) {
      MensajeControl = "Cupón Inválido. Ya existe" + parte;
      return false;
    }
    // The terminal is looked up only for origin "N" and a terminal id other than all zeros.
    if (c.TermId != "00000000" && c.Origen == "N") {
      const TerminalPos pos = LeerTerminalPos(db, c.IdSba22, c.TermId);
      if (pos.id_host == 0) {
        MensajeControl = "Host Inválido. " + parte;
        return false;
      }
      if (pos.id_terminal_pos == 0) {
        MensajeControl = "Terminal Pos Inválido. " + parte;
        return false;
      }
    }
  }
  return true;
}

bool Comprobante::ControlCuentaFondos() {
  for (const RegValor& v : Valores) {
    // Each value's account must exist in sba01.
    if (Db().MaxCodigo("select count(*) as TT from sba01 where cod_cta = ?", {v.CodigoCuenta}) ==
        0) {
      MensajeControl =
          "Cuenta Fondos Inválida: " + helper::FloatToStr(v.CodigoCuenta) + " - " + v.Descripcion;
      return false;
    }
  }
  return true;
}

bool Comprobante::ControlValores() {
  // With no values the cheques are not checked either.
  if (Valores.empty()) return true;
  for (const RegCheque& ch : Cheques) {
    // A bank with id 0 or no row counts as missing.
    if (Db().MaxCodigo("select id_banco from banco where nro_banco = ?", {ch.Banco}) == 0) {
      MensajeControl = "Código Banco [" + ch.Banco + "] No Existe";
      return false;
    }
  }
  for (const RegValor& v : Valores) {
    if (v.Tipo != "C") continue;
    double cheques = 0;
    for (const RegCheque& ch : Cheques) {
      if (ch.CodigoCuenta == v.CodigoCuenta) cheques += ch.Importe;
    }
    // Cheque-type values must match the sum of their account's cheques within 0.9; a value with no
    // cheques fails unless its own amount is under 0.9.
    if (std::abs(cheques - v.Importe) > 0.9) {
      MensajeControl = "Cuenta de Fondos Tipo Cheque [" + helper::FloatToStr(v.CodigoCuenta) +
                       "] No Coincide datos cheque o no existe información";
      return false;
    }
  }
  double suma = 0;
  for (const RegValor& v : Valores) suma += v.Importe;
  const double diferencia = std::abs(suma - Total);
  // Written as a negated comparison so a NaN difference also fails; e.g. values 100 and 49.5
  // against Total 150 differ by 0.5 and pass.
  if (!(diferencia < 0.9)) {
    MensajeControl = "Total Informado: " + helper::FloatToStr(Total) +
                     " no coincide con Total Valores: " + helper::FloatToStr(suma) +
                     " - Diferencia: " + helper::FloatToStr(diferencia);
    return false;
  }
  return true;
}

TerminalPos LeerTerminalPos(ConnSQL& conn, int id_sba22, const std::string& term_id) {
  // Both reads share the same join, filter and arguments, each giving 0 when no enabled terminal
  // matches.
  const std::vector<Value> args = {id_sba22, term_id};
  const char* kWhere =
      " from TERMINAL_POS t inner join TERMINAL_POS_TARJETA p on p.id_terminal_pos = "
      "t.id_terminal_pos where t.habilitado = 'S' and p.id_sba22 = ? and t.term_id = ?";
  return {conn.IntMaxCodigo(std::string("select t.ID_HOST") + kWhere, args),
          conn.IntMaxCodigo(std::string("select t.id_terminal_pos") + kWhere, args)};
}

// ---- Balances shared by the stock writers.

void SumarSaldo(ConnSQL& conn, const char* tabla, const Campos& claves,
                const std::vector<SaldoSuma>& sumas, const Campos& fijar,
                const Campos& al_insertar) {
  const std::string table = tabla;
  std::string sets;
  std::vector<Value> args;
  // Builds "update T set c = ISNULL(c, 0) + ?, f = ? where k = ? and ...", collecting arguments as
  // amounts, fixed values, then keys, to match the placeholders.
  for (const SaldoSuma& s : sumas) {
    if (!sets.empty()) sets += ", ";
    const std::string col = s.columna;
    sets += col + " = ISNULL(" + col + ", 0) + ?";
    args.emplace_back(s.importe);
  }
  for (const auto& [name, field] : fijar.Campo) {
    sets += ", " + name + " = ?";
    args.push_back(field.value);
  }
  std::string where;
  std::vector<Value> key_args;
  for (const auto& [name, field] : claves.Campo) {
    if (!where.empty()) where += " and ";
    where += name + " = ?";
    key_args.push_back(field.value);
  }
  args.insert(args.end(), key_args.begin(), key_args.end());
  const std::string update = "update " + table + " set " + sets + " where " + where;
  if (conn.EjecutarSQL(update, args) > 0) return;
  // No row yet: the locked read holds the key range, so two movements cannot both insert.
  if (conn.MaxCodigo(
          "select count(*) as TT from " + table + " WITH (UPDLOCK, HOLDLOCK) where " + where,
          key_args) > 0) {
    // A row that now exists, found only after the locked read, gets the same update instead of an
    // insert.
    conn.EjecutarSQL(update, args);
    return;
  }
  // The inserted row holds the keys, each amount as its starting value, the fixed columns and the
  // insert-only columns.
  Campos row = claves;
  for (const SaldoSuma& s : sumas) row.Add(s.columna, s.importe);
  for (const auto& [name, field] : fijar.Campo) row.Add(name, field.value);
  for (const auto& [name, field] : al_insertar.Campo) row.Add(name, field.value);
  conn.InsertCommand(row, table);
}

}  // namespace ov::tango
