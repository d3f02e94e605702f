// SPDX-License-Identifier: Apache-2.0
#include "cli/progress.h"

#include <unistd.h>

#include <string>

namespace qs::cli {

namespace {

// 1234567 -> "1,234,567"
std::string Grouped(std::int64_t n) {
    // Only the magnitude's digits are grouped here; the sign is put back in front at the end.
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for
        // "1234567" (7 digits) that is at i=1 (6 left) and i=4 (3 left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

}  // namespace

Progress::Progress(std::FILE* out, bool enabled)
    : out_(out),
      enabled_(enabled),
      start_(std::chrono::steady_clock::now()),
      next_(start_ + kInterval) {}

Progress::~Progress() {
    // Removes a line still on screen, so the terminal is not left holding a stale progress line.
    Clear();
}

bool Progress::IsTerminal(std::FILE* out) {
    return isatty(fileno(out)) == 1;
}

void Progress::Running() {
    if (!enabled_) return;
    // "\r" returns to the start of the line and "\033[K" erases to its end, so the new text
    // replaces the old in place.
    std::fputs("\r\033[Krunning the statement...", out_);
    std::fflush(out_);
    shown_ = true;
}

void Progress::Write(std::int64_t count, std::chrono::steady_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const auto whole = static_cast<std::int64_t>(seconds);
    // Records per second over the whole run; zero elapsed seconds gives 0 rather than a division
    // by zero. For example, 1500 records after 0.5 s gives 3000.
    const std::int64_t rate = seconds > 0 ? static_cast<std::int64_t>(count / seconds) : 0;
    // Elapsed time is shown as minutes:seconds, so 125 s prints "2:05".
    std::fprintf(out_, "\r\033[K%s records  %s records/s  %lld:%02lld elapsed",
                 Grouped(count).c_str(), Grouped(rate).c_str(), static_cast<long long>(whole / 60),
                 static_cast<long long>(whole % 60));
    std::fflush(out_);
    shown_ = true;
}

void Progress::Clear() {
    // Writes only when a line is on screen, so a disabled or never-written progress prints
    // nothing.
    if (!shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

}  // namespace qs::cli
