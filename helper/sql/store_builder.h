// Builds embedded-store database files from SQL scripts (the demo ERP, test fixtures).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helper/result.h"

namespace ov::helper {

// Scripts are read from `scripts_dir`: common/*.sql run in every database, dictionary/*.sql in
// the dictionary, company/*.sql in each company database, each folder in file-name order.
// Creates <out_dir>/<name>.db afresh for the dictionary and each company. Text columns of
// CREATE TABLE statements get the store's collation.
// `prepare`, when given, runs on each new, empty file before its scripts, with the file alone in
// a folder of its own (the desktop schema updater creates the system's own tables this way).
using PrepareStore = std::function<Status(const std::filesystem::path& out_dir,
                                          const std::string& database, bool is_dictionary)>;
Status BuildStore(const std::filesystem::path& scripts_dir, const std::filesystem::path& out_dir,
                  const std::string& dictionary, const std::vector<std::string>& companies,
                  const PrepareStore& prepare = {});

// Runs one script (statements separated by ';' at the end of a line or "GO" lines) on a file.
Status RunScript(const std::filesystem::path& db_file, const std::string& script_text);

}  // namespace ov::helper
