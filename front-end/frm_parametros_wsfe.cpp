/*
 * Edits a company database's electronic-invoice, credit-invoice and mail settings, and runs checks
 * against the tax agency's web services with them. The constructor builds the form and opens its
 * own TOVConn to the given base; when that connection succeeds it calls CargarConfiguracion. That
 * method fills the form either from the key-1 row of NombreTabla (WSFE_json plus the WSFE_PathPDF
 * and SMTP_ columns) or from config.ini, depending on ModoTabla. guardado_ keeps the last stored
 * JSON object, so GrabarConfiguracion can write the form's members while preserving other keys,
 * and Ajustar can pass endpoint keys to the clients. The CONTROL buttons query last numbers with
 * the unsaved form values into Resultados, logging into edLogFE.
 */
#include "front-end/frm_parametros_wsfe.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop-common/general.h"
#include "front-end/clase_factura_electronica_v1.h"
#include "front-end/clase_wsct.h"
#include "front-end/frm_base.h"
#include "front-end/lista_marcada.h"
#include "helper/text_case.h"
#include "service/config/config.h"

namespace ov::front {

namespace fs = std::filesystem;
namespace d = ov::desktop;

namespace {

// Converted with toStdString, so the text reaches files, JSON and SQL as UTF-8.
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// Quotes a table or column name as a bracketed identifier, doubling each closing bracket inside
// it; a]b becomes [a]]b].
std::string Corchetes(const std::string& nombre) {
  std::string out = "[";
  for (const char c : nombre) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

// The Part's members of WSFE_json, in the order they are written.
constexpr const char* kMiembros[] = {"Certificado", "ClavePrivada", "Origen",
                                     "CUIT",        "ModoPrueba",   "TalonariosFECred",
                                     "CBU",         "AliasCBU",     "OpcionTransmisionFC"};

// Keys are compared case-insensitively. A stored key such as cuit therefore counts as the CUIT
// member and is replaced by the form's value, instead of surviving as a second key.
bool EsMiembro(const std::string& clave) {
  for (const char* m : kMiembros)
    if (helper::AsciiLower(m) == helper::AsciiLower(clave)) return true;
  return false;
}

// A missing key or a non-string value, such as a number stored under CUIT, reads as an empty
// string.
std::string Texto(const nlohmann::ordered_json& j, const char* k) {
  const auto it = j.find(k);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing or blank value gives the default. Only 0 and false, in any letter case, read as false,
// so yes, no and 2 all read as true.
bool IniBool(const service::IniValues& ini, const char* sec, const char* key, bool defecto) {
  if (!ini.Has(sec, key)) return defecto;
  const std::string v = helper::AsciiLower(service::TrimIni(ini.Text(sec, key)));
  if (v.empty()) return defecto;
  return !(v == "0" || v == "false");
}

// An unparsable time gives an empty string, leaving Desde or Hasta blank in the message.
std::string Fecha(const ASN1_TIME* t) {
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return {};
  // The certificate's times are UTC; the box shows local time.
  const std::time_t utc = timegm(&tm);
  std::tm local{};
  localtime_r(&utc, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &local);
  return buf;
}

const char* kTiposWSFE[] = {"Factura", "Nota D\u00e9bito", "Nota Cr\u00e9dito", "Recibo"};

}  // namespace

// Reads the whole file, then tries, in order, DER X.509, PEM X.509 and a DER PKCS#12 bundle,
// keeping the first that yields a certificate. When all three fail, the first error on OpenSSL's
// queue goes into the thrown message. The queue is cleared on both paths so later OpenSSL calls do
// not see these errors. A file that cannot be opened also throws, and btnVerificarClick shows it
// as an error box.
std::string TextoVerificarCertificado(const std::string& archivo) {
  std::ifstream in(archivo, std::ios::binary);
  if (!in) throw std::runtime_error("No se puede abrir " + archivo);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string datos = ss.str();
  const auto* p = reinterpret_cast<const unsigned char*>(datos.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(datos.size()));
  if (!cert) {
    BIO* bio = BIO_new_mem_buf(datos.data(), static_cast<int>(datos.size()));
    cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  }
  if (!cert) {
    // d2i_X509 advanced the pointer, so it is reset to the start before the PKCS#12 attempt.
    p = reinterpret_cast<const unsigned char*>(datos.data());
    if (PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(datos.size()))) {
      EVP_PKEY* key = nullptr;
      // "Without password" is an empty one or none, depending on the writer.
      if (PKCS12_parse(p12, "", &key, &cert, nullptr) != 1)
        PKCS12_parse(p12, nullptr, &key, &cert, nullptr);
      // Only the certificate is wanted, so the parsed key is freed at once.
      EVP_PKEY_free(key);
      PKCS12_free(p12);
    }
  }
  if (!cert) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    char buf[256] = "no certificate";
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    throw std::runtime_error("Certificado inv\u00e1lido: " + std::string(buf));
  }
  ERR_clear_error();
  // X509_cmp_current_time gives -1 for a past time and 0 when it cannot compare. Both a lapsed
  // certificate and an uncomparable end date are therefore reported as expired.
  const bool vencido = X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0;
  const std::string texto =
      std::string(vencido ? "Certificado Expirado" : "Certificado V\u00e1lido") +
      "\r\nDesde: " + Fecha(X509_get0_notBefore(cert)) +
      "\r\nHasta: " + Fecha(X509_get0_notAfter(cert));
  X509_free(cert);
  return texto;
}

// Builds three stacked groups on the left (electronic invoice, credit invoice, mail), the CONTROL
// grid on the right, then the Grabar/Cancelar row, status bar and help menu. Signals are connected
// before the connection opens. If Conectar fails, the form stays up with the constructor's
// defaults and CargarConfiguracion is never run.
TfrmParametrosWSFE::TfrmParametrosWSFE(const std::string& base, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Par\u00e1metros Factura Electr\u00f3nica");
  auto* root = new QVBoxLayout(this);
  panel = new QWidget(this);
  root->addWidget(panel);
  auto* cols = new QHBoxLayout(panel);
  auto* izq = new QVBoxLayout;
  cols->addLayout(izq);

  const auto edit = [this](QFormLayout* f, const char* etiqueta) {
    auto* e = new QLineEdit(this);
    f->addRow(QString::fromUtf8(etiqueta), e);
    return e;
  };
  // An edit with its "..." picker beside it.
  const auto con_buscar = [this](QFormLayout* f, const char* etiqueta, QToolButton*& boton,
                                 void (TfrmParametrosWSFE::*al_pulsar)()) {
    auto* fila = new QHBoxLayout;
    auto* e = new QLineEdit(this);
    boton = new QToolButton(this);
    boton->setText("...");
    fila->addWidget(e);
    fila->addWidget(boton);
    f->addRow(QString::fromUtf8(etiqueta), fila);
    connect(boton, &QToolButton::clicked, this, [this, al_pulsar] { (this->*al_pulsar)(); });
    return e;
  };
  auto* fe = new QGroupBox(" Factura Electr\u00f3nica ", panel);
  auto* ff = new QFormLayout(fe);
  edCertificado = con_buscar(ff, "Certificado:", spBuscarCE, &TfrmParametrosWSFE::spBuscarCEClick);
  edClavePrivada =
      con_buscar(ff, "Clave Privada:", spBuscarCP, &TfrmParametrosWSFE::spBuscarCPClick);
  edOrigen = edit(ff, "Identificaci\u00f3n de Origen:");
  ff->addRow(
      new QLabel("Ejemplo: C=AR, O=Empresa S.A., serialNumber=CUIT 30123456789, CN=empresa", fe));
  edWSFE_CUIT = edit(ff, "CUIT:");
  edWSFE_CUIT->setMaxLength(13);
  opTestMode = new QCheckBox("Usar webservice testing - solo para pruebas", fe);
  ff->addRow(opTestMode);
  edPathPDF = con_buscar(ff, "Carpeta PDF:", spBuscarPath, &TfrmParametrosWSFE::spBuscarPathClick);
  auto* botones_cert = new QHBoxLayout;
  btnVerificar = new QPushButton("Verificar Certificado", fe);
  btnTest = new QPushButton("Probar Conexi\u00f3n", fe);
  botones_cert->addWidget(btnVerificar);
  botones_cert->addWidget(btnTest);
  ff->addRow(botones_cert);
  izq->addWidget(fe);

  auto* fc = new QGroupBox("Factura Cr\u00e9dito", panel);
  auto* fcf = new QFormLayout(fc);
  ListaTalonario = new QListWidget(fc);
  ListaTalonario->setMaximumHeight(90);
  fcf->addRow("Talonarios:", ListaTalonario);
  edCBU = edit(fcf, "CBU:");
  edAliasCBU = edit(fcf, "Alias:");
  auto* grupo = new QGroupBox(" Opci\u00f3n de Transmisi\u00f3n ", fc);
  auto* gl = new QVBoxLayout(grupo);
  // Each radio button's id is its index 0 to 2. That same number is stored as OpcionTransmisionFC
  // and passed to button() when loading.
  opOpcionTransmisionFC = new QButtonGroup(this);
  const char* opciones[] = {"SDA - Sistema de circulaci\u00f3n abierta",
                            "ADC - Agencia de dep\u00f3sito colectivo",
                            "Selecciona opci\u00f3n antes de autorizar"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(opciones[i]), grupo);
    opOpcionTransmisionFC->addButton(r, i);
    gl->addWidget(r);
  }
  fcf->addRow(grupo);
  izq->addWidget(fc);

