// File import: workbook (.xlsx) and delimited text files read into JSON lists of rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/result.h"

namespace ov::helper {

// One column to take.
struct FileField {
  std::string Titulo;   // member name; in a workbook also the header text of the column
  std::string Columna;  // carried, not used
  int Inicio = 0;       // carried, not used
  int Fin = 0;          // carried, not used
  int Orden = 0;        // text files: position of the field on the line, from 0
  std::string Tipo;     // "numero": read as a number; anything else: text
};

// A text-file row stays when its member Campo is a text equal to Valor.
struct FilterField {
  std::string Campo;
  std::string Valor;
};

struct SheetField {
  std::string Nombre;
};

// The JSON description of an import.
struct RegFile {
  std::string Archivo;
  std::string Tipo;       // "xls" or "txt"
  std::string Separador;
  int FilaInicial = 0;    // workbooks count rows from 1, text files lines from 0
  std::vector<FileField> Campos;
  std::vector<FilterField> Filtros;
  std::vector<SheetField> Hojas;
};

void from_json(const nlohmann::json& j, FileField& f);
void from_json(const nlohmann::json& j, FilterField& f);
void from_json(const nlohmann::json& j, SheetField& f);
void from_json(const nlohmann::json& j, RegFile& f);

// The JSON text of the imported rows; empty when the description does not decode, its tipo is
// neither "xls" nor "txt", or the import fails.
std::string LeerArchivo(const std::string& description);
// Every sheet of a workbook with its header row 1 and data from row 2, as JSON text; empty when
// the file does not exist or cannot be read (logged).
std::string LeerArchivoExcel(const std::string& path);

// The workbook import: rows of the listed sheets (every sheet when none), in sheet order. A file
// that is not a readable workbook, a listed sheet the workbook lacks or a broken cell gives an
// error that says which; a sheet whose part cannot be read is skipped.
Result<std::string> Excel(const std::string& path, const std::string& tipo,
                          const std::string& separador, int fila_inicial,
                          const std::vector<FileField>& campos,
                          const std::vector<FilterField>& filtros,
                          const std::vector<SheetField>& hojas);

// The delimited-text import; nothing when the file cannot be opened or read to its end.
std::optional<std::string> ArchivoTexto(const std::string& path, const std::string& tipo,
                                        const std::string& separador, int fila_inicial,
                                        const std::vector<FileField>& campos,
                                        const std::vector<FilterField>& filtros,
                                        const std::vector<SheetField>& hojas);

}  // namespace ov::helper
