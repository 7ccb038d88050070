// SPDX-License-Identifier: MIT
// A run on the web page, and the peek panel. The page's thread keeps the
// run's steps with the form (WebRun): the files opened in the engine's order
// and words, the settings taken and the form made busy, the progress bar
// following, one warning box at the end. The transform itself goes on in a
// worker (SliceRun, in the worker's own instance of the module), which reads
// the chosen file in slices, pushes each through the engine's streaming
// transform and writes its output to the download or to the file the user
// picked, telling the page the units done after each slice. With the
// panel's settings (page_settings.h) the worker takes their checked setup:
// the plain settings with its orders and range, or a record (RecordPush).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/compute/record_plan.h"
#include "engine/compute/run_options.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/file_access.h"
#include "engine/run/push_transform.h"
#include "engine/run/transform_core.h"
#include "form/form_operations.h"
#include "ui/web/record_push.h"

namespace skelvane::web {

// The page's files as a file layer: the input is the file the user chose,
// by its name; the output is a file name that the page will write. Nothing
// is read or written through it: the slices come from the page.
class PageFiles : public FileAccess {
public:
    static constexpr int kInput = 3;
    static constexpr int kOutput = 4;

    // The file chosen with the picker or dropped onto the page.
    void ChooseInput(const std::string& name, uint64_t size);
    const std::optional<std::string>& chosen_name() const { return chosen_name_; }
    uint64_t chosen_size() const { return chosen_size_; }

    int OpenInput(const std::string& path) override;
    int OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) override;
    long long Read(int fd, void* buffer, size_t size) override;
    long long Write(int fd, const void* buffer, size_t size) override;
    std::optional<uint64_t> MeasureSize(int fd) override;
    std::optional<FileIdentity> Identify(int fd) override;
    void Close(int fd) override;

private:
    std::optional<std::string> chosen_name_;
    uint64_t chosen_size_ = 0;
};

class RunProgress;

class WebRun {
public:
    WebRun(FormOperations& form, PageFiles& files);
    ~WebRun();

    // The handler of "&Manipulate", up to the transform: opens the input and
    // the output by their edits' texts. False, with the warning shown, when
    // either cannot be opened.
    bool Open();
    // The output could not be opened by the page after all: the warning,
    // with the page's own reason.
    void OutputFailed(const std::string& reason);
    // The settings taken, the form busy, the bar at 0. Returns the settings,
    // normalised, for the worker.
    TransformSettings Begin();
    // The panel's setup of the run begun: the bar follows the input range
    // and, for a record, the records' bits.
    void UseSetup(const RunSetup& setup);
    // The worker has composed `units` units in all: the bar follows.
    void Progress(uint64_t units);
    // The worker could not read or write: the run ends with that failure.
    void ReadFailed(const std::string& reason);
    void WriteFailed(const std::string& reason);
    // The end of the run: the bar reset, the form enabled, and a failure,
    // if any, in one warning box.
    void End();

    bool running() const { return progress_ != nullptr; }
    // No failure so far in this run.
    bool ok() const { return failure_.ok; }

private:
    void IoFailed(FailureKind kind, FailedFile file, const std::string& reason);
    void Warn();

    FormOperations& form_;
    PageFiles& files_;
    FailureState failure_;
    std::string reason_;
    std::unique_ptr<RunProgress> progress_;
    int read_bits_ = 16;
    // A record run's bits a record and units a record; 0: the plain run's.
    uint64_t record_bits_ = 0;
    uint64_t record_units_ = 1;
};

// The settings as the six words that go to the worker, and back.
std::array<uint32_t, 6> SettingsWords(const TransformSettings& settings);
TransformSettings SettingsFromWords(const uint32_t* words);

// The worker's side of a run: the input's slices pushed through the
// streaming transform, each slice's output ready in output().
class SliceRun {
public:
    explicit SliceRun(const TransformSettings& settings);
    // A run of the panel's setup: the plain settings with their format
    // (orders, range), or a record.
    explicit SliceRun(const RunSetup& setup);
    // The largest slice, up to `most` bytes, whose output stays within
    // `most_output` bytes, so that a widening run does not take the memory.
    size_t SliceBytes(size_t most, size_t most_output) const;
    // The buffer to read the next slice into, then its transform.
    uint8_t* Buffer(size_t size);
    void Feed(size_t size);
    void Finish();
    const uint8_t* output() const { return output_.data(); }
    size_t output_size() const { return output_size_; }
    uint64_t units() const { return records_ ? records_->units() : transform_.units(); }

private:
    uint64_t FeedBound(size_t bytes) const;
    uint64_t FinishBound() const;

    PushTransform transform_;
    std::optional<RecordPush> records_;
    std::vector<uint8_t> slice_;
    std::vector<uint8_t> output_;
    size_t output_size_ = 0;
};

// The peek panel's lines: the first `units` units of an input that starts
// with `head`, under the form's settings as a run would take them now.
std::string PeekLines(FormOperations& form, const std::string& head, int units);

// Bytes of an input's start that a peek of `units` units may need.
uint64_t PeekHeadBytes(int units);

// The peek's lines of a record: the first `units` units from `head`, the
// first bytes of the input range (which starts at input byte
// `range_start`): index, the unit in hex as it is written, the record and
// its field, and the stream bits of the field's parts.
std::string RecordPeekLines(const RecordPlan& plan, uint64_t range_start, const std::string& head,
                            int units);

}  // namespace skelvane::web
