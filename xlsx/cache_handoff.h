// SPDX-License-Identifier: Apache-2.0
// Handing a buffer from one core to another without the caches fighting over it.
#pragma once

#include <cstddef>

namespace qs {

// Drops [data, data + size) from this core's caches. A buffer that this thread has only read and
// that another thread writes next is then fetched by that thread from memory, which streams,
// instead of being taken line by line from this core's cache, which is slow where the two cores
// share no cache. The bytes are unchanged; this is only about speed.
void ReleaseFromCache(const void* data, std::size_t size);

}  // namespace qs
