// The loader of named query sets.
#include "service/rest/queries.h"

#include <gtest/gtest.h>

namespace ov::rest {
namespace {

// Each tag binds a section name to the member that receives its SQL.
struct Proveedores {
  std::string SqlMain;
  static constexpr QueryTag<Proveedores> kQueries[] = {{"proveedores", &Proveedores::SqlMain}};
};

struct Comprobante {
  std::string SqlEnc, SqlDet, SqlCuotas;
  static constexpr QueryTag<Comprobante> kQueries[] = {
      {"v_OVComprobanteEnc", &Comprobante::SqlEnc},
      {"v_OVComprobanteDet", &Comprobante::SqlDet},
      {"v_OVComprobanteCuotas", &Comprobante::SqlCuotas}};
};

// Text before the first marker is ignored and markers may be indented. CRLF becomes LF, and blank
// lines at a section's end are dropped.
TEST(NamedQueries, SectionsBecomeSqlWithLineFeedsOnly) {
  const std::string text =
      "header text that is no query\r\n"
      "-- query: v_OVComprobanteEnc\r\n"
      "select a,\r\n"
      "  b -- a note\r\n"
      "from t where x = ? and y = '%s'\r\n"
      "\r\n\r\n"
      "  -- query: v_OVComprobanteDet\r\n"
      "select 2\r\n"
      "-- query: v_OVComprobanteCuotas\n"
      "select 3\n"
      "-- query: v_OVComprobanteDet\n"
      "select 22\n";
  auto set = LoadFromString<Comprobante>(text);
  ASSERT_TRUE(set.ok()) << set.error();
  // The line holding a "--" note is dropped whole, not cut at the dashes, so "  b" goes with it.
  EXPECT_EQ(set->SqlEnc, "select a,\nfrom t where x = ? and y = '%s'");
  EXPECT_EQ(set->SqlDet, "select 22");  // the later section wins
  EXPECT_EQ(set->SqlCuotas, "select 3");
}

TEST(NamedQueries, FailuresNameTheQuery) {
  // The stock set has no "proveedores" section, so loading fails with that name in the error. The
  // Must form throws instead.
  const auto missing = LoadFromString<Proveedores>(queryStock);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "could not to find query proveedores");
  EXPECT_THROW(MustLoadFromString<Proveedores>(queryStock), std::runtime_error);

  // A hyphen makes a section name invalid, and the error quotes the name.
  const auto bad = LoadFromString<Proveedores>("-- query: mal-nombre\nselect 1\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid query name: mal-nombre");
}

TEST(NamedQueries, EmbeddedTextsHoldTheirSections) {
  EXPECT_TRUE(LoadFromString<Proveedores>(queryProveedores).ok());
  EXPECT_TRUE(LoadFromString<Comprobante>(queryDocumentos).ok());
  for (auto text :
       {queryStock, queryVentas, queryDocumentos, queryClub, queryCoop, queryProveedores}) {
    auto parsed = ParseQueries(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_FALSE(parsed->empty());
  }
  // The number of sections in the sales set and in the coop set.
  EXPECT_EQ(ParseQueries(queryVentas)->size(), 26u);
  EXPECT_EQ(ParseQueries(queryCoop)->size(), 27u);
}

}  // namespace
}  // namespace ov::rest
