// SPDX-License-Identifier: Apache-2.0
// The export's waits on other programs (for a pipe's reader to come, for another writer's lock to
// go) last up to half a minute; a program that cancels its work on a signal cuts them short.
// POSIX only: the Windows replacement does not wait.
#pragma once

#include <functional>

namespace qs::os {

// While it lives, the waits also watch wake_fd: once it turns readable they call check, which
// throws the program's cancel, and the target stays as it was. Process-wide, one at a time: the
// waits run far below the program's own code, on whichever thread writes the file. check must
// be safe to call from any thread.
class WaitInterrupt {
  public:
    WaitInterrupt(int wake_fd, std::function<void()> check);
    ~WaitInterrupt();
    WaitInterrupt(const WaitInterrupt&) = delete;
    WaitInterrupt& operator=(const WaitInterrupt&) = delete;
};

// Sleeps ms milliseconds, or ends early by the check's exception once the wake descriptor of the
// WaitInterrupt alive turns readable.
void InterruptibleSleep(int ms);

}  // namespace qs::os
