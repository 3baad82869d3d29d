/*
 * Loads and saves one company's MercadoPago settings, kept as a JSON object in the
 * mercadopago_json column of the row with ID 1, and offers a dialog to edit two of them.
 * TMercadoPago connects when constructed, Leer fills its public members from the stored object,
 * and Grabar merges them back into it. TfrmParamEmpresa reads through it when built and saves
 * through it when the Grabar action fires, so Cuenta, Vendedor and Talonario are written back
 * exactly as they were read.
 */
#include "front-end/mercado_pago.h"

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "desktop-common/general.h"

namespace ov::front {

namespace d = ov::desktop;
using Json = nlohmann::ordered_json;

TMercadoPago::TMercadoPago(const std::string& base) {
  conn_.Servidor = d::ServerName;
  conn_.Usuario = d::UserName;
  conn_.Clave = d::Password;
  conn_.SeguridadIntegrada = d::OVConn;
  conn_.BaseDatos = base;
  conn_.Conectar(true);
  Limpiar();
}

void TMercadoPago::Limpiar() {
  AccessToken.clear();
  NotificationUrl.clear();
  Vendedor.clear();
  Cuenta = 0;
}

bool TMercadoPago::Leer(const std::string& tabla) {
  Limpiar();
  const std::string t = d::Corchetes(tabla);
  // Without a row of ID 1 there is nothing to read, so Leer stops here with false; Grabar makes
  // the same check.
  if (conn_.ValorEntero("select count(*) as TT from " + t + " where ID = 1 ", 0) == 0) return false;
  if (conn_.ExisteCampo(tabla, "mercadopago_json")) {
    auto ds = conn_.AbrirConsulta("select mercadopago_json from " + t + " where ID = 1");
    const std::string texto = ds->RecordCount() == 1 && !ds->Valor(0, 0).IsNull()
                                  ? ds->Valor(0, 0).ToString()
                                  : std::string();
    // Parsing runs without exceptions: a Null, empty or malformed value yields a discarded value
    // that is not an object, so the members keep their cleared values instead of throwing.
    const Json j = Json::parse(texto, nullptr, false);
    if (j.is_object()) {
      const auto texto_de = [&](const char* k) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
      };
      AccessToken = texto_de("AccessToken");
      Vendedor = texto_de("Vendedor");
      NotificationUrl = texto_de("NotificationUrl");
      Cuenta = j.contains("Cuenta") && j["Cuenta"].is_number() ? j["Cuenta"].get<double>() : 0;
      // A fractional Talonario is cut toward zero by the cast, so 3.9 gives 3.
      Talonario = j.contains("Talonario") && j["Talonario"].is_number()
                      ? static_cast<int>(j["Talonario"].get<double>())
                      : 0;
    }
  }
  // True only when these four are set; NotificationUrl may stay empty.
  return !AccessToken.empty() && Cuenta != 0 && !Vendedor.empty() && Talonario != 0;
}

bool TMercadoPago::Grabar(const std::string& tabla) {
  const std::string t = d::Corchetes(tabla);
  if (conn_.ValorEntero("select count(*) as TT from " + t + " where ID = 1 ", 0) == 0 ||
      !conn_.ExisteCampo(tabla, "mercadopago_json")) {
    return false;
  }
  auto ds = conn_.AbrirConsulta("select mercadopago_json from " + t + " where ID = 1");
  const std::string texto = ds->RecordCount() == 1 && !ds->Valor(0, 0).IsNull()
                                ? ds->Valor(0, 0).ToString()
                                : std::string();
  Json j = Json::parse(texto, nullptr, false);
  // A missing or unreadable stored value starts a fresh object. Otherwise keys other than the five
  // stay in their order, since ordered_json keeps insertion order.
  if (!j.is_object()) j = Json::object();
  j["AccessToken"] = AccessToken;
  // Whole numbers without decimals, as the stored object has them.
  if (std::floor(Cuenta) == Cuenta && std::fabs(Cuenta) < 9e15) {
    j["Cuenta"] = static_cast<std::int64_t>(Cuenta);
  } else {
    j["Cuenta"] = Cuenta;
  }
  j["Vendedor"] = Vendedor;
  j["NotificationUrl"] = NotificationUrl;
  j["Talonario"] = Talonario;
  conn_.EjecutarSentencia("update " + t + " set mercadopago_json = ? where ID = 1 ",
                          {d::Variant::Str(j.dump())});
  // True once the update is issued; the statement's own outcome is not checked here.
  return true;
}

TfrmParamEmpresa::TfrmParamEmpresa() {
  setWindowTitle("Parámetros Empresa");
  auto* layout = new QVBoxLayout(this);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  auto* titulo = new QLabel("MERCADO PAGO");
  QFont negrita = titulo->font();
  negrita.setBold(true);
  titulo->setFont(negrita);
  layout->addWidget(titulo);
  auto* form = new QFormLayout;
  edMP_AccessToken = new QLineEdit;
  edMP_NotificationURL = new QLineEdit;
  form->addRow("Access Token:", edMP_AccessToken);
  form->addRow("URL Notificación:", edMP_NotificationURL);
  layout->addLayout(form);
  BarraEstado(this, layout, {d::UsuarioTango, d::EmpresaTango, "Ostrevan"});
  // Only a true result closes the dialog. A false one, such as for a missing row, leaves it open
  // with no message, and an exception is shown in a box.
  auto* grabar = barra->addAction("Grabar", this, [this] {
    try {
      if (GeneralSaveExecute()) accept();
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
  });
  grabar->setToolTip("Grabar Cotización");
  grabar->setShortcut(Qt::Key_F10);
  barra->addAction("Cancelar", this, &QDialog::reject)->setToolTip("Cancelar Cotización");
  resize(520, 180);

  mp_ = std::make_unique<TMercadoPago>(d::DatabaseTango);
  // The result of Leer is not checked: without stored settings the fields simply start empty.
  mp_->Leer("OVGateDB_Param");
  edMP_AccessToken->setText(QString::fromStdString(mp_->AccessToken));
  edMP_NotificationURL->setText(QString::fromStdString(mp_->NotificationUrl));
}

bool TfrmParamEmpresa::GeneralSaveExecute() {
  mp_->AccessToken = edMP_AccessToken->text().toStdString();
  mp_->NotificationUrl = edMP_NotificationURL->text().toStdString();
  return mp_->Grabar("OVGateDB_Param");
}

}  // namespace ov::front
