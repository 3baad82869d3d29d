// Checklists of codes stored as "1,3,10": filling them from a query, ticking and reading them.
#pragma once

#include <QListWidget>
#include <string>

#include "desktop-common/ov_conn.h"

namespace ov::front {

// One checkable item per row of `sql` (code, description), the code kept as the item's data.
void LlenarLista(QListWidget* lista, desktop::TOVConn& conn, const std::string& sql);
// Ticks the items whose code equals one of the list's pieces (each trimmed).
void MarcarLista(QListWidget* lista, const std::string& codigos);
// The ticked codes in the list's order, joined by commas; empty when none.
std::string ListaMarcados(const QListWidget* lista);

}  // namespace ov::front
