// SPDX-License-Identifier: Apache-2.0
// What a fuzz target asserts: a broken promise is reported with its condition, then the target
// aborts, which libFuzzer records as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Check(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: not (%s)\n", promise);
    std::abort();
}
