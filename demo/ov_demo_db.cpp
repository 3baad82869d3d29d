// Builds the demo ERP's database files (dictionary and its companies) from the SQL scripts.
#include <cstdio>

#include "helper/sql/store_builder.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ov-demo-db <scripts folder> <output folder>\n");
    return 2;
  }
  // Every company the dictionary lists has its database, the disabled one too.
  const ov::Status st = ov::helper::BuildStore(argv[1], argv[2], "DICCIONARIO", {"DEMO", "VIEJA"});
  if (!st.ok()) {
    std::fprintf(stderr, "ov-demo-db: %s\n", st.message().c_str());
    return 1;
  }
  std::printf("demo databases written to %s\n", argv[2]);
  return 0;
}
