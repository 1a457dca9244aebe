/*
 * Owns the global table's memory: trans_init must succeed before either clear runs, and both
 * clears leave posed at zero.
 */
#include "table/table.h"

#include <cstdlib>
#include <cstring>

namespace kelva {

bool trans_init() {
  ht = static_cast<TableEntry*>(calloc(TABLE_SIZE, sizeof(TableEntry)));
  return ht != nullptr;
}

void trans_release() {
  free(ht);
  ht = nullptr;
}

void emptyTT() {
  memset(ht, 0, TABLE_BYTES);
  posed = 0;
}

void cleanTT() {
#ifdef KELVA_TRACK_STORES
  // At exactly TRACK_STORES stores touched is full yet complete; one more goes unrecorded.
  if (posed <= TRACK_STORES) {
    for (uint64_t k = 0; k < posed; k++) {
      ht[touched[k]] = TableEntry{};
    }
    posed = 0;
    return;
  }
#endif
  if (posed != 0) {
    emptyTT();
  }
}

}  // namespace kelva
