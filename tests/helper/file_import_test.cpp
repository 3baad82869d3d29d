/*
 * Tests the import of workbooks and delimited text files into JSON arrays of row objects. Book
 * builds an xlsx archive part by part: content types, workbook, relationships, one XML per sheet
 * and optional shared strings. Write then zips those parts with libzip into the fixture's
 * temporary directory. The tests call Excel and ArchivoTexto directly with a start row, a field
 * list, filters and a sheet list, and call LeerArchivo with a JSON description that is dispatched
 * on "tipo". Failures return an error or no value from the direct calls, and an empty string from
 * LeerArchivo and LeerArchivoExcel.
 */
#include "helper/file_import.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>

#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

// A small workbook written part by part; parts set to "" are left out of the archive.
struct Book {
  // Sheet i becomes sheetId i+1, relationship rId(i+1) and part xl/worksheets/sheet(i+1).xml. For
  // example, the second sheet is tied to rId2 and sheet2.xml.
  std::vector<std::pair<std::string, std::string>> sheets;  // name, sheetData inner XML
  std::vector<std::string> shared;
  // Applied after the generated parts, so each entry replaces or adds a part; an empty value makes
  // Write leave that part out of the archive.
  std::map<std::string, std::string> override_parts;

  std::map<std::string, std::string> Parts() const {
    std::map<std::string, std::string> parts;
    std::string list, rels;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
              "\"/>";
      rels += "<Relationship Id=\"rId" + n +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
              "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
      parts["xl/worksheets/sheet" + n + ".xml"] =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas."
          "openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheets[i].second +
          "</sheetData></worksheet>";
    }
    parts["[Content_Types].xml"] =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"/>";
    parts["xl/workbook.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas."
        "openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats."
        "org/officeDocument/2006/relationships\"><sheets>" + list + "</sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/relationships\">" + rels + "</Relationships>";
    // Shared string indices follow the list order, and the rich-text item always gets index
    // shared.size(). In Readings that is index 4, which is why A4 reads "RichText".
    if (!shared.empty()) {
      std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/"
                        "spreadsheetml/2006/main\">";
      for (const auto& s : shared) sst += "<si><t>" + s + "</t></si>";
      // A rich-text item: runs joined.
      sst += "<si><r><t>Rich</t></r><r><rPr><b/></rPr><t>Text</t></r></si></sst>";
      parts["xl/sharedStrings.xml"] = sst;
    }
    // Overrides go in last so that they win over any generated part with the same name.
    for (const auto& [k, v] : override_parts) parts[k] = v;
    return parts;
  }

