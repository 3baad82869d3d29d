// The vouchers the service stored for one company, with the lines of the selected one.
#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "front-end/frm_base.h"

namespace ov::front {

class TfrmLog : public TfrmBase {
  Q_OBJECT
 public:
  TfrmLog();
  std::string NombreEmpresa;
  std::string BaseEmpresa;

  void Preparar();
  void BuscarLog();
  void MostrarDetalle();

  QAction* GeneralListar = nullptr;
  QAction* GeneralExcel = nullptr;  // enabled while the list has rows
  QAction* GeneralAyuda = nullptr;
  QDateEdit* dtFechaD = nullptr;
  QDateEdit* dtFechaH = nullptr;
  QComboBox* cboTipo = nullptr;
  QComboBox* cboUsuario = nullptr;
  QTableWidget* DBGrid1 = nullptr;
  QTableWidget* DBGrid2 = nullptr;
  QStatusBar* sbInfo = nullptr;

 private:
  struct Cabecera {
    int talonario = 0;
    std::string t_comp, n_comp;
  };
  desktop::TOVConn conn_;
  std::vector<Cabecera> filas_;
};

}  // namespace ov::front