  auto* correo = new QGroupBox(" Correo ", panel);
  auto* cf = new QFormLayout(correo);
  edSMTPHost = edit(cf, "Correo Saliente (SMTP):");
  edSMTPPort = edit(cf, "Puerto SMTP:");
  edSMTPPort->setValidator(new QIntValidator(0, 65535, edSMTPPort));
  edSMTPPort->setText("25");
  edSMTPUser = edit(cf, "Nombre Cuenta:");
  edSMTPPassword = edit(cf, "Contrase\u00f1a:");
  edSMTPPassword->setEchoMode(QLineEdit::Password);
  edSMTPFromAddress = edit(cf, "EMail Origen:");
  opSMTPLogin = new QCheckBox("Requiere autentificaci\u00f3n", correo);
  opSMTPUsaSSL = new QCheckBox("Usa SSL", correo);
  cf->addRow(opSMTPLogin);
  cf->addRow(opSMTPUsaSSL);
  btnEMail = new QPushButton("Enviar Correo Prueba", correo);
  cf->addRow(btnEMail);
  izq->addWidget(correo);

  auto* control = new QGroupBox(" CONTROL ", panel);
  auto* grid = new QGridLayout(control);
  // Each letter column of CONTROL takes two grid columns, the label at col*2 and the edit at
  // col*2+1. A nonzero tipo registers the edit in Resultados under that code, while tipo 0 (lote
  // and max records) only returns it.
  const auto resultado = [&](int fila, int col, const QString& etiqueta, int tipo) {
    auto* e = new QLineEdit(control);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    // Room for the agency's eight-digit voucher numbers.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance("000000000") + 12);
    e->setMaximumWidth(e->minimumWidth() + 20);
    grid->addWidget(new QLabel(etiqueta, control), fila, col * 2);
    grid->addWidget(e, fila, col * 2 + 1);
    if (tipo) Resultados[tipo] = e;
    return e;
  };
  const int base_tipos[3][4] = {{1, 2, 3, 4}, {6, 7, 8, 9}, {11, 12, 13, 15}};
  const int fce[3][3] = {{201, 202, 203}, {206, 207, 208}, {211, 212, 213}};
  const char* letras[] = {"A", "B", "C"};
  // For col 1, the B column, the four base rows get codes 6, 7, 8 and 9 at grid rows 0 to 3, and
  // the FCE rows get 206, 207 and 208 at rows 4 to 6, all in grid columns 2 and 3. FCE uses only
  // the first three kTiposWSFE names.
  for (int col = 0; col < 3; ++col) {
    for (int f = 0; f < 4; ++f)
      resultado(f, col, QString::fromUtf8(kTiposWSFE[f]) + " " + letras[col] + ":",
                base_tipos[col][f]);
    for (int f = 0; f < 3; ++f)
      resultado(4 + f, col, "FCE " + QString::fromUtf8(kTiposWSFE[f]) + " " + letras[col] + ":",
                fce[col][f]);
  }
  // Row 7 holds the codes 195 to 197, which only btnLastCTClick fills.
  resultado(7, 0, "Factura T:", 195);
  resultado(7, 1, "Nota D\u00e9bito T:", 196);
  resultado(7, 2, "Nota Cr\u00e9dito T:", 197);
  edLote = resultado(8, 0, "N\u00famero Lote:", 0);
  edMaxReg = resultado(8, 1, "Cant. Max. Reg.:", 0);
  edSucursal = new QLineEdit("0", control);
  edSucursal->setAlignment(Qt::AlignRight);
  edSucursal->setMinimumWidth(edLote->minimumWidth());
  edSucursal->setMaximumWidth(edLote->maximumWidth());
  // The control handlers read the branch with toInt. The validator keeps it a non-negative
  // integer, and an emptied field reads as 0.
  edSucursal->setValidator(new QIntValidator(0, 99999, edSucursal));
  grid->addWidget(new QLabel("Sucursal a Controlar:", control), 9, 0);
  grid->addWidget(edSucursal, 9, 1);
  btnLast = new QPushButton("Controlar WSFE", control);
  btnLast->setToolTip("Consultar \u00faltimos datos enviados a AFIP");
  btnLastCT = new QPushButton("Controlar WSCT", control);
  btnLastCT->setToolTip("Consultar \u00faltimos comprobantes Turismo");
  grid->addWidget(btnLast, 9, 2, 1, 2);
  grid->addWidget(btnLastCT, 9, 4, 1, 2);
  edLogFE = new QPlainTextEdit(control);
  edLogFE->setReadOnly(true);
  grid->addWidget(edLogFE, 10, 0, 1, 6);
  cols->addWidget(control);

