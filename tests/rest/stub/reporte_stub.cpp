// A stand-in of the report library for the tests: the same export, driven by the job's
// variables ("modo": "colgar" hangs, "colgar_con_hijo" starts a process that sleeps (its pid
// written to "impreso") and hangs, "fallar" fails, "abortar" aborts, "ruido" writes to standard
// error and fails, "estado" writes the process's pid, group, blocked and ignored signals and this
// load's call count to "impreso"; "traza" names a file that records each call's start and end).
// Action 6 writes the job text as the "PDF"; action 4 writes it to the file named by the variable
// "impreso". Built with OV_STUB_NO_EXPORT it lacks the export.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Counts the calls since this load: 1 on every call when the library is freed after each job.
int g_calls = 0;

// The application's signals (glibc keeps 32 and 33 for itself) blocked or ignored here.
std::string Signals(bool ignored) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string out;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig > 31 && sig < SIGRTMIN) continue;
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    const bool hit = ignored ? !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN
                             : sigismember(&mask, sig) == 1;
    if (hit) out += (out.empty() ? "" : ",") + std::to_string(sig);
  }
  return out.empty() ? "ninguna" : out;
}

void Append(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

#ifdef OV_STUB_NO_EXPORT
extern "C" __attribute__((visibility("default"))) std::int32_t OtraCosa(const char16_t* job) {
#else
extern "C" __attribute__((visibility("default"))) std::int32_t VerReporte(const char16_t* job) {
#endif
  ++g_calls;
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
    if (modo == "colgar_con_hijo") {
      const pid_t child = fork();
      if (child == 0) {
        std::this_thread::sleep_for(std::chrono::hours(1));
        _exit(0);
      }
      std::ofstream(impreso) << child;
    }
    if (modo == "colgar" || modo == "colgar_con_hijo") {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (modo == "fallar") return 1;
    if (modo == "abortar") {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);  // no core file left behind by the test
      std::abort();
    }
    if (modo == "ruido") {
      std::fputs("fuente no encontrada: Arial\n", stderr);
      return 7;
    }
    if (modo == "estado") {
      std::ofstream(impreso) << "pid=" << getpid() << " pgid=" << getpgrp()
                             << " llamadas=" << g_calls << " bloqueadas=" << Signals(false)
                             << " ignoradas=" << Signals(true);
      return 0;
    }
    const int accion = j.at("accion").get<int>();
    if (accion == 6) std::ofstream(j.at("pdf_file").get<std::string>(), std::ios::binary) << text;
    if (accion == 4 && !impreso.empty()) std::ofstream(impreso, std::ios::binary) << text;
    if (!traza.empty()) Append(traza, "fin");
    return 0;
  } catch (...) {
    return 1;
  }
}
