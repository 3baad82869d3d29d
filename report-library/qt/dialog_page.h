// A template's dialog page: the form shown before preparation so the user gives parameters.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "report-library/engine/report.h"

namespace ov::desktop {
class TOVConn;
}

namespace ov::report::qt {

class DialogPageForm : public QDialog {
 public:
  DialogPageForm(const DialogDef& def, desktop::TOVConn* conexion, QWidget* parent = nullptr);

  // A control's property as expressions read it: `edCliente.Text`, `dtDesde.Date`.
  bool Valor(const std::string& nombre, Variant& valor) const;
  QWidget* Control(const std::string& nombre) const;

 private:
  std::map<std::string, QWidget*> controles_;  // by upper-case name
};

}  // namespace ov::report::qt
