#include "cli/terminal_progress.h"

#include <algorithm>
#include <string>

namespace skelvane::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string FormatBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* terminal, bool measured)
    : terminal_(terminal),
      measured_(measured),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void TerminalProgress::OnProgressPosition(int position) {
    position_ = position;
    DrawIfDue();
}

void TerminalProgress::OnBytesRead(uint64_t bytes) {
    bytes_ = bytes;
    DrawIfDue();
}

void TerminalProgress::DrawIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    Draw();
}

void TerminalProgress::Draw() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string rate =
        seconds > 0 ? FormatBytes(static_cast<double>(bytes_) / seconds) + "/s" : "";
    std::string line = "\r";
    if (measured_) {
        // The last group may run past the end of the input: above 100 is a full bar.
        const int percent = std::clamp(position_, 0, 100);
        const int filled = percent * kBarWidth / 100;
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", percent);
        line += text;
        line += "  ";
    }
    line += FormatBytes(static_cast<double>(bytes_)) + "  " + rate + "\x1b[K";
    std::fputs(line.c_str(), terminal_);
    std::fflush(terminal_);
}

void TerminalProgress::Finish() {
    Draw();
    std::fputs("\n", terminal_);
    std::fflush(terminal_);
}

}  // namespace skelvane::cli
