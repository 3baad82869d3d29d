/*
 * Splits the SQL texts into named queries. Each "-- query:" marker opens a section whose first
 * line is the name; the other lines, except any line containing "--", form the SQL. ParseQueries
 * caches parses keyed by the whole text under a mutex. ConsultaNombrada picks one query and raises
 * on any failure.
 */
#include "service/rest/queries.h"

#include <mutex>
#include <regex>
#include <stdexcept>
#include <vector>

namespace ov::rest {

namespace {

std::string TrimSpace(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  // A text made only of whitespace gives an empty string.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

bool ValidName(const std::string& name) {
  // Compiled once; a function-local static is initialised only once, even across threads. The `+`
  // rejects an empty name.
  static const std::regex kName("^[a-zA-Z0-9_]+$");
  return std::regex_match(name, kName);
}

// Example: "-- query: a\nSELECT 1\n-- x\nFROM t" gives a = "SELECT 1\nFROM t". A text with no
// marker gives an empty map, not an error.
Result<std::map<std::string, std::string>> Parse(std::string_view text) {
  // The leading `\s*` swallows the whitespace before each marker, so it does not end up in the
  // previous query.
  static const std::regex kSection(R"(\s*-- query:)");
  const std::string all(text);
  // The pieces between section markers; text before the first marker is no query.
  std::vector<std::string> pieces;
  std::size_t piece_start = std::string::npos;
  for (std::sregex_iterator it(all.begin(), all.end(), kSection), end; it != end; ++it) {
    const auto pos = static_cast<std::size_t>(it->position(0));
    if (piece_start != std::string::npos)
      pieces.push_back(all.substr(piece_start, pos - piece_start));
    piece_start = pos + static_cast<std::size_t>(it->length(0));
  }
  if (piece_start != std::string::npos) pieces.push_back(all.substr(piece_start));
  std::map<std::string, std::string> queries;
  for (const auto& piece : pieces) {
    const std::string body = TrimSpace(piece);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
      const auto nl = body.find('\n', start);
      std::string line = body.substr(start, nl == std::string::npos ? nl : nl - start);
      // Strips the carriage return so that texts with CRLF line ends parse the same way.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    const std::string& name = lines.front();
    // The whole first line is the name, so "-- query: a b" fails on the space. An empty section,
    // such as a marker at the end, fails with an empty name.
    if (!ValidName(name)) return Status::Error("invalid query name: " + name);
    std::string sql;
    bool first = true;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // The whole line is dropped, even when "--" sits inside a string literal.
      if (lines[i].find("--") != std::string::npos) continue;
      if (!first) sql += "\n";
      sql += lines[i];
      first = false;
    }
    queries[name] = sql;
  }
  return queries;
}

}  // namespace

Result<std::map<std::string, std::string>> ParseQueries(std::string_view text) {
  // Every document reply loads its queries from the same few texts; splitting them with the
  // regular expression each time cost more than the reads themselves.
  static std::mutex mu;
  // std::less<> lets find take the string_view without building a string. Errors are cached as
  // well.
  static std::map<std::string, Result<std::map<std::string, std::string>>, std::less<>> memo;
  {
    std::lock_guard lock(mu);
    if (const auto it = memo.find(text); it != memo.end()) return it->second;
  }
  // Parsing runs outside the lock, so two threads may parse the same text at once. emplace does
  // not overwrite, so the first stored result stays.
  auto parsed = Parse(text);
  std::lock_guard lock(mu);
  // At 16 cached texts, the whole cache is dropped before the new entry goes in.
  if (memo.size() >= 16) memo.clear();
  memo.emplace(std::string(text), parsed);
  return parsed;
}

std::string ConsultaNombrada(std::string_view text, const std::string& name) {
  auto set = ParseQueries(text);
  // The parse error's message is raised verbatim.
  if (!set) throw std::runtime_error(set.error());
  const auto it = set->find(name);
  if (it == set->end()) throw std::runtime_error("could not to find query " + name);
  return it->second;
}

}  // namespace ov::rest
