/*
 * Lists the vouchers recorded in OVGateDB_Log of one company database, filtered by date range,
 * voucher type and user, together with the article lines of the selected voucher. The caller sets
 * NombreEmpresa and BaseEmpresa, fills the user list, then calls Preparar. BuscarLog fills DBGrid1
 * and filas_ in the same order. Each change of DBGrid1's current cell runs MostrarDetalle, which
 * queries the lines for the matching entry of filas_. conn_ is connected for each query and closed
 * right after it.
 */
#include "front-end/frm_log.h"

#include <QDate>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "desktop-common/general.h"
#include "desktop-common/widgets/excel_printer.h"
#include "report-library/units/variant.h"

namespace ov::front {

namespace d = ov::desktop;

namespace {

// Lines of each kind; the FAC lines select by type and number, which name one voucher (the
// number carries its point of sale), as the REM lines do.
const char* ConsultaDetalle(const std::string& t_comp) {
  // Each query takes two parameters, in the order MostrarDetalle binds them: type and number for
  // REM and FAC, talonario and number for PED and COT. All alias their columns to the same names
  // (renglon, cantidad, precio, descuento), so one reader fills the grid; REM has no discount and
  // reports 0.0.
  if (t_comp == "REM") {
    return "select sta20.cod_articu, sta11.descripcio, sta20.cantidad, sta20.precio, "
           "renglon = sta20.n_rengl_s, descuento = 0.0 from sta20 "
           "inner join sta11 on sta11.cod_articu = sta20.cod_articu "
           "inner join sta14 on sta14.tcomp_in_s = sta20.tcomp_in_s and "
           "sta14.ncomp_in_s = sta20.ncomp_in_s "
           "where sta14.t_comp = ? and sta14.n_comp = ? order by sta20.n_rengl_s";
  }
  if (t_comp == "FAC") {
    return "select gva53.cod_articu, sta11.descripcio, gva53.cantidad, precio = gva53.precio_pan, "
           "renglon = gva53.n_rengl_v, descuento = gva53.porc_dto from gva53 "
           "inner join sta11 on sta11.cod_articu = gva53.cod_articu "
           "inner join gva12 on gva53.t_comp = gva12.t_comp and gva53.n_comp = gva12.n_comp "
           "where gva12.t_comp = ? and gva12.n_comp = ? order by gva53.n_rengl_v";
  }
  if (t_comp == "PED") {
    return "select gva03.cod_articu, sta11.descripcio, cantidad = gva03.cant_pedid, "
           "gva03.precio, renglon = gva03.n_renglon, gva03.descuento from gva03 "
           "inner join sta11 on sta11.cod_articu = gva03.cod_articu "
           "inner join gva21 on gva21.talon_ped = gva03.talon_ped and "
           "gva21.nro_pedido = gva03.nro_pedido "
           "where gva21.talon_ped = ? and gva21.nro_pedido = ? order by gva03.n_renglon";
  }
  if (t_comp == "COT") {
    return "select gva09.cod_articu, sta11.descripcio, cantidad = gva09.cant_total, "
           "gva09.precio, renglon = gva09.nro_rengl, descuento = gva09.porc_dto from gva09 "
           "inner join sta11 on sta11.cod_articu = gva09.cod_articu "
           "inner join gva08 on gva09.talonario = gva08.talonario and "
           "gva09.n_cotiz = gva08.n_cotiz "
           "where gva08.talonario = ? and gva08.n_cotiz = ? order by gva09.nro_rengl";
  }
  // Any other type has no line query, and MostrarDetalle then leaves the lines grid empty.
  return nullptr;
}

}  // namespace

TfrmLog::TfrmLog() {
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);
  menu->addMenu("Archivo")->addAction("Salir", this, &QDialog::reject);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  GeneralListar =
      barra->addAction("Buscar", this, [this] { Accion(this, [this] { BuscarLog(); }); });
  GeneralListar->setToolTip("Buscar archivo Log Pedidos");
  GeneralExcel = barra->addAction(
      "Excel", this, [this] { d::ExportarGrillaExcel(*DBGrid1, windowTitle().toStdString()); });
  GeneralExcel->setEnabled(false);
  GeneralAyuda = AccionAyuda(this);
  barra->addAction(GeneralAyuda);
  menu->addAction(GeneralAyuda);
  auto* filtro = new QFormLayout;
  dtFechaD = new QDateEdit;
  dtFechaH = new QDateEdit;
  for (auto* f : {dtFechaD, dtFechaH}) {
    f->setDisplayFormat("dd/MM/yyyy");
    f->setCalendarPopup(true);
  }
  cboTipo = new QComboBox;
  cboUsuario = new QComboBox;
  filtro->addRow("Desde Fecha:", dtFechaD);
  filtro->addRow("Hasta Fecha:", dtFechaH);
  filtro->addRow("Tipo Comprobante:", cboTipo);
  filtro->addRow("Usuario:", cboUsuario);
  layout->addLayout(filtro);
  DBGrid1 =
      GrillaLectura(this, {"Talonario", "Tipo", "Número", "Usuario", "Fecha", "Terminal", "IP"});
  DBGrid2 = GrillaLectura(this, {"Renglón", "Código Artículo", "Descripción Artículo", "Cantidad",
                                 "Descuento", "Precio"});
  layout->addWidget(DBGrid1);
  layout->addWidget(DBGrid2);
  sbInfo = BarraEstado(this, layout, {"", "", "Ostrevan"});
  resize(820, 560);
  // Moving through the voucher list reloads its lines; an error is shown in a box by Accion.
  connect(DBGrid1, &QTableWidget::currentCellChanged, this,
          [this] { Accion(this, [this] { MostrarDetalle(); }); });
  // The connection copies the global server and login. Its database is set from BaseEmpresa at
  // every query, because the caller sets the company only after construction.
  conn_.Servidor = d::ServerName;
  conn_.Usuario = d::UserName;
  conn_.Clave = d::Password;
  conn_.SeguridadIntegrada = d::OVConn;
}

