/*
 * Checks the JSON helpers and the Helper class that turns query results into JSON. EncodeJSON must
 * sort keys, escape HTML-significant characters, write numbers in their shortest text and refuse
 * values JSON cannot hold. Further tests cover tag lookup, scaling pictures into data URIs,
 * turning Base64 into JSON and depth-limited parsing. Pictures are made in memory by MakePicture
 * and read back by DecodeUri. HelperTest runs once per driver and builds two fresh tables before
 * each test. It then checks single rows, lists, pages and master rows that carry detail lists.
 */
#include "helper/helper_json.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "helper/encoding.h"
#include "helper/helper_utils.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

using nlohmann::json;
using test::DemoDb;
using test::Driver;

std::string Enc(const json& j) { return EncodeJSON(j).value_or("<none>"); }

// Keys sort by bytes: "B" comes before "a" because upper-case letters have lower codes, and "á"
// comes last because its UTF-8 bytes lie above ASCII. Integral doubles lose their decimal point
// (1.0 gives "1"), and -0.0 keeps its sign.
TEST(EncodeJSON, SortsKeysEscapesHtmlAndWritesShortestNumbers) {
  json j;
  j["b"] = 1;
  j["a"] = "<a href='x'>&</a>";
  j["B"] = 2.5;
  j["á"] = nullptr;
  j["list"] = json::array({1.0, 0.1, -0.0, true});
  EXPECT_EQ(Enc(j),
            R"({"B":2.5,"a":"\u003ca href='x'\u003e\u0026\u003c/a\u003e","b":1,)"
            R"("list":[1,0.1,-0,true],"á":null})");

  // Plain decimals are used from 0.000001 up to 1e20, and exponent form from 1e21 and at 1e-7 or
  // below. 0.1 + 0.2 needs all 17 digits because that is the shortest text that reads back as the
  // same double.
  const struct {
    double in;
    const char* out;
  } numbers[] = {
      {1, "1"},          {100, "100"},
      {1e20, "100000000000000000000"}, {1e21, "1e+21"},
      {1.5e300, "1.5e+300"}, {0.000001, "0.000001"},
      {1e-7, "1e-7"},    {1.5e-10, "1.5e-10"},
      {1234567.5, "1234567.5"}, {0.1 + 0.2, "0.30000000000000004"},
      {-12.25, "-12.25"}, {0, "0"},
  };
  for (const auto& n : numbers) EXPECT_EQ(EncodeJSONNumber(n.in), n.out) << n.in;
  // The int64 and uint64 extremes must come out as exact integers, which a trip through double
  // could not hold.
  EXPECT_EQ(Enc(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Enc(json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

// Quote, backslash, controls and U+2028 are escaped, while ñ and the emoji stay raw. The lone \xff
// gives one U+FFFD. The truncated \xc3 gives one and keeps the following z. Each of the three
// bytes of the encoded surrogate gives its own U+FFFD.
TEST(EncodeJSON, EscapesControlsSeparatorsAndBrokenUtf8) {
  const std::string text = std::string("a\"\\\n\r\t\x01\x1f") + "\xe2\x80\xa8" + "ñ" + "\xff" +
                           "\xc3" + "z" + "\xed\xa0\x80" + "😀";
  EXPECT_EQ(Enc(json(text)),
            R"("a\"\\\n\r\t\u0001\u001f\u2028ñ\ufffd\ufffdz\ufffd\ufffd\ufffd😀")");
}

// NaN or infinity anywhere in the tree makes EncodeJSON answer nullopt and JsonToByte answer empty
// bytes. Keys are sorted only for json: ordered_json keeps insertion order, so "z" stays first.
// Binary values go out as a Base64 string.
TEST(EncodeJSON, RefusesNumbersJsonCannotCarryAndKeepsOrderedKeys) {
  EXPECT_FALSE(EncodeJSON(json(std::nan(""))).has_value());
  EXPECT_FALSE(EncodeJSON(json::array({1, std::numeric_limits<double>::infinity()})).has_value());
  EXPECT_TRUE(JsonToByte(json{{"x", std::nan("")}}).empty());
  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = "<";
  EXPECT_EQ(EncodeJSON(o).value(), R"({"z":1,"a":"\u003c"})");
  const Bytes b = JsonToByte(json{{"k", "v"}});
  EXPECT_EQ(std::string(b.begin(), b.end()), R"({"k":"v"})");
  EXPECT_EQ(Enc(json::binary({1, 2, 3})), R"("AQID")");
}

// JsonTag looks the field up in the static kJsonTags table. A declared empty tag is answered as
// the empty string, not replaced by the field name. Only a field missing from the table falls back
// to its own name.
struct Pedido {
  static constexpr JsonTagEntry kJsonTags[] = {
      {"CodigoArticulo", "codigo_articulo,omitempty"}, {"Cantidad", "cantidad"}, {"Interno", ""}};
};

TEST(JsonTag, AnswersTheDeclaredTagOrTheFieldName) {
  const Pedido p;
  EXPECT_EQ(JsonTag(p, "CodigoArticulo"), "codigo_articulo,omitempty");
  EXPECT_EQ(JsonTag(p, "Cantidad"), "cantidad");
  EXPECT_EQ(JsonTag(p, "Interno"), "");
  EXPECT_EQ(JsonTag(p, "NoExiste"), "NoExiste");
}

// ---- pictures ----

Bytes MakePicture(bool jpeg, int w, int h) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 128;
    }
  Bytes out;
  // The stb writers may call this callback several times, so each chunk is appended to the end of
  // the output.
  auto append = [](void* ctx, void* data, int size) {
    auto* o = static_cast<Bytes*>(ctx);
    o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  };
  if (jpeg) stbi_write_jpg_to_func(append, &out, w, h, 3, rgb.data(), 90);
  else stbi_write_png_to_func(append, &out, w, h, 3, rgb.data(), w * 3);
  return out;
}

// The bytes of a data URI and the picture's size as decoded.
struct Decoded {
  std::string prefix;
  Bytes bytes;
  int w = 0, h = 0;
};
// The prefix keeps its comma. Without a comma, find gives npos, npos+1 wraps to 0, the prefix is
// empty and the whole text is decoded. Bad Base64 leaves the bytes empty. stbi_info reads only the
// header to get the sides.
Decoded DecodeUri(const std::string& uri) {
  Decoded d;
  const auto comma = uri.find(',');
  d.prefix = uri.substr(0, comma + 1);
  d.bytes = DecodeBase64(uri.substr(comma + 1)).value_or(Bytes{});
  int c = 0;
  stbi_info_from_memory(d.bytes.data(), static_cast<int>(d.bytes.size()), &d.w, &d.h, &c);
  return d;
}

// An 800×600 picture asked for at side 256 comes back 256×256, square rather than in proportion,
// with its own format's MIME type. Side 0 keeps the exact original bytes, and so does ResizeImg
// with -1.
TEST(Pictures, ScaleToSquaresInTheirOwnFormat) {
  for (const bool jpeg : {true, false}) {
    const Bytes original = MakePicture(jpeg, 800, 600);
    const std::string prefix = jpeg ? "data:image/jpeg;base64," : "data:image/png;base64,";
    const Decoded scaled = DecodeUri(EncodeImageToBase64(original, 256));
    EXPECT_EQ(scaled.prefix, prefix);
    EXPECT_EQ(scaled.w, 256);
    EXPECT_EQ(scaled.h, 256);
    const Decoded kept = DecodeUri(EncodeImageToBase64(original, 0));
    EXPECT_EQ(kept.prefix, prefix);
    EXPECT_EQ(kept.bytes, original);
    EXPECT_EQ(ResizeImg(original, -1), original);
    ASSERT_TRUE(ResizeImg(original, 32).has_value());
    EXPECT_EQ(DecodeUri(EncodeImageToBase64(*ResizeImg(original, 32), 0)).w, 32);
  }
}

// Bytes that are not a picture travel as application/octet-stream, and ResizeImg answers nullopt
// for them. The broken buffer is still labelled image/jpeg because its leading marker bytes are
// sniffed even though it does not decode.
TEST(Pictures, OtherAndBrokenBytes) {
  EXPECT_EQ(EncodeImageToBase64({}, 256), "");
  EXPECT_EQ(EncodeImageToBase64({'h', 'i'}, 256), "data:application/octet-stream;base64,aGk=");
  EXPECT_EQ(EncodeImageToBase64({0xFF}, 256), "data:application/octet-stream;base64,/w==");
  EXPECT_FALSE(ResizeImg({}, 10).has_value());
  EXPECT_FALSE(ResizeImg({'h', 'i'}, 10).has_value());
  // A JPEG header over garbage (or a cut-off picture) does not decode: it travels unchanged.
  Bytes broken = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
  EXPECT_FALSE(ResizeImg(broken, 64).has_value());
  EXPECT_EQ(EncodeImageToBase64(broken, 64), "data:image/jpeg;base64," + EncodeBase64(broken));
  Bytes cut = MakePicture(false, 50, 50);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(DecodeUri(EncodeImageToBase64(cut, 64)).bytes, cut);
  // Absurd sides from a request are capped.
  EXPECT_EQ(DecodeUri(EncodeImageToBase64(MakePicture(true, 8, 8), 100000)).w, kMaxPictureSide);
}

// The PNG is written to a real file. A missing file and a path that names a folder both answer "".
TEST(Pictures, FileToBase64) {
  test::TempDir dir;
  const auto path = dir.path() / "foto.png";
  const Bytes png = MakePicture(false, 40, 20);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  EXPECT_EQ(DecodeUri(EncodeFileToBase64(path.string(), 16)).w, 16);
  EXPECT_EQ(EncodeFileToBase64((dir.path() / "no.png").string(), 16), "");
  EXPECT_EQ(EncodeFileToBase64(dir.path().string(), 16), "");
}

// Only a top-level object is accepted. Numbers come back as floats even when written as integers,
// yet Enc still prints them as "1". An array, broken text, empty text, bad Base64 or a null Value
// all give a null json.
TEST(Base64ToJson, TakesOnlyObjects) {
  const auto uri = [](const std::string& s) {
    return "data:application/octet-stream;base64," + EncodeBase64(std::string_view(s));
  };
  const json obj = Base64ToJson(Value(uri(R"({"a":1,"b":[2,{"c":3}],"s":"x"})")));
  ASSERT_TRUE(obj.is_object());
  EXPECT_TRUE(obj["a"].is_number_float());
  EXPECT_TRUE(obj["b"][1]["c"].is_number_float());
  EXPECT_EQ(Enc(obj), R"({"a":1,"b":[2,{"c":3}],"s":"x"})");
  EXPECT_TRUE(Base64ToJson(Value(uri("[1,2]"))).is_null());
  EXPECT_TRUE(Base64ToJson(Value(uri("{broken"))).is_null());
  EXPECT_TRUE(Base64ToJson(Value("")).is_null());
  EXPECT_TRUE(Base64ToJson(Value("data:x;base64,***")).is_null());
  EXPECT_TRUE(Base64ToJson(Value()).is_null());
}

// Nested(3) gives "[[[1]]]": levels opening brackets, the inner text, then the same number of
// closing brackets.
std::string Nested(int levels, const std::string& inner = "1") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Exactly kMaxJsonDepth levels parse and one more is refused. Wrapping kMaxJsonDepth arrays in an
// object adds a level, so that case is refused too. A refused parse is marked discarded. The
// trailing comma case shows that plain syntax errors are also refused.
TEST(ParseOutsideJson, RefusesDocumentsNestedPastTheBound) {
  const struct {
    std::string text;
    bool parsed;
  } cases[] = {
      {R"({"a":{"b":[1,2,{"c":null}]}})", true},
      {Nested(kMaxJsonDepth), true},
      {Nested(kMaxJsonDepth + 1), false},
      {R"({"a":)" + Nested(kMaxJsonDepth) + "}", false},
      // 400 kB of brackets: neither the parse nor anything after it may recurse that deep.
      {Nested(200000), false},
      {std::string(400000, '['), false},
      {R"({"a":1,})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!ParseOutsideJson(c.text).is_discarded(), c.parsed) << c.text.substr(0, 80);
  }
}

// The same bound applies to a document inside a data URI. The answer is null rather than a crash
// from deep recursion.
TEST(Base64ToJson, RefusesADeepDocumentInsteadOfRecursingIntoIt) {
  const std::string deep = R"({"a":)" + Nested(200000) + "}";
  const Value value("data:application/json;base64," + EncodeBase64(std::string_view(deep)));
  EXPECT_TRUE(Base64ToJson(value).is_null());
}

// ---- query results on the embedded store ----

class HelperTest : public ::testing::TestWithParam<Driver> {
 protected:
  // Each test gets a fresh DemoDb for the current driver. The tables are created in DEMO.db
  // through RunScript before Open, so the connection sees them. A failed script stops the test
  // here.
  void SetUp() override {
    db_ = std::make_unique<DemoDb>(GetParam());
    const Status st = RunScript(
        db_->folder() / "DEMO.db",
        "create table art (cod VARCHAR(10), nombre VARCHAR(40), activo BIT, stock INT, "
        "precio DECIMAL(18,2), peso FLOAT, alta DATETIME, foto IMAGE, extra VARBINARY(MAX), "
        "chico TINYINT);"
        "create table ren (cod INT, linea INT, alta DATETIME, cant DECIMAL(18,2), "
        "obs VARCHAR(20));");
    ASSERT_TRUE(st.ok()) << st.message();
    conn_ = db_->Open();
  }
  // The connection is dropped before SetDbSettings({}) clears the shared settings, so the next
  // test starts from defaults.
  void TearDown() override {
    conn_.reset();
    SetDbSettings({});
  }

  // The rest vector must hold the nine values after cod, in the column order of the insert.
  void AddArticle(const std::string& cod, const std::vector<Value>& rest) {
    std::vector<Value> args{Value(cod)};
    args.insert(args.end(), rest.begin(), rest.end());
    conn_->EjecutarSQL(
        "insert into art (cod, nombre, activo, stock, precio, peso, alta, foto, extra, chico) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        args);
  }
  // The date is bound as its SQL text, and obs is always "o", which the detail test relies on.
  void AddLine(int cod, int linea, const DateTime& alta, double cant) {
    conn_->EjecutarSQL("insert into ren (cod, linea, alta, cant, obs) values (?, ?, ?, ?, ?)",
                       {Value(cod), Value(linea), Value(alta.ToSql()), Value(cant), Value("o")});
  }

  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ConnSQL> conn_;
};

// For A1, BIT gives 1 and DATETIME gives dd/MM/yyyy HH:mm:ss. Non-picture IMAGE bytes become an
// octet-stream data URI, and VARBINARY holding a JSON object is embedded as that object. For the
// all-null A2, text gives "", numbers and BIT give 0, the date gives 01/01/0001 and the image
// gives "". Its "[1]" stays a data URI because it is not an object.
TEST_P(HelperTest, ConvertsEveryColumnKindAndNulls) {
  const std::string doc = R"({"color":"rojo","n":2})";
  AddArticle("A1", {Value("Tornillo <M6>"), Value(true), Value(15), Value(12.5), Value(0.25),
                    Value(DateTime::FromCivil(2024, 3, 5, 14, 7, 9).ToSql()),
                    Value(Bytes{'x', 'y'}), Value(Bytes(doc.begin(), doc.end())), Value(3)});
  AddArticle("A2", {Value(), Value(), Value(), Value(), Value(), Value(), Value(),
                    Value(Bytes{'[', '1', ']'}), Value()});
  Helper h(*conn_);
  const json list = h.DatasetToJSONList("select * from art order by cod", 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Enc(list[0]),
            R"({"activo":1,"alta":"05/03/2024 14:07:09","chico":"","cod":"A1",)"
            R"("extra":{"color":"rojo","n":2},"foto":"data:application/octet-stream;base64,eHk=",)"
            R"("nombre":"Tornillo \u003cM6\u003e","peso":0.25,"precio":12.5,"stock":15})");
  EXPECT_EQ(Enc(list[1]),
            R"({"activo":0,"alta":"01/01/0001 00:00:00","chico":"","cod":"A2",)"
            R"("extra":"data:application/octet-stream;base64,WzFd","foto":"",)"
            R"("nombre":"","peso":0,"precio":0,"stock":0})");
}

// Expression columns keep their kinds. count(*) is 1, max(alta) is written as a date, and
// sum(precio) * 2 is 12.5 * 2 = 25. With two columns named Nombre, the later "dos" wins.
TEST_P(HelperTest, ExpressionColumnsKeepTheirKindsAndLaterNamesWin) {
  AddArticle("A1", {Value("x"), Value(true), Value(15), Value(12.5), Value(0.25),
                    Value(DateTime::FromCivil(2024, 3, 5).ToSql()), Value(), Value(), Value()});
  Helper h(*conn_);
  const json row = h.DatasetToJSON(
      "select count(*) as n, max(alta) as ultima, sum(precio) * 2 as doble, "
      "'uno' as Nombre, 'dos' as Nombre from art",
      0);
  EXPECT_EQ(Enc(row), R"({"Nombre":"dos","doble":25,"n":1,"ultima":"05/03/2024 00:00:00"})");
}

// JPEG bytes are scaled to 256×256 whether they sit in an IMAGE or a VARBINARY column. The third
// argument binds "A1" to the placeholder. With side 0 the stored bytes come back unchanged.
TEST_P(HelperTest, PicturesAreScaledBySize) {
  const Bytes jpeg = MakePicture(true, 800, 600);
  AddArticle("A1", {Value("x"), Value(true), Value(1), Value(1.0), Value(1.0), Value(),
                    Value(jpeg), Value(jpeg), Value()});
  Helper h(*conn_);
  const json row = h.DatasetToJSON("select foto, extra from art where cod = ?", 256, {"A1"});
  for (const char* col : {"foto", "extra"}) {
    const Decoded d = DecodeUri(row[col].get<std::string>());
    EXPECT_EQ(d.prefix, "data:image/jpeg;base64,") << col;
    EXPECT_EQ(d.w, 256) << col;
    EXPECT_EQ(d.h, 256) << col;
  }
  const json kept = h.DatasetToJSON("select foto from art", 0);
  EXPECT_EQ(DecodeUri(kept["foto"].get<std::string>()).bytes, jpeg);
}

// An empty result gives {} or [], and the master/detail variant gives [] without running any
// detail. A statement that fails throws SqlError instead of answering empty.
TEST_P(HelperTest, EmptyResultsAndFailingStatements) {
  Helper h(*conn_);
  EXPECT_EQ(Enc(h.DatasetToJSON("select * from art", 0)), "{}");
  EXPECT_EQ(Enc(h.DatasetToJSONList("select * from art", 0)), "[]");
  EXPECT_EQ(Enc(h.DatasetToJSONListEx("select * from art", {{"d", "select * from ren", "",
                                                               "stock", "cod"}}, 0)),
            "[]");
  EXPECT_THROW(h.DatasetToJSON("select * from no_existe", 0), SqlError);
  EXPECT_THROW(h.DatasetToJSONList("select * from no_existe", 0), SqlError);
}

// Stocks 1 to 7 are stored. stock > 4 leaves 5, 6 and 7, so the total is 3. The list keeps the
// descending order of the full statement.
TEST_P(HelperTest, PaginationCountsTheStatementBeforeOrderBy) {
  for (int i = 1; i <= 7; ++i)
    AddArticle("A" + std::to_string(i), {Value("x"), Value(i % 2 == 0), Value(i), Value(1.0),
                                         Value(1.0), Value(), Value(), Value(), Value()});
  Helper h(*conn_);
  // The count runs over the part before "order by"; the page is the whole statement.
  const PagedList all = h.DatasetToJSONListPagination(
      "select cod, stock from art where stock > ? order by stock desc", 0, {Value(4)});
  EXPECT_EQ(all.total, 3);
  EXPECT_EQ(Enc(all.list), R"([{"cod":"A7","stock":7},{"cod":"A6","stock":6},{"cod":"A5","stock":5}])");

  const PagedList none = h.DatasetToJSONListPagination("select cod from art where stock > 99", 0);
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(Enc(none.list), "[]");
}

// stock > 1 counts 6 rows, because offset and fetch follow "order by" and are cut off for the
// count. The page skips A2 and A3 in cod order and takes A4 and A5.
TEST_P(HelperTest, PaginationPagesWithOffsetAndFetch) {
  for (int i = 1; i <= 7; ++i)
    AddArticle("A" + std::to_string(i), {Value("x"), Value(i % 2 == 0), Value(i), Value(1.0),
                                         Value(1.0), Value(), Value(), Value(), Value()});
  Helper h(*conn_);
  const PagedList page = h.DatasetToJSONListPagination(
      "select cod, stock from art where stock > ? order by cod offset 2 rows fetch next 2 rows "
      "only",
      0, {Value(1)});
  EXPECT_EQ(page.total, 6);
  EXPECT_EQ(Enc(page.list), R"([{"cod":"A4","stock":4},{"cod":"A5","stock":5}])");
}

// The given count statement runs with the same parameter, so stock > 2 counts A3 to A7, which is
// 5. The subquery skips A3 and takes A4 and A5.
TEST_P(HelperTest, PaginationCountsItsOwnStatementWhenGivenOne) {
  for (int i = 1; i <= 7; ++i)
    AddArticle("A" + std::to_string(i), {Value("x"), Value(i % 2 == 0), Value(i), Value(1.0),
                                         Value(1.0), Value(), Value(), Value(), Value()});
  Helper h(*conn_);
  // The page is picked in a subquery: cutting at "order by" would leave no statement to count.
  const std::string page_sql =
      "select a.cod, a.stock from (select cod from art where stock > ? order by cod offset 1 "
      "rows fetch next 2 rows only) k join art a on a.cod = k.cod order by a.cod";
  const PagedList page =
      h.DatasetToJSONListPagination(page_sql, "select cod from art where stock > ?", 0, {Value(2)});
  EXPECT_EQ(page.total, 5);
  EXPECT_EQ(Enc(page.list), R"([{"cod":"A4","stock":4},{"cod":"A5","stock":5}])");
}

TEST_P(HelperTest, MasterRowsCarryTheirDetailLists) {
  const DateTime d1 = DateTime::FromCivil(2024, 3, 5, 10, 0, 0);
  const DateTime d2 = DateTime::FromCivil(2024, 3, 6, 10, 0, 0);
  AddArticle("A1", {Value("uno"), Value(true), Value(1), Value(1.0), Value(1.0), Value(d1.ToSql()),
                    Value(), Value(), Value()});
  AddArticle("A2", {Value("dos"), Value(true), Value(2), Value(1.0), Value(1.0), Value(d2.ToSql()),
                    Value(), Value(), Value()});
  AddArticle("A3", {Value("tres"), Value(true), Value(3), Value(1.0), Value(1.0), Value(d1.ToSql()),
                    Value(), Value(), Value()});
  AddLine(1, 1, d1, 2);
  AddLine(1, 2, d1, 3.5);
  AddLine(1, 3, d2, 9);  // another date: excluded by the second key
  AddLine(2, 1, d2, 4);
  Helper h(*conn_);
  const std::vector<RegSQLDetalle> details = {
      // Two keys, one of them a date-time bound as its SQL text, without a where of its own.
      {"lineas", "select r.linea, r.cant from ren r", "order by r.linea desc", "stock;alta",
       "r.cod;r.alta"},
      // A where of its own: the key joins with " and".
      {"grandes", "select linea from ren where cant > 3", "order by linea", "stock", "cod"},
      // Skipped.
      {"nada", "", "", "stock", "cod"},
      // Replaces the master column of the same name.
      {"nombre", "select obs from ren", "order by linea", "stock", "cod"},
  };
  const json list = h.DatasetToJSONListEx("select cod, nombre, alta, stock from art "
                                          "where stock < ? order by stock",
                                          details, 0, {Value(3)});
  EXPECT_EQ(Enc(list),
            R"([{"alta":"05/03/2024 10:00:00","cod":"A1",)"
            R"("grandes":[{"linea":2},{"linea":3}],)"
            R"("lineas":[{"cant":3.5,"linea":2},{"cant":2,"linea":1}],)"
            R"("nombre":[{"obs":"o"},{"obs":"o"},{"obs":"o"}],"stock":1},)"
            R"({"alta":"06/03/2024 10:00:00","cod":"A2","grandes":[{"linea":1}],)"
            R"("lineas":[{"cant":4,"linea":1}],"nombre":[{"obs":"o"}],"stock":2}])");
}

// Every TEST_P runs once on Sqlite and once on Odbc, named through DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, HelperTest, ::testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::helper
