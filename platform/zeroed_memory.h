#pragma once
// Zero-filled, page-aligned memory straight from the system, for the large
// model tables. Large blocks go on huge pages where the system offers them
// (transparent huge pages; on Windows large pages only where the process may
// already use them), else on plain pages.
#include <cstddef>

namespace quire::platform {

// `bytes` > 0; null when the system refuses.
void* map_zeroed(size_t bytes);
void unmap_zeroed(void* memory, size_t bytes);

}  // namespace quire::platform
