// First-run configuration: SQL Server, login, dictionary database, written to config.ini.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "front-end/frm_base.h"

namespace ov::front {

// "http://" + the instance up to its first backslash + ":17000", in lower case.
std::string UrlSrvDeltaDe(const std::string& instancia);

// The ERP web API's sign-in authorisation of this installation: config.ini's value when it has
// one, else the defaults file "front-end.ini" of the program folder; empty otherwise.
std::string AutorizacionAplicacion(const std::filesystem::path& carpeta);

// An editable list that says when it is about to drop down.
class TComboDesplegable : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

// The embedded store offered beside the SQL Servers: the one the settings name, else the folder
// "data" of the program folder; empty when that folder does not exist.
std::string AlmacenEmbebido();

class TfrmConfigApp : public TfrmBase {
  Q_OBJECT
 public:
  TfrmConfigApp();

  void MostrarConfiguracion();
  // The instances that answer on the network and the embedded store replace the list's items.
  void ServersListDropDown();
  void ProbarConexion();
  bool GuardarConfiguracion();
  // The message of the last failed test or save (also shown in a box).
  std::string UltimoError;

  TComboDesplegable* ServersList = nullptr;
  QLineEdit* edPuertoSQL = nullptr;
  QLineEdit* edUser = nullptr;
  QLineEdit* edPWD = nullptr;
  QCheckBox* opIntegrada = nullptr;
  QPushButton* btnConn = nullptr;
  QComboBox* cboDiccionario = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnCancelar = nullptr;

 private:
  void Error(const std::string& texto);
};

}  // namespace ov::front
