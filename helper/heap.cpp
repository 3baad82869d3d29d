#include "helper/heap.h"

#include <malloc.h>

namespace ov::helper {

void KeepFreedHeap() {
  // A fixed trim threshold also stops glibc's moving mmap threshold, so that one is set too.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace ov::helper
