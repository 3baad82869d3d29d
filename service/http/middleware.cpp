/*
 * Builds middleware for the HTTP engine: a static file server over a public folder, CORS headers,
 * a device-registration check against a database, and the reply for unmatched routes. Each
 * Middleware pairs a handler with a second function. The handler returns true to let the request
 * go on, or false once it has replied. The second function, null where absent, tells which
 * requests the handler must see on the worker threads. The file server cleans the URL path,
 * resolves it inside the canonical folder, and then serves a file, an index page or a listing, or
 * redirects to add or drop a trailing slash.
 */
#include "service/http/middleware.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "helper/sql/helper_sql.h"
#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/rest/regdevice.h"

namespace ov::rest {

namespace fs = std::filesystem;

namespace {

// Lexical clean of a decoded absolute URL path: "." and ".." resolved, never above "/", no empty
// segment (a leading "//" would make the file path absolute). Boost.URL splits the segments; its
// own normalize_path (1.81) keeps a leading ".." and is not used.
std::string CleanPath(const std::string& path) {
  // The path is set on a Boost.URL only so that its segments() view splits it and hands each
  // segment back decoded.
  boost::urls::url url;
  url.set_path(path);
  std::vector<std::string> parts;
  for (const std::string part : url.segments()) {
    if (part.empty() || part == ".") continue;
    // Example: "/a/./b/../../../c//d" gives the segments a, ., b, .., .., .., c, the empty one and
    // d; b and a are popped, the third ".." finds nothing to pop, and the result is "/c/d".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  // A path that is empty after cleaning, such as the root or one that climbs everything away,
  // becomes "/", so callers can always drop the first character.
  return out.empty() ? "/" : out;
}

// A pure string test, so both paths must already be canonical, as every caller here passes them;
// the separator check keeps root "/srv/pub" from counting "/srv/public" as inside, because the
// byte after the prefix is 'l', not '/'.
bool Inside(const fs::path& root, const fs::path& p) {
  const auto r = root.native();
  const auto s = p.native();
  return s == r || (s.size() > r.size() && s.compare(0, r.size(), r) == 0 && s[r.size()] == '/');
}

std::string ContentType(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".map", "application/json"},
      {".csv", "text/csv; charset=utf-8"},
      {".zip", "application/zip"},
      {".webmanifest", "application/manifest+json"}};
  // The extension is lowercased first, so "PHOTO.JPG" is image/jpeg; an unknown or missing
  // extension gets application/octet-stream.
  const auto it = kTypes.find(helper::AsciiLower(file.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Escapes the five characters that could open markup or end a quoted attribute, so names and
// redirect targets can go both inside href values and in text.
std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Percent-encodes all but unreserved characters and '/', so a file named "a b#c" links as
// "a%20b%23c".
std::string UrlEscapePath(const std::string& s) {
  static constexpr auto kPlain = boost::urls::unreserved_chars + '/';
  return boost::urls::encode(s, kPlain);
}

// A false result leads the callers to list the directory or to pass the request on to the routes.
bool ServeFile(Context& ctx, const fs::path& file) {
  return ctx.ReplyFile(200, ContentType(file), file.string());
}

void ServeListing(Context& ctx, const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to ec, so an unreadable directory gives an empty listing.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory(ec)) name += "/";
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::string html =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& n : names) {
    // Links are bare names, relative to the directory URL, which always ends in "/" by the time a
    // listing is served.
    html += "<a href=\"" + HtmlEscape(UrlEscapePath(n)) + "\">" + HtmlEscape(n) + "</a>\n";
  }
  html += "</pre>\n";
  ctx.Reply(200, "text/html; charset=utf-8", std::move(html));
}

void Redirect(Context& ctx, const std::string& location) {
  std::string target = location;
  // The query string is carried over, and the target is relative to the current URL.
  if (!ctx.raw_query().empty()) target += "?" + ctx.raw_query();
  ctx.SetHeader("Location", target);
  ctx.Reply(301, "text/html; charset=utf-8",
            "<a href=\"" + HtmlEscape(target) + "\">Moved Permanently</a>.\n\n");
}

}  // namespace

namespace {

// Whether the public folder is there, looked up at most once a second: a stat per request would
// cost the health probe more than its whole reply.
class FolderWatch {
 public:
  // Looks once at construction, so the first requests get a real answer and not the zero starting
  // state.
  explicit FolderWatch(fs::path folder) : folder_(std::move(folder)) { Look(Now()); }
  const fs::path& path() const { return folder_; }
  bool Exists() const {
    const auto now = Now();
    // Both atomics hold steady_clock tick counts, so kEvery is compared through count(). Several
    // threads past the second may each look at once; the flag and the time are stored separately,
    // not as one unit.
    if (now - checked_.load(std::memory_order_relaxed) < kEvery.count()) {
      return exists_.load(std::memory_order_relaxed);
    }
    return Look(now);
  }

