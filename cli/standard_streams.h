// SPDX-License-Identifier: Apache-2.0
// Descriptors 0, 1 and 2 as the exporter finds them at start. A script may close them (`<&-`,
// `>&-`); the first file the exporter opened would then take the number, and reading the
// statement from standard input or writing the workbook to standard output would use that file.
#pragma once

namespace qs::cli {

struct StandardStreams {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that nothing else can take
// their numbers, and says which were. Call first thing in main, before any file is opened.
StandardStreams OpenClosedStandardStreams();

}  // namespace qs::cli