  auto* pie = new QHBoxLayout;
  btnGrabar = new QPushButton("Grabar", this);
  btnGrabar->setShortcut(QKeySequence(Qt::Key_F10));
  btnCancelar = new QPushButton("Cancelar", this);
  pie->addStretch();
  pie->addWidget(btnGrabar);
  pie->addWidget(btnCancelar);
  root->addLayout(pie);
  BarraEstado(this, root, {d::UsuarioTango, d::EmpresaTango});
  auto* menu = new QMenuBar(this);
  menu->addAction(AccionAyuda(this));
  root->setMenuBar(menu);

  // The dialog closes only after a successful save. A false result leaves it open: no key-1 row,
  // no WSFE_json column, an unstorable password or a failed update.
  connect(btnGrabar, &QPushButton::clicked, this, [this] {
    if (GrabarConfiguracion()) accept();
  });
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnVerificar, &QPushButton::clicked, this, [this] { btnVerificarClick(); });
  connect(btnTest, &QPushButton::clicked, this, [this] { btnTestClick(); });
  connect(btnLast, &QPushButton::clicked, this, [this] { btnLastClick(); });
  connect(btnLastCT, &QPushButton::clicked, this, [this] { btnLastCTClick(); });
  connect(btnEMail, &QPushButton::clicked, this, [this] { btnEMailClick(); });
  // clicked comes only from user clicks, not from setChecked, so loading the SSL flag does not
  // overwrite the loaded port.
  connect(opSMTPUsaSSL, &QCheckBox::clicked, this, [this] { opSMTPUsaSSLClick(); });

  // The connection reuses the program-wide server and credentials and only swaps in this company's
  // database.
  Conexion = std::make_unique<d::TOVConn>();
  Conexion->Servidor = d::ServerName;
  Conexion->BaseDatos = base;
  Conexion->Usuario = d::UserName;
  Conexion->Clave = d::Password;
  Conexion->SeguridadIntegrada = d::OVConn;
  conectado_ = Conexion->Conectar(true);
  if (!conectado_) {
    // The program goes on: only this form is given up.
    d::MostrarMensaje(d::TipoMensaje::Error,
                      "No se pudo conectar con la base de datos " + base + ".");
    return;
  }
  CargarConfiguracion();
}

