// The cooperative's collection recorded: one receipt per paid instalment (with
// its late-payment debit note) in one transaction, then the receipts mailed.
#include <fmt/format.h>

#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_mail.h"
#include "service/rest/coop/coop_cobro.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/detached.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

// Records every row as one receipt inside a single transaction on Conn. Only when all rows succeed
// and the commit goes through does each row keep its receipt type and number. SendPDFxEmail needs
// those fields to find each PDF. Any exception rolls everything back, clears those fields on every
// row and returns false.
bool RestCoop::RegistrarCobroElectronico(std::vector<RegCuotaCoop> &filas, bool e_mail) {
  // A single Comprobante is initialised once with the session's credentials and connection, then
  // emptied with Clear for each row, so one row's instalments and values never carry into the
  // next.
  tango::Comprobante doc;
  doc.Init(Usuario, Password, *Conn);
  if (!Conn->BeginTrans()) return false;
  try {
    for (RegCuotaCoop &f : filas) {
      doc.Clear();
      tango::RegCuotaComp c;
      c.CodigoCliente = f.codigo_cliente;
      c.TipoComprobante = f.tipo_comprobante;
      c.NumeroComprobante = f.numero_comprobante;
      c.FechaEmision = f.fecha_comprobante;
      c.FechaVto = f.fecha_vencimiento;
      c.ImporteVto = f.importe_vencimiento;
      // The instalment goes in with zero balance, and the amount the bank reported counts as
      // collected against it.
      c.Saldo = 0;
      c.Cobro = f.importe_banco;
      c.Leyenda1 = f.origen_cobro;
      doc.CuotasComp.push_back(c);
      // Interest is only charged when it is above 0.01, so rounding leftovers such as 0.004 make
      // no debit note. A failed debit throws, which undoes the receipts already written in this
      // loop.
      if (f.interes > 0.01 && !DebitoAjusteCobro(f.numero_comprobante, f.fecha_vencimiento,
                                                 f.fecha_comprobante_rec, f.interes)) {
        throw std::runtime_error("error débito 2do. vencimiento");
      }
      // One value line on the row's funds account carries the bank amount, matching the Total set
      // below.
      doc.AgregarValor("", "", "O", "", f.codigo_cuenta, f.importe_banco);
      doc.CodigoCliente = f.codigo_cliente;
      doc.Fecha = f.fecha_comprobante_rec;
      doc.CodigoVendedor = f.codigo_vendedor;
      doc.Total = f.importe_banco;
      if (const Status st = doc.GrabarCobroComprobante(f.talonario, "IMP", true, 0); !st.ok()) {
        throw std::runtime_error(st.message());
      }
      // Filled only after the receipt is written, and read by the mailer to find the PDF.
      f.tipo_comprobante_rec = "REC";
      f.numero_comprobante_rec = doc.NumeroRecibo;
    }
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception &e) {
    (void)Conn->Rollback();
    for (RegCuotaCoop &f : filas) {
      f.tipo_comprobante_rec.clear();
      f.numero_comprobante_rec.clear();
    }
    AddLog("CobroElectronico: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
  // Mail goes out only after the commit. Its result is ignored, so a mailing failure never changes
  // the true already earned.
  if (e_mail) (void)SendPDFxEmail(filas);
  return true;
}

// Returns false for no rows, for missing SMTP settings, or when an exception escapes. Rows with no
// PDF, no valid client e-mail or no temporary name are skipped quietly and still yield true.
bool RestCoop::SendPDFxEmail(const std::vector<RegCuotaCoop> &filas) {
  if (filas.empty()) return false;
  const auto [smtp, ok] = SetEmail("OVGateDB_Param");
  if (!ok || smtp.SmtpHost.empty()) {
    AddLog("Falta configuración SMTP", kErrorDesconocido);
    return false;
  }
  try {
    for (const RegCuotaCoop &f : filas) {
      // Rendered here, in the request: the report worker makes one report at a
      // time.
      const std::string pdf =
          GetPDFRecibo(f.talonario, f.tipo_comprobante_rec, f.numero_comprobante_rec);
      const std::string email = Conn->GetDescripcion(
          "select e_mail from gva14 where cod_client = ?", "", {helper::Value(f.codigo_cliente)});
      if (pdf.empty() || !helper::EsEmailValido(email)) continue;
      // Made only for a mail that goes: the name is created at once, and the
      // send removes it.
      const std::string adjunto =
          helper::TempFileName(f.tipo_comprobante_rec + f.numero_comprobante_rec + "_", ".pdf");
      if (adjunto.empty()) continue;
      const std::string cuerpo = fmt::format(
          "Estimado Cliente {} - {}\n\nSe adjunta recibo cobro "
          "comprobante {}.\n\nRecibo {}",
          f.codigo_cliente, f.nombre_cliente, f.numero_comprobante, f.numero_comprobante_rec);
      // Each send runs detached from the request. The lambda captures copies of the settings,
      // address, body, file name and PDF, so it does not depend on this loop's locals.
      Detach([smtp = smtp, email, cuerpo, adjunto, pdf] {
        (void)helper::SendEmailBase64(smtp, email, "Recibo", cuerpo, false, adjunto, pdf);
      });
    }
    return true;
  } catch (const std::exception &e) {
    AddLog("SendPDFxEmail: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

}  // namespace ov::rest
