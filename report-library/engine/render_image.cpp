// A prepared page drawn into memory, for the desktop preview.
#include <cairo.h>

#include <cmath>

#include "report-library/engine/output.h"
#include "report-library/engine/report.h"

namespace ov::report {

Result<Image> RenderPageImage(const PreparedReport& report, std::size_t page,
                              double pixels_per_mm) {
  // The page index is zero-based, while the message counts pages from one.
  if (page >= report.pages.size()) return Status::Error("no page " + std::to_string(page + 1));
  // Rounded to whole pixels: a 210 mm wide sheet at 4 pixels per millimetre is 840 pixels.
  const int width = static_cast<int>(std::lround(report.page.width * pixels_per_mm));
  const int height = static_cast<int>(std::lround(report.page.height * pixels_per_mm));
  // A preview past this size is a zoom nobody asked for; it would only exhaust memory.
  if (width <= 0 || height <= 0 || static_cast<double>(width) * height > 64.0 * 1024 * 1024)
    return Status::Error("page image too large");
  const QuietLibraryLog quiet;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // Painted white before scaling, so the whole sheet, margins included, is white.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, pixels_per_mm, pixels_per_mm);
  PangoContext* context = NewTextContext(cr);
  const PageDef& pd = report.page;
  cairo_save(cr);
  // As in the PDF, nothing is drawn into the margins.
  cairo_rectangle(cr, pd.left, pd.top, pd.width - pd.left - pd.right,
                  pd.height - pd.top - pd.bottom);
  cairo_clip(cr);
  DrawItems(cr, context, report.pages[page].items);
  cairo_restore(cr);
  g_object_unref(context);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Pending drawing must reach the pixel memory before it is read.
  cairo_surface_flush(surface);
  Image image;
  if (status == CAIRO_STATUS_SUCCESS) {
    image.width = width;
    image.height = height;
    image.argb.resize(static_cast<std::size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Copied row by row, since a row of the surface can be longer than width pixels; the result is
    // packed with no padding.
    for (int y = 0; y < height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(y) * stride);
      std::copy(row, row + width, image.argb.begin() + static_cast<long>(y) * width);
    }
  }
  cairo_surface_destroy(surface);
  // The surface is destroyed first, so no path leaks it.
  if (status != CAIRO_STATUS_SUCCESS) return Status::Error(cairo_status_to_string(status));
  return image;
}

}  // namespace ov::report
