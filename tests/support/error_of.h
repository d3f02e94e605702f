// SPDX-License-Identifier: Apache-2.0
// The message of a failure as the operator reads it, for tests that compare it.
#pragma once

#include <QString>

#include "export/types.h"

namespace qs::test {

// The message of the qs::Error that f throws, or "<no error>".
template <class F>
QString ErrorOf(F&& f) {
    try {
        f();
    } catch (const qs::Error& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

}  // namespace qs::test
