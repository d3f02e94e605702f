// SPDX-License-Identifier: Apache-2.0
#include "xlsx/cache_handoff.h"

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qs {

namespace {

constexpr std::size_t kLine = 64;

#if defined(__x86_64__) && defined(__GNUC__)

// CLFLUSHOPT evicts lines without ordering each against the others; plain CLFLUSH, which every
// x86-64 processor has, does the same one line at a time.
bool HasClflushopt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 23)) != 0;
}

__attribute__((target("clflushopt"))) void EvictOpt(const char* p, const char* end) {
    for (; p < end; p += kLine) _mm_clflushopt(const_cast<char*>(p));
}

void Evict(const char* p, const char* end) {
    for (; p < end; p += kLine) _mm_clflush(p);
}

#endif

}  // namespace

void ReleaseFromCache(const void* data, std::size_t size) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (size == 0) return;
    static const bool opt = HasClflushopt();
    const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(std::uintptr_t{kLine} - 1);
    const char* p = reinterpret_cast<const char*>(first);
    const char* end = static_cast<const char*>(data) + size;
    if (opt)
        EvictOpt(p, end);
    else
        Evict(p, end);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace qs
