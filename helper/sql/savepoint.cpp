/*
 * Runs SAVE TRANSACTION or ROLLBACK TRANSACTION with a savepoint name on a connection's open
 * transaction, after checking the name; exceptions thrown by the connection come back as an error
 * Status.
 */
#include "helper/sql/savepoint.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace ov::helper {

namespace {

Status Ejecutar(ConnSQL& conn, const std::string& verbo, const std::string& name) {
  if (!conn.InTransaction()) return Status::Error("sql: no transaction is open");
  // A name passes only if it has 1 to 32 characters, does not begin with a digit, and holds only
  // letters, digits or underscores: "a_1" passes, while "1a" and "a b" are refused.
  const bool valido = !name.empty() && name.size() <= 32 &&
                      std::isdigit(static_cast<unsigned char>(name.front())) == 0 &&
                      std::all_of(name.begin(), name.end(),
                                  [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
  if (!valido) return Status::Error("sql: invalid savepoint name " + name);
  try {
    // The name is joined to the verb as written, so the check above is the only limit on what
    // reaches the statement text.
    conn.EjecutarSQL(verbo + " " + name);
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  return {};
}

}  // namespace

Status SaveTrans(ConnSQL& conn, const std::string& name) {
  return Ejecutar(conn, "SAVE TRANSACTION", name);
}

Status RollbackTrans(ConnSQL& conn, const std::string& name) {
  return Ejecutar(conn, "ROLLBACK TRANSACTION", name);
}

}  // namespace ov::helper