// The constructor creates Conexion before trying to connect, so a form whose connection failed
// still reaches Desconectar here.
TfrmParametrosWSFE::~TfrmParametrosWSFE() {
  if (Conexion) Conexion->Desconectar();
}

// The panel is disabled while fields are filled and re-enabled at the end. In table mode nothing
// loads unless a key-1 row exists and the table has a WSFE_json column. An empty WSFE_json leaves
// the WSFE fields untouched but still loads the path and SMTP columns. The config.ini branch never
// assigns guardado_.
void TfrmParametrosWSFE::CargarConfiguracion() {
  panel->setEnabled(false);
  std::string talonarios;
  if (ModoTabla) {
    const std::string tabla = Corchetes(NombreTabla);
    const std::string where = " where " + Corchetes(CampoClave) + " = 1";
    if (Conexion->ValorEntero("select count(*) from " + tabla + where, 0) == 0) return;
    if (Conexion->ExisteCampo(NombreTabla, "WSFE_json")) {
      auto ds = Conexion->AbrirConsulta(
          "select WSFE_json, WSFE_PathPDF, SMTP_Login, SMTP_UsaSSL, SMTP_Host, SMTP_Port, "
          "SMTP_User, SMTP_FromAddress, SMTP_Password from " +
          tabla + where);
      if (ds && ds->RecordCount() == 1) {
        const std::string json = ds->Valor(0, "WSFE_json").ToString();
        if (!json.empty()) {
          try {
            // Unparsable or non-object JSON becomes an empty object. Every member below then reads
            // as empty, and a later save carries no extra keys.
            auto j = nlohmann::ordered_json::parse(json);
            guardado_ = j.is_object() ? j : nlohmann::ordered_json::object();
          } catch (const std::exception&) {
            guardado_ = nlohmann::ordered_json::object();
          }
          const auto& j = guardado_;
          edCertificado->setText(Q(Texto(j, "Certificado")));
          edClavePrivada->setText(Q(Texto(j, "ClavePrivada")));
          edOrigen->setText(Q(Texto(j, "Origen")));
          edWSFE_CUIT->setText(Q(Texto(j, "CUIT")));
          // The is_boolean test comes first because value with a bool default throws on a stored
          // non-boolean. Anything but a stored true leaves the box unchecked.
          opTestMode->setChecked(
              j.value("ModoPrueba", nlohmann::ordered_json(false)).is_boolean() &&
              j.value("ModoPrueba", false));
          talonarios = Texto(j, "TalonariosFECred");
          edCBU->setText(Q(Texto(j, "CBU")));
          edAliasCBU->setText(Q(Texto(j, "AliasCBU")));
          const auto op = j.find("OpcionTransmisionFC");
          // A missing or non-integer option gives 0. An index with no button makes button() return
          // null, so the group is left as it was.
          const int idx = op != j.end() && op->is_number_integer() ? op->get<int>() : 0;
          if (auto* b = opOpcionTransmisionFC->button(idx)) b->setChecked(true);
        }
        edPathPDF->setText(Q(ds->Valor(0, "WSFE_PathPDF").ToString()));
        opSMTPLogin->setChecked(d::VariantAEntero(ds->Valor(0, "SMTP_Login")) != 0);
        opSMTPUsaSSL->setChecked(d::VariantAEntero(ds->Valor(0, "SMTP_UsaSSL")) != 0);
        edSMTPHost->setText(Q(ds->Valor(0, "SMTP_Host").ToString()));
        edSMTPPort->setText(QString::number(d::VariantAEntero(ds->Valor(0, "SMTP_Port"))));
        edSMTPUser->setText(Q(ds->Valor(0, "SMTP_User").ToString()));
        edSMTPFromAddress->setText(Q(ds->Valor(0, "SMTP_FromAddress").ToString()));
        // The stored password is hex-decoded and then passed through Encriptar, the reverse order
        // of the TextoAHex(Encriptar(...)) used when saving. An Encriptar with no value shows an
        // empty field.
        edSMTPPassword->setText(
            Q(d::Encriptar(d::HexATexto(ds->Valor(0, "SMTP_Password").ToString())).value_or("")));
      }
    }
  } else {
    const fs::path carpeta = d::CarpetaPrograma();
    auto ini = service::LoadIni((carpeta / "config.ini").string(), carpeta.string());
    if (ini) {
      const auto& v = *ini;
      edCertificado->setText(Q(v.Text("WSFE", "Certificado")));
      edClavePrivada->setText(Q(v.Text("WSFE", "ClavePrivada")));
      edOrigen->setText(Q(v.Text("WSFE", "Origen")));
      edWSFE_CUIT->setText(Q(v.Text("WSFE", "CUIT")));
      edCBU->setText(Q(v.Text("WSFE", "CBU")));
      edAliasCBU->setText(Q(v.Text("WSFE", "AliasCBU")));
      edPathPDF->setText(Q(v.Text("WSFE", "PathPDF")));
      talonarios = v.Text("WSFE", "TalonariosFECred");
      opTestMode->setChecked(IniBool(v, "WSFE", "ModoPrueba", false));
      if (auto* b = opOpcionTransmisionFC->button(v.Int("WSFE", "OpcionTransmisionFC", 0)))
        b->setChecked(true);
      edSMTPHost->setText(Q(v.Text("SMTP", "SMTPHost")));
      edSMTPUser->setText(Q(v.Text("SMTP", "SMTPUser")));
      edSMTPFromAddress->setText(Q(v.Text("SMTP", "SMTPFromAddress")));
      // Only a missing key falls back to 25; a present but blank one shows blank.
      edSMTPPort->setText(v.Has("SMTP", "SMTPPort") ? Q(v.Text("SMTP", "SMTPPort")) : "25");
      edSMTPPassword->setText(
          Q(d::Encriptar(d::HexATexto(v.Text("SMTP", "SMTPPassword"))).value_or("")));
      opSMTPLogin->setChecked(IniBool(v, "SMTP", "SMTPLogin", true));
      opSMTPUsaSSL->setChecked(IniBool(v, "SMTP", "SMTPUsaSSL", false));
    }
  }
  edLote->clear();
  edMaxReg->clear();
  // Every result box except those for 195 to 197 is cleared, along with the lote, maximum-record
  // and log boxes.
  for (auto& [tipo, e] : Resultados)
    if (tipo < 195 || tipo > 197) e->clear();
  edLogFE->clear();
  // The talonario list is filled only after the settings are read, so MarcarLista can tick the
  // entries named in the loaded TalonariosFECred text.
  LlenarLista(ListaTalonario, *Conexion,
              "select talonario, descrip from gva43 where comprob in ('FAC', 'CRE', 'DEB') "
              "order by 1");
  MarcarLista(ListaTalonario, talonarios);
  panel->setEnabled(true);
  edCertificado->setFocus();
}

