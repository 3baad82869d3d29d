// Query results as JSON (Helper), pictures as data URIs, and the one JSON encoder for replies
// that must match byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "helper/sql/helper_sql.h"

namespace ov::helper {

// ---- JSON encoding ----

// The reply encoder: object members in ascending byte order of their names (ordered_json keeps
// its own order), < > & and U+2028/U+2029 escaped as \u003c \u003e \u0026 \u2028 \u2029, invalid
// UTF-8 as \ufffd, numbers in their shortest form that reads back exactly (integers without a
// point; exponent form below 1e-6 and from 1e21 on), binary values as base64 texts. Nothing when
// the value holds a number that JSON cannot carry (NaN, infinity).
std::optional<std::string> EncodeJSON(const nlohmann::json& value);
std::optional<std::string> EncodeJSON(const nlohmann::ordered_json& value);
// The encoder's output as bytes; no bytes when it cannot be encoded.
Bytes JsonToByte(const nlohmann::json& value);
Bytes JsonToByte(const nlohmann::ordered_json& value);
// One number as the encoder writes it ("1e-7", "0.000001", "100000000000000000000", "1e+21").
std::string EncodeJSONNumber(double value);

// ---- JSON tags of request records ----

// A record type lists its fields' JSON tags as
//   static constexpr JsonTagEntry kJsonTags[] = {{"CodigoArticulo", "codigo_articulo,omitempty"}};
// (an empty tag for a field that declares none).
struct JsonTagEntry {
  std::string_view field;
  std::string_view tag;
};

// The whole tag declared for the field; the field name itself when the type has no such field.
template <class Record>
std::string JsonTag(const Record& /*record*/, std::string_view field) {
  for (const JsonTagEntry& entry : Record::kJsonTags)
    if (entry.field == field) return std::string(entry.tag);
  return std::string(field);
}

// ---- pictures ----

// Size 0 or below: the bytes unchanged. A JPEG or PNG picture: scaled to size x size (Catmull-Rom,
// RGBA) and encoded again in its own format. Nothing for empty bytes, other bytes or a picture
// that does not decode. Sizes above kMaxPictureSide are taken as kMaxPictureSide.
inline constexpr int kMaxPictureSide = 4096;
// Pictures declaring more pixels than this are not decoded, so one stored picture cannot exhaust
// memory; the report engine holds its pictures to the same limit.
inline constexpr long long kMaxPicturePixels = 64LL * 1024 * 1024;
std::optional<Bytes> ResizeImg(const Bytes& bytes, int size);
// The picture text: "" for no bytes; a JPEG/PNG data URI (scaled when size > 0; a picture that
// does not decode keeps its own bytes); any other bytes as an octet-stream data URI.
std::string EncodeImageToBase64(const Bytes& bytes, int size);
// The picture text of a file's contents; "" when the file cannot be read.
std::string EncodeFileToBase64(const std::string& path, int size);
// Deep enough for every document the system exchanges; a deeper one is hostile.
inline constexpr int kMaxJsonDepth = 64;
// JSON that comes from outside the service (a request body, a peer's reply): discarded when it
// is not well-formed or nests deeper than `max_depth`, so that no later walk over it (mask,
// compare, dump, all recursive) can exhaust the stack.
nlohmann::json ParseOutsideJson(std::string_view text, int max_depth = kMaxJsonDepth);

// The JSON object in the base64 part (after the first comma) of a data URI, its numbers as
// doubles; null when the text is empty, not base64 or not a JSON object.
nlohmann::json Base64ToJson(const Value& value);

// ---- query results ----

// One detail query of DatasetToJSONListEx.
struct RegSQLDetalle {
  std::string Title;      // member that receives the detail list
  std::string SQL;        // without the key conditions; empty skips this detail
  std::string Order;      // appended after the key conditions
  std::string KeyMaster;  // master column names separated by ";"
  std::string KeyFields;  // detail expressions separated by ";", same order
};

struct PagedList {
  std::int64_t total = 0;
  nlohmann::json list;  // null when nothing
};

// Turns query results into JSON maps. Statements that fail raise SqlError from CursorSQL.
class Helper {
 public:
  explicit Helper(ConnSQL& conn) : Conn(&conn) {}

  ConnSQL* Conn;

  // The first row; {} when there is none.
  nlohmann::json DatasetToJSON(const std::string& sql, int size,
                               const std::vector<Value>& args = {});
  // Every row in order; [] when there are none.
  nlohmann::json DatasetToJSONList(const std::string& sql, int size,
                                   const std::vector<Value>& args = {});
  // The page of the whole statement and the count of the statement cut before "order by".
  PagedList DatasetToJSONListPagination(const std::string& sql, int size,
                                        const std::vector<Value>& args = {});
  // The page of `sql` and the count of the rows of `total_sql`, both with the same arguments:
  // for a statement whose paging is not at its end (keys paged before their lookups join).
  PagedList DatasetToJSONListPagination(const std::string& sql, const std::string& total_sql,
                                        int size, const std::vector<Value>& args = {});
  // Master rows, each with one list per detail under its Title.
  nlohmann::json DatasetToJSONListEx(const std::string& sql,
                                     const std::vector<RegSQLDetalle>& details, int size,
                                     const std::vector<Value>& args = {});

  // Puts the current row's columns into the map by the conversion rules.
  static void AddDatasetToJSON(const RowsEx& rows, nlohmann::json& map, int size);
  // The current row's value of the column of exactly that name; nothing when there is none.
  static std::optional<Value> GetValue(const RowsEx& rows, const std::string& column);
};

}  // namespace ov::helper
