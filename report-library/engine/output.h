// What the outputs of the engine share: drawing one item, and writing files whole or not at all.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string>
#include <vector>

#include "report-library/engine/report.h"

namespace ov::report {

// Draws on a context whose user units are millimetres; texts through `text_context`.
void DrawItem(cairo_t* cr, PangoContext* text_context, const PreparedItem& item);
// A page's items in order, drawn with fewer calls where texts follow one another.
void DrawItems(cairo_t* cr, PangoContext* text_context, const std::vector<PreparedItem>& items);
PangoContext* NewTextContext(cairo_t* cr);
// A hidden temporary name in the target's folder, renamed over the target once complete.
std::string TempSibling(const std::string& path);
Status CommitTemp(const std::string& tmp, const std::string& path);
Status WritePdfFile(const PreparedReport& report, const std::string& file);
// Drops the layouts kept for measuring texts while a report is prepared: a process that loads
// the library job after job must not keep each job's texts.
void ForgetMeasuredTexts();

// While it lives, the warnings Pango and GLib would print to standard error are dropped.
class QuietLibraryLog {
 public:
  QuietLibraryLog();
  ~QuietLibraryLog();
  QuietLibraryLog(const QuietLibraryLog&) = delete;
  QuietLibraryLog& operator=(const QuietLibraryLog&) = delete;

 private:
  unsigned handlers_[4] = {};
};

}  // namespace ov::report
