/*
 * Turns a zipped spreadsheet or a delimited text file into JSON text: an array with one object per
 * data row, keyed by header titles or configured field titles. LeerArchivo parses a JSON
 * description into RegFile through the from_json functions and picks Excel or ArchivoTexto by its
 * tipo. Excel drives Workbook in a fixed order: Open, then ReadRows for each chosen sheet, then
 * Close. A failure that ends a call reaches LeerArchivo and LeerArchivoExcel as an empty string.
 */
#include "helper/file_import.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"

namespace ov::helper {

namespace {

template <class T>
void Take(const nlohmann::json& j, const char* key, T& out) {
  // A missing or null key leaves the field's default; a value of the wrong JSON type throws, which
  // LeerArchivo catches.
  if (j.contains(key) && !j.at(key).is_null()) j.at(key).get_to(out);
}

}  // namespace

void from_json(const nlohmann::json& j, FileField& f) {
  Take(j, "titulo", f.Titulo);
  Take(j, "columna", f.Columna);
  Take(j, "inicio", f.Inicio);
  Take(j, "fin", f.Fin);
  Take(j, "orden", f.Orden);
  Take(j, "tipo", f.Tipo);
}
void from_json(const nlohmann::json& j, FilterField& f) {
  Take(j, "campo", f.Campo);
  Take(j, "valor", f.Valor);
}
void from_json(const nlohmann::json& j, SheetField& f) { Take(j, "nombre", f.Nombre); }
void from_json(const nlohmann::json& j, RegFile& f) {
  Take(j, "archivo", f.Archivo);
  Take(j, "tipo", f.Tipo);
  Take(j, "separador", f.Separador);
  Take(j, "fila_inicial", f.FilaInicial);
  Take(j, "campos", f.Campos);
  Take(j, "filtros", f.Filtros);
  Take(j, "hojas", f.Hojas);
}

namespace {

nlohmann::json ValueOf(const std::string& raw, const FileField& field) {
  // Only fields of type "numero" go through GetNum; every other type keeps the raw text.
  if (field.Tipo == "numero") return GetNum(raw);
  return raw;
}

std::string ToText(const nlohmann::json& rows) {
  return EncodeJSON(rows).value_or("[]");
}

// ---- workbook parts ----

// Parts above this size are refused, so a crafted archive cannot exhaust memory.
constexpr zip_uint64_t kMaxPartSize = 256ull * 1024 * 1024;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The part's bytes; nothing when the archive has no such part or it cannot be read.
std::optional<std::string> ReadPart(zip_t* zip, const std::string& name) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The size is checked before allocating, so a part larger than the cap, or with no recorded
  // size, is refused without reading it.
  if (zip_stat(zip, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > kMaxPartSize)
    return std::nullopt;
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(zip, name.c_str(), 0));
  if (!file) return std::nullopt;
  std::string data(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t total = 0;
  // zip_fread may return fewer bytes than asked, so it loops; a zero or negative count before the
  // recorded size is reached makes the part unreadable.
  while (total < static_cast<zip_int64_t>(st.size)) {
    const zip_int64_t n = zip_fread(file.get(), data.data() + total, st.size - total);
    if (n <= 0) return std::nullopt;
    total += n;
  }
  return data;
}

// The text of a shared string or inline string: plain <t>, or rich-text runs <r><t>.
std::string StringItemText(const pugi::xml_node& item) {
  std::string text;
  for (const pugi::xml_node child : item.children()) {
    const std::string name = child.name();
    if (name == "t") text += child.text().get();
    else if (name == "r") text += child.child("t").text().get();
  }
  return text;
}

// "BC12" -> column 54 (from 0); -1 when it is not a cell reference.
int ColumnOfRef(std::string_view ref) {
  // Letters read as base 26 from 1: "BC12" gives B=2, C=3, so 2*26+3 = 55, returned as 54.
  // Lowercase letters stop the scan.
  int col = 0;
  std::size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
  // Refused: no letters, more than three letters, no digits after them, or a row number starting
  // with 0 such as "A0" or "A01".
  if (i == 0 || i > 3 || i == ref.size()) return -1;
  for (std::size_t k = i; k < ref.size(); ++k)
    if (ref[k] < '0' || ref[k] > '9') return -1;
  if (ref[i] == '0') return -1;
  return col - 1;
}

struct Sheet {
  std::string name;
  std::string part;  // path inside the archive
};

using Rows = std::vector<std::vector<std::string>>;

class Workbook {
 public:
  Status Open(const std::string& path) {
    int err = 0;
    zip_.reset(zip_open(path.c_str(), ZIP_RDONLY, &err));
    if (!zip_) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, err);
      const std::string cause = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      return Status::Error(fmt::format("{}: no es un libro .xlsx legible ({})", path, cause));
    }
    const auto workbook = ReadPart(zip_.get(), "xl/workbook.xml");
    pugi::xml_document doc;
    if (!workbook || !doc.load_buffer(workbook->data(), workbook->size()))
      return Status::Error(path + ": el libro no tiene xl/workbook.xml legible");
    std::map<std::string, std::string> targets;
    // A missing or unparsable rels part leaves the map empty, so every sheet gets an empty part
    // and is later skipped as missing.
    if (const auto rels = ReadPart(zip_.get(), "xl/_rels/workbook.xml.rels")) {
      pugi::xml_document rdoc;
      if (rdoc.load_buffer(rels->data(), rels->size()))
        for (const pugi::xml_node rel : rdoc.child("Relationships").children("Relationship"))
          targets[rel.attribute("Id").value()] = rel.attribute("Target").value();
    }
    for (const pugi::xml_node s : doc.child("workbook").child("sheets").children("sheet")) {
      // Targets are relative to xl/ unless they start with '/', which means a path from the
      // archive root: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
      std::string target = targets[s.attribute("r:id").value()];
      if (target.starts_with("/")) target = target.substr(1);
      else if (!target.empty()) target = "xl/" + target;
      sheets_.push_back({s.attribute("name").value(), target});
    }
    if (sheets_.empty()) return Status::Error(path + ": el libro no tiene hojas");
    // A workbook without shared strings is accepted, but shared strings that are not valid XML
    // fail the whole open.
    if (const auto sst = ReadPart(zip_.get(), "xl/sharedStrings.xml")) {
      pugi::xml_document sdoc;
      if (!sdoc.load_buffer(sst->data(), sst->size()))
        return Status::Error(path + ": xl/sharedStrings.xml no es XML válido");
      for (const pugi::xml_node si : sdoc.child("sst").children("si"))
        shared_.push_back(StringItemText(si));
    }
    return {};
  }

