// A company's electronic-invoice and mail settings: stored for the service, checked against the
// tax agency (both services) and the mail server.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop-common/ov_conn.h"

namespace ov::front {

// The box "Verificar Certificado" shows for the certificate in `archivo` (DER, PEM or PKCS#12
// without password); raises std::runtime_error when the file holds none.
std::string TextoVerificarCertificado(const std::string& archivo);

class TfrmParametrosWSFE : public QDialog {
  Q_OBJECT
 public:
  // Connects to the company database `base` on the configured server; see Conectado().
  explicit TfrmParametrosWSFE(const std::string& base, QWidget* parent = nullptr);
  ~TfrmParametrosWSFE() override;

  // False when the company database could not be reached: the caller shows no form.
  bool Conectado() const { return conectado_; }
  std::string NombreTabla;
  std::string CampoClave = "ID";
  bool ModoTabla = false;

  void CargarConfiguracion();
  bool GrabarConfiguracion();
  void MostrarLog(const void* Sender, const std::string& Titulo, const std::string& Mensaje);

  // The "..." pickers of the certificate, the key and the PDF folder.
  void spBuscarCEClick();
  void spBuscarCPClick();
  void spBuscarPathClick();
  void btnVerificarClick();
  void btnTestClick();
  void btnLastClick();
  void btnLastCTClick();
  void btnEMailClick();
  void opSMTPUsaSSLClick();

  QWidget* panel = nullptr;
  QLineEdit *edCertificado, *edClavePrivada, *edOrigen, *edWSFE_CUIT, *edCBU, *edAliasCBU,
      *edPathPDF, *edSMTPHost, *edSMTPPort, *edSMTPUser, *edSMTPPassword, *edSMTPFromAddress,
      *edSucursal, *edLote, *edMaxReg;
  QCheckBox *opTestMode, *opSMTPLogin, *opSMTPUsaSSL;
  QListWidget* ListaTalonario;
  QButtonGroup* opOpcionTransmisionFC;
  QPlainTextEdit* edLogFE;
  QToolButton *spBuscarCE, *spBuscarCP, *spBuscarPath;
  QPushButton *btnGrabar, *btnCancelar, *btnVerificar, *btnTest, *btnLast, *btnLastCT, *btnEMail;
  // The result field of each voucher type of the agency.
  std::map<int, QLineEdit*> Resultados;

 private:
  bool ControlarDatos(bool conOrigen, std::int64_t* cuit);
  template <class Cliente>
  void Ajustar(Cliente& c);

  std::unique_ptr<desktop::TOVConn> Conexion;
  bool conectado_ = false;
  // WSFE_json as last read: its members outside the form are written back unchanged.
  nlohmann::ordered_json guardado_ = nlohmann::ordered_json::object();
};

}  // namespace ov::front