// Saves to the key-1 row of NombreTabla whether or not ModoTabla is set, and only when that row
// and its WSFE_json column exist. The form's members are written first in kMiembros order, and
// guardado_'s other keys follow behind them. guardado_ takes the new object only when the update
// succeeds, so a repeated save keeps the same extras.
bool TfrmParametrosWSFE::GrabarConfiguracion() {
  const std::string tabla = Corchetes(NombreTabla);
  const std::string where = " where " + Corchetes(CampoClave) + " = 1";
  if (Conexion->ValorEntero("select count(*) from " + tabla + where, 0) == 0 ||
      !Conexion->ExisteCampo(NombreTabla, "WSFE_json")) {
    return false;
  }
  nlohmann::ordered_json j;
  j["Certificado"] = S(edCertificado);
  j["ClavePrivada"] = S(edClavePrivada);
  j["Origen"] = S(edOrigen);
  j["CUIT"] = S(edWSFE_CUIT);
  j["ModoPrueba"] = opTestMode->isChecked();
  j["TalonariosFECred"] = ListaMarcados(ListaTalonario);
  j["CBU"] = S(edCBU);
  j["AliasCBU"] = S(edAliasCBU);
  // checkedId is -1 when no radio button is checked, and that is stored as 0.
  j["OpcionTransmisionFC"] = std::max(0, opOpcionTransmisionFC->checkedId());
  // The endpoint overrides and authorities the service and the demo keep there stay.
  for (const auto& [clave, valor] : guardado_.items())
    if (!EsMiembro(clave)) j[clave] = valor;
  // When Encriptar yields no value for the password, the save stops before any SQL runs.
  const auto clave = d::Encriptar(S(edSMTPPassword));
  if (!clave) {
    d::MostrarMensaje(d::TipoMensaje::Aviso,
                      "La contrase\u00f1a no se puede guardar: a lo sumo 100 caracteres latinos.");
    return false;
  }
  const bool ok = Conexion->EjecutarSentencia(
      "update " + tabla +
          " set WSFE_json = ?, WSFE_PathPDF = ?, SMTP_Host = ?, SMTP_Port = ?, SMTP_User = ?, "
          "SMTP_Password = ?, SMTP_FromAddress = ?, SMTP_Login = ?, SMTP_UsaSSL = ?" +
          where,
      {d::Variant::Str(j.dump()), d::Variant::Str(S(edPathPDF)), d::Variant::Str(S(edSMTPHost)),
       d::Variant::Int(d::VariantAEntero(d::Variant::Str(S(edSMTPPort)))),
       d::Variant::Str(S(edSMTPUser)), d::Variant::Str(d::TextoAHex(*clave)),
       d::Variant::Str(S(edSMTPFromAddress)), d::Variant::Int(opSMTPLogin->isChecked() ? 1 : 0),
       d::Variant::Int(opSMTPUsaSSL->isChecked() ? 1 : 0)});
  if (ok) guardado_ = j;
  return ok;
}