  const std::vector<Sheet>& sheets() const { return sheets_; }

  // The sheet's rows with raw cell values; nothing (with the cause) when its part cannot be read;
  // a broken cell sets `broken`.
  std::optional<Rows> ReadRows(const Sheet& sheet, std::string* cause, std::string* broken) const {
    const auto data = sheet.part.empty() ? std::nullopt : ReadPart(zip_.get(), sheet.part);
    pugi::xml_document doc;
    if (!data) {
      *cause = "falta la parte de la hoja";
      return std::nullopt;
    }
    const pugi::xml_parse_result parsed = doc.load_buffer(data->data(), data->size());
    if (!parsed) {
      *cause = parsed.description();
      return std::nullopt;
    }
    Rows rows;
    for (const pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row")) {
      // A row without an r attribute takes the next index; one with it must lie above every
      // earlier row and within 1 to 1048576. Skipped numbers leave empty rows, so rows 1 then 4
      // give indices 0 and 3.
      std::size_t index = rows.size();
      if (const auto r = row.attribute("r")) {
        const std::int64_t n = IntNum(r.value());
        if (n < 1 || n > 1048576 || static_cast<std::size_t>(n) <= rows.size()) {
          *broken = fmt::format("fila \"{}\" inválida", r.value());
          return std::nullopt;
        }
        index = static_cast<std::size_t>(n - 1);
      }
      rows.resize(index + 1);
      std::vector<std::string>& cells = rows[index];
      for (const pugi::xml_node c : row.children("c")) {
        // Cells follow the same rule across columns: no reference means the next column, a
        // reference must not go back, and the column is at most 16383; a repeated column is
        // refused.
        std::size_t col = cells.size();
        if (const auto ref = c.attribute("r")) {
          const int at = ColumnOfRef(ref.value());
          if (at < 0 || at > 16383 || static_cast<std::size_t>(at) < cells.size()) {
            *broken = fmt::format("celda \"{}\" inválida", ref.value());
            return std::nullopt;
          }
          col = static_cast<std::size_t>(at);
        }
        const std::string type = c.attribute("t").value();
        std::string value;
        if (type == "s") {
          const std::string v = c.child("v").text().get();
          const std::int64_t i = IntNum(v);
          // The shared-string index must be a non-negative number within the table; text that
          // reads as 0 but is not "0" is refused.
          if (v.empty() || (i == 0 && v != "0") || i < 0 ||
              static_cast<std::size_t>(i) >= shared_.size()) {
            *broken = fmt::format("celda {}: texto compartido \"{}\" inexistente",
                                  c.attribute("r").value(), v);
            return std::nullopt;
          }
          value = shared_[static_cast<std::size_t>(i)];
        } else if (type == "inlineStr") {
          value = StringItemText(c.child("is"));
        } else {
          // Any other type yields the stored <v> text unchanged, so numbers, dates and booleans
          // arrive as their raw text.
          value = c.child("v").text().get();
        }
        cells.resize(col + 1);
        cells[col] = std::move(value);
      }
      // Trailing empty cells are not part of a row.
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  Status Close() {
    // On success zip_close frees the archive, so the pointer is released instead of discarded; on
    // failure zip_ keeps it and its deleter discards it later.
    if (zip_ && zip_close(zip_.get()) != 0) {
      const std::string cause = zip_strerror(zip_.get());
      return Status::Error(cause);
    }
    zip_.release();
    return {};
  }

 private:
  Zip zip_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> shared_;
};

}  // namespace

Result<std::string> Excel(const std::string& path, const std::string& /*tipo*/,
                          const std::string& /*separador*/, int fila_inicial,
                          const std::vector<FileField>& campos,
                          const std::vector<FilterField>& /*filtros*/,
                          const std::vector<SheetField>& hojas) {
  Workbook book;
  if (const Status st = book.Open(path); !st.ok()) {
    SPDLOG_ERROR("Excel: {}", st.message());
    return st;
  }
  std::vector<Sheet> chosen;
  // No sheet names means every sheet in workbook order; named sheets come in the order asked, and
  // one missing name fails the whole call.
  if (hojas.empty()) {
    chosen = book.sheets();
  } else {
    for (const SheetField& h : hojas) {
      const auto it = std::find_if(book.sheets().begin(), book.sheets().end(),
                                   [&](const Sheet& s) { return s.name == h.Nombre; });
      if (it == book.sheets().end()) {
        const Status st = Status::Error(fmt::format("{}: el libro no tiene la hoja \"{}\"", path,
                                                    h.Nombre));
        SPDLOG_ERROR("Excel: {}", st.message());
        return st;
      }
      chosen.push_back(*it);
    }
  }
  nlohmann::json result = nlohmann::json::array();
  for (const Sheet& sheet : chosen) {
    SPDLOG_INFO("{}", sheet.name);
    std::string cause, broken;
    const std::optional<Rows> rows = book.ReadRows(sheet, &cause, &broken);
    // A broken cell or row fails the whole call, while an unreadable sheet part only skips that
    // sheet, with its cause logged.
    if (!broken.empty()) {
      const Status st = Status::Error(fmt::format("{}: hoja \"{}\": {}", path, sheet.name, broken));
      SPDLOG_ERROR("Excel: {}", st.message());
      return st;
    }
    if (!rows) {
      SPDLOG_ERROR("Excel: hoja \"{}\" omitida: {}", sheet.name, cause);
      continue;
    }
    if (rows->empty()) continue;
    const std::vector<std::string>& header = rows->front();
    for (std::size_t r = 0; r < rows->size(); ++r) {
      // fila_inicial counts from 1: with 2, index 0, the header row, is skipped and data starts at
      // index 1; 0 or 1 keeps every row, header included.
      if (static_cast<std::int64_t>(r) + 1 < fila_inicial) continue;
      const std::vector<std::string>& cells = (*rows)[r];
      nlohmann::json object = nlohmann::json::object();
      // Cells past the header row have no name and are left out.
      for (std::size_t c = 0; c < cells.size() && c < header.size(); ++c) {
        if (campos.empty()) {
          object[header[c]] = cells[c];
          continue;
        }
        // With fields given, only columns whose header equals a field's title are kept, converted
        // by that field's type; a row with no match still adds an empty object.
        for (const FileField& field : campos)
          if (field.Titulo == header[c]) object[field.Titulo] = ValueOf(cells[c], field);
      }
      result.push_back(std::move(object));
    }
  }
  if (const Status st = book.Close(); !st.ok()) {
    SPDLOG_ERROR("Excel: {}", st.message());
    return st;
  }
  return ToText(result);
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An empty separator keeps the line as one field; adjacent separators give empty fields, so "a;;b"
// splits into "a", "", "b".
std::vector<std::string> Split(std::string_view line, const std::string& separator) {
  std::vector<std::string> out;
  if (separator.empty()) {
    out.emplace_back(line);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(line.substr(start));
      return out;
    }
    out.emplace_back(line.substr(start, at - start));
    start = at + separator.size();
  }
}

// A line with its line break must fit in this many bytes.
constexpr std::size_t kMaxLine = 65536;

}  // namespace

