// The in-memory table of the desktop programs: query results, client datasets and every grid's
// model.
#pragma once

#include <QAbstractTableModel>
#include <memory>
#include <string>
#include <vector>

#include "helper/sql/driver.h"
#include "report-library/units/variant.h"

namespace ov::desktop {

using report::Variant;

enum class TipoCampo {
  SmallInt,
  Integer,
  Word,
  AutoInc,
  LargeInt,
  Float,
  Currency,
  BCD,
  Boolean,
  Date,
  DateTime,
  String,
  Memo,
  Blob
};

struct TCampoDef {
  std::string Nombre;
  TipoCampo Tipo = TipoCampo::String;
  int Tamano = 0;
  std::string Titulo;         // display label; the name when empty
  std::string FormatoVisual;  // display format of numbers and dates
  bool Requerido = false;

  const std::string& Etiqueta() const { return Titulo.empty() ? Nombre : Titulo; }
  bool EsNumeroEntero() const;
  bool EsNumeroReal() const;
  bool EsTexto() const { return Tipo == TipoCampo::String || Tipo == TipoCampo::Memo; }
};

class TDataSet : public QAbstractTableModel {
 public:
  TDataSet() = default;
  explicit TDataSet(std::vector<TCampoDef> campos) : campos_(std::move(campos)) {}
  // A query's result: field kinds from the server's type names.
  static std::unique_ptr<TDataSet> DesdeResultado(helper::QueryResult resultado);

  const std::vector<TCampoDef>& Campos() const { return campos_; }
  TCampoDef& Campo(int i) { return campos_.at(static_cast<std::size_t>(i)); }
  const TCampoDef& Campo(int i) const { return campos_.at(static_cast<std::size_t>(i)); }
  // Index of the field named so (case ignored); -1 when none.
  int IndiceCampo(const std::string& nombre) const;
  int FieldCount() const { return static_cast<int>(campos_.size()); }
  int RecordCount() const { return static_cast<int>(filas_.size()); }

  void Append(std::vector<Variant> fila);
  void Delete(int fila);
  // Deletes every record at once.
  void EmptyDataSet();

  const Variant& Valor(int fila, int campo) const;
  Variant Valor(int fila, const std::string& campo) const;
  // The value as a grid shows it, by the field's display format.
  std::string TextoVisual(int fila, int campo) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TCampoDef> campos_;
  std::vector<std::vector<Variant>> filas_;
};

// The data layer's value as a desktop variant and back (booleans as -1 and 0, dates as the
// date-time they stand for).
Variant AVariant(const helper::Value& v);
helper::Value AValor(const Variant& v);
// A number formatted by a display format ("0.00", "#,##0.00") with the system's separators.
std::string FormatearNumero(const std::string& formato, double valor);

}  // namespace ov::desktop
