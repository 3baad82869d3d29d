// A company's MercadoPago settings, kept as JSON in mercadopago_json of its OVGateDB_Param.
#pragma once

#include <QLineEdit>
#include <memory>
#include <string>

#include "desktop-common/ov_conn.h"
#include "front-end/frm_base.h"

namespace ov::front {

class TMercadoPago {
 public:
  std::string AccessToken;
  std::string NotificationUrl;
  double Cuenta = 0;
  std::string Vendedor;
  int Talonario = 0;

  // Connects silently to the database with the process-wide settings.
  explicit TMercadoPago(const std::string& base);
  void Limpiar();
  bool Leer(const std::string& tabla);
  // Sets the five members in the stored object, keeping every other member and its place.
  bool Grabar(const std::string& tabla);

 private:
  desktop::TOVConn conn_;
};

class TfrmParamEmpresa : public TfrmBase {
  Q_OBJECT
 public:
  TfrmParamEmpresa();
  bool GeneralSaveExecute();

  QLineEdit* edMP_AccessToken = nullptr;
  QLineEdit* edMP_NotificationURL = nullptr;

 private:
  std::unique_ptr<TMercadoPago> mp_;
};

}  // namespace ov::front
