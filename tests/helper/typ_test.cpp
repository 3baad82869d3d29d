#include "helper/typ.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

std::string Replaced(std::string line, const std::string& key, const std::string& value,
                     bool is_text = false) {
  ReplaceItem(line, key, value, is_text);
  return line;
}

TEST(ReplaceItem, WidthsDecimalsPaddingAndCuts) {
  const struct {
    const char* line;
    const char* key;
    const char* value;
    const char* out;
  } cases[] = {
      // Width 10, two decimals: right-aligned number over ten columns.
      {"@TOTAL:10.2|", "TOTAL", "1234.5", "   1234.50 |"},
      // Without a colon: the value as it is, padded to the variable's length; blanks stay.
      {"[@NOMBRE   ]", "@NOMBRE", "Ana", "[Ana       ]"},
      // A longer value covers what follows; one running past the end ends the line.
      {"@N|x", "N", "abcdef", "abcdef"},
      {"@N  |", "N", "abc", "abc |"},
      // Leading zeros read as a number under a width, kept without one.
      {"@CL:6.1", "CL", "0012", "  12.0 "},
      {"@CL", "CL", "0012", "0012"},
      // A full stop right after a variable without a colon belongs to it.
      {"Fin @X.", "X", "ab", "Fin ab "},
      // Texts longer than the width are cut; numbers overflow it.
      {"@D:4|", "D", "abcdefgh", "abcd|"},
      {"@D:2|", "D", "12345", "12345"},
      // An occurrence that continues with a letter is another name.
      {"@CA @CANTIDAD @CA:3", "CA", "7", "7   @CANTIDAD   7  "},
      // Every occurrence, left to right, never searching a written value again.
      {"@A-@A", "A", "@A", "@A-@A"},
      {"@A @A", "A", "x", "x  x "},
      // A number flag forced off: digits stay text and are cut.
      {"@D:2", "D", "12345", "12  "},
      // Unknown names change nothing.
      {"@OTRO:5 texto", "X", "1", "@OTRO:5 texto"},
  };
  for (const auto& c : cases) {
    const bool is_text = std::string(c.line) == "@D:2";
    EXPECT_EQ(Replaced(c.line, c.key, c.value, is_text), c.out) << c.line << " / " << c.value;
  }
  std::string empty;
  EXPECT_FALSE(ReplaceItem(empty, "X", "1", false));
  std::string unchanged = "nada";
  EXPECT_TRUE(ReplaceItem(unchanged, "X", "1", false));
}

TEST(ReplaceItem, NeverSplitsACharacter) {
  // Widths count characters: a cut keeps whole characters and columns stay aligned.
  EXPECT_EQ(Replaced("@D:4|", "D", "ñandú grande"), "ñand|");
  EXPECT_EQ(Replaced("@D:6|", "D", "ñú"), "ñú  |");
  EXPECT_EQ(Replaced("ñ@D ñ", "D", "é"), "ñé  ñ");
  EXPECT_EQ(Replaced("@T:3|", "T", "x"), "x   |");
  // Bytes that are not UTF-8 stay as they were, beside a name or with none in the line.
  EXPECT_EQ(Replaced("\xE9@D:3|\xFF", "D", "\xC3\xB1"), "\xE9\xC3\xB1   |\xFF");
  EXPECT_EQ(Replaced("\xE9 @OTRO \xFF", "D", "x"), "\xE9 @OTRO \xFF");
  // A name written with letters beyond ASCII.
  EXPECT_EQ(Replaced("[@A\xC3\xB1O]", "A\xC3\xB1O", "2024"), "[2024]");
  EXPECT_EQ(Replaced("[@ANO]", "A\xC3\xB1O", "2024"), "[@ANO]");
}

RegTyp Job(const std::string& text) {
  RegTyp job;
  job.TextoTyp = text;
  return job;
}

Campos Record(std::initializer_list<std::pair<const char*, Value>> values) {
  Campos c;
  for (const auto& [k, v] : values) c.Add(k, v);
  return c;
}

