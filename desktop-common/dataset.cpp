/*
 * Holds query results and client data as an in-memory table of Variants with field definitions,
 * and serves it to Qt views as a table model. DesdeResultado maps each column's server type name,
 * or failing that its value kind, to a field kind, and converts every cell with AVariant. AValor
 * converts back for the data layer. Display text follows the field kind and display format, and
 * Append, Delete and EmptyDataSet wrap their changes in Qt's begin/end notifications so attached
 * views stay in step with filas_.
 */
#include "desktop-common/dataset.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "desktop-common/general.h"

namespace ov::desktop {

namespace {

// Names are compared by SameNameAscii, which IndiceCampo uses for its case-ignoring lookup.
bool MismoNombre(const std::string& a, const std::string& b) { return report::SameNameAscii(a, b); }

// The type name must equal a listed name exactly, in upper case. Any other name, and any unknown
// kind, falls back to the value kind and then to String.
TipoCampo TipoDe(const helper::ColumnType& c) {
  const std::string t = c.type_name;
  const auto es = [&](std::initializer_list<const char*> nombres) {
    return std::any_of(nombres.begin(), nombres.end(), [&](const char* n) { return t == n; });
  };
  if (es({"SMALLINT", "TINYINT"})) return TipoCampo::SmallInt;
  if (es({"INT", "INTEGER"})) return TipoCampo::Integer;
  if (es({"BIGINT"})) return TipoCampo::LargeInt;
  if (es({"BIT"})) return TipoCampo::Boolean;
  if (es({"MONEY", "SMALLMONEY"})) return TipoCampo::Currency;
  if (es({"FLOAT", "REAL", "DECIMAL", "NUMERIC"})) return TipoCampo::Float;
  if (es({"DATE"})) return TipoCampo::Date;
  if (es({"DATETIME", "SMALLDATETIME", "DATETIME2"})) return TipoCampo::DateTime;
  if (es({"TEXT", "NTEXT"})) return TipoCampo::Memo;
  if (es({"VARBINARY", "BINARY", "IMAGE"})) return TipoCampo::Blob;
  switch (c.kind) {
    case helper::Kind::Bool:
      return TipoCampo::Boolean;
    case helper::Kind::Integer:
      return TipoCampo::Integer;
    case helper::Kind::Long:
      return TipoCampo::LargeInt;
    case helper::Kind::Double:
      return TipoCampo::Float;
    case helper::Kind::DateTime:
      return TipoCampo::DateTime;
    case helper::Kind::Bytes:
      return TipoCampo::Blob;
    default:
      return TipoCampo::String;
  }
}

// Only whole seconds reach EncodeDateTime, so any fraction of the date-time is lost.
double OleDe(const helper::DateTime& dt) {
  return report::EncodeDateTime(dt.Year(), dt.Month(), dt.Day(), dt.Hour(), dt.Minute(),
                                dt.Second());
}

// The Argentine forms of the report units to the system's separators.
std::string Separadores(std::string texto) {
  const char dec = SeparadorDecimal();
  const char mil = dec == ',' ? '.' : ',';
  for (char& c : texto) {
    if (c == ',')
      c = '\x01';
    else if (c == '.')
      c = mil;
  }
  std::replace(texto.begin(), texto.end(), '\x01', dec);
  return texto;
}

}  // namespace

bool TCampoDef::EsNumeroEntero() const {
  return Tipo == TipoCampo::SmallInt || Tipo == TipoCampo::Integer || Tipo == TipoCampo::Word ||
         Tipo == TipoCampo::AutoInc || Tipo == TipoCampo::LargeInt;
}

bool TCampoDef::EsNumeroReal() const {
  return Tipo == TipoCampo::Float || Tipo == TipoCampo::Currency || Tipo == TipoCampo::BCD;
}

// Longs are tagged Int64, and bytes become a string holding the raw bytes.
Variant AVariant(const helper::Value& v) {
  switch (v.kind()) {
    case helper::Kind::Nothing:
      return Variant::Null();
    case helper::Kind::Bool:
      return Variant::Bool(std::get<bool>(v));
    case helper::Kind::Integer:
      return Variant::Int(std::get<int>(v));
    case helper::Kind::Long:
      return Variant::Int(std::get<std::int64_t>(v), report::VarType::Int64);
    case helper::Kind::Double:
      return Variant::Float(std::get<double>(v));
    case helper::Kind::Text:
      return Variant::Str(std::get<std::string>(v));
    case helper::Kind::Bytes: {
      const auto& b = std::get<helper::Bytes>(v);
      return Variant::Str(std::string(b.begin(), b.end()));
    }
    case helper::Kind::DateTime:
      // The data layer reads a NULL date-time as its zero value.
      if (std::get<helper::DateTime>(v).IsZero()) return Variant::Null();
      return Variant::Date(OleDe(std::get<helper::DateTime>(v)));
  }
  // Reached only for a kind outside the switch, giving a default Variant.
  return {};
}

// Integer types go through ToInt, Double and Currency through ToFloat, and Boolean becomes -1 or
// 0. Empty gives an empty string, while Null gives no value. A date that fails to decode gives no
// value, and every other type, Int64 included, is sent as its text.
helper::Value AValor(const Variant& v) {
  using report::VarType;
  switch (v.type()) {
    case VarType::Null:
      return {};
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
      return v.ToInt();
    case VarType::Double:
    case VarType::Currency:
      return v.ToFloat();
    case VarType::Date: {
      int y, mo, d, h, mi, s;
      if (!report::DecodeDateTime(v.ToDate(), &y, &mo, &d, &h, &mi, &s)) return {};
      return helper::DateTime::FromCivil(y, mo, d, h, mi, s).ToSql();
    }
    case VarType::Boolean:
      return v.ToBool() ? -1 : 0;
    case VarType::Empty:
      return std::string();
    default:
      return v.ToString();
  }
}

std::string FormatearNumero(const std::string& formato, double valor) {
  return Separadores(report::FormatFloat(formato, valor));
}

// Text fields get a size of 255 and others 0. Each row is assumed to hold no more values than
// there are columns, because campos_[i] is indexed unchecked.
std::unique_ptr<TDataSet> TDataSet::DesdeResultado(helper::QueryResult resultado) {
  std::vector<TCampoDef> campos;
  for (const auto& c : resultado.columns) {
    TCampoDef def;
    def.Nombre = c.name;
    def.Tipo = TipoDe(c);
    def.Tamano = def.EsTexto() ? 255 : 0;
    campos.push_back(std::move(def));
  }
  auto ds = std::make_unique<TDataSet>(std::move(campos));
  ds->filas_.reserve(resultado.rows.size());
  for (const auto& fila : resultado.rows) {
    std::vector<Variant> valores;
    valores.reserve(fila.size());
    for (std::size_t i = 0; i < fila.size(); ++i) {
      Variant v = AVariant(fila[i]);
      // Bit columns of the store may hold -1 or 1: both are true.
      if (ds->campos_[i].Tipo == TipoCampo::Boolean && v.IsNumeric())
        v = Variant::Bool(v.ToInt() != 0);
      valores.push_back(std::move(v));
    }
    ds->filas_.push_back(std::move(valores));
  }
  return ds;
}

int TDataSet::IndiceCampo(const std::string& nombre) const {
  for (std::size_t i = 0; i < campos_.size(); ++i)
    if (MismoNombre(campos_[i].Nombre, nombre)) return static_cast<int>(i);
  return -1;
}

void TDataSet::Append(std::vector<Variant> fila) {
  // Short rows are padded with Null and longer ones cut, so every row matches the field count. The
  // row is inserted at index RecordCount, which is the end.
  fila.resize(campos_.size(), Variant::Null());
  const int n = RecordCount();
  beginInsertRows({}, n, n);
  filas_.push_back(std::move(fila));
  endInsertRows();
}

void TDataSet::Delete(int fila) {
  // An out-of-range row is ignored, and views are not notified.
  if (fila < 0 || fila >= RecordCount()) return;
  beginRemoveRows({}, fila, fila);
  filas_.erase(filas_.begin() + fila);
  endRemoveRows();
}

void TDataSet::EmptyDataSet() {
  // A model reset tells views to drop every row they show.
  beginResetModel();
  filas_.clear();
  endResetModel();
}

const Variant& TDataSet::Valor(int fila, int campo) const {
  // at() throws std::out_of_range for a bad row or field.
  return filas_.at(static_cast<std::size_t>(fila)).at(static_cast<std::size_t>(campo));
}

Variant TDataSet::Valor(int fila, const std::string& campo) const {
  const int i = IndiceCampo(campo);
  // An unknown field name gives Null instead of throwing.
  return i < 0 ? Variant::Null() : Valor(fila, i);
}

// Null and empty values show as "", and so does any value whose conversion throws. A non-numeric
// value in a number field, or a non-date in a date field, shows its plain text.
std::string TDataSet::TextoVisual(int fila, int campo) const {
  const Variant& v = Valor(fila, campo);
  if (v.IsNull() || v.IsEmpty()) return {};
  const TCampoDef& def = Campo(campo);
  try {
    if (def.EsNumeroReal() || def.EsNumeroEntero()) {
      if (!v.IsNumeric()) return v.ToString();
      // Example: an integer field with no format shows 42 as "42". A real field always goes
      // through FormatearNumero, even with an empty format.
      if (def.FormatoVisual.empty() && def.EsNumeroEntero()) return std::to_string(v.ToInt());
      return FormatearNumero(def.FormatoVisual, v.ToFloat());
    }
    if (def.Tipo == TipoCampo::Date || def.Tipo == TipoCampo::DateTime) {
      if (!v.IsDate()) return v.ToString();
      // The field's own format wins, otherwise "dd/mm/yyyy" for dates or "dd/mm/yyyy hh:nn:ss" for
      // date-times.
      const std::string f = !def.FormatoVisual.empty()    ? def.FormatoVisual
                            : def.Tipo == TipoCampo::Date ? "dd/mm/yyyy"
                                                          : "dd/mm/yyyy hh:nn:ss";
      return report::FormatDateTime(f, v.ToDate());
    }
    if (def.Tipo == TipoCampo::Boolean) return v.ToBool() ? "True" : "False";
    if (def.Tipo == TipoCampo::Blob) return "(BLOB)";
    return v.ToString();
  } catch (const std::exception&) {
    return {};
  }
}

int TDataSet::rowCount(const QModelIndex& parent) const {
  // A flat table, so a valid parent has no rows or columns.
  return parent.isValid() ? 0 : RecordCount();
}

int TDataSet::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FieldCount();
}

QVariant TDataSet::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TCampoDef& def = Campo(index.column());
  // The display role uses the formatted text, while the edit role below returns the raw value, so
  // editors get numbers, dates and booleans.
  if (role == Qt::DisplayRole)
    return QString::fromStdString(TextoVisual(index.row(), index.column()));
  if (role == Qt::EditRole) {
    const Variant& v = Valor(index.row(), index.column());
    if (v.IsNull() || v.IsEmpty()) return {};
    try {
      if (v.IsNumeric())
        return v.IsIntegral() ? QVariant(static_cast<qlonglong>(v.ToInt())) : QVariant(v.ToFloat());
      if (v.IsDate()) return v.ToDate();
      if (v.IsBool()) return v.ToBool();
      return QString::fromStdString(v.ToString());
    } catch (const std::exception&) {
      return {};
    }
  }
  // Integer and real fields are right-aligned.
  if (role == Qt::TextAlignmentRole && (def.EsNumeroEntero() || def.EsNumeroReal()))
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TDataSet::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical headers are 1-based row numbers, and horizontal ones are the field's label (its
  // title, or its name when empty).
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= FieldCount()) return {};
  return QString::fromStdString(Campo(section).Etiqueta());
}

}  // namespace ov::desktop
