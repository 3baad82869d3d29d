// Runs report jobs through the report library in a process of its own, so the service can end a
// job that hangs or crashes without going down with it. It stays alive between jobs: each job
// still loads the library, calls VerReporte and frees it, but the libraries the report library
// stands on (fontconfig, Pango, cairo) stay loaded with their caches, which is most of a cold
// job's cost.
// fd 0: job frames from the service; fd 3: outcome frames back (service/runner/report_protocol.h);
// standard output and error: the service's diagnostics pipe. Ends at the end of its input.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "service/runner/report_protocol.h"

namespace {

using ov::runner::Outcome;

constexpr int kJobs = 0;
constexpr int kOutcomes = 3;

// A runner started by hand behaves as one the service starts: nothing blocked, nothing ignored.
void DefaultSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
}

bool ReadFrame(std::string& buffer, std::string& payload) {
  for (;;) {
    bool bad = false;
    if (auto p = ov::runner::TakeFrame(buffer, bad)) {
      payload = std::move(*p);
      return true;
    }
    if (bad) return false;
    char chunk[65536];
    const ssize_t n = ::read(kJobs, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

bool WriteAll(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(kOutcomes, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Every object loaded with the library, except the library itself, is kept loaded for good, so
// freeing the library after a job frees only the library's own state.
void PinDependencies(void* lib) {
  link_map* self = nullptr;
  if (dlinfo(lib, RTLD_DI_LINKMAP, &self) != 0 || !self) return;
  link_map* m = self;
  while (m->l_prev) m = m->l_prev;
  for (; m; m = m->l_next) {
    if (m == self || !m->l_name || !*m->l_name) continue;
    (void)dlopen(m->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

struct Result {
  Outcome outcome;
  std::string reason;
};

Result RunJob(const std::string& library, const std::u16string& job) {
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    return {Outcome::kUnusable, e ? e : library + ": no se pudo cargar"};
  }
  PinDependencies(lib);
  using VerReporte = std::int32_t (*)(const char16_t*);
  auto fn = reinterpret_cast<VerReporte>(dlsym(lib, "VerReporte"));
  if (!fn) {
    const char* e = dlerror();
    Result r{Outcome::kUnusable, e ? e : library + ": falta VerReporte"};
    dlclose(lib);
    return r;
  }
  const std::int32_t result = fn(job.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  dlclose(lib);
  if (result == 0) return {Outcome::kRendered, {}};
  // 1 is the contract's answer for any failure of the library's own; another value is named.
  if (result == 1) return {Outcome::kFailed, {}};
  return {Outcome::kFailed, "VerReporte devolvió " + std::to_string(result)};
}

}  // namespace

int main() {
  DefaultSignals();
  std::string buffer, payload;
  while (ReadFrame(buffer, payload)) {
    std::string library;
    std::u16string job;
    Result r = ov::runner::ParseRequest(payload, library, job)
                   ? RunJob(library, job)
                   : Result{Outcome::kUnusable, "trabajo ilegible"};
    if (!WriteAll(ov::runner::Frame(ov::runner::ReplyPayload(r.outcome, r.reason)))) return 0;
  }
  return 0;
}
