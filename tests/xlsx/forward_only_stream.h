// SPDX-License-Identifier: Apache-2.0
// A stream that takes bytes only at its end, as a pipe does: a seek elsewhere or a read back
// throws, and the bytes taken are kept for the test to look at.
#pragma once

#include <cstdint>
#include <string>

#include "export/stream.h"
#include "export/types.h"

namespace qs::test {

class ForwardOnlyStream final : public Stream {
  public:
    std::size_t Read(void*, std::size_t) override { throw Error("read back"); }
    void Write(const void* buf, std::size_t n) override {
        bytes.append(static_cast<const char*>(buf), n);
    }
    std::uint64_t Position() const override { return bytes.size(); }
    void Seek(std::uint64_t pos) override {
        if (pos != bytes.size()) throw Error("seek");
    }
    std::uint64_t Size() const override { return bytes.size(); }
    std::string bytes;
};

}  // namespace qs::test
