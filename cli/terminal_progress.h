// The progress bar that quorril-cli draws on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "engine/transform_core.h"

namespace skelvane::cli {

// Draws percent (for a measured input), bytes read and rate on one line,
// redrawn at most ten times a second.
class TerminalProgress : public ProgressSink {
public:
    TerminalProgress(std::FILE* terminal, bool measured);

    void OnProgressPosition(int position) override;
    void OnBytesRead(uint64_t bytes) override;
    // Draws the final state and ends the line.
    void Finish();

private:
    void Draw();
    void DrawIfDue();

    std::FILE* terminal_;
    bool measured_;
    int position_ = 0;
    uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// A sink that shows nothing: standard error is no terminal, or --quiet.
class SilentProgress : public ProgressSink {
public:
    void OnProgressPosition(int) override {}
};

}  // namespace skelvane::cli
