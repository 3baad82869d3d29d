/*
 * Turns JSON trees, pictures and query rows into the text the service sends. A recursive encoder
 * writes compact JSON for both json and ordered_json: HTML-sensitive characters are escaped, bad
 * UTF-8 becomes U+FFFD, and non-finite floats make the whole encoding fail. Pictures are
 * recognised by their first two bytes, rescaled to a square with stb and sent as data URLs.
 * Helper's dataset methods run SQL through Conn and convert each column by its value's kind,
 * building one object, a list, a counted page, or master rows that each carry detail lists fetched
 * by key.
 */
#include "helper/helper_json.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "helper/encoding.h"
#include "helper/helper_utils.h"

namespace ov::helper {

// ---- JSON encoding ----

std::string EncodeJSONNumber(double value) {
  char buf[64];
  const double magnitude = std::fabs(value);
  // Example: 0.5 and 1234.5 go fixed, while 1e-7 and 1e21 go scientific; zero always goes fixed as
  // "0". Without a precision, to_chars writes the shortest digits that read back to the same
  // double.
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                 exponent ? std::chars_format::scientific
                                          : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // "1e-07" is written "1e-7".
  const std::size_t n = out.size();
  // Only a negative two-digit exponent with a leading zero is shortened. A positive exponent keeps
  // its sign, so 1e21 stays "1e+21".
  if (exponent && n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0')
    out.erase(n - 2, 1);
  return out;
}

namespace {

void EncodeString(std::string_view s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': case '>': case '&':
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // A whole, well-formed UTF-8 sequence, or U+FFFD for the first bad byte.
    std::size_t len = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms. They, 0xF5 to 0xFF and stray
    // continuation bytes (0x80 to 0xBF) leave len at 0 and so become U+FFFD.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    // A sequence cut off by the end of the text fails here.
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // This rejects overlong three- and four-byte forms, surrogates and code points above U+10FFFF.
    // For example, E0 80 80 decodes to 0, which is below 0x800.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out += "\\ufffd";
      // Only the lead byte is consumed. For example, a text ending in E2 82 gives two U+FFFD: E2
      // fails for lack of room, then 0x82 fails as a lead byte.
      ++i;
      continue;
    }
    // These are valid in JSON but are escaped so that the output is also a valid JavaScript string
    // literal.
    if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

// A template, so one walker serves both json, whose keys come out sorted, and ordered_json, whose
// keys keep insertion order.
template <class J>
bool Encode(const J& v, std::string& out) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; return true;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; return true;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return true;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return true;
    case nlohmann::json::value_t::number_float: {
      const double d = v.template get<double>();
      // NaN and infinity have no JSON form. Returning false abandons the whole text, so EncodeAny
      // returns nothing instead of a partial result.
      if (!std::isfinite(d)) return false;
      out += EncodeJSONNumber(d);
      return true;
    }
    case nlohmann::json::value_t::string:
      EncodeString(v.template get_ref<const std::string&>(), out);
      return true;
    // Binary values are written as base64 strings.
    case nlohmann::json::value_t::binary: {
      const auto& bin = v.get_binary();
      out.push_back('"');
      out += EncodeBase64(
          std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size()));
      out.push_back('"');
      return true;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        if (!Encode(item, out)) return false;
      }
      out.push_back(']');
      return true;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        EncodeString(it.key(), out);
        out.push_back(':');
        if (!Encode(it.value(), out)) return false;
      }
      out.push_back('}');
      return true;
    }
    // A discarded value, the marker of a failed parse, cannot be encoded.
    case nlohmann::json::value_t::discarded: return false;
  }
  return false;
}

template <class J>
std::optional<std::string> EncodeAny(const J& value) {
  std::string out;
  if (!Encode(value, out)) return std::nullopt;
  return out;
}

// A failed encoding becomes an empty byte vector.
Bytes ToBytes(const std::optional<std::string>& text) {
  if (!text) return {};
  return Bytes(text->begin(), text->end());
}

}  // namespace

