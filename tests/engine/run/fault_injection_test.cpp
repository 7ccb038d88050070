// SPDX-License-Identifier: MIT
// Runs started by "&Manipulate" while the file layer fails, comes back short
// or is interrupted at every read and write call of the run, for inputs that
// are measured and inputs read as a stream. Whatever happens, the output is a
// prefix of the correct output, a failure is reported in exactly one box, and
// a run that reports nothing has written the whole output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compute/decimal_text.h"
#include "engine/run/messages.h"
#include "engine/run/transform_core.h"
#include "form/control_ids.h"
#include "form/transform_run.h"
#include "tests/support/memory_files.h"
#include "tests/support/recording_form.h"
#include "tests/support/reference_transform.h"

namespace skelvane {
namespace {

using testing::Fault;
using testing::FaultKind;
using testing::MemoryFileAccess;
using testing::RecordingForm;
using testing::ReferenceTransform;

struct FormSettings {
    int read_bits;
    int write_bits;
    int post_padding;
    bool pad_with_ones;
    uint32_t mask;  // box i is bit n - 1 - i
    MaskOp op;
};

// The settings the run takes from the form, as the form's fields hold them.
void FillForm(RecordingForm& form, const FormSettings& s) {
    form.texts[IDC_INPUT_PATH] = "in";
    form.texts[IDC_OUTPUT_PATH] = "out";
    form.texts[IDC_READ_BITS] = FormatDecimal(s.read_bits);
    form.texts[IDC_WRITE_BITS] = FormatDecimal(s.write_bits);
    const int total = std::max(0, s.write_bits - s.read_bits);
    form.texts[IDC_PRE_PADDING] = FormatDecimal(total - s.post_padding);
    form.texts[IDC_POST_PADDING] = FormatDecimal(s.post_padding);
    for (int i = 0; i < kMaskBoxCount; ++i) {
        const int bit = s.read_bits - 1 - i;
        form.checks[MaskBoxId(i)] = bit >= 0 && ((s.mask >> bit) & 1) != 0;
    }
    form.checks[IDC_PAD_ZEROS] = s.pad_with_ones ? 0 : 1;
    form.checks[IDC_PAD_ONES] = s.pad_with_ones ? 1 : 0;
    form.checks[IDC_OP_AND] = s.op == MaskOp::And;
    form.checks[IDC_OP_OR] = s.op == MaskOp::Or;
    form.checks[IDC_OP_XOR] = s.op == MaskOp::Xor;
}

TransformSettings RecordOf(const FormSettings& s) {
    TransformSettings t;
    t.read_bits = s.read_bits;
    t.write_bits = s.write_bits;
    t.post_padding = s.post_padding;
    t.mask = s.mask;
    t.fill = s.pad_with_ones ? FillWordForOnes(s.read_bits, s.post_padding) : 0;
    t.op = s.op;
    return t;
}

// An input a little over two read blocks, so that faults fall before, at and
// after each block boundary, with bytes that differ from block to block.
std::vector<uint8_t> MakeInput() {
    std::vector<uint8_t> bytes(2 * kInputBlockBytes + 5);
    uint32_t x = 0x12345678;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

struct RunResult {
    std::vector<uint8_t> output;
    std::vector<testing::WarningBox> boxes;
    std::vector<int> progress;
    std::vector<bool> busy;
    int reads = 0, writes = 0, open_descriptors = 0;
};

RunResult RunManipulate(const FormSettings& settings, const std::vector<uint8_t>& input,
                        bool stream, size_t max_transfer, std::vector<Fault> faults) {
    MemoryFileAccess files;
    files.files["in"].bytes = input;
    files.files["in"].stream = stream;
    files.max_transfer = max_transfer;
    files.faults = std::move(faults);
    RecordingForm form;
    FillForm(form, settings);
    TransformRun run(form, files);
    run.OnManipulate();
    return {files.files["out"].bytes, form.boxes,  form.progress_positions,
            form.busy_calls,          files.reads, files.writes,
            files.open_descriptors()};
}

std::string Describe(const FormSettings& s, bool stream, size_t max_transfer, const Fault& f) {
    static const char* kKinds[] = {"fail", "short", "interrupt", "nothing"};
    return "n=" + std::to_string(s.read_bits) + " m=" + std::to_string(s.write_bits) +
           " post=" + std::to_string(s.post_padding) + (stream ? " stream" : " measured") +
           " max_transfer=" + std::to_string(max_transfer) + (f.on_write ? " write " : " read ") +
           std::to_string(f.call) + " " + kKinds[static_cast<int>(f.kind)];
}

bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

const FormSettings kSettings[] = {
    {16, 16, 0, false, 0xFFFF, MaskOp::And},    // group = unit, the aligned path
    {5, 8, 1, true, 0x0B, MaskOp::Xor},         // groups cross bytes, padding with 1's
    {32, 8, 0, false, 0x0F0F0F0F, MaskOp::Or},  // lost bits: four bytes in, one out
    {12, 32, 7, true, 0xA5A, MaskOp::And},      // one unit is wider than its group
};

// Transfer limits: none (each call is a whole block), and one that is no
// multiple of any unit or group, so that calls end inside a unit.
const size_t kTransfers[] = {0, 65537};

TEST(FaultInjection, EveryFaultAtEveryCallGivesAPrefixAndAtMostOneReport) {
    const std::vector<uint8_t> input = MakeInput();
    for (const FormSettings& settings : kSettings) {
        const std::vector<uint8_t> expected = ReferenceTransform(input, RecordOf(settings));
        for (bool stream : {false, true}) {
            for (size_t max_transfer : kTransfers) {
                const RunResult clean = RunManipulate(settings, input, stream, max_transfer, {});
                ASSERT_EQ(clean.output, expected);
                ASSERT_TRUE(clean.boxes.empty());
                ASSERT_GE(clean.writes, 1);
                for (bool on_write : {false, true}) {
                    const int calls = on_write ? clean.writes : clean.reads;
                    for (FaultKind kind : {FaultKind::Fail, FaultKind::Short, FaultKind::Interrupt,
                                           FaultKind::Nothing}) {
                        // A read that takes nothing is the end of a file, not a fault.
                        if (kind == FaultKind::Nothing && !on_write) continue;
                        for (int call = 0; call <= calls; ++call) {
                            const Fault fault{on_write, call, kind};
                            const RunResult r =
                                RunManipulate(settings, input, stream, max_transfer, {fault});
                            const std::string what =
                                Describe(settings, stream, max_transfer, fault);

                            EXPECT_TRUE(IsPrefix(r.output, expected)) << what;
                            EXPECT_EQ(r.open_descriptors, 0) << what;
                            EXPECT_EQ(r.busy, (std::vector<bool>{false, true})) << what;
                            ASSERT_FALSE(r.progress.empty()) << what;
                            EXPECT_EQ(r.progress.back(), 0) << what;

                            const bool fatal =
                                kind == FaultKind::Fail || kind == FaultKind::Nothing;
                            if (!fatal || call == calls) {
                                // Retried or continued (or past the last call): the whole output.
                                EXPECT_TRUE(r.boxes.empty()) << what;
                                EXPECT_EQ(r.output.size(), expected.size()) << what;
                                continue;
                            }
                            ASSERT_EQ(r.boxes.size(), 1u) << what;
                            EXPECT_EQ(r.boxes[0].caption, messages::kWarningCaption) << what;
                            const std::string detail =
                                on_write ? messages::kWriteFailed : messages::kReadFailed;
                            EXPECT_EQ(r.boxes[0].text, std::string(messages::kIoError) +
                                                           messages::kErrorSeparator + detail)
                                << what;
                            // A failed write always leaves something out; a failed
                            // read may come after the last group was already whole.
                            if (on_write) {
                                EXPECT_LT(r.output.size(), expected.size()) << what;
                                // Nothing is written after the failed call.
                                EXPECT_EQ(r.writes, call + 1) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Faults at every call of a run where each call moves three bytes: every
// unit boundary and every place inside a unit meet a failed write.
TEST(FaultInjection, FailedWriteInsideEachUnitKeepsOnlyWhatReachedTheFile) {
    std::vector<uint8_t> input(64);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + 11);
    const FormSettings settings{12, 32, 3, true, 0xF0F, MaskOp::Xor};
    const std::vector<uint8_t> expected = ReferenceTransform(input, RecordOf(settings));
    for (bool stream : {false, true}) {
        const RunResult clean = RunManipulate(settings, input, stream, 3, {});
        ASSERT_EQ(clean.output, expected);
        for (int call = 0; call < clean.writes; ++call) {
            for (FaultKind kind : {FaultKind::Fail, FaultKind::Nothing}) {
                const Fault fault{true, call, kind};
                const RunResult r = RunManipulate(settings, input, stream, 3, {fault});
                const std::string what = Describe(settings, stream, 3, fault);
                // A measured input is written in whole blocks of three-byte
                // calls; a stream is passed on after every read, so its calls
                // end wherever a read's units end.
                if (stream) EXPECT_TRUE(IsPrefix(r.output, expected)) << what;
                else
                    EXPECT_EQ(r.output,
                              std::vector<uint8_t>(expected.begin(), expected.begin() + 3 * call))
                        << what;
                EXPECT_EQ(r.boxes.size(), 1u) << what;
            }
        }
    }
}

// Several faults in one run: interruptions and short calls around a block
// boundary are all survived; a later failure still ends the run once.
TEST(FaultInjection, RunsOfInterruptionsAndShortCallsAreSurvived) {
    const std::vector<uint8_t> input = MakeInput();
    const FormSettings settings = kSettings[1];
    const std::vector<uint8_t> expected = ReferenceTransform(input, RecordOf(settings));
    for (bool stream : {false, true}) {
        std::vector<Fault> faults;
        for (int call = 0; call < 6; ++call) {
            faults.push_back({false, call, call % 2 ? FaultKind::Short : FaultKind::Interrupt});
            faults.push_back({true, call, call % 2 ? FaultKind::Interrupt : FaultKind::Short});
        }
        const RunResult survived = RunManipulate(settings, input, stream, 0, faults);
        EXPECT_EQ(survived.output, expected);
        EXPECT_TRUE(survived.boxes.empty());

        faults.push_back({true, 7, FaultKind::Fail});
        faults.push_back({true, 8, FaultKind::Fail});
        const RunResult failed = RunManipulate(settings, input, stream, 0, faults);
        EXPECT_TRUE(IsPrefix(failed.output, expected));
        EXPECT_LT(failed.output.size(), expected.size());
        EXPECT_EQ(failed.boxes.size(), 1u);
        EXPECT_EQ(failed.writes, 8);
    }
}

}  // namespace
}  // namespace skelvane
