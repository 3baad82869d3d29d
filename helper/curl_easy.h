// One libcurl transfer as the outbound clients share it: handle, limits, TLS and capped body.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ov::helper {

// What a peer may send back before the call fails; each client's settings can change it.
inline constexpr std::size_t kPeerBodyLimit = 16 * 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;

// How the peer's certificate is checked. Server certificate and host name are always verified.
struct CurlTls {
  std::string ca_file;      // trusted roots (PEM); empty: the system's
  std::string cipher_list;  // OpenSSL cipher string; empty: libcurl's default
};

// One easy handle. Not movable: libcurl keeps the addresses of its error buffer and body sink.
class CurlEasy {
 public:
  // Only the listed protocols (e.g. "http,https"), no signals, no redirects followed.
  explicit CurlEasy(const char* protocols);
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;

  bool ok() const { return handle_ != nullptr; }
  CURL* get() const { return handle_.get(); }

  // Every option back to what the constructor set, for the next call on the same handle; the
  // handle's live connections and TLS sessions stay, so that call can reuse them.
  void Reset();

  // Connection and whole-call limits; a zero total leaves the call without one.
  void TimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds total);
  // A transfer that moves no byte for this long fails.
  void StallLimit(std::chrono::seconds stall);
  void Tls(const CurlTls& tls);
  // "Name: value" lines; the list lives as long as the handle.
  void Headers(const std::vector<std::string>& lines);
  // The answer's body goes to `out`; more than `limit` bytes fail the call.
  void CollectBody(std::string* out, std::size_t limit);

  CURLcode Perform();
  // Why the last Perform failed: the size cap, else libcurl's text for the code and its detail.
  std::string ErrorText(CURLcode code) const;
  long ResponseCode() const;
  bool BodyTooLarge() const { return sink_.over; }

 private:
  struct Sink {
    std::string* out = nullptr;
    std::size_t limit = kPeerBodyLimit;
    bool over = false;
  };
  static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user);
  void Defaults();

  std::string protocols_;
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<curl_slist, CurlDeleter> headers_;
  char error_[CURL_ERROR_SIZE] = {0};
  Sink sink_;
};

}  // namespace ov::helper