void TfrmParametrosWSFE::MostrarLog(const void*, const std::string& Titulo,
                                    const std::string& Mensaje) {
  // A blank line after each entry separates consecutive log messages.
  edLogFE->appendPlainText(Q("[" + Titulo + "] " + Mensaje));
  edLogFE->appendPlainText("");
}

// Fills a client from guardado_ and the form, so endpoint keys absent from the JSON become empty
// strings. The requires test picks the WSFE URL members for a client that has UrlWSFEPrueba; any
// other client gets the WSCT ones plus the program folder. Log output goes to MostrarLog, and test
// mode follows the unsaved checkbox.
template <class Cliente>
void TfrmParametrosWSFE::Ajustar(Cliente& c) {
  const auto& j = guardado_;
  c.UrlWSAAPrueba = Texto(j, "UrlWSAAPrueba");
  c.UrlWSAAProduccion = Texto(j, "UrlWSAAProduccion");
  c.CertificadosCA = Texto(j, "CertificadosCA");
  if constexpr (requires { c.UrlWSFEPrueba; }) {
    c.UrlWSFEPrueba = Texto(j, "UrlWSFEPrueba");
    c.UrlWSFEProduccion = Texto(j, "UrlWSFEProduccion");
  } else {
    c.UrlWSCTPrueba = Texto(j, "UrlWSCTPrueba");
    c.UrlWSCTProduccion = Texto(j, "UrlWSCTProduccion");
    c.CarpetaPrograma = d::CarpetaPrograma().string();
  }
  c.PathTA = (d::CarpetaPrograma() / "ta.json").string();
  c.OnLog = [this](const void* s, const std::string& t, const std::string& m) {
    MostrarLog(s, t, m);
  };
  c.SetModoPrueba(opTestMode->isChecked());
  c.Verbose = d::VerboseMode;
}