 private:
  using Rep = std::chrono::steady_clock::rep;
  static constexpr std::chrono::steady_clock::duration kEvery = std::chrono::seconds(1);
  static Rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  bool Look(Rep now) const {
    std::error_code ec;
    const bool exists = fs::is_directory(folder_, ec);
    exists_.store(exists, std::memory_order_relaxed);
    checked_.store(now, std::memory_order_relaxed);
    return exists;
  }

  fs::path folder_;
  mutable std::atomic<Rep> checked_{0};
  mutable std::atomic<bool> exists_{false};
};

}  // namespace

Middleware StaticFiles(const std::string& public_dir) {
  std::error_code ec;
  // weakly_canonical makes the root absolute with its existing links resolved, which Inside's
  // string test needs; on failure it gives an empty path, which is no directory, so every request
  // passes on.
  auto folder = std::make_shared<FolderWatch>(fs::weakly_canonical(public_dir, ec));
  return {[folder](Context& ctx) {
            // Other methods go on to the routes: a file never answers a POST.
            if (ctx.method() != "GET" && ctx.method() != "HEAD") return true;
            if (!folder->Exists()) return true;
            const fs::path* root = &folder->path();
            std::error_code ec2;
            const std::string& url = ctx.path();
            // A NUL byte cannot be part of a file name, so the routes get such a request.
            if (url.find('\0') != std::string::npos) return true;
            const std::string clean = CleanPath(url);
            // clean always starts with "/", and dropping it keeps the join from replacing the
            // root: root /srv/pub and URL /css/../img/a.png give /srv/pub/img/a.png.
            const fs::path candidate = *root / clean.substr(1);
            // Resolving links shows where the name really leads; outside the folder is no file.
            const fs::path real = fs::canonical(candidate, ec2);
            // canonical fails for a name that does not exist, so a missing file also passes on to
            // the routes.
            if (ec2 || !Inside(*root, real)) return true;
            const bool trailing = url.size() > 1 && url.back() == '/';
            if (fs::is_directory(real, ec2)) {
              // A directory asked for without its slash is redirected to it, so the relative links
              // in its page resolve inside it: /docs is sent to "docs/", which resolves to /docs/.
              if (url != "/" && !trailing) {
                Redirect(ctx, fs::path(clean).filename().string() + "/");
                return false;
              }
              // index.html is resolved as well, so a link in it that points outside the folder is
              // not served; the listing is shown instead.
              const fs::path index = fs::canonical(real / "index.html", ec2);
              if (!ec2 && Inside(*root, index) && fs::is_regular_file(index, ec2)) {
                if (ServeFile(ctx, index)) return false;
              }
              ServeListing(ctx, real);
              return false;
            }
            if (!fs::is_regular_file(real, ec2)) return true;
            if (trailing) {
              // The cleaned path has no empty segment, so /a.txt/ found the file a.txt; "../a.txt"
              // resolves against /a.txt/ to /a.txt.
              Redirect(ctx, "../" + fs::path(clean).filename().string());
              return false;
            }
            if (!ServeFile(ctx, real)) return true;
            return false;
          },
          // Looking the file up and opening it touch the disk: on the workers, never on the
          // I/O threads (a slow disk would stall every connection).
          [folder](const Context& ctx) {
            return (ctx.method() == "GET" || ctx.method() == "HEAD") && folder->Exists();
          }};
}

Middleware CORSMiddleware(std::vector<std::string> allowed_origins) {
  // Every reply carries them: the texts are made once, not for each request.
  static const std::string kExposeName = "Access-Control-Expose-Headers",
                           kExpose = "Current-Count, Total-Count, Per-Page", kVary = "Vary",
                           kOriginName = "Origin", kAllowOriginName = "Access-Control-Allow-Origin",
                           kCredentialsName = "Access-Control-Allow-Credentials", kTrue = "true",
                           kHeadersName = "Access-Control-Allow-Headers",
                           kHeaders = "Authorization, Content-Type, Login-UID, Token",
                           kMethodsName = "Access-Control-Allow-Methods",
                           kMethods = "POST, GET, OPTIONS, DELETE, PUT";
  return {
      [origins = std::move(allowed_origins)](Context& ctx) {
        // Without a granted origin the four headers never change: one text for every reply.
        static const FixedHeaders kShared({{kExposeName, kExpose},
                                           {kVary, kOriginName},
                                           {kHeadersName, kHeaders},
                                           {kMethodsName, kMethods}});
        const std::string origin = ctx.Header(kOriginName);
        if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end()) {
          // Only an origin found exactly in the list is echoed back with credentials allowed.
          ctx.SetHeader(kExposeName, kExpose);
          // The reply depends on the Origin asked with: a cache must not hand it to another.
          ctx.SetHeader(kVary, kOriginName);
          ctx.SetHeader(kAllowOriginName, origin);
          ctx.SetHeader(kCredentialsName, kTrue);
          ctx.SetHeader(kHeadersName, kHeaders);
          ctx.SetHeader(kMethodsName, kMethods);
        } else {
          // Any other origin gets the shared set without Access-Control-Allow-Origin, so a browser
          // refuses the cross-origin read; the set is static, so it outlives any request that
          // refers to it.
          ctx.SetHeaders(&kShared);
        }
        // Every OPTIONS request is answered here with 204, preflight or not, and never reaches the
        // routes.
        if (ctx.method() == "OPTIONS") {
          ctx.Empty(204);
          return false;
        }
        return true;
      },
      nullptr};
}

