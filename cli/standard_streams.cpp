// SPDX-License-Identifier: Apache-2.0
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qs::cli {

namespace {

bool Closed(int fd) {
    return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

}  // namespace

StandardStreams OpenClosedStandardStreams() {
    StandardStreams s;
    bool* closed[] = {&s.input_closed, &s.output_closed, &s.error_closed};
    for (int fd = 0; fd <= 2; ++fd) {
        *closed[fd] = Closed(fd);
        if (!*closed[fd]) continue;
        // open takes the lowest free number, which is fd since the ones below it are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Without /dev/null nothing that follows is safe: an export could land in another file.
        if (opened != fd) std::_Exit(1);
    }
    return s;
}

}  // namespace qs::cli