std::optional<std::string> EncodeJSON(const nlohmann::json& value) { return EncodeAny(value); }
std::optional<std::string> EncodeJSON(const nlohmann::ordered_json& value) {
  return EncodeAny(value);
}
Bytes JsonToByte(const nlohmann::json& value) { return ToBytes(EncodeJSON(value)); }
Bytes JsonToByte(const nlohmann::ordered_json& value) { return ToBytes(EncodeJSON(value)); }

// ---- pictures ----

namespace {

// Only two header bytes are checked: FF D8 for JPEG and 89 50 for PNG.
bool IsJpeg(const Bytes& b) { return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8; }
bool IsPng(const Bytes& b) { return b.size() >= 2 && b[0] == 0x89 && b[1] == 0x50; }

// stb's write callback: each chunk it produces is appended to the Bytes passed as context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

struct StbiFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

}  // namespace

std::optional<Bytes> ResizeImg(const Bytes& bytes, int size) {
  // A size of zero or less returns the input unchanged.
  if (size <= 0) return bytes;
  if (bytes.empty()) return std::nullopt;
  const bool jpeg = IsJpeg(bytes);
  if (!jpeg && !IsPng(bytes)) return std::nullopt;
  size = std::min(size, kMaxPictureSide);
  // stb takes an int length, so bytes past INT32_MAX are never seen.
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
  int w = 0, h = 0, channels = 0;
  // Only the header is read at this point, so oversized dimensions are refused before any pixels
  // are decoded.
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &channels) || w <= 0 || h <= 0 ||
      static_cast<long long>(w) * h > kMaxPicturePixels)
    return std::nullopt;
  std::unique_ptr<unsigned char, StbiFree> pixels(
      stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4));
  if (!pixels) return std::nullopt;
  // The output is always size by size, so the aspect ratio is not kept: an 800×400 picture with
  // size 200 becomes 200×200.
  std::vector<unsigned char> scaled(static_cast<std::size_t>(size) * size * 4);
  // Four channels with alpha at index 3, linear colour space, Catmull-Rom filter and clamped
  // edges.
  if (!stbir_resize_uint8_generic(pixels.get(), w, h, 0, scaled.data(), size, size, 0, 4, 3, 0,
                                  STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                  STBIR_COLORSPACE_LINEAR, nullptr))
    return std::nullopt;
  Bytes out;
  // The picture is re-encoded in its source format: JPEG at quality 75, PNG with a row stride of
  // size*4 bytes.
  const int ok = jpeg ? stbi_write_jpg_to_func(AppendBytes, &out, size, size, 4, scaled.data(), 75)
                      : stbi_write_png_to_func(AppendBytes, &out, size, size, 4, scaled.data(),
                                               size * 4);
  if (!ok || out.empty()) return std::nullopt;
  return out;
}

std::string EncodeImageToBase64(const Bytes& bytes, int size) {
  if (bytes.empty()) return {};
  if (IsJpeg(bytes) || IsPng(bytes)) {
    // A size of zero or less skips rescaling, so the stored bytes are sent.
    const std::optional<Bytes> scaled = size > 0 ? ResizeImg(bytes, size) : std::nullopt;
    // A picture that does not decode travels as it was stored.
    const Bytes& result = scaled ? *scaled : bytes;
    if (IsJpeg(result)) return "data:image/jpeg;base64," + EncodeBase64(result);
    if (IsPng(result)) return "data:image/png;base64," + EncodeBase64(result);
  }
  // Anything without a JPEG or PNG header is sent unchanged as octet-stream.
  return "data:application/octet-stream;base64," + EncodeBase64(bytes);
}

std::string EncodeFileToBase64(const std::string& path, int size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // A read error gives an empty string. An empty file also gives one, because EncodeImageToBase64
  // returns empty for empty bytes.
  if (in.bad()) return {};
  const std::string data = buffer.str();
  return EncodeImageToBase64(Bytes(data.begin(), data.end()), size);
}

namespace {
void NumbersToDoubles(nlohmann::json& j) {
  if (j.is_number()) {
    // Every number, integer or not, is stored as a double, inside arrays and objects too.
    j = j.get<double>();
  } else if (j.is_structured()) {
    for (auto& item : j) NumbersToDoubles(item);
  }
}
}  // namespace

