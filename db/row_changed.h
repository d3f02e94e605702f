// SPDX-License-Identifier: Apache-2.0
// The failure of a write that found its row no longer as the grid read it.
#pragma once

#include "export/types.h"

namespace qs {

// Another user changed or deleted the row since it was read. Trying again cannot succeed: only
// reading the row afresh can, so callers may offer to drop the change instead.
class RowChangedError : public Error {
  public:
    using Error::Error;
};

}  // namespace qs
