// SPDX-License-Identifier: Apache-2.0
// Why the connection list is empty: the definitions file's path and what is wrong with it, for
// the window to say instead of an empty list with no word.
#pragma once

#include <QString>

namespace qs {

// The sentence that explains an empty list of `section_count` names read from `path`: the file
// is missing, cannot be read (with the system's reason), or holds no sections. Empty when the
// list has names.
QString DefinitionsNotice(const QString& path, qsizetype section_count);

}  // namespace qs