void TfrmLog::Preparar() {
  setWindowTitle(Q("LOG Comprobantes [" + NombreEmpresa + "]"));
  const auto paneles = sbInfo->findChildren<QLabel*>();
  paneles[0]->setText(Q(d::UsuarioTango));
  paneles[1]->setText(Q(NombreEmpresa));
  dtFechaD->setDate(QDate::currentDate());
  dtFechaH->setDate(QDate::currentDate());
  cboTipo->clear();
  // The number stored with each type is what BuscarLog switches on; 0 selects all four types.
  const std::pair<const char*, int> tipos[] = {
      {"<todos>", 0}, {"Remitos", 100}, {"Facturas", 200}, {"Pedidos", 300}, {"Cotizaciones", 400}};
  for (const auto& [texto, numero] : tipos) cboTipo->addItem(texto, numero);
  cboTipo->setCurrentIndex(0);
  // Index 0 is the blank item the caller adds first, which BuscarLog reads as no user filter.
  cboUsuario->setCurrentIndex(0);
  dtFechaD->setFocus();
}

void TfrmLog::BuscarLog() {
  // Signals are blocked while clearing, so the current-cell change does not run MostrarDetalle on
  // rows being removed.
  DBGrid1->blockSignals(true);
  DBGrid1->setRowCount(0);
  DBGrid2->setRowCount(0);
  filas_.clear();
  DBGrid1->blockSignals(false);
  GeneralExcel->setEnabled(false);
  conn_.BaseDatos = BaseEmpresa;
  if (!conn_.Conectar(true)) return;
  // Dates are sent as text in the form "yyyyMMdd hh:mm:ss". The range runs from 00:00:00 of the
  // first day to 23:59:59 of the last, so equal dates select that whole day.
  const auto fecha = [](const QDate& dia, const char* hora) {
    return d::Variant::Str(dia.toString("yyyyMMdd").toStdString() + " " + hora);
  };
  std::string sql = "select * from OVGateDB_Log where fecha between ? and ? ";
  d::Parametros p = {fecha(dtFechaD->date(), "00:00:00"), fecha(dtFechaH->date(), "23:59:59")};
  switch (cboTipo->currentData().toInt()) {
    case 100:
      sql += "and t_comp = 'REM' ";
      break;
    case 200:
      sql += "and t_comp = 'FAC' ";
      break;
    case 300:
      sql += "and t_comp = 'PED' ";
      break;
    case 400:
      sql += "and t_comp = 'COT' ";
      break;
    default:
      sql += "and t_comp in ( 'REM', 'FAC', 'PED', 'COT' ) ";
      break;
  }
  if (!cboUsuario->currentText().isEmpty()) {
    // The stored user is upper-cased for the comparison, and the caller upper-cases the names it
    // offers.
    sql += "and Upper(usuario) = ? ";
    p.push_back(d::Variant::Str(cboUsuario->currentText().toStdString()));
  }
  sql += " order by fecha";
  auto ds = conn_.AbrirConsulta(sql, p);
  conn_.Desconectar();
  DBGrid1->blockSignals(true);
  // Rows are added with signals blocked, and filas_ grows in step with the grid, so row i of
  // DBGrid1 is filas_[i].
  for (int i = 0; i < ds->RecordCount(); ++i) {
    Cabecera c;
    const auto tal = ds->Valor(i, "talonario");
    // A null talonario becomes 0; it is only used as a parameter for PED and COT.
    c.talonario = tal.IsNull() ? 0 : d::VariantAEntero(tal);
    c.t_comp = ds->Valor(i, "t_comp").ToString();
    c.n_comp = ds->Valor(i, "n_comp").ToString();
    const auto f = ds->Valor(i, "fecha");
    const std::string celdas[] = {
        std::to_string(c.talonario),
        c.t_comp,
        c.n_comp,
        ds->Valor(i, "usuario").ToString(),
        f.IsNull() ? std::string() : report::FormatDateTime("dd/mm/yyyy hh:nn:ss", f.ToDate()),
        ds->Valor(i, "terminal").ToString(),
        ds->Valor(i, "ip").ToString()};
    DBGrid1->insertRow(i);
    for (int k = 0; k < 7; ++k) DBGrid1->setItem(i, k, new QTableWidgetItem(Q(celdas[k])));
    filas_.push_back(c);
  }
  DBGrid1->blockSignals(false);
  GeneralExcel->setEnabled(!filas_.empty());
  // The first voucher is selected and its lines are shown right away.
  if (!filas_.empty()) {
    DBGrid1->setCurrentCell(0, 0);
    MostrarDetalle();
  }
}

