// SPDX-License-Identifier: MIT
// The library's own edge between its files: the public settings as the
// engine's record, the engine's faults as InvalidSetting, and the checks of
// a caller's spans. Not installed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/compute/run_options.h"
#include "skelvane/skelvane.h"

namespace skelvane {

// The public settings as the engine's record.
RunOptions RunOptionsOf(const Settings& s);
// An engine fault as the public InvalidSetting, the parts in the names of
// the keywords of Settings and RecordSettings.
[[noreturn]] void ThrowInvalidSetting(const OptionError& e);
// Runs an engine call, its faults thrown as InvalidSetting.
template <typename Call>
auto Checked(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const OptionError& e) {
        ThrowInvalidSetting(e);
    }
}
// A null pointer with a size, and an output that overlaps its input, are
// refused with std::invalid_argument naming the call.
void CheckPointer(const char* call, const char* which, const void* data, size_t size);
void CheckApart(const char* call, std::span<const uint8_t> input, std::span<const uint8_t> output);
void CheckSpans(const char* call, std::span<const uint8_t> input, std::span<const uint8_t> output);

// The transform of records fed piece by piece: the Transformer of a
// CheckedRecords with a record.
class RecordStream {
public:
    explicit RecordStream(const CheckedRecords& records);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    uint64_t FeedSize(size_t input_bytes) const;
    uint64_t FinishSize() const;
    size_t FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output);
    size_t FinishInto(std::span<uint8_t> output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace skelvane
