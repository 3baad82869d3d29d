// Builds the demo ERP's database files (dictionary and its companies) from the SQL scripts, with
// the system's own tables created by the desktop schema updater from the folder sql.
#include <cstdio>

#include "desktop-common/actualizar_sis.h"
#include "desktop-common/general.h"
#include "helper/sql/store_builder.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ov-demo-db <scripts folder> <output folder> [<sql folder>]\n");
    return 2;
  }
  const std::filesystem::path sql =
      argc > 3 ? std::filesystem::path(argv[3]) : ov::desktop::CarpetaPrograma() / "sql";
  // Every company the dictionary lists has its database, the disabled one too.
  const ov::Status st = ov::helper::BuildStore(argv[1], argv[2], "DICCIONARIO", {"DEMO", "VIEJA"},
                                               ov::desktop::PrepararEsquemaPropio(sql));
  if (!st.ok()) {
    std::fprintf(stderr, "ov-demo-db: %s\n", st.message().c_str());
    return 1;
  }
  std::printf("demo databases written to %s\n", argv[2]);
  return 0;
}
