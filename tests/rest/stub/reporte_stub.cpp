// A stand-in of the report library for the tests: the same export, driven by the job's
// variables ("modo": "colgar" hangs, "fallar" fails; "traza" names a file that records each
// call's start and end). Action 6 writes the job text as the "PDF"; action 4 writes it to the
// file named by the variable "impreso".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

std::string ToUtf8(const char16_t* p) {
  std::string out;
  for (; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void Append(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t VerReporte(const char16_t* job) {
  try {
    const std::string text = ToUtf8(job);
    const auto j = nlohmann::json::parse(text);
    if (!std::filesystem::exists(j.at("informe").get<std::string>())) return 1;
    std::string modo, traza, impreso;
    if (j["valores"].is_array()) {
      for (const auto& v : j["valores"]) {
        const auto name = v.at("nombre").get<std::string>();
        if (!v["valor"].is_string()) continue;
        if (name == "modo") modo = v["valor"].get<std::string>();
        if (name == "traza") traza = v["valor"].get<std::string>();
        if (name == "impreso") impreso = v["valor"].get<std::string>();
      }
    }
    if (!traza.empty()) {
      Append(traza, "inicio");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (modo == "colgar") std::this_thread::sleep_for(std::chrono::hours(1));
    if (modo == "fallar") return 1;
    const int accion = j.at("accion").get<int>();
    if (accion == 6) std::ofstream(j.at("pdf_file").get<std::string>(), std::ios::binary) << text;
    if (accion == 4 && !impreso.empty()) std::ofstream(impreso, std::ios::binary) << text;
    if (!traza.empty()) Append(traza, "fin");
    return 0;
  } catch (...) {
    return 1;
  }
}
