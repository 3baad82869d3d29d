/*
 * Sends a prepared report to a CUPS printer as one print job by writing it to a temporary PDF and
 * submitting that file. An empty printer name means the CUPS default destination, and the
 * temporary file is deleted on every path once it may exist.
 */
#include <cups/cups.h>

#include <filesystem>
#include <memory>

#include "report-library/engine/output.h"
#include "report-library/engine/report.h"

namespace ov::report {

Status PrintCups(const PreparedReport& report, const std::string& printer, int copies,
                 const std::string& title) {
  std::string dest = printer;
  if (dest.empty()) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // With a null name, cupsGetDest picks the default destination; the list is freed whether or
    // not one was found.
    if (const cups_dest_t* d = cupsGetDest(nullptr, nullptr, count, dests)) dest = d->name;
    cupsFreeDests(count, dests);
    if (dest.empty()) return Status::Error("No default printer");
  }
  const std::string file =
      (std::filesystem::temp_directory_path() / ("ovreporte-print.pdf")).string();
  // The fixed name only supplies the directory and a prefix; TempSibling adds the process id and a
  // random number, so concurrent prints get different files.
  const std::string tmp = TempSibling(file);
  if (Status s = WritePdfFile(report, tmp); !s) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return s;
  }
  cups_option_t* options = nullptr;
  int num_options = 0;
  if (copies > 1)
    num_options = cupsAddOption("copies", std::to_string(copies).c_str(), num_options, &options);
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest.c_str(), tmp.c_str(), title.c_str(),
                                 num_options, options);
  cupsFreeOptions(num_options, options);
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  // A job id of 0 means the submission failed.
  if (job == 0) return Status::Error(dest + ": " + cupsLastErrorString());
  return {};
}

}  // namespace ov::report
