/*
 * Keeps a code list such as "1,3,10" in a checkable QListWidget. LlenarLista builds one item per
 * query row and stores the trimmed code in Qt::UserRole. MarcarLista ticks the items whose stored
 * code is in the string, and ListaMarcados joins the ticked codes back. Matching uses the stored
 * code, not the shown "code-description" text, so LlenarLista must run before MarcarLista.
 */
#include "front-end/lista_marcada.h"

#include <set>

#include "desktop-common/general.h"
#include "service/config/config.h"

namespace ov::front {

void LlenarLista(QListWidget* lista, desktop::TOVConn& conn, const std::string& sql) {
  lista->clear();
  auto ds = conn.AbrirConsulta(sql);
  // The list is cleared first, so a query that fails to open leaves it empty.
  if (!ds) return;
  for (int i = 0; i < ds->RecordCount(); ++i) {
    const std::string codigo = service::TrimIni(ds->Valor(i, 0).ToString());
    const std::string descrip = ds->Valor(i, 1).ToString();
    auto* item = new QListWidgetItem(QString::fromStdString(codigo + "-" + descrip), lista);
    item->setData(Qt::UserRole, QString::fromStdString(codigo));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

void MarcarLista(QListWidget* lista, const std::string& codigos) {
  std::set<std::string> marcados;
  // For "1, 3,10" the set holds "1", "3" and "10" after trimming.
  for (const auto& c : desktop::SepararEnArray(codigos, ",")) marcados.insert(service::TrimIni(c));
  for (int i = 0; i < lista->count(); ++i) {
    auto* item = lista->item(i);
    // Codes are compared as exact strings, so "01" does not match "1"; items not in the set are
    // unticked, which clears earlier ticks.
    const bool si = marcados.count(item->data(Qt::UserRole).toString().toStdString()) > 0;
    item->setCheckState(si ? Qt::Checked : Qt::Unchecked);
  }
}

std::string ListaMarcados(const QListWidget* lista) {
  std::string out;
  for (int i = 0; i < lista->count(); ++i) {
    const auto* item = lista->item(i);
    if (item->checkState() != Qt::Checked) continue;
    if (!out.empty()) out += ",";
    out += item->data(Qt::UserRole).toString().toStdString();
  }
  return out;
}

}  // namespace ov::front