namespace {

// A file picked in a dialog goes into `edit`; the dialog starts where the edit points.
void BuscarArchivo(QWidget* padre, QLineEdit* edit, const char* titulo, const char* filtro) {
  const QString archivo = QFileDialog::getOpenFileName(padre, QString::fromUtf8(titulo),
                                                       QFileInfo(edit->text()).absolutePath(),
                                                       QString::fromUtf8(filtro));
  if (!archivo.isEmpty()) edit->setText(archivo);
}

}  // namespace

void TfrmParametrosWSFE::spBuscarCEClick() {
  BuscarArchivo(this, edCertificado, "Buscar Certificado", "Certificados (*.crt);;Todos (*.*)");
}

void TfrmParametrosWSFE::spBuscarCPClick() {
  BuscarArchivo(this, edClavePrivada, "Buscar Clave Privada", "Claves (*.key);;Todos (*.*)");
}

void TfrmParametrosWSFE::spBuscarPathClick() {
  const QString carpeta = QFileDialog::getExistingDirectory(this, "Carpeta PDF", edPathPDF->text());
  if (!carpeta.isEmpty()) edPathPDF->setText(carpeta);
}

void TfrmParametrosWSFE::btnVerificarClick() {
  try {
    d::MostrarMensaje(d::TipoMensaje::Informacion, TextoVerificarCertificado(S(edCertificado)));
  } catch (const std::exception& e) {
    d::MostrarMensaje(d::TipoMensaje::Error, e.what());
  }
}

void TfrmParametrosWSFE::btnTestClick() {
  // Clear runs before Ajustar here. OnLog and Verbose are set after it, overriding what Ajustar
  // assigned, so the log box stays silent and verbose output is on whatever VerboseMode says.
  TOVWebServiceFE fe(*Conexion);
  fe.Clear();
  Ajustar(fe);
  fe.OnLog = nullptr;
  fe.Verbose = true;
  // The environment the test switch names, not always production.
  if (fe.GetServerStatus()) {
    d::MostrarMensaje(d::TipoMensaje::Informacion,
                      "\u00a1Conexi\u00f3n con servidores AFIP exitosa!");
  } else {
    d::MostrarMensaje(d::TipoMensaje::Aviso, "\u00a1Error al conectar con servidores AFIP!");
  }
}

// Runs the checks in order and shows only the first failure. The checks are a CUIT whose digits
// give 0 or throw, a certificate or key path that is not a regular file, and, when conOrigen is
// set, an empty origin. cuit is written in every case, with 0 when invalid.
bool TfrmParametrosWSFE::ControlarDatos(bool conOrigen, std::int64_t* cuit) {
  try {
    *cuit = d::DigitosAEntero(S(edWSFE_CUIT));
  } catch (const std::exception&) {
    *cuit = 0;
  }
  const char* aviso = nullptr;
  if (*cuit == 0)
    aviso = "CUIT Inv\u00e1lido";
  else if (!fs::is_regular_file(S(edCertificado)))
    aviso = "Certificado Inv\u00e1lido";
  else if (!fs::is_regular_file(S(edClavePrivada)))
    aviso = "Clave Privada Inv\u00e1lida";
  else if (conOrigen && S(edOrigen).empty())
    aviso = "Identificaci\u00f3n de Origen Inv\u00e1lida";
  if (aviso) d::MostrarMensaje(d::TipoMensaje::Aviso, aviso);
  return aviso == nullptr;
}

