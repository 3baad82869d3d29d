// The reads' shared steps that need no database.
#include "service/rest/lectura.h"

#include <gtest/gtest.h>

namespace ov::rest {
namespace {

TEST(MarcadoresLista, OnePlaceholderPerNonEmptyCodeInOrder) {
  const struct {
    const char* lista;
    const char* marcadores;
    std::vector<std::string> codigos;
  } cases[] = {
      {"", "", {}},
      {",,", "", {}},
      {"000002", "?", {"000002"}},
      {"000002,,000004", "?, ?", {"000002", "000004"}},
      {",A,", "?", {"A"}},
      // Codes longer than a short string's inline buffer keep their text.
      {"CLIENTE-DE-CODIGO-LARGO-0001,B", "?, ?", {"CLIENTE-DE-CODIGO-LARGO-0001", "B"}},
  };
  for (const auto& c : cases) {
    std::vector<helper::Value> valores{helper::Value("previo")};
    EXPECT_EQ(MarcadoresLista(std::string(c.lista), valores), c.marcadores) << c.lista;
    std::vector<helper::Value> esperados{helper::Value("previo")};
    for (const std::string& codigo : c.codigos) esperados.emplace_back(codigo);
    EXPECT_EQ(valores, esperados) << c.lista;
  }
}

}  // namespace
}  // namespace ov::rest
