// SPDX-License-Identifier: Apache-2.0
// Memory straight from the system, zero-filled, that goes back to it as soon as it is freed.
#pragma once

#include <cstddef>

namespace qs::os {

// Null when the system has no memory to give.
void* AllocatePages(std::size_t n);
void FreePages(void* p, std::size_t n);

}  // namespace qs::os