std::optional<std::string> ArchivoTexto(const std::string& path, const std::string& /*tipo*/,
                                        const std::string& separador, int fila_inicial,
                                        const std::vector<FileField>& campos,
                                        const std::vector<FilterField>& filtros,
                                        const std::vector<SheetField>& /*hojas*/) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("ArchivoTexto: no se puede abrir %s\n", path.c_str());
    return std::nullopt;
  }
  nlohmann::json result = nlohmann::json::array();
  std::vector<std::string> header;
  std::string raw;
  for (std::int64_t number = 0; std::getline(in, raw); ++number) {
    if (raw.size() + 1 > kMaxLine) {
      std::printf("ArchivoTexto: %s: línea %lld demasiado larga\n", path.c_str(),
                  static_cast<long long>(number + 1));
      return std::nullopt;
    }
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string_view line = TrimBlanks(raw);
    // The first line that is blank after trimming ends the data; lines after it are never read.
    if (line.empty()) break;
    if (number == 0 && fila_inicial > 0) header = Split(line, separador);
    if (number < fila_inicial) continue;
    const std::vector<std::string> fields = Split(line, separador);
    nlohmann::json object = nlohmann::json::object();
    if (campos.empty()) {
      for (std::size_t i = 0; i < fields.size() && i < header.size(); ++i)
        object[header[i]] = std::string(TrimBlanks(fields[i]));
    } else {
      // Values are taken by each field's Orden position, not by header; a position past the line's
      // fields is left out.
      for (const FileField& field : campos)
        if (field.Orden >= 0 && static_cast<std::size_t>(field.Orden) < fields.size())
          object[field.Titulo] = ValueOf(fields[static_cast<std::size_t>(field.Orden)], field);
    }
    // Every filter must find a string value exactly equal to Valor; with no filters every row is
    // kept.
    const bool keep = std::all_of(filtros.begin(), filtros.end(), [&](const FilterField& f) {
      const auto it = object.find(f.Campo);
      return it != object.end() && it->is_string() && it->get<std::string>() == f.Valor;
    });
    if (keep) result.push_back(std::move(object));
  }
  // getline ending at end of file sets only fail and eof, so bad alone marks a read error.
  if (in.bad()) {
    std::printf("ArchivoTexto: error al leer %s\n", path.c_str());
    return std::nullopt;
  }
  return ToText(result);
}

std::string LeerArchivo(const std::string& description) {
  RegFile reg;
  try {
    // Bad JSON and values of the wrong type both throw, and either gives an empty string.
    nlohmann::json::parse(description).get_to(reg);
  } catch (const std::exception&) {
    return {};
  }
  // Only "xls" and "txt" are handled; "xls" reads the zipped workbook through Workbook, and any
  // other type gives an empty string.
  if (reg.Tipo == "xls") {
    auto r = Excel(reg.Archivo, reg.Tipo, reg.Separador, reg.FilaInicial, reg.Campos,
                   reg.Filtros, reg.Hojas);
    return r ? *r : std::string();
  }
  if (reg.Tipo == "txt") {
    return ArchivoTexto(reg.Archivo, reg.Tipo, reg.Separador, reg.FilaInicial, reg.Campos,
                        reg.Filtros, reg.Hojas)
        .value_or(std::string());
  }
  return {};
}

std::string LeerArchivoExcel(const std::string& path) {
  if (!FileExists(path)) return {};
  // Every sheet and column, with fila_inicial 2 so the header row names the keys without becoming
  // an object.
  auto r = Excel(path, "xls", "", 2, {}, {}, {});
  return r ? *r : std::string();
}

}  // namespace ov::helper
