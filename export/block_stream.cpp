// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cstring>
#include <new>

#include "export/os/pages.h"
#include "export/stream.h"

namespace qs {

BlockStream::~BlockStream() {
    FreeAll();
}

// Blocks come from the system one by one rather than from the heap: a freed block goes back to the
// system at once, wherever it lies, which is the point of handing them over one by one.
char* BlockStream::Block(std::size_t index) {
    if (index >= blocks_.size()) blocks_.resize(index + 1, nullptr);
    if (!blocks_[index]) {
        void* p = os::AllocatePages(kBlock);
        if (!p) throw std::bad_alloc();
        blocks_[index] = static_cast<char*>(p);
    }
    return blocks_[index];
}

void BlockStream::FreeAll() {
    for (char* b : blocks_)
        if (b) os::FreePages(b, kBlock);
    blocks_.clear();
    size_ = pos_ = 0;
}

std::size_t BlockStream::Read(void* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n && pos_ < size_) {
        const std::size_t index = static_cast<std::size_t>(pos_ / kBlock);
        const std::size_t at = static_cast<std::size_t>(pos_ % kBlock);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({n - done, kBlock - at, size_ - pos_}));
        if (index < blocks_.size() && blocks_[index])
            std::memcpy(static_cast<char*>(buf) + done, blocks_[index] + at, take);
        else
            std::memset(static_cast<char*>(buf) + done, 0, take);  // a gap left by a seek
        done += take;
        pos_ += take;
    }
    return done;
}

void BlockStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;  // as a file: writing nothing past the end does not extend it
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        const std::size_t index = static_cast<std::size_t>(pos_ / kBlock);
        const std::size_t at = static_cast<std::size_t>(pos_ % kBlock);
        const std::size_t take = std::min(n, kBlock - at);
        std::memcpy(Block(index) + at, p, take);
        p += take;
        n -= take;
        pos_ += take;
    }
    size_ = std::max(size_, pos_);
}

void BlockStream::MoveTo(Stream& out) {
    try {
        out.Reserve(size_);
        std::uint64_t left = size_;
        for (std::size_t i = 0; left > 0; ++i) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            if (i < blocks_.size() && blocks_[i]) {
                out.Write(blocks_[i], n);
                os::FreePages(blocks_[i], kBlock);
                blocks_[i] = nullptr;
            } else {
                const std::vector<char> zeros(n, 0);
                out.Write(zeros.data(), n);
            }
            left -= n;
        }
    } catch (...) {
        FreeAll();
        throw;
    }
    FreeAll();
}

}  // namespace qs
