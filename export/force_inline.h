// SPDX-License-Identifier: Apache-2.0
// Inlining for a hot path that the compiler's size rules would keep as a call: a cell's code in
// its record's loop, where the call's frame costs as much as the cell.
#pragma once

#if defined(_MSC_VER)
#define QS_FORCE_INLINE __forceinline
#else
#define QS_FORCE_INLINE inline __attribute__((always_inline))
#endif