  void Write(const std::filesystem::path& path) const {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // An ASSERT in a void helper returns from Write only; the failure is still recorded against
    // the running test.
    ASSERT_NE(z, nullptr);
    // libzip keeps the source buffers until zip_close.
    static thread_local std::vector<std::string> keep;
    keep.clear();
    const auto parts = Parts();
    keep.reserve(parts.size());
    for (const auto& [name, data] : parts) {
      // Skipping empty data is how a test removes a part, such as a sheet or the whole shared
      // strings table.
      if (data.empty()) continue;
      keep.push_back(data);
      // A free flag of 0 tells libzip not to free the buffer, which stays owned by keep.
      zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
      ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
  }
};

// Omits the t attribute when type is empty, leaving the cell untyped.
std::string Cell(const std::string& ref, const std::string& inner, const std::string& type = "") {
  return "<c r=\"" + ref + "\"" + (type.empty() ? "" : " t=\"" + type + "\"") + ">" + inner +
         "</c>";
}

// Header código, lectura, fecha (shared strings), three data rows: inline text, numbers, a date
// serial with a style, an empty row at the end.
Book Readings() {
  Book b;
  b.shared = {"código", "lectura", "fecha", "M-001"};
  // Row 2 uses shared index 3 ("M-001"), an untyped 125.5 and a styled serial. Row 3 uses an
  // inline string and an "n"-typed 7. Row 4 uses index 4 (the rich item) and untyped values. Row 5
  // is empty.
  const std::string rows =
      "<row r=\"1\">" + Cell("A1", "<v>0</v>", "s") + Cell("B1", "<v>1</v>", "s") +
      Cell("C1", "<v>2</v>", "s") + "</row>"
      "<row r=\"2\">" + Cell("A2", "<v>3</v>", "s") + Cell("B2", "<v>125.5</v>") +
      "<c r=\"C2\" s=\"1\"><v>45000</v></c></row>"
      "<row r=\"3\">" + Cell("A3", "<is><t>M-002</t></is>", "inlineStr") +
      Cell("B3", "<v>7</v>", "n") + "<c r=\"C3\" s=\"1\"><v>45000.5</v></c></row>"
      "<row r=\"4\">" + Cell("A4", "<v>4</v>", "s") + Cell("B4", "<v>0</v>") +
      Cell("C4", "<v>45001</v>") + "</row>"
      "<row r=\"5\"></row>";
  b.sheets = {{"Lecturas", rows}};
  return b;
}

class FileImportTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string WriteBook(const Book& b, const std::string& name = "libro.xlsx") const {
    b.Write(Path(name));
    return Path(name);
  }
  std::string WriteText(const std::string& text, const std::string& name = "datos.txt") const {
    // Written in binary so that CRLF and blanks reach the reader exactly as given.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  static nlohmann::json Parse(const std::string& text) { return nlohmann::json::parse(text); }

  test::TempDir dir_;
};

TEST_F(FileImportTest, WorkbookRowsUnderTheirHeaderNames) {
  const std::string path = WriteBook(Readings());
  // With start row 2 the header is row 1, and keys come out in sorted order. Serials stay raw text
  // despite the style, and the empty row 5 adds no object.
  auto r = Excel(path, "xls", "", 2, {}, {}, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r,
            R"([{"código":"M-001","fecha":"45000","lectura":"125.5"},)"
            R"({"código":"M-002","fecha":"45000.5","lectura":"7"},)"
            R"({"código":"RichText","fecha":"45001","lectura":"0"}])");
  EXPECT_EQ(LeerArchivoExcel(path), *r);
  // With 1 the header row comes out as an object of its own names.
  auto with_header = Excel(path, "xls", "", 1, {}, {}, {});
  ASSERT_TRUE(with_header.ok());
  // Four objects: the header row plus the three data rows.
  EXPECT_EQ(Parse(*with_header).size(), 4u);
  EXPECT_EQ(Parse(*with_header)[0]["lectura"], "lectura");
}

TEST_F(FileImportTest, WorkbookColumnListTakesNumbers) {
  const std::string path = WriteBook(Readings());
  FileField lectura;
  lectura.Titulo = "lectura";
  lectura.Tipo = "numero";
  FileField codigo;
  codigo.Titulo = "código";
  // Only listed fields appear, and Tipo "numero" turns the text "125.5" into the number 125.5.
  auto r = Excel(path, "xls", "", 2, {lectura}, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, R"([{"lectura":125.5},{"lectura":7},{"lectura":0}])");
  // Start row 3 skips M-001. A field without Tipo, such as código, stays text.
  auto two = Excel(path, "xls", "", 3, {lectura, codigo}, {}, {});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, R"([{"código":"M-002","lectura":7},{"código":"RichText","lectura":0}])");
}

