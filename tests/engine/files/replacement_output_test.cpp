// SPDX-License-Identifier: MIT
// The file run, whose output replaces the old file only once complete, on
// the fault-injecting file layer: whatever fails, and wherever, the old output
// keeps its bytes and no temporary file stays behind; a run that succeeds
// leaves the whole output and nothing else.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/files/file_run.h"
#include "engine/run/messages.h"
#include "tests/support/memory_files.h"
#include "tests/support/reference_transform.h"

namespace skelvane {
namespace {

using testing::Fault;
using testing::FaultKind;
using testing::MemoryFileAccess;
using testing::ReferenceTransform;

// Four read blocks of bytes that differ from block to block.
std::vector<uint8_t> MakeInput() {
    // The 3 extra bytes make the input end in a partial block.
    std::vector<uint8_t> bytes(4 * kInputBlockBytes + 3);
    // The start value is fixed, so every call returns the same bytes. Tests rely on this when they
    // call MakeInput again to check that a file is unchanged.
    uint32_t x = 0x9e3779b9;
    for (auto& b : bytes) {
        // The unsigned product and sum wrap modulo 2^32, which is well defined in C++.
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short periods.
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Units of 12 bits are written as 16, so the output differs from the input in length as well as
// content, and an in-place run that left the file alone could not pass.
const TransformSettings kSettings = [] {
    TransformSettings s;
    s.read_bits = 12;
    s.write_bits = 16;
    s.mask = 0xA5A;
    s.op = MaskOp::Xor;
    return s;
}();

FailureState RunReplacing(MemoryFileAccess& files, const std::string& input,
                          const std::string& output, const ReplaceOptions& options) {
    FileRunProgress progress;
    // Only the failure is handed back; the tests learn the rest from the counters and files of the
    // memory layer.
    return RunFileTransform(input, output, kSettings, {}, files, progress, options).failure;
}

// The cases fill these fields by position, so a field that is moved or inserted here must be moved
// in every case too.
struct FailureCase {
    const char* name;
    std::vector<Fault> faults;
    // This and commit_error are errno values for the memory layer to fail with, and 0 means that
    // step succeeds.
    int create_error;
    int commit_error;
    const char* title;
    const char* detail;
    int error;
    bool reads_input;  // false: the run fails before it reads a byte
    FailedFile file;   // the file the failure concerns
};

TEST(ReplacementOutput, AFailureAnywhereLeavesTheOldOutputAndNoTemporary) {
    const std::vector<uint8_t> old_output = {'o', 'l', 'd'};
    // A fault lists on_write, call and kind, with calls counted from 0: {true, 2, Fail} lets two
    // writes through and fails the third.
    const std::vector<FailureCase> cases = {
        {"disk full half-way",
         {{true, 2, FaultKind::Fail}},
         0,
         0,
         messages::kIoError,
         messages::kWriteFailed,
         ENOSPC,
         true,
         FailedFile::Output},
        {"read error half-way",
         {{false, 2, FaultKind::Fail}},
         0,
         0,
         messages::kIoError,
         messages::kReadFailed,
         EIO,
         true,
         FailedFile::Input},
        {"read-only folder",
         {},
         EROFS,
         0,
         messages::kFileError,
         messages::kCannotOpenOutput,
         EROFS,
         false,
         FailedFile::Output},
        {"full folder",
         {},
         ENOSPC,
         0,
         messages::kFileError,
         messages::kCannotOpenOutput,
         ENOSPC,
         false,
         FailedFile::Output},
        {"flush or rename fails",
         {},
         0,
         EIO,
         messages::kIoError,
         messages::kWriteFailed,
         EIO,
         true,
         FailedFile::Replacement},
    };
    for (const FailureCase& c : cases) {
        // Without an old output the run must not leave a new one either, so each case is tried
        // both ways.
        for (bool old_exists : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (old_exists ? ", old output" : ", new output"));
            // A fresh layer for each pass, so that call counts, faults and files do not carry over
            // from the one before.
            MemoryFileAccess files;
            files.files["in"].bytes = MakeInput();
            if (old_exists) files.files["out"].bytes = old_output;
            files.faults = c.faults;
            files.create_error = c.create_error;
            files.commit_error = c.commit_error;

            const FailureState failure = RunReplacing(files, "in", "out", {});
            EXPECT_FALSE(failure.ok);
            EXPECT_EQ(failure.error_title, c.title);
            EXPECT_EQ(failure.error_detail, c.detail);
            EXPECT_EQ(failure.system_error, c.error);
            // A failed commit is reported as Replacement, while a failed create or write is
            // reported as Output.
            EXPECT_EQ(failure.file, c.file);
            // For the two folder errors this demands zero reads: the output has to be opened
            // before any input is consumed.
            EXPECT_EQ(files.reads > 0, c.reads_input);
            // Counted before "out" is looked up below, because indexing a missing name would add
            // an entry. Without an old output just "in" may remain.
            EXPECT_EQ(files.files.size(), old_exists ? 2u : 1u);
            if (old_exists) {
                EXPECT_EQ(files.files["out"].bytes, old_output);
            }
            EXPECT_EQ(files.open_descriptors(), 0);
        }
    }
}

TEST(ReplacementOutput, ASuccessfulRunReplacesTheOutputWhole) {
    const std::vector<uint8_t> input = MakeInput();
    const std::vector<uint8_t> expected = ReferenceTransform(input, kSettings);
    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["out"].bytes = {1, 2, 3};
    ReplaceOptions options;
    // Switched off so that the check on last_replace shows the caller's options reach the file
    // layer.
    options.sync = false;
    EXPECT_TRUE(RunReplacing(files, "in", "out", options).ok);
    EXPECT_FALSE(files.last_replace.sync);
    EXPECT_EQ(files.files["out"].bytes, expected);
    EXPECT_EQ(files.files.size(), 2u);
    EXPECT_EQ(files.open_descriptors(), 0);
}

TEST(ReplacementOutput, InPlaceRewritesTheInputThroughATemporary) {
    const std::vector<uint8_t> input = MakeInput();
    MemoryFileAccess files;
    files.files["in"].bytes = input;
    ReplaceOptions in_place;
    // Lets the same path serve as input and output, which is otherwise refused.
    in_place.in_place = true;
    EXPECT_TRUE(RunReplacing(files, "in", "in", in_place).ok);
    EXPECT_EQ(files.files["in"].bytes, ReferenceTransform(input, kSettings));
    EXPECT_EQ(files.files.size(), 1u);

    // Failing half-way, the input keeps all of its bytes.
    MemoryFileAccess failing;
    failing.files["in"].bytes = input;
    // Call 1 is the second write, so one write has already succeeded when the run fails.
    failing.faults = {{true, 1, FaultKind::Fail}};
    EXPECT_FALSE(RunReplacing(failing, "in", "in", in_place).ok);
    // The failed call is counted too: 2 shows that the run got as far as the fault and wrote
    // nothing after it.
    EXPECT_EQ(failing.writes, 2);
    EXPECT_EQ(failing.files["in"].bytes, input);
    EXPECT_EQ(failing.files.size(), 1u);
}

TEST(ReplacementOutput, RefusalsChangeNothing) {
    MemoryFileAccess files;
    files.files["in"].bytes = MakeInput();
    files.files["fifo"].stream = true;
    files.links["other name"] = "in";

    // The input again, by another name: refused without --in-place.
    FailureState failure = RunReplacing(files, "in", "other name", {});
    // The two names differ as text, so the refusal must come from finding the file behind the
    // link.
    EXPECT_EQ(failure.error_detail, messages::kOutputIsInput);
    EXPECT_EQ(files.files["in"].bytes, MakeInput());

    // Only a regular file can be rewritten in place.
    ReplaceOptions in_place;
    in_place.in_place = true;
    failure = RunReplacing(files, "fifo", "fifo", in_place);
    EXPECT_EQ(failure.error_detail, messages::kNotRewritable);
    // The run's own rule refuses the file, not a system call, so there is no system error to
    // report.
    EXPECT_EQ(failure.system_error, 0);
    // The two entries are "in" and "fifo"; the link is held in a separate table and does not
    // count.
    EXPECT_EQ(files.files.size(), 2u);
    // Both refusals used this layer, so a sum of 0 shows that neither of them read or wrote
    // anything.
    EXPECT_EQ(files.reads + files.writes, 0);
}

}  // namespace
}  // namespace skelvane