// Uses the unsaved form values, so settings can be tried before Grabar. The WSFE result boxes are
// cleared only after the server answers, so a failed validation or connection leaves the previous
// numbers visible.
void TfrmParametrosWSFE::btnLastClick() {
  edLogFE->clear();
  TOVWebServiceFE fe(*Conexion);
  Ajustar(fe);
  fe.Clear();
  std::int64_t cuit = 0;
  if (!ControlarDatos(true, &cuit)) return;
  fe.CUIT = cuit;
  fe.Certificado = S(edCertificado);
  fe.ClavePrivada = S(edClavePrivada);
  fe.Origen = S(edOrigen);
  if (!fe.GetServerStatus()) {
    d::MostrarMensaje(d::TipoMensaje::Aviso, "Error al conectar con servidores AFIP");
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (auto& [tipo, e] : Resultados)
    if (tipo < 195 || tipo > 197) e->clear();
  edLote->clear();
  edMaxReg->clear();
  // Without a ticket from GetTA the boxes stay cleared. With one, it fills the last lote, the last
  // voucher of each base and FCE code for the branch, and the maximum record count.
  if (fe.GetTA()) {
    const int pto = edSucursal->text().toInt();
    edLote->setText(QString::number(fe.GetLastLote()));
    for (const int tipo : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 15})
      Resultados[tipo]->setText(
          QString::number(fe.GetLastComp(pto, static_cast<std::uint8_t>(tipo))));
    edMaxReg->setText(QString::number(fe.GetMaxReg()));
    for (const int tipo : {201, 202, 203, 206, 207, 208, 211, 212, 213})
      Resultados[tipo]->setText(
          QString::number(fe.GetLastComp(pto, static_cast<std::uint8_t>(tipo))));
  }
  QApplication::restoreOverrideCursor();
}

// Follows btnLastClick's sequence for the three codes 195 to 197, without the origin check and
// without setting an origin on the client.
void TfrmParametrosWSFE::btnLastCTClick() {
  edLogFE->clear();
  TOVWebServiceWSCT ct(*Conexion);
  Ajustar(ct);
  std::int64_t cuit = 0;
  if (!ControlarDatos(false, &cuit)) return;
  ct.CUIT = cuit;
  ct.Certificado = S(edCertificado);
  ct.ClavePrivada = S(edClavePrivada);
  if (!ct.GetServerStatus()) {
    d::MostrarMensaje(d::TipoMensaje::Aviso, "Error al conectar con servidores AFIP");
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const int tipo : {195, 196, 197}) Resultados[tipo]->clear();
  if (ct.GetTA()) {
    const int pto = edSucursal->text().toInt();
    for (const int tipo : {195, 196, 197})
      Resultados[tipo]->setText(
          QString::number(ct.GetLastComp(pto, static_cast<std::uint8_t>(tipo))));
  }
  QApplication::restoreOverrideCursor();
}

void TfrmParametrosWSFE::btnEMailClick() {
  // The test writes the form's unsaved values into the program-wide d::Correo settings, which keep
  // them after the test ends.
  d::CorreoHost = S(edSMTPHost);
  d::CorreoPuerto = d::VariantAEntero(d::Variant::Str(S(edSMTPPort)));
  d::CorreoUsuario = S(edSMTPUser);
  d::CorreoClave = S(edSMTPPassword);
  d::CorreoRemitente = S(edSMTPFromAddress);
  d::CorreoLogin = opSMTPLogin->isChecked();
  d::CorreoSSL = opSMTPUsaSSL->isChecked();
  const std::string para = S(edSMTPFromAddress);
  // The test message goes to the sender address itself.
  if (d::EnviarCorreo(para, "Prueba Correo", "Prueba Correo", "", false)) {
    d::MostrarMensaje(d::TipoMensaje::Informacion,
                      "Mensaje de prueba enviado correctamente a " + para);
  } else {
    d::MostrarMensaje(d::TipoMensaje::Aviso,
                      "Error al enviar mensaje de prueba\r\nRevise la configuraci\u00f3n");
  }
}

// 465 with SSL, or 25 without, replaces whatever port was typed.
void TfrmParametrosWSFE::opSMTPUsaSSLClick() {
  edSMTPPort->setText(opSMTPUsaSSL->isChecked() ? "465" : "25");
}

}  // namespace ov::front
