/*
 * Maps a record's SettingFields to and from JSON and checks their length rules. It also reads or
 * writes one column of row ID = 1 in a parameters table. A table name reaches SQL text only after
 * QuotedParamTable has matched it against the fixed list. Stored values are bound as parameters.
 */
#include "helper/payments/gateway_settings.h"

#include <strings.h>

#include "helper/sql/quote_name.h"

namespace ov::helper::gw {

namespace {

// The settings live only in these tables; the name goes into SQL text, so nothing else may.
constexpr std::string_view kParamTables[] = {"ClubParam", "OVCpParam", "OVGateDB_Param"};

std::size_t Utf8Chars(const std::string& text) {
  std::size_t n = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so "ñ", two bytes, counts
  // as one character.
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string QuotedParamTable(const std::string& table) {
  for (const auto name : kParamTables) {
    if (name.size() == table.size() && strncasecmp(name.data(), table.data(), name.size()) == 0) {
      // Quotes the list's own spelling, not the caller's, so "clubparam" yields the quoted form of
      // "ClubParam".
      return QuoteName(name);
    }
  }
  return {};
}

ordered_json FieldsJson(const SettingFields& fields, bool masked) {
  ordered_json out = ordered_json::object();
  for (const auto& f : fields) {
    const std::string key(f.key);
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, double>) {
            // Doubles pass through Number, so whole values serialise without a fraction.
            out[key] = Number(*p);
          } else if constexpr (std::is_same_v<T, std::string>) {
            // An empty secret stays empty even when masked, so a client can tell an unset secret
            // from a stored one.
            out[key] = masked && f.secret && !p->empty() ? std::string(kSecretMask) : *p;
          } else {
            out[key] = *p;
          }
        },
        f.target);
  }
  return out;
}

void FieldsFromJson(const SettingFields& fields, const json& document) {
  RequireObject(document, "documento");
  for (const auto& f : fields) {
    std::visit([&](auto* p) { Read(document, f.key, *p); }, f.target);
  }
}

bool FieldsValid(const SettingFields& fields) {
  for (const auto& f : fields) {
    if (f.max_chars == 0) continue;
    // A non-zero max_chars is read through the string alternative; the limit counts characters,
    // not bytes.
    if (Utf8Chars(*std::get<std::string*>(f.target)) > f.max_chars) return false;
  }
  return true;
}

bool ParamRowExists(ConnSQL& conn, const std::string& quoted_table) {
  return conn.CountIsPositive("select count(*) as TT from " + quoted_table + " where ID = 1 ");
}

std::string ReadParamColumn(ConnSQL& conn, const std::string& quoted_table, const char* column) {
  return conn.GetDescripcion(
      std::string("select ") + column + " from " + quoted_table + " where ID = 1", "");
}

void WriteParamColumn(ConnSQL& conn, const std::string& quoted_table, const char* column,
                      const std::string& text) {
  // Only the table and column are spliced into the statement; the text itself is bound as a
  // parameter.
  conn.EjecutarSQL(std::string("update ") + quoted_table + " set " + column + " = ? where ID = 1 ",
                   {Value(text)});
}

}  // namespace ov::helper::gw