nlohmann::json ParseOutsideJson(std::string_view text, int max_depth) {
  bool too_deep = false;
  // The parser itself keeps its own stack; the callback stops the deep part from being built.
  auto j = nlohmann::json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > max_depth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return j;
}

nlohmann::json Base64ToJson(const Value& value) {
  const std::string text = Field{value}.AsString();
  if (text.empty()) return nullptr;
  // Everything up to the first comma, such as a data-URL header, is dropped. Text with no comma is
  // decoded whole.
  const auto comma = text.find(',');
  const auto bytes = DecodeBase64(comma == std::string::npos ? text : text.substr(comma + 1));
  if (!bytes) return nullptr;
  nlohmann::json j = ParseOutsideJson(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // Arrays, scalars, bad base64 and failed parses all give null.
  if (!j.is_object()) return nullptr;
  NumbersToDoubles(j);
  return j;
}

// ---- query results ----

namespace {

// Example: "numeric(18,2)" gives "NUMERIC" and "varchar (50)" gives "VARCHAR".
std::string BaseType(const std::string& type_name) {
  std::string base;
  for (const char c : type_name) {
    if (c == '(' || c == ' ') break;
    base.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return base;
}

nlohmann::json Convert(const ColumnType& column, const Value& value, int size) {
  const std::string type = BaseType(column.type_name);
  switch (value.kind()) {
    // Booleans are sent as the integers 1 and 0.
    case Kind::Bool: return std::get<bool>(value) ? 1 : 0;
    case Kind::Integer: return static_cast<std::int64_t>(std::get<int>(value));
    case Kind::Long: return std::get<std::int64_t>(value);
    case Kind::Double: return std::get<double>(value);
    case Kind::DateTime: return std::get<DateTime>(value).ToDmy();
    case Kind::Text: return std::get<std::string>(value);
    case Kind::Bytes: {
      const std::string picture = EncodeImageToBase64(std::get<Bytes>(value), size);
      // Bytes that are not a JPEG or PNG, in a column not declared IMAGE, are decoded back and
      // parsed. JSON text stored there becomes a nested object with every number turned into a
      // double. Anything that is not an object stays as the data URL.
      if (type != "IMAGE" && picture.starts_with("data:application/octet-stream;base64,")) {
        nlohmann::json object = Base64ToJson(Value(picture));
        if (object.is_object()) return object;
      }
      return picture;
    }
    case Kind::Nothing: break;
  }
  // NULL where the reader kept no value: the zero of the column's type.
  switch (column.kind) {
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Long: return 0;
    case Kind::Double: return 0.0;
    case Kind::DateTime: return DateTime().ToDmy();
    default: return "";
  }
}

// Example: "a;b" gives {"a","b"}, "" gives {""} and "a;" gives {"a",""}. Parts are not trimmed.
std::vector<std::string> SplitKeys(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(';', start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

Value KeyArgument(const std::optional<Value>& value) {
  if (!value) return {};
  // A date key is passed as SQL text. A missing key becomes a default Value.
  if (value->kind() == Kind::DateTime) return std::get<DateTime>(*value).ToSql();
  return *value;
}

}  // namespace

void Helper::AddDatasetToJSON(const RowsEx& rows, nlohmann::json& map, int size) {
  // A non-object map is replaced. Members of an existing object that share a column's name are
  // overwritten.
  if (!map.is_object()) map = nlohmann::json::object();
  const auto& columns = rows.ColumnTypes();
  const auto& row = rows.Row();
  // Stops at the shorter of the column list and the row.
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i)
    map[columns[i].name] = Convert(columns[i], row[i], size);
}

std::optional<Value> Helper::GetValue(const RowsEx& rows, const std::string& column) {
  const auto& columns = rows.ColumnTypes();
  const auto& row = rows.Row();
  std::optional<Value> found;
  for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i)
    if (columns[i].name == column) found = row[i];  // a later column of the name wins
  return found;
}

nlohmann::json Helper::DatasetToJSON(const std::string& sql, int size,
                                     const std::vector<Value>& args) {
  RowsEx rows = Conn->CursorSQL(sql, args);
  nlohmann::json map = nlohmann::json::object();
  // Only the first row is used; no rows gives an empty object.
  if (rows.Next()) AddDatasetToJSON(rows, map, size);
  return map;
}

nlohmann::json Helper::DatasetToJSONList(const std::string& sql, int size,
                                         const std::vector<Value>& args) {
  RowsEx rows = Conn->CursorSQL(sql, args);
  nlohmann::json list = nlohmann::json::array();
  while (rows.Next()) {
    nlohmann::json map = nlohmann::json::object();
    AddDatasetToJSON(rows, map, size);
    list.push_back(std::move(map));
  }
  return list;
}

PagedList Helper::DatasetToJSONListPagination(const std::string& sql, int size,
                                              const std::vector<Value>& args) {
  // The count query drops everything from the first lowercase "order by", so "select * from t
  // order by id" is counted as "select * from t ". "ORDER BY" in capitals is not found.
  const auto order_by = sql.find("order by");
  return DatasetToJSONListPagination(
      sql, order_by == std::string::npos ? sql : sql.substr(0, order_by), size, args);
}

PagedList Helper::DatasetToJSONListPagination(const std::string& sql, const std::string& total_sql,
                                              int size, const std::vector<Value>& args) {
  PagedList page;
  // The same args bind to the count query, so total_sql must take the same parameters as sql. The
  // statement is run twice: once to count and once for the rows.
  page.total = Conn->IntMaxCodigo(
      fmt::format("WITH Data_CTE AS ( {}\t), Count_CTE AS (SELECT COUNT(*) AS TotalRows FROM "
                  "Data_CTE\t) SELECT TotalRows FROM Count_CTE",
                  total_sql),
      args);
  page.list = DatasetToJSONList(sql, size, args);
  return page;
}

nlohmann::json Helper::DatasetToJSONListEx(const std::string& sql,
                                           const std::vector<RegSQLDetalle>& details, int size,
                                           const std::vector<Value>& args) {
  RowsEx master = Conn->CursorSQL(sql, args);
  nlohmann::json list = nlohmann::json::array();
  while (master.Next()) {
    nlohmann::json map = nlohmann::json::object();
    AddDatasetToJSON(master, map, size);
    for (const RegSQLDetalle& detail : details) {
      // A detail with empty SQL adds no member to the master object.
      if (detail.SQL.empty()) continue;
      const std::vector<std::string> master_keys = SplitKeys(detail.KeyMaster);
      const std::vector<std::string> detail_keys = SplitKeys(detail.KeyFields);
      // "where" anywhere in the detail statement means it has its own where clause already.
      std::string condition = detail.SQL.find("where") != std::string::npos ? " and" : " where";
      std::vector<Value> detail_args;
      for (std::size_t k = 0; k < detail_keys.size(); ++k) {
        if (k > 0) condition += " and";
        // Example: KeyFields "a;b" with KeyMaster "x;y" gives " where a = ? and b = ?", bound to
        // the master row's x and y. A detail key with no matching master key gets a default Value.
        condition += " " + detail_keys[k] + " = ?";
        detail_args.push_back(KeyArgument(
            k < master_keys.size() ? GetValue(master, master_keys[k]) : std::nullopt));
      }
      // One query runs per detail for each master row, and Order is appended verbatim.
      RowsEx rows = Conn->CursorSQL(detail.SQL + " " + condition + " " + detail.Order,
                                    detail_args);
      nlohmann::json items = nlohmann::json::array();
      while (rows.Next()) {
        nlohmann::json item = nlohmann::json::object();
        AddDatasetToJSON(rows, item, size);
        items.push_back(std::move(item));
      }
      // The list replaces any master column that has the same name as Title.
      map[detail.Title] = std::move(items);
    }
    list.push_back(std::move(map));
  }
  return list;
}

}  // namespace ov::helper