void TfrmLog::MostrarDetalle() {
  DBGrid2->setRowCount(0);
  const int fila = DBGrid1->currentRow();
  // With no current row, or a row beyond filas_, the lines grid is left empty.
  if (fila < 0 || fila >= static_cast<int>(filas_.size())) return;
  const Cabecera& c = filas_[static_cast<size_t>(fila)];
  const char* sql = ConsultaDetalle(c.t_comp);
  if (!sql) return;
  const bool por_talonario = c.t_comp == "PED" || c.t_comp == "COT";
  // Example: a PED row with talonario 7 and number "00001234" binds 7 and "00001234", while a FAC
  // row binds "FAC" and its number.
  const d::Parametros p = {por_talonario ? d::Variant::Int(c.talonario) : d::Variant::Str(c.t_comp),
                           d::Variant::Str(c.n_comp)};
  conn_.BaseDatos = BaseEmpresa;
  // BuscarLog closes its connection after querying, so this normally reconnects. A failed
  // connection leaves the lines grid empty.
  if (!conn_.Conectado() && !conn_.Conectar(true)) return;
  auto ds = conn_.AbrirConsulta(sql, p);
  conn_.Desconectar();
  for (int i = 0; i < ds->RecordCount(); ++i) {
    const auto num = [&](const char* campo) {
      const auto v = ds->Valor(i, campo);
      // Quantity, discount and price are formatted with FormatoMoneda; a null value is shown as
      // "0.00".
      return v.IsNull() ? std::string("0.00") : d::FormatoMoneda(false, d::VariantAReal(v));
    };
    const std::string celdas[] = {std::to_string(d::VariantAEntero(ds->Valor(i, "renglon"))),
                                  ds->Valor(i, "cod_articu").ToString(),
                                  ds->Valor(i, "descripcio").ToString(),
                                  num("cantidad"),
                                  num("descuento"),
                                  num("precio")};
    DBGrid2->insertRow(i);
    for (int k = 0; k < 6; ++k) {
      auto* item = new QTableWidgetItem(Q(celdas[k]));
      // Columns 3 to 5 hold the numbers and are right-aligned; column 5, the price, is bold.
      if (k >= 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (k == 5) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
      }
      DBGrid2->setItem(i, k, item);
    }
  }
}

}  // namespace ov::front
