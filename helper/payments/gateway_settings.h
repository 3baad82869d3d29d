// The common part of the gateway settings records: JSON form, rules, and their column in row
// ID = 1 of a parameters table.
#pragma once

#include <spdlog/spdlog.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "helper/payments/gateway_json.h"
#include "helper/sql/helper_sql.h"

namespace ov::helper {

// What a client sees in place of a stored secret; posting it back keeps the stored value.
inline constexpr std::string_view kSecretMask = "********";

// One stored setting of a record.
struct SettingField {
  std::string_view key;
  std::variant<std::string*, double*, int*, bool*> target;
  std::size_t max_chars = 0;  // 0: no rule
  bool secret = false;
};
using SettingFields = std::vector<SettingField>;

namespace gw {

// The parameters tables the records may live in, bracket-quoted; empty for any other name.
std::string QuotedParamTable(const std::string& table);
inline std::string Unquoted(const std::string& quoted) {
  return quoted.substr(1, quoted.size() - 2);
}

ordered_json FieldsJson(const SettingFields& fields, bool masked);
void FieldsFromJson(const SettingFields& fields, const json& document);
bool FieldsValid(const SettingFields& fields);

// Row ID = 1 of the table exists; raises SqlError when the count cannot be read.
bool ParamRowExists(ConnSQL& conn, const std::string& quoted_table);
// The column's text of row ID = 1; NULL, missing or unreadable read as empty.
std::string ReadParamColumn(ConnSQL& conn, const std::string& quoted_table, const char* column);
// Raises SqlError when the update fails.
void WriteParamColumn(ConnSQL& conn, const std::string& quoted_table, const char* column,
                      const std::string& text);

}  // namespace gw

// The family's shared operations; a record supplies `Conn`, `Fields()`, `kColumn` and its
// own `LeerDatos` (whose outcomes differ from record to record).
template <class Record>
class SettingsRecord {
 public:
  // The JSON document as stored.
  std::string GetJson() const { return gw::Dump(gw::FieldsJson(fields(), false)); }
  // The document for a reply to a client: secrets shown as the mask.
  std::string GetJsonMasked() const { return gw::Dump(gw::FieldsJson(fields(), true)); }
  // Fills the fields from a document (keys ignore case); an error when it does not decode.
  Status SetJson(std::string_view text) {
    try {
      gw::FieldsFromJson(fields(), gw::Parse(text));
      return {};
    } catch (const gw::DecodeError& e) {
      return Status::Error(e.what());
    }
  }
  // The same from a document already parsed, such as a member of a posted parameters document.
  Status FromJson(const gw::json& document) {
    try {
      gw::FieldsFromJson(fields(), document);
      return {};
    } catch (const gw::DecodeError& e) {
      return Status::Error(e.what());
    }
  }
  bool Validate() const { return gw::FieldsValid(fields()); }

  // Stores the record into its column of row ID = 1 of the table; false when the table is not
  // one of the parameters tables, the row or column is missing or a rule fails. Raises SqlError
  // when the table cannot be read or written.
  bool GrabarDatos(const std::string& table) {
    Record& self = static_cast<Record&>(*this);
    const std::string quoted = gw::QuotedParamTable(table);
    if (!self.Conn || quoted.empty()) return false;
    if (!gw::ParamRowExists(*self.Conn, quoted)) return false;
    if (!self.Conn->ExisteCampoTabla(gw::Unquoted(quoted), Record::kColumn)) return false;
    KeepMaskedSecrets(quoted);
    if (!Validate()) return false;
    gw::WriteParamColumn(*self.Conn, quoted, Record::kColumn, GetJson());
    return true;
  }

 protected:
  enum class Loaded { Ok, NoColumn, Failed };

  // Steps shared by every LeerDatos: row, column and decoding. `log_name` set: an empty text
  // fails and a decoding error is logged under that name.
  Loaded Load(const std::string& table, const char* log_name) {
    Record& self = static_cast<Record&>(*this);
    const std::string quoted = gw::QuotedParamTable(table);
    if (!self.Conn || quoted.empty()) return Loaded::Failed;
    try {
      if (!gw::ParamRowExists(*self.Conn, quoted)) return Loaded::Failed;
      // Unread, a missing column would look like a record never stored.
      if (!self.Conn->ExisteCampoTabla(gw::Unquoted(quoted), Record::kColumn)) {
        return Loaded::NoColumn;
      }
    } catch (const SqlError& e) {
      SPDLOG_ERROR("{}: {}", Record::kColumn, e.what());
      return Loaded::Failed;
    }
    const std::string text = gw::ReadParamColumn(*self.Conn, quoted, Record::kColumn);
    if (log_name && text.empty()) return Loaded::Failed;
    if (const Status st = SetJson(text); !st.ok()) {
      if (log_name) SPDLOG_ERROR("{}. Error LeerDatos: {}", log_name, st.message());
      return Loaded::Failed;
    }
    return Loaded::Ok;
  }

 private:
  SettingFields fields() const {
    return const_cast<Record&>(static_cast<const Record&>(*this)).Fields();
  }

  // A secret that comes back as the mask takes the stored value again.
  void KeepMaskedSecrets(const std::string& quoted) {
    Record& self = static_cast<Record&>(*this);
    const SettingFields mine = self.Fields();
    bool masked = false;
    for (const auto& f : mine) {
      if (f.secret && *std::get<std::string*>(f.target) == kSecretMask) masked = true;
    }
    if (!masked) return;
    Record stored{};
    (void)stored.SetJson(gw::ReadParamColumn(*self.Conn, quoted, Record::kColumn));
    const SettingFields theirs = stored.Fields();
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (!mine[i].secret) continue;
      std::string& value = *std::get<std::string*>(mine[i].target);
      if (value == kSecretMask) value = *std::get<std::string*>(theirs[i].target);
    }
  }
};

}  // namespace ov::helper
