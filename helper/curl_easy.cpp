/*
 * Wraps one libcurl easy handle for outbound calls. The constructor applies fixed defaults, the
 * setters add limits, TLS, headers and a capped body sink, and Perform runs the transfer. Reset
 * returns the handle to those defaults between calls. libcurl holds the addresses of error_ and
 * sink_, so every setter and Perform must run on this same object.
 */
#include "helper/curl_easy.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace ov::helper {

namespace {

// libcurl's global setup is not thread-safe, so it runs once per process however many handles
// threads create.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy::CurlEasy(const char* protocols) : protocols_(protocols) {
  GlobalInit();
  handle_.reset(curl_easy_init());
  Defaults();
}

void CurlEasy::Defaults() {
  if (!handle_) return;
  CURL* c = handle_.get();
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols_.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
}

// curl_easy_reset drops every option, the header list pointer included, before the old list is
// freed, so the handle never points at freed memory; Defaults then sets the fixed options again.
void CurlEasy::Reset() {
  if (!handle_) return;
  curl_easy_reset(handle_.get());
  headers_.reset();
  sink_ = Sink{};
  error_[0] = 0;
  Defaults();
}

void CurlEasy::TimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  curl_easy_setopt(get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(get(), CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
}

void CurlEasy::StallLimit(std::chrono::seconds stall) {
  curl_easy_setopt(get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall.count()));
}

void CurlEasy::Tls(const CurlTls& tls) {
  curl_easy_setopt(get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (!tls.ca_file.empty()) curl_easy_setopt(get(), CURLOPT_CAINFO, tls.ca_file.c_str());
  if (!tls.cipher_list.empty()) {
    curl_easy_setopt(get(), CURLOPT_SSL_CIPHER_LIST, tls.cipher_list.c_str());
  }
}

void CurlEasy::Headers(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    // On failure libcurl leaves the old list untouched and answers null.
    if (curl_slist* grown = curl_slist_append(headers_.get(), line.c_str())) {
      (void)headers_.release();
      headers_.reset(grown);
    }
  }
  curl_easy_setopt(get(), CURLOPT_HTTPHEADER, headers_.get());
}

std::size_t CurlEasy::Collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Counts the room left without underflow: limit 10 with 8 bytes held leaves 2, so a 5-byte piece
  // sets over; with 12 held the min makes the room 0.
  if (n > sink->limit - std::min(sink->limit, sink->out->size())) {
    sink->over = true;
    return 0;  // a short count makes libcurl end the transfer
  }
  sink->out->append(data, n);
  return n;
}

void CurlEasy::CollectBody(std::string* out, std::size_t limit) {
  sink_ = Sink{out, limit, false};
  curl_easy_setopt(get(), CURLOPT_WRITEFUNCTION, &CurlEasy::Collect);
  curl_easy_setopt(get(), CURLOPT_WRITEDATA, &sink_);
}

CURLcode CurlEasy::Perform() {
  // Both are cleared so ErrorText speaks only of this transfer.
  error_[0] = 0;
  sink_.over = false;
  return curl_easy_perform(get());
}

std::string CurlEasy::ErrorText(CURLcode code) const {
  if (sink_.over) {
    return fmt::format("the peer's answer is larger than the limit of {} bytes", sink_.limit);
  }
  std::string text = curl_easy_strerror(code);
  if (error_[0]) text += std::string(": ") + error_;
  return text;
}

long CurlEasy::ResponseCode() const {
  long status = 0;
  curl_easy_getinfo(get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace ov::helper
