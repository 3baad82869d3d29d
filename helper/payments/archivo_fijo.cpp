// Fixed-width payment files: fields, dates, listing, lines, writing and zipping.
#include "helper/payments/archivo_fijo.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "helper/helper_utils.h"
#include "helper/iconv_text.h"

namespace ov::helper {

namespace fs = std::filesystem;
using namespace std::chrono;

// Reads the text as code points and maps each of U+00C0..U+00FF to the ASCII letter at the same
// offset in the table. For example, U+00C1 (offset 1) becomes 'A' and U+00F1 (offset 0x31) becomes
// 'n'. Only the characters left after that go to iconv's transliteration before FormatStrLine
// sizes the field.
std::string CampoTextoAscii(std::string_view text, int width) {
  // Latin-1 letters by hand: iconv's transliteration depends on the process locale.
  static constexpr std::string_view kLatin1 =
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::u32string wide = Utf8ToUtf32(text);
  for (char32_t& c : wide) {
    if (c >= 0xC0 && c <= 0xFF) c = static_cast<char32_t>(kLatin1[c - 0xC0]);
  }
  return FormatStrLine(Utf8ToCharset(Utf32ToUtf8(wide), "ASCII//TRANSLIT"), width);
}

std::string_view SinBlancos(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The width check also keeps the padding count from going below zero. For example, " 123 " with
// width 8 gives "00000123".
std::string CodigoClienteCeros(std::string_view codigo, int width, std::size_t max_chars) {
  const std::string_view limpio = SinBlancos(codigo);
  if (limpio.size() > max_chars || limpio.size() > static_cast<std::size_t>(width)) {
    throw std::length_error(fmt::format("código de cliente {} demasiado largo", limpio));
  }
  return std::string(static_cast<std::size_t>(width) - limpio.size(), '0') + std::string(limpio);
}

// Never cuts the text; a record that is too long stops the file instead.
std::string Rellenar(std::string text, int width) {
  if (text.size() > static_cast<std::size_t>(width)) {
    throw std::length_error(
        fmt::format("registro de {} posiciones, más de {}", text.size(), width));
  }
  text.append(static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

std::string Yyyymmdd(const DateTime& d) {
  return fmt::format("{:04}{:02}{:02}", d.Year(), d.Month(), d.Day());
}

// The year is kept as its last two digits: 2024 gives "24".
std::string Yymmdd(const DateTime& d) {
  return fmt::format("{:02}{:02}{:02}", d.Year() % 100, d.Month(), d.Day());
}

// Counts calendar days with chrono: 1 March 2024 is day 31 + 29 + 1 = 61.
int DiaDelAnio(const DateTime& d) {
  const sys_days dia{year_month_day{year{d.Year()}, month{static_cast<unsigned>(d.Month())},
                                    day{static_cast<unsigned>(d.Day())}}};
  const sys_days enero{year_month_day{year{d.Year()}, January, day{1}}};
  return static_cast<int>((dia - enero).count()) + 1;
}

// Signs and blanks are not accepted, and the empty text gives 0; "007" gives 7.
std::int64_t EnteroFijo(std::string_view digits) {
  if (digits.empty()) return 0;
  std::int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Both fields must be all digits, the year non-empty, and the day 1..366. "24" and "061" give 1
// January 2024 plus 60 days, which is 1 March 2024.
DateTime FechaDiaDelAnio(std::string_view yy, std::string_view dia) {
  const bool digitos =
      std::all_of(yy.begin(), yy.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      std::all_of(dia.begin(), dia.end(), [](char c) { return c >= '0' && c <= '9'; });
  const std::int64_t n = EnteroFijo(dia);
  if (!digitos || yy.empty() || n < 1 || n > 366) return DateTime();
  const sys_days d =
      sys_days{year{2000 + static_cast<int>(EnteroFijo(yy))} / January / 1} + days{n - 1};
  const year_month_day ymd{d};
  return DateTime::FromCivil(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                             static_cast<int>(unsigned(ymd.day())));
}

// Moves the time point itself, so the time of day is kept.
DateTime MasDias(const DateTime& d, int dias) { return DateTime(d.time_point() + days{dias}); }

std::int64_t DiasEntre(const DateTime& desde, const DateTime& hasta) {
  // Integer division rounds toward zero, so 36 hours back gives -1.
  return duration_cast<hours>(hasta.time_point() - desde.time_point()).count() / 24;
}

Result<std::vector<fs::path>> ArchivosResultado(const std::string& path, std::string_view prefijo) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A failing iterator ends the loop and its error is returned below. A failed is_directory check
  // counts as not a folder, so the entry is listed.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code dir_ec;
    if (name.rfind(prefijo, 0) == 0 && !it->is_directory(dir_ec)) out.push_back(it->path());
  }
  if (ec) return Status::Error("no se pudo leer " + path + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<std::string>> LeerLineasResultado(const fs::path& file) {
  // Binary mode keeps a trailing '\r', which is stripped next.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::Error("no se pudo leer " + file.string());
  std::vector<std::string> out;
  for (std::string linea; std::getline(in, linea);) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    // The number in the message is that of the line being read, counted from 1.
    if (linea.size() > kLineaMaxima) {
      return Status::Error(fmt::format("{}: línea {} de más de {} bytes", file.filename().string(),
                                       out.size() + 1, kLineaMaxima));
    }
    out.push_back(std::move(linea));
  }
  // Reaching the end of the file is not an error; only a read failure is.
  if (in.bad()) return Status::Error("no se pudo leer " + file.string());
  return out;
}

Status EscribirArchivoNuevo(const fs::path& file, std::string_view text) {
  std::error_code ec;
  // A missing file is not an error for fs::remove. O_EXCL then makes creation fail if a file of
  // that name appears again before the open.
  fs::remove(file, ec);
  if (ec) return Status::Error("no se pudo borrar " + file.string() + ": " + ec.message());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Status::Error("no se pudo crear " + file.string());
  std::size_t hecho = 0;
  // write may take only part of the text, so the loop keeps going until all of it is out. A result
  // of 0 or less closes the file and fails.
  while (hecho < text.size()) {
    const ssize_t n = ::write(fd, text.data() + hecho, text.size() - hecho);
    if (n <= 0) {
      ::close(fd);
      return Status::Error("no se pudo escribir " + file.string());
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Status::Error("no se pudo cerrar " + file.string());
  return {};
}

namespace {
struct ZipCloser {
  // Discarding leaves the archive unwritten, so any early return below writes nothing.
  void operator()(zip_t* z) const { zip_discard(z); }
};
}  // namespace

Status ComprimirArchivo(const fs::path& file, const fs::path& archive) {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) return Status::Error("zip: no se pudo crear " + archive.string());
  // The whole file (offset 0, length -1) is read when the archive is closed, not here.
  zip_source_t* src = zip_source_file(z.get(), file.c_str(), 0, -1);
  if (!src) return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  const zip_int64_t idx =
      zip_file_add(z.get(), file.filename().c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    // A source that zip_file_add refused still belongs to the caller and must be freed here.
    zip_source_free(src);
    return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  }
  if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0 ||
      zip_close(z.get()) != 0) {
    return Status::Error(std::string("zip: ") + zip_strerror(z.get()));
  }
  (void)z.release();
  return {};
}

}  // namespace ov::helper
