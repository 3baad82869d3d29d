// Ticket text templates: master variables, repeated detail blocks and fixed-width fields.
#pragma once

#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"

namespace ov::helper {

// One detail set: one record per printed detail.
struct RegTypDet {
  std::vector<::ov::helper::Campos> Campos;
};

// One rendering job: built by its caller, rendered once with ParserTyp, then read.
struct RegTyp {
  ::ov::helper::Campos Maestro;   // keys are variable names ("@" added when missing)
  std::string TextoTyp;           // the template
  std::string TextoSalida;        // the rendered ticket, one "\n" per printed line
  std::vector<RegTypDet> Detalles;  // addressed from the template counting from 1

  void ParserTyp();
};

// Replaces every variable of the key's name in the line by the value (see the template rules);
// a true `is_text` never formats the value as a number. False only when the line is empty.
// Widths and positions count characters, so a cut never splits one.
bool ReplaceItem(std::string& line, const std::string& key, const std::string& value,
                 bool is_text);

}  // namespace ov::helper
