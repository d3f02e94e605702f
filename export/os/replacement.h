// SPDX-License-Identifier: Apache-2.0
// The system's side of replacing a file only when its new content is complete: a temporary
// file that receives the bytes, then takes the target's place in one step.
#pragma once

#include <memory>
#include <string>

#include "export/os/file.h"

namespace qs::os {

class Replacement {
  public:
    // Throws Error "Cannot create file "<target>". <reason>" when the target cannot be written.
    // unnamed_temp: where the system can, the temporary file has no name until Commit.
    Replacement(const std::string& target, bool unnamed_temp);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Where the bytes go; owned by this object.
    File file() const;
    // The bytes written to file() take the target's place. Every buffer above must be flushed.
    void Commit();
    // Closes everything; without a Commit before, the target stays as it was.
    void Discard();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace qs::os