TEST_F(FileImportTest, SeveralSheetsAndSheetLists) {
  Book b = Readings();
  // The header has only A1 "x". Row 3 lists B3 before A3, which is the out-of-order row.
  b.sheets.push_back({"Otra", "<row r=\"1\">" + Cell("A1", "<is><t>x</t></is>", "inlineStr") +
                                  "</row><row r=\"3\">" + Cell("B3", "<v>9</v>") +
                                  Cell("A3", "<v>1</v>") + "</row>"});
  b.sheets.push_back({"Vacía", ""});
  const std::string path = WriteBook(b);
  // Cells out of order in a row are a broken row; fix the order for this sheet.
  auto bad = Excel(path, "xls", "", 2, {}, {}, {{"Otra"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("\"A3\""), std::string::npos) << bad.error();

  // Rewrites the same libro.xlsx path with the cells in order, so the later calls read the
  // corrected sheet.
  b.sheets[1].second = "<row r=\"1\">" + Cell("A1", "<is><t>x</t></is>", "inlineStr") +
                       "</row><row r=\"3\">" + Cell("A3", "<v>1</v>") + Cell("B3", "<v>9</v>") +
                       "</row>";
  WriteBook(b);
  // Row 2 is missing in the file: it is an empty row, an object without members; the cell past
  // the header is left out.
  auto otra = Excel(path, "xls", "", 2, {}, {}, {{"Otra"}});
  ASSERT_TRUE(otra.ok()) << otra.error();
  // B3 (9) lies past the only header column, so only A3 under "x" is kept.
  EXPECT_EQ(*otra, R"([{},{"x":"1"}])");
  auto both = Excel(path, "xls", "", 2, {}, {}, {{"Otra"}, {"Lecturas"}});
  ASSERT_TRUE(both.ok());
  // Otra gives two objects and Lecturas three. Index 2 is M-001, so the result follows the order
  // of the sheet list.
  EXPECT_EQ(Parse(*both).size(), 5u);
  EXPECT_EQ(Parse(*both)[2]["código"], "M-001");
  auto all = Excel(path, "xls", "", 2, {}, {}, {});
  ASSERT_TRUE(all.ok());
  // An empty sheet list reads every sheet: 3 + 2 + 0 from the empty Vacía still totals 5.
  EXPECT_EQ(Parse(*all).size(), 5u);
}

TEST_F(FileImportTest, BrokenWorkbooksGiveClearErrors) {
  Book missing_sheet_part = Readings();
  missing_sheet_part.override_parts["xl/worksheets/sheet1.xml"] = "";
  Book bad_shared_index = Readings();
  // Index 99 is past the five shared items, and the error names the cell A6.
  bad_shared_index.sheets[0].second += "<row r=\"6\">" + Cell("A6", "<v>99</v>", "s") + "</row>";
  Book bad_ref = Readings();
  // "6A" puts the row before the column, so it is not a valid reference.
  bad_ref.sheets[0].second += "<row r=\"6\">" + Cell("6A", "<v>1</v>") + "</row>";
  Book bad_row = Readings();
  // A second row numbered 2 repeats a row, and the message contains "fila".
  bad_row.sheets[0].second += "<row r=\"2\"></row>";
  // A default Book has no sheets and no shared strings, so its workbook lists an empty sheets
  // element.
  Book no_sheets;
  Book broken_xml = Readings();
  broken_xml.override_parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row>";

  const struct {
    const char* what;
    std::string path;
    std::vector<SheetField> sheets;
    const char* message;  // nullptr: the sheet is skipped, the call succeeds with []
  } cases[] = {
      {"not a zip", WriteText("hola, no soy un libro", "texto.xlsx"), {}, "no es un libro"},
      {"no file", Path("no-existe.xlsx"), {}, "no es un libro"},
      {"no workbook part", WriteText("", "vacio.xlsx"), {}, "no es un libro"},
      {"listed sheet missing", WriteBook(Readings(), "a.xlsx"), {{"Hoja9"}}, "Hoja9"},
      {"no sheets", WriteBook(no_sheets, "b.xlsx"), {}, "no tiene hojas"},
      {"shared string index", WriteBook(bad_shared_index, "c.xlsx"), {}, "A6"},
      {"cell reference", WriteBook(bad_ref, "d.xlsx"), {}, "6A"},
      {"repeated row", WriteBook(bad_row, "e.xlsx"), {}, "fila"},
      {"sheet part missing", WriteBook(missing_sheet_part, "f.xlsx"), {}, nullptr},
      {"sheet part broken", WriteBook(broken_xml, "g.xlsx"), {}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = Excel(c.path, "xls", "", 2, {}, {}, c.sheets);
    // Cases with a message must fail with text containing it. A missing or unparsable sheet part
    // is skipped instead, and the call returns "[]".
    if (c.message) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_NE(r.error().find(c.message), std::string::npos) << c.what << ": " << r.error();
      // Without a sheet list, LeerArchivoExcel reads the same file and must also fail, shown as an
      // empty string.
      if (c.sheets.empty()) {
        EXPECT_EQ(LeerArchivoExcel(c.path), "") << c.what;
      }
    } else {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      EXPECT_EQ(*r, "[]") << c.what;
    }
  }
}

TEST_F(FileImportTest, TextFilesWithHeaderColumnsAndFilters) {
  // Header "a;b", a CRLF line with blanks around values, blanks around the separator, then an
  // empty line before "3;z".
  const std::string path = WriteText("a;b\r\n 1;x \r\n2 ; y\n\n3;z\n");
  const auto all = ArchivoTexto(path, "txt", ";", 1, {}, {}, {});
  // Without a field list, values under header names are trimmed: " 1" becomes "1" and "2 " becomes
  // "2".
  ASSERT_TRUE(all);
  // The empty third line ends the reading.
  EXPECT_EQ(*all, R"([{"a":"1","b":"x"},{"a":"2","b":"y"}])");
  // A filter keeps rows whose named member equals the value. "y" keeps one row; "q" matches none
  // and gives "[]".
  EXPECT_EQ(*ArchivoTexto(path, "txt", ";", 1, {}, {{"b", "y"}}, {}), R"([{"a":"2","b":"y"}])");
  EXPECT_EQ(*ArchivoTexto(path, "txt", ";", 1, {}, {{"b", "q"}}, {}), "[]");

  FileField num;
  num.Titulo = "n";
  // Orden is a zero-based column position: 0 is the first column and 7 is past both columns.
  num.Orden = 0;
  num.Tipo = "numero";
  FileField raw;
  raw.Titulo = "t";
  raw.Orden = 1;
  FileField beyond;
  beyond.Titulo = "z";
  beyond.Orden = 7;
  // Fields by position, unchanged (blanks included); a missing position is left out.
  EXPECT_EQ(*ArchivoTexto(path, "txt", ";", 1, {num, raw, beyond}, {}, {}),
            R"([{"n":1,"t":"x"},{"n":2,"t":" y"}])");
  // A filter on a member read as a number removes every row.
  EXPECT_EQ(*ArchivoTexto(path, "txt", ";", 1, {num, raw}, {{"n", "1"}}, {}), "[]");
  // A separator of several characters.
  const std::string multi = WriteText("a||b\nq||r\n", "multi.txt");
  // "||" is matched as a whole, so "a||b" splits into two columns rather than at each bar.
  EXPECT_EQ(*ArchivoTexto(multi, "txt", "||", 1, {}, {}, {}), R"([{"a":"q","b":"r"}])");
}

TEST_F(FileImportTest, TextFileFailures) {
  // A missing file yields no value rather than an empty array.
  EXPECT_FALSE(ArchivoTexto(Path("no.txt"), "txt", ";", 1, {}, {}, {}).has_value());
  // A single 70000-character data line makes the whole reading fail instead of returning rows.
  const std::string huge = WriteText("a;b\n" + std::string(70000, 'x') + "\n", "huge.txt");
  EXPECT_FALSE(ArchivoTexto(huge, "txt", ";", 1, {}, {}, {}).has_value());
}

TEST_F(FileImportTest, LeerArchivoDispatchesOnTipo) {
  const std::string txt = WriteText("a;b\n1;x\n");
  const std::string book = WriteBook(Readings());
  // LeerArchivo reads archivo, tipo, separador and fila_inicial. For workbooks it also reads
  // campos (titulo, tipo) and hojas (nombre).
  const nlohmann::json txt_desc = {{"archivo", txt}, {"tipo", "txt"}, {"separador", ";"},
                                   {"fila_inicial", 1}};
  EXPECT_EQ(LeerArchivo(txt_desc.dump()), R"([{"a":"1","b":"x"}])");
  nlohmann::json xls_desc = {{"archivo", book},
                             {"tipo", "xls"},
                             {"fila_inicial", 2},
                             {"campos", {{{"titulo", "lectura"}, {"tipo", "numero"}}}},
                             {"hojas", {{{"nombre", "Lecturas"}}}}};
  EXPECT_EQ(LeerArchivo(xls_desc.dump()), R"([{"lectura":125.5},{"lectura":7},{"lectura":0}])");
  // "tipo" is matched case-sensitively: "XLS" and "csv" both give an empty string, as do bad JSON,
  // a non-numeric fila_inicial and a missing file.
  xls_desc["tipo"] = "XLS";
  EXPECT_EQ(LeerArchivo(xls_desc.dump()), "");
  xls_desc["tipo"] = "csv";
  EXPECT_EQ(LeerArchivo(xls_desc.dump()), "");
  EXPECT_EQ(LeerArchivo("{no es json"), "");
  EXPECT_EQ(LeerArchivo(R"({"tipo":"txt","fila_inicial":"uno"})"), "");
  EXPECT_EQ(LeerArchivo(R"({"tipo":"txt","archivo":"/no/existe"})"), "");
  EXPECT_EQ(LeerArchivoExcel(Path("nada.xlsx")), "");
}

}  // namespace
}  // namespace ov::helper
