#include "table/table.h"

#include <cstdlib>
#include <cstring>

bool trans_init() {
  ht = static_cast<TableEntry*>(calloc(TABLE_SIZE, sizeof(TableEntry)));
  return ht != nullptr;
}

void emptyTT() {
  memset(ht, 0, TABLE_BYTES);
  posed = 0;
}

void cleanTT() {
  if (posed != 0) {
    emptyTT();
  }
}
