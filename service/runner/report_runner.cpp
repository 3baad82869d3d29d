// Runs one report job through the report library, so the service can end a job that hangs.
// argv[1]: the library; stdin: the job as UTF-16. Exit 0: rendered; 1: the library's failure;
// 2: the library or its export could not be used (the cause on stderr).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("uso: ov_report_runner <biblioteca>\n", stderr);
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::u16string job(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < job.size(); ++i) {
    job[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fputs(dlerror(), stderr);
    return 2;
  }
  using VerReporte = std::int32_t (*)(const char16_t*);
  auto fn = reinterpret_cast<VerReporte>(dlsym(lib, "VerReporte"));
  if (!fn) {
    std::fputs(dlerror(), stderr);
    dlclose(lib);
    return 2;
  }
  const std::int32_t result = fn(job.c_str());
  dlclose(lib);
  return result == 0 ? 0 : 1;
}
