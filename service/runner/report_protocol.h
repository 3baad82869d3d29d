// The frames the report worker and its runner exchange over pipes: a job in, an outcome out.
// Every frame is a 4-byte little-endian length and that many bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov::runner {

// What became of one job in the runner.
enum class Outcome : std::uint8_t {
  kRendered = 0,  // the export answered 0
  kFailed = 1,    // the export answered another value
  kUnusable = 2,  // the library or its export could not be used
};

// A frame longer than this is garbage on the pipe, not a job.
inline constexpr std::uint32_t kMaxFrame = 256u << 20;

inline void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t GetU32(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

inline std::string Frame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// Takes the first whole frame off the front of `buffer`; nothing while it is incomplete.
// `bad` is set when the length cannot be a frame.
inline std::optional<std::string> TakeFrame(std::string& buffer, bool& bad) {
  bad = false;
  if (buffer.size() < 4) return std::nullopt;
  const std::uint32_t n = GetU32(buffer);
  if (n > kMaxFrame) {
    bad = true;
    return std::nullopt;
  }
  if (buffer.size() - 4 < n) return std::nullopt;
  std::string payload = buffer.substr(4, n);
  buffer.erase(0, 4 + static_cast<std::size_t>(n));
  return payload;
}

// A job: the library's path, then the job text as UTF-16LE (the runner adds the final zero).
inline std::string RequestPayload(std::string_view library, std::u16string_view job) {
  std::string out;
  out.reserve(4 + library.size() + 2 * job.size());
  PutU32(out, static_cast<std::uint32_t>(library.size()));
  out.append(library);
  for (const char16_t c : job) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

inline bool ParseRequest(std::string_view payload, std::string& library, std::u16string& job) {
  if (payload.size() < 4) return false;
  const std::uint32_t n = GetU32(payload);
  if (payload.size() - 4 < n || (payload.size() - 4 - n) % 2 != 0) return false;
  library.assign(payload.substr(4, n));
  const std::string_view bytes = payload.substr(4 + n);
  job.assign(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < job.size(); ++i) {
    job[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return true;
}

// An outcome: one byte, then the reason as UTF-8 (empty when rendered, and for the library's own
// failure, result 1).
inline std::string ReplyPayload(Outcome outcome, std::string_view reason) {
  std::string out(1, static_cast<char>(outcome));
  out.append(reason);
  return out;
}

inline bool ParseReply(std::string_view payload, Outcome& outcome, std::string& reason) {
  if (payload.empty() || static_cast<unsigned char>(payload[0]) > 2) return false;
  outcome = static_cast<Outcome>(payload[0]);
  reason.assign(payload.substr(1));
  return true;
}

}  // namespace ov::runner
