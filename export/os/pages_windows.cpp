// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "export/os/pages.h"

namespace qs::os {

void* AllocatePages(std::size_t n) {
    return ::VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* p, std::size_t) {
    ::VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace qs::os
