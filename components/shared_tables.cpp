/*
 * Restarts both shared tables at even odds; cursors stay put.
 */
#include "components/shared_tables.h"

namespace quire {

void SharedTables::reset_shared_tables() {
  state_prob_table.fill(0x80000000u);
  // Lookups shift this by 8, giving 2048 of 4096.
  group_prob_table.fill(0x80000);
}

}  // namespace quire
