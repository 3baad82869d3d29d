// Keeps freed heap for reuse instead of handing it back to the kernel after every burst.
#pragma once

namespace ov::helper {

// glibc returns freed memory at the top of the heap to the kernel past 128 KiB and faults it in
// again on the next allocation: SQLite's statement journals and the PDF writer's page streams
// paid that on every statement and page. Process-wide; at most 32 MiB of freed heap is kept.
void KeepFreedHeap();

}  // namespace ov::helper
