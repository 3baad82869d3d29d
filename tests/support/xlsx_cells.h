// The cells of a workbook's first sheet, read straight from its parts, for the export tests.
#pragma once

#include <zip.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace ov::test {

// One part of a workbook, as text.
inline std::string Part(const std::string& file, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    out.resize(st.size);
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
  }
  zip_close(z);
  return out;
}

// The cell of a sheet: its value text and the style index.
struct Cell {
  std::string type, value;
  int style = 0;
};
inline std::map<std::string, Cell> Cells(const std::string& file) {
  std::vector<std::string> shared;
  pugi::xml_document sst;
  const std::string sst_text = Part(file, "xl/sharedStrings.xml");
  sst.load_string(sst_text.c_str());
  for (auto si : sst.select_nodes("//si")) shared.push_back(si.node().child("t").text().get());
  pugi::xml_document doc;
  const std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  doc.load_string(sheet.c_str());
  std::map<std::string, Cell> out;
  for (auto c : doc.select_nodes("//c")) {
    Cell cell;
    cell.type = c.node().attribute("t").value();
    cell.value = c.node().child("v").text().get();
    if (cell.value.empty()) cell.value = c.node().child("is").child("t").text().get();
    cell.style = c.node().attribute("s").as_int();
    if (cell.type == "s") cell.value = shared.at(std::stoul(cell.value));
    out[c.node().attribute("r").value()] = cell;
  }
  return out;
}

}  // namespace ov::test