TEST(ParserTyp, MasterLinesAndCleaning) {
  RegTyp job = Job("Cliente: @CLIENTE\r\nTotal: @TOTAL:10.2   \r\n\tTab\t  \r\nSin variables");
  job.Maestro.Add("@CLIENTE", Value("O'Brien"));
  job.Maestro.Add("TOTAL", Value(1234.5));
  job.ParserTyp();
  EXPECT_EQ(job.TextoSalida, "Cliente: O'Brien \nTotal:    1234.50 \n\tTab\t\nSin variables\n");
}

TEST(ParserTyp, DetailBlocksRepeatAndPad) {
  const std::string tpl =
      "Cabecera @NRO\n"
      "@DETALLE:1.5\n"
      "@DESC:10    @CANT:5.2\n"
      "  cod @COD\n"
      "@FINDETALLE\n"
      "Pie";
  RegTyp job = Job(tpl);
  job.Maestro.Add("@NRO", Value(std::int64_t{7}));
  job.Detalles.push_back(RegTypDet{{
      Record({{"DESC", Value("Tornillo largo de 18")}, {"CANT", Value(3.0)}, {"COD", "A1"}}),
      Record({{"DESC", Value("Tuerca O'Neil")}, {"CANT", Value(12.345)}, {"COD", "B2"}}),
  }});
  job.ParserTyp();
  EXPECT_EQ(job.TextoSalida,
            "Cabecera 7   \n"
            // The ten-character cut covers two of the four blanks after its variable.
            "Tornillo l   3.00    \n"
            "  cod A1  \n"
            // Apostrophes print as written.
            "Tuerca O'N  12.35    \n"
            "  cod B2  \n"
            "\n"
            "Pie\n");

  job.Detalles[0].Campos.push_back(Record({{"DESC", "x"}, {"CANT", Value(1.0)}, {"COD", "C"}}));
  job.ParserTyp();
  EXPECT_EQ(std::count(job.TextoSalida.begin(), job.TextoSalida.end(), '\n'), 8);
}

TEST(ParserTyp, DetailValueKindsAndBlocksWithoutCount) {
  RegTyp job = Job("@DETALLE:2\n@F                 |@I |@D   |@T\n@FINDETALLE");
  job.Detalles.resize(2);
  job.Detalles[1].Campos.push_back(Record({{"F", Value(DateTime::FromCivil(2024, 12, 31, 18, 5))},
                                           {"I", Value(42)},
                                           {"D", Value(0.5)},
                                           {"T", Value("a'b")}}));
  job.ParserTyp();
  EXPECT_EQ(job.TextoSalida, "31/12/2024 18:05:00|42 |0.50 |a'b\n");
}

TEST(ParserTyp, MalformedBlocksNeverPrintMarkers) {
  const struct {
    const char* tpl;
    const char* out;
  } cases[] = {
      // Never closed: its lines are never printed.
      {"a\n@DETALLE:1\nx\n", "a\n"},
      // Closed without opening: the marker is dropped.
      {"a\n@FINDETALLE\nb", "a\nb\n"},
      // A set number that names no detail set prints nothing (but pads).
      {"@DETALLE:9.2\nx\n@FINDETALLE\nb", "\n\nb\n"},
      // A second opening line starts anew.
      {"@DETALLE:1\nviejo\n@DETALLE:1\nnuevo @V\n@FINDETALLE", "nuevo 1 \n"},
      // The opening line is the last one.
      {"a\n@DETALLE:1", "a\n"},
  };
  for (const auto& c : cases) {
    RegTyp job = Job(c.tpl);
    job.Detalles.push_back(RegTypDet{{Record({{"V", Value(std::int64_t{1})}})}});
    job.ParserTyp();
    EXPECT_EQ(job.TextoSalida, c.out) << c.tpl;
  }
}

TEST(ParserTyp, LongerKeysAreFilledFirst) {
  RegTyp job = Job("@T @T1 @T:3");
  job.Maestro.Add("@T", Value("a"));
  job.Maestro.Add("@T1", Value("bbb"));
  job.ParserTyp();
  EXPECT_EQ(job.TextoSalida, "a  bbb a   \n");
}

}  // namespace
}  // namespace ov::helper
