/*
 * Builds a parameter form from a DialogDef. Each control definition of a known kind becomes a
 * widget at its declared geometry, indexed by its upper-cased name; other kinds are skipped.
 * Construction runs in passes: create every widget, then connect each camposele field to the label
 * named by its Etiqueta property, then set the initial texts of camposele and horaedit controls.
 * Valor later answers expressions of the form "Control.Property" by testing the widget's type. An
 * OK/Cancel box sits in the bottom-right corner.
 */
#include "report-library/qt/dialog_page.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

#include "desktop-common/widgets/hora_edit.h"
#include "desktop-common/widgets/ov_edits.h"
#include "desktop-common/widgets/sele.h"

namespace ov::report::qt {

namespace {

// Property names match case-insensitively and the first match wins; a missing property yields a
// reference to a static empty string, so callers may bind the result by reference.
const std::string& Propiedad(const DialogControlDef& c, const std::string& nombre) {
  static const std::string vacio;
  for (const auto& [k, v] : c.properties)
    if (SameNameAscii(k, nombre)) return v;
  return vacio;
}

// Splits at '\n' and drops every '\r', so CRLF and LF text give the same lines: "a\r\nb\n" gives
// {"a","b"}. An inner empty line is kept ("a\n\nb" gives {"a","","b"}), a trailing newline adds no
// empty last line, and empty text gives no lines.
std::vector<std::string> Lineas(const std::string& texto) {
  std::vector<std::string> out;
  std::string linea;
  for (char c : texto) {
    if (c == '\n') {
      out.push_back(linea);
      linea.clear();
    } else if (c != '\r') {
      linea += c;
    }
  }
  if (!linea.empty()) out.push_back(linea);
  return out;
}

}  // namespace

DialogPageForm::DialogPageForm(const DialogDef& def, desktop::TOVConn* conexion, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::fromStdString(def.name));
  setWindowTitle(QString::fromStdString(def.caption));
  resize(def.width, def.height);
  std::vector<std::pair<desktop::TOVCampoSele*, std::string>> etiquetas;
  for (const DialogControlDef& c : def.controls) {
    QWidget* w = nullptr;
    if (c.kind == "label") {
      w = new QLabel(QString::fromStdString(c.text), this);
    } else if (c.kind == "edit") {
      w = new QLineEdit(QString::fromStdString(c.text), this);
    } else if (c.kind == "camposele") {
      auto* e = new desktop::TOVCampoSele(this);
      e->SetEditType(desktop::etString);
      e->SelSQL = Lineas(Propiedad(c, "SelSQL"));
      e->SelTitulo = Propiedad(c, "SelTitulo");
      e->SelCampoPrincipal = Propiedad(c, "SelCampoPrincipal");
      e->SelNombreTabla = Propiedad(c, "SelNombreTabla");
      e->SelColumnaInicial = Propiedad(c, "SelColumnaInicial");
      e->SelColumnaDescripcion = Propiedad(c, "SelColumnaDescripcion");
      // Only the exact lower-case text "true" turns this on.
      e->SelCampoVacio = Propiedad(c, "SelCampoVacio") == "true";
      e->Conexion = conexion;
      // Fields that name a label are remembered here and wired after every control exists.
      if (const std::string& et = Propiedad(c, "Etiqueta"); !et.empty())
        etiquetas.emplace_back(e, et);
      w = e;
    } else if (c.kind == "dateedit") {
      auto* e = new desktop::TOVDateEdit(this);
      if (const std::string& d = Propiedad(c, "Date"); !d.empty())
        e->setText(QString::fromStdString(d));
      w = e;
    } else if (c.kind == "horaedit") {
      auto* e = new desktop::THoraEdit(this);
      w = e;
    }
    // Unknown kinds create no widget and never enter controles_.
    if (!w) continue;
    w->setObjectName(QString::fromStdString(c.name));
    w->setGeometry(c.x, c.y, c.w, c.h);
    // A later control whose name upper-cases the same replaces the earlier one in the map; both
    // widgets stay on the form.
    controles_[UpperAscii(c.name)] = w;
  }
  // Labels may come after the fields that name them; texts are set once every label exists.
  for (auto& [campo, nombre] : etiquetas) {
    // If the named control is missing or is not a QLabel, the field is left without a label.
    if (auto* label = dynamic_cast<QLabel*>(Control(nombre))) {
      campo->OnSetTextEvent = [label](QObject*, const std::string&, const std::string& desc) {
        label->setText(QString::fromStdString(desc));
      };
    }
  }
  // Runs after the wiring pass so the description found by MostrarDescripcion reaches the label
  // through OnSetTextEvent.
  for (const DialogControlDef& c : def.controls) {
    if (c.kind == "camposele" && !c.text.empty()) {
      auto* e = static_cast<desktop::TOVCampoSele*>(Control(c.name));
      e->setText(QString::fromStdString(c.text));
      // Any failure while looking up the description is swallowed, so the form still opens with
      // the typed code in place.
      try {
        e->MostrarDescripcion();
      } catch (...) {
      }
    } else if (c.kind == "horaedit" && !c.text.empty()) {
      static_cast<desktop::THoraEdit*>(Control(c.name))->SetText(c.text);
    }
  }
  auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  botones->setObjectName("botones");
  botones->adjustSize();
  // Uses the box's size after adjustSize to leave 8 px from the right and bottom edges of the
  // declared page size.
  botones->move(def.width - botones->width() - 8, def.height - botones->height() - 8);
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* DialogPageForm::Control(const std::string& nombre) const {
  const auto it = controles_.find(UpperAscii(nombre));
  return it == controles_.end() ? nullptr : it->second;
}

// Splits at the first dot: "dtDesde.Date" gives control "dtDesde" and property "DATE". With no dot
// or an unknown control it returns false and leaves valor unchanged. TOVDateEdit and THoraEdit are
// tested before QLineEdit, so if either is also a QLineEdit its own properties apply.
bool DialogPageForm::Valor(const std::string& nombre, Variant& valor) const {
  const auto punto = nombre.find('.');
  if (punto == std::string::npos) return false;
  QWidget* w = Control(nombre.substr(0, punto));
  if (!w) return false;
  const std::string prop = UpperAscii(nombre.substr(punto + 1));
  if (auto* e = dynamic_cast<desktop::TOVDateEdit*>(w)) {
    if (prop == "DATE") {
      valor = Variant::Date(e->Date());
      return true;
    }
    if (prop == "TEXT") {
      valor = Variant::Str(e->text().toStdString());
      return true;
    }
    return false;
  }
  if (auto* e = dynamic_cast<desktop::THoraEdit*>(w)) {
    if (prop == "TEXT") {
      valor = Variant::Str(e->Text());
      return true;
    }
    if (prop == "VALUE") {
      valor = Variant::Int(e->Value());
      return true;
    }
    return false;
  }
  if (auto* e = dynamic_cast<QLineEdit*>(w)) {
    if (prop != "TEXT") return false;
    valor = Variant::Str(e->text().toStdString());
    return true;
  }
  if (auto* e = dynamic_cast<QLabel*>(w)) {
    if (prop != "TEXT" && prop != "CAPTION") return false;
    valor = Variant::Str(e->text().toStdString());
    return true;
  }
  return false;
}

}  // namespace ov::report::qt
