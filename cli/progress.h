// SPDX-License-Identifier: Apache-2.0
// The progress line on standard error while an export runs: records so far, their rate and the
// time since the start, rewritten in place a few times a second. Off when standard error is no
// terminal or the operator asked for quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace qs::cli {

class Progress {
  public:
    Progress(std::FILE* out, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether out is a terminal that the line can be rewritten on.
    static bool IsTerminal(std::FILE* out);

    // Before the statement runs: the server may take a while to send the first row.
    void Running();
    // Called for every record; writes only when the last line is old enough.
    void Records(std::int64_t count) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + kInterval;
        Write(count, now);
    }
    // Removes the line, so that what follows starts on a clean one.
    void Clear();

  private:
    static constexpr std::chrono::milliseconds kInterval{250};
    void Write(std::int64_t count, std::chrono::steady_clock::time_point now);

    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_;
};

}  // namespace qs::cli
