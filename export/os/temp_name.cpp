// SPDX-License-Identifier: Apache-2.0
#include "export/os/temp_name.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

namespace qs::os {

std::string TempName() {
    // One generator per thread, seeded once, so concurrent exports draw names without sharing
    // state.
    static thread_local std::mt19937 rng(std::random_device{}());
    char name[32];
    // %08x pads every number to exactly eight hex digits, the fixed length IsTempName expects.
    std::snprintf(name, sizeof name, "%s%08x%s", kTempPrefix, static_cast<unsigned>(rng()),
                  kTempSuffix);
    return name;
}

bool IsTempName(const char* name) {
    const std::size_t prefix = std::strlen(kTempPrefix);
    const std::size_t suffix = std::strlen(kTempSuffix);
    const std::size_t len = std::strlen(name);
    // The exact length, e.g. 4 + 8 + 4 = 16 for ".qs-0000abcd.tmp", also places the suffix
    // comparison below.
    if (len != prefix + 8 + suffix) return false;
    if (std::strncmp(name, kTempPrefix, prefix) != 0) return false;
    if (std::strcmp(name + prefix + 8, kTempSuffix) != 0) return false;
    // Either case of hex digit passes, although TempName writes lowercase.
    for (std::size_t i = prefix; i < prefix + 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace qs::os
