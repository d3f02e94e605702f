// SPDX-License-Identifier: Apache-2.0
#include <sys/mman.h>

#include "export/os/pages.h"

namespace qs::os {

void* AllocatePages(std::size_t n) {
    // An anonymous private mapping comes zero-filled; mmap reports failure as MAP_FAILED, not
    // null, hence the conversion.
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void FreePages(void* p, std::size_t n) {
    ::munmap(p, n);
}

}  // namespace qs::os
