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
// Makes a block of map_zeroed read as zeros again by giving its pages back,
// at a cost of the pages in use rather than of the block's size; the block
// then stays on plain pages. False where the system cannot: the caller then
// zeroes it itself.
bool rezero(void* memory, size_t bytes);

}  // namespace quire::platform