Middleware ControlMovilMiddleware() {
  // Only requests that carry both id and cipher_text are checked; the same test serves as the
  // handler's guard and as the middleware's second function.
  const auto examined = [](const Context& ctx) {
    return !ctx.Query("id").empty() && !ctx.Query("cipher_text").empty();
  };
  return {[examined](Context& ctx) {
            if (!examined(ctx)) return true;
            const auto& cfg = service::GetConfig();
            // Each checked request opens its own connection, built from the configured database
            // settings.
            auto conn = std::make_shared<helper::ConnSQL>();
            conn->ServerName = cfg.sqlserver.ServerName;
            conn->ServerPort = cfg.sqlserver.ServerPort;
            conn->UserName = cfg.sqlserver.UserName;
            conn->Password = cfg.sqlserver.Password;
            conn->Database = cfg.Tango.DiccionarioTango;
            const Status opened = conn->OpenDB();
            if (!opened.ok()) {
              // A failed open answers 404 with the driver's message and stops the request.
              ctx.Json(404, nlohmann::json{{"error", opened.message()}}, kJsonUtf8);
              return false;
            }
            // The connection stays open until the handler has finished.
            ctx.Defer([conn] { conn->CloseDB(); });
            // The registration is checked against the configured number of expiry days; a failed
            // check also answers 404 and stops the request.
            RegDevice reg(*conn, cfg.RestServer.DiasVencimientoRegistro);
            if (!reg.VerificarRegistro(ctx.Query("id"), ctx.Query("cipher_text"))) {
              ctx.Json(404, nlohmann::json{{"error", "Control registro dispositivo invalido"}},
                       kJsonUtf8);
              return false;
            }
            return true;
          },
          examined};
}

void NoRoute(Context& ctx) {
  // The health path answers even though no route matches it; its JSON text is encoded once and
  // reused, and every other path gets a plain-text 404.
  if (ctx.path() == "/estado_servidor") {
    static const std::string kOk = EncodeJson(nlohmann::json{{"resultado", "ESTADO_SERVIDOR_OK"}});
    ctx.Reply(200, kJsonUtf8, kOk);
    return;
  }
  ctx.Reply(404, "text/plain", "404 page not found");
}

}  // namespace ov::rest
