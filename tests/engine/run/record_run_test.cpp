// SPDX-License-Identifier: MIT
// The run over blocks of a record format against the units of the whole
// input at once: every named format and a packed width, measured inputs
// and streams, calls cut short or interrupted, a range, and a read or write
// that fails at each call.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/compute/record_plan.h"
#include "engine/run/block_sizes.h"
#include "engine/run/record_run.h"
#include "tests/support/memory_files.h"

namespace skelvane {
namespace {

using testing::Fault;
using testing::FaultKind;
using testing::MemoryFileAccess;

// Checks the streamed record runs, TransformRecordStream and PackRecordStream, against
// UnpackRecords and PackRecords working on the same bytes in one call. RunRecords and RunPack
// build a fresh in-memory file layer for a run, open "in" and "out", start the run and gather
// output, failure, statistics and call counts into an Outcome. The fault tests first make a clean
// run, then repeat it with one fault at a time, using the clean run's call counts as the range of
// places to break. With a fixed seed for the input, a failing combination can be repeated from the
// text printed with it.
class NoProgress : public ProgressSink {
public:
    void OnProgressPosition(int position) override { (void)position; }
};

// What one run left behind. The reads and writes are the file layer's call counters, so those of a
// clean run tell a fault test which call numbers exist, and those of a failed run tell whether it
// went on calling after the failure.
struct Outcome {
    std::vector<uint8_t> output;
    FailureState failure;
    TransformStats stats;
    int reads = 0;
    int writes = 0;
};

// Does one unpacking run from start to end. The trailing parameters default to a whole-input run
// without faults or threads; a value in measured replaces the size the file layer would report,
// which lets a test claim a length the input does not have.
Outcome RunRecords(const RecordPlan& plan, const std::vector<uint8_t>& input, bool stream,
                   size_t max_transfer, const StreamFormat& format = {},
                   std::vector<Fault> faults = {}, bool threads = false,
                   std::optional<uint64_t> measured = std::nullopt) {
    // A new file layer for each run keeps the call numbers of faults relative to that run: call 0
    // is its first read or its first write.
    MemoryFileAccess files;
    files.threads = threads;
    files.files["in"].bytes = input;
    files.files["in"].stream = stream;
    files.max_transfer = max_transfer;
    files.faults = std::move(faults);
    Outcome o;
    // The run receives this state by reference and the tests read ok from it afterwards, so it has
    // to be in its starting state before the call.
    o.failure.Reset();
    const int in = files.OpenInput("in");
    const int out = files.OpenOutput("out", std::nullopt);
    NoProgress progress;
    // The choice depends on whether measured holds a value, not on the value, so a claimed size of
    // 0 would also be passed on.
    o.stats =
        TransformRecordStream(plan, format, files, in, out,
                              measured ? measured : files.MeasureSize(in), progress, o.failure);
    files.Close(in);
    files.Close(out);
    // Taken after both descriptors are closed, and copied because the file layer ends with this
    // function. A failed run's partial output is kept too, which the prefix checks need.
    o.output = files.files["out"].bytes;
    o.reads = files.reads;
    o.writes = files.writes;
    return o;
}

// Compiles a format for units of write_bits bits. Callers must pass a format and width that
// compile, since the plan is dereferenced whatever the check found; ASSERT_ macros return without
// a value and so cannot be used in a function that returns one.
RecordPlan PlanOf(const RecordFormat& format, int write_bits) {
    UnitLayout units;
    units.write_bits = write_bits;
    CompiledRecordPlan compiled = CompileRecordPlan(format, units);
    EXPECT_TRUE(compiled.plan.has_value());
    return *compiled.plan;
}

// The C++ standard fixes the sequence of mt19937 for a given seed, so a seed names the same bytes
// on every platform. The cast keeps the low eight bits of each number.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// The size test comes first so that std::equal never reads past the end of whole. An empty part
// and a part equal to whole both pass, which is why tests that expect lost output also compare the
// sizes.
bool IsPrefix(const std::vector<uint8_t>& part, const std::vector<uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Three blocks and a piece: the blocks' cuts fall at multiples of every
// plan's run, and the last record is cut short.
const size_t kInputBytes = 3 * kInputBlockBytes + 1237;

// Each combination of format, unit width, kind of input and transfer limit must give the same
// bytes as one UnpackRecords call, so neither the block cuts nor the call sizes may show in the
// output.
TEST(RecordRun, EveryNamedFormatGivesTheUnitsOfTheWholeInput) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 1);
    for (const NamedFormat& named : NamedFormats()) {
        // Units of 16 and 32 bits fill whole bytes, while those of 12 and 7 bits are packed, so a
        // unit can lie across two output bytes and the blocks must join without padding between
        // them.
        for (int m : {16, 12, 32, 7}) {
            const RecordPlan plan = PlanOf(NamedRecordFormat(named), m);
            const std::vector<uint8_t> expected = UnpackRecords(plan, input.data(), input.size());
            for (bool stream : {false, true}) {
                // A limit of 0 lets a call move as much as it is asked for. 4099 is prime, so
                // limited calls soon end inside records and units, and the run has to put the
                // pieces together again.
                for (size_t max_transfer : {size_t{0}, size_t{4099}}) {
                    const Outcome o = RunRecords(plan, input, stream, max_transfer);
                    const std::string what = std::string(named.name) + " m=" + std::to_string(m) +
                                             (stream ? " stream" : " measured") +
                                             " max_transfer=" + std::to_string(max_transfer);
                    ASSERT_TRUE(o.failure.ok) << what;
                    ASSERT_EQ(o.output, expected) << what;
                    // The statistics are checked apart from the bytes: a run could write the right
                    // output and still count a unit or a byte twice where blocks meet.
                    EXPECT_EQ(o.stats.units, plan.UnitsIn(input.size())) << what;
                    EXPECT_EQ(o.stats.bytes_read, input.size()) << what;
                    EXPECT_EQ(o.stats.bytes_written, expected.size()) << what;
                }
            }
        }
    }
}

// Records are counted from the first byte of the range, not from the start of the file: the
// expected units come from unpacking the selected bytes as if they were a whole input.
TEST(RecordRun, TheRangeIsTheRecordsOfItsBytes) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 2);
    const RecordPlan plan = PlanOf(NamedRecordFormat(*FindNamedFormat("mipi-raw10")), 16);
    struct Range {
        uint64_t skip;
        std::optional<uint64_t> count;
    };
    // MIPI RAW10 puts four samples in five bytes, so skips of 3 and 1 start off the file's own
    // record grid, and 100003 bytes are 20000 records with 3 bytes over. The last three ranges are
    // empty: a count of 0, a skip of the whole input, and a skip past its end.
    for (const Range& r : {Range{3, std::nullopt}, Range{1, 100003}, Range{0, 0},
                           Range{kInputBytes, std::nullopt}, Range{kInputBytes + 9, 5}}) {
        StreamFormat format;
        format.skip_bytes = r.skip;
        format.count_bytes = r.count;
        // Clamped so that the pointer below stays within the input. For a skip of kInputBytes + 9
        // and a count of 5, from becomes the input size, to is limited to the same value, and the
        // expected output is empty.
        const size_t from = std::min<size_t>(r.skip, input.size());
        const size_t to = r.count ? std::min<size_t>(input.size(), from + *r.count) : input.size();
        const std::vector<uint8_t> expected = UnpackRecords(plan, input.data() + from, to - from);
        for (bool stream : {false, true}) {
            // An empty range is an ordinary success with empty output, not a failure, for a stream
            // as for a measured input.
            const Outcome o = RunRecords(plan, input, stream, 0, format);
            ASSERT_TRUE(o.failure.ok) << r.skip;
            EXPECT_EQ(o.output, expected) << r.skip << (stream ? " stream" : " measured");
        }
    }
}

// Breaks one call at a time. Short and interrupted calls must be made good without a trace in the
// output; a failed call must end the run with the matching failure kind and a proper prefix of the
// output.
TEST(RecordRun, AFaultAtEachCallLeavesAPrefixAndOneFailure) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 3);
    for (int m : {16, 12}) {
        const RecordPlan plan = PlanOf(NamedRecordFormat(*FindNamedFormat("mipi-raw12")), m);
        const std::vector<uint8_t> expected = UnpackRecords(plan, input.data(), input.size());
        for (bool stream : {false, true}) {
            // Besides proving the output right without faults, this run supplies the number of
            // reads and writes. Streams and measured inputs are counted separately because their
            // calls may differ.
            const Outcome clean = RunRecords(plan, input, stream, 0);
            ASSERT_EQ(clean.output, expected);
            for (bool on_write : {false, true}) {
                const int calls = on_write ? clean.writes : clean.reads;
                for (FaultKind kind : {FaultKind::Fail, FaultKind::Short, FaultKind::Interrupt}) {
                    for (int call = 0; call < calls; ++call) {
                        const Outcome o =
                            RunRecords(plan, input, stream, 0, {}, {{on_write, call, kind}});
                        const std::string what = "m=" + std::to_string(m) +
                                                 (on_write ? " write " : " read ") +
                                                 std::to_string(call) + " kind " +
                                                 std::to_string(static_cast<int>(kind));
                        EXPECT_TRUE(IsPrefix(o.output, expected)) << what;
                        // A short or interrupted call loses nothing by itself: the run has to ask
                        // again for the remainder and finish with the full output.
                        if (kind != FaultKind::Fail) {
                            EXPECT_TRUE(o.failure.ok) << what;
                            EXPECT_EQ(o.output, expected) << what;
                            continue;
                        }
                        ASSERT_FALSE(o.failure.ok) << what;
                        EXPECT_EQ(o.failure.kind,
                                  on_write ? FailureKind::WriteFailed : FailureKind::ReadFailed)
                            << what;
                        // Strictly shorter for reads as well as writes: a failure at any call of
                        // the clean run, the last one included, must cost some output.
                        EXPECT_LT(o.output.size(), expected.size()) << what;
                        if (on_write) {
                            // Calls are numbered from 0, so a failure at call 2 makes the count 3.
                            // A higher count would mean the run kept writing after the failure,
                            // which could leave a gap in the output.
                            EXPECT_EQ(o.writes, call + 1) << what;
                        }
                    }
                }
            }
        }
    }
}

// On threads: any jobs and block size (the blocks' cuts at multiples of
// the plan's run, packed units at whole bytes) give the units of the whole
// input, with whole records only too.
TEST(RecordRun, OnThreadsAnyJobsAndBlocksGiveTheWholeInputsUnits) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 4);
    const std::vector<std::string> fields = {"a[11:4],b[11:4],a[3:0],b[3:0]", "3*10,x2", "5s,x3,7",
                                             "13"};
    for (const std::string& text : fields) {
        // The bit order and word order stay fixed here; the field texts alone vary the length and
        // shape of a record.
        RecordFormat format{ParseFields(text).layout, RecordBitOrder::LsbFirst, WordOrder::None};
        for (int m : {16, 12, 32, 7}) {
            const RecordPlan plan = PlanOf(format, m);
            for (bool whole : {false, true}) {
                std::vector<uint8_t> expected = UnpackRecords(plan, input.data(), input.size());
                // Whole records are found by rounding down: with a period of 15 bits, 16 bytes are
                // 128 bits and hold 8 whole records. Otherwise RecordsIn decides, so that an
                // incomplete last record is counted by the plan's own rule.
                const uint64_t records =
                    whole ? input.size() * 8 / static_cast<uint64_t>(plan.period_bits())
                          : plan.RecordsIn(input.size());
                const uint64_t units = records * static_cast<uint64_t>(plan.kept_fields());
                if (whole) {
                    // The units of the whole records alone: fewer bytes, the
                    // last packed byte completed with zeros.
                    std::vector<uint8_t> head(
                        input.begin(), input.begin() + static_cast<std::ptrdiff_t>(
                                                           records * plan.period_bits() / 8));
                    // UnpackRecords takes a length in bytes, so it can serve as the reference only
                    // if the whole records end on a byte. With a period of 15 bits, 16 bytes give
                    // 8 records, or 120 bits, and a head of 15 bytes; 17 bytes give 9 records, or
                    // 135 bits, and that case is skipped.
                    if (records * plan.period_bits() % 8 == 0)
                        expected = UnpackRecords(plan, head.data(), head.size());
                    else continue;  // a record that ends inside a byte: the CLI tests count those
                }
                for (unsigned jobs : {1u, 3u, 8u}) {
                    // The requested sizes do not suit every record: 4096 is no multiple of the 3
                    // bytes that 8+8+4+4 bits make, and 777 is no multiple of a 4-byte record. The
                    // run must therefore choose cuts that fit the plan instead of using the
                    // request as it stands.
                    for (size_t block : {size_t{0}, size_t{4096}, size_t{777}}) {
                        StreamFormat f;
                        f.jobs = jobs;
                        f.block_bytes = block;
                        f.jobs_at_once = true;
                        f.whole_groups = whole;
                        const Outcome o = RunRecords(plan, input, false, 0, f, {}, true);
                        const std::string what =
                            text + " m=" + std::to_string(m) + " jobs=" + std::to_string(jobs) +
                            " block=" + std::to_string(block) + (whole ? " whole" : "");
                        ASSERT_TRUE(o.failure.ok) << what;
                        ASSERT_EQ(o.output, expected) << what;
                        EXPECT_EQ(o.stats.units, units) << what;
                        // Holds with whole records only, too: the bytes of a dropped last record
                        // count as read although they give no unit.
                        EXPECT_EQ(o.stats.bytes_read, input.size()) << what;
                    }
                }
            }
        }
    }
}

// Asks for the failure kind and a proper prefix, but unlike the test without threads it sets no
// limit on the calls made after the failed one.
TEST(RecordRun, OnThreadsAFailedReadOrWriteLeavesAPrefix) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 5);
    const RecordPlan plan = PlanOf(NamedRecordFormat(*FindNamedFormat("v210")), 16);
    const std::vector<uint8_t> expected = UnpackRecords(plan, input.data(), input.size());
    StreamFormat f;
    f.jobs = 3;
    f.block_bytes = 8192;
    f.jobs_at_once = true;
    for (bool on_write : {false, true}) {
        // Each of these six call numbers must be reached in both directions, or its fault would
        // never strike and the run would succeed. A larger block or a smaller input may need a
        // lower bound here.
        for (int call = 0; call < 6; ++call) {
            const Outcome o =
                RunRecords(plan, input, false, 0, f, {{on_write, call, FaultKind::Fail}}, true);
            const std::string what = (on_write ? "write " : "read ") + std::to_string(call);
            ASSERT_FALSE(o.failure.ok) << what;
            EXPECT_EQ(o.failure.kind, on_write ? FailureKind::WriteFailed : FailureKind::ReadFailed)
                << what;
            EXPECT_TRUE(IsPrefix(o.output, expected)) << what;
            EXPECT_LT(o.output.size(), expected.size()) << what;
        }
    }
}

// A file measured longer than it is (it shrank after it was measured): the
// range ends with it, as a failed read, whether on threads or not.
TEST(RecordRun, AFileThatShrankFailsAsARead) {
    const std::vector<uint8_t> input = RandomBytes(kInputBytes, 6);
    const RecordPlan plan = PlanOf(NamedRecordFormat(*FindNamedFormat("mipi-raw12")), 16);
    const std::vector<uint8_t> expected = UnpackRecords(plan, input.data(), input.size());
    for (bool threads : {false, true}) {
        StreamFormat f;
        f.jobs = 2;
        f.block_bytes = 4096;
        // No fault is injected, so the run itself has to notice that the bytes end before the
        // claimed size. The 5000 missing bytes are more than one requested block of 4096.
        const Outcome o = RunRecords(plan, input, false, 0, f, {}, threads, input.size() + 5000);
        ASSERT_FALSE(o.failure.ok) << threads;
        EXPECT_EQ(o.failure.kind, FailureKind::ReadFailed) << threads;
        // The file layer reported no error of its own, so this code is what tells an input that
        // ended early from a read call that failed.
        EXPECT_EQ(o.failure.system_error, kInputEndedEarly) << threads;
        // The length is left open: the output may hold all the units of the bytes that do exist,
        // and IsPrefix accepts the full output as well.
        EXPECT_TRUE(IsPrefix(o.output, expected)) << threads;
    }
}

// The packing counterpart of RunRecords: "in" holds units and "out" receives records. With strict
// set, a unit too large for its field ends the run as a failure.
Outcome RunPack(const RecordPlan& plan, const std::vector<uint8_t>& units, bool stream,
                size_t max_transfer, bool strict, const StreamFormat& format = {},
                std::vector<Fault> faults = {}, bool threads = false) {
    MemoryFileAccess files;
    files.threads = threads;
    files.files["in"].bytes = units;
    files.files["in"].stream = stream;
    files.max_transfer = max_transfer;
    files.faults = std::move(faults);
    Outcome o;
    o.failure.Reset();
    const int in = files.OpenInput("in");
    const int out = files.OpenOutput("out", std::nullopt);
    NoProgress progress;
    o.stats = PackRecordStream(plan, format, strict, files, in, out, files.MeasureSize(in),
                               progress, o.failure);
    files.Close(in);
    files.Close(out);
    o.output = files.files["out"].bytes;
    o.reads = files.reads;
    o.writes = files.writes;
    return o;
}

// Packing over blocks gives the records of packing all the units at once,
// and those are the input of whole records again.
TEST(RecordRun, PackingOverBlocksGivesTheRecordsOfAllTheUnits) {
    // Checks packing in two ways: against PackRecords on all the units at once, and by unpacking
    // the result again.
    for (const NamedFormat& named : NamedFormats()) {
        for (int m : {16, 12, 32, 7}) {
            const RecordPlan plan = PlanOf(NamedRecordFormat(named), m);
            // Units of many runs of records: more than one packing block.
            const size_t records_bytes =
                static_cast<size_t>(plan.run_bytes()) *
                (3 * (size_t{1} << 20) / 7 / static_cast<size_t>(plan.run_bytes()));
            // The size is rounded down to whole runs so that no record is cut. 3 * 2^20 / 7 is
            // 449389, so a run of 5 bytes would give 89877 runs, or 449385 bytes.
            const std::vector<uint8_t> input = RandomBytes(records_bytes, 7);
            const std::vector<uint8_t> units = UnpackRecords(plan, input.data(), input.size());
            const uint64_t count = plan.UnitsIn(input.size());
            const PackedRecords whole = PackRecords(plan, units.data(), count, false);
            for (bool stream : {false, true}) {
                for (size_t max_transfer : {size_t{0}, size_t{4099}}) {
                    // The result is not compared with the random input itself, because units
                    // narrower than a field and bits that belong to no field do not carry
                    // everything over. Units are what must survive the round trip.
                    const Outcome o = RunPack(plan, units, stream, max_transfer, false);
                    const std::string what = std::string(named.name) + " m=" + std::to_string(m) +
                                             (stream ? " stream" : " measured");
                    ASSERT_TRUE(o.failure.ok) << what;
                    ASSERT_EQ(o.output, whole.bytes) << what;
                    EXPECT_EQ(o.stats.units, count) << what;
                    EXPECT_EQ(o.stats.bytes_read, units.size()) << what;
                    // Unpacked again: the same units.
                    EXPECT_EQ(UnpackRecords(plan, o.output.data(), o.output.size()), units) << what;
                }
            }
        }
    }
}

// On threads: any jobs and block give the records of packing all the units
// at once, a last unit cut short and whole units only too; strict packing
// stays on one thread, in order.
TEST(RecordRun, PackingOnThreadsGivesTheRecordsOfAllTheUnits) {
    const std::vector<std::string> fields = {"a[11:4],b[11:4],a[3:0],b[3:0]", "3*10,x2", "5s,x3,7"};
    for (const std::string& text : fields) {
        RecordFormat format{ParseFields(text).layout, RecordBitOrder::LsbFirst,
                            WordOrder::Little32};
        for (int m : {16, 32, 7}) {
            const RecordPlan plan = PlanOf(format, m);
            // The size is 30011 words of 32 bits, as the little-endian word order calls for, yet
            // no multiple of a 24-bit record: 120044 bytes are 40014 such records and 2 bytes
            // over.
            const std::vector<uint8_t> input = RandomBytes(4 * 30011, 9);
            std::vector<uint8_t> units = UnpackRecords(plan, input.data(), input.size());
            for (bool cut : {false, true}) {
                // A last whole unit cut short: completed with zero bytes, or
                // dropped with whole units only.
                std::vector<uint8_t> given = units;
                // One byte is only part of a 16- or 32-bit unit. For 7-bit units a further byte
                // would hold a complete unit, not a cut one, so that width keeps its input
                // unchanged.
                if (cut && m % 8 == 0) given.push_back(0x5A);
                for (bool whole : {false, true}) {
                    StreamFormat one;
                    one.whole_groups = whole;
                    // The reference is a run without threads and with the same whole_groups
                    // setting, so it already contains the treatment of the cut unit that the
                    // threaded runs have to match.
                    const Outcome expected = RunPack(plan, given, false, 0, false, one);
                    ASSERT_TRUE(expected.failure.ok);
                    for (unsigned jobs : {1u, 3u, 8u}) {
                        for (size_t block : {size_t{4096}, size_t{777}}) {
                            StreamFormat f = one;
                            f.jobs = jobs;
                            f.block_bytes = block;
                            f.jobs_at_once = true;
                            const Outcome o = RunPack(plan, given, false, 0, false, f, {}, true);
                            const std::string what = text + " m=" + std::to_string(m) +
                                                     " jobs=" + std::to_string(jobs) +
                                                     " block=" + std::to_string(block) +
                                                     (cut ? " cut" : "") + (whole ? " whole" : "");
                            ASSERT_TRUE(o.failure.ok) << what;
                            ASSERT_EQ(o.output, expected.output) << what;
                            EXPECT_EQ(o.stats.units, expected.stats.units) << what;
                        }
                    }
                }
            }
        }
    }
}

// A refused unit must be named by its position in the whole input, not in its block. The format
// has one field per record, so unit and record numbers are equal.
TEST(RecordRun, StrictPackingNamesTheFirstUnitRefusedAcrossBlocks) {
    RecordFormat format{ParseFields("12").layout, RecordBitOrder::MsbFirst, WordOrder::None};
    const RecordPlan plan = PlanOf(format, 16);
    // Units that fit, then one past 12 bits in the second block.
    const size_t good = (size_t{1} << 20) / 2 + 77;
    // Each unit reads as 0x0A0A, or 2570, which fits in 12 bits. 2^20 bytes hold 524288 units of
    // two bytes, so the bad unit, number 524365, lies 77 units beyond them.
    std::vector<uint8_t> units(2 * (good + 10), 0x0A);
    // Changes the high byte of that unit, since units are stored high byte first: its value
    // becomes 0x1F0A, or 7946, above the 12-bit limit of 4095.
    units[2 * good] = 0x1F;
    for (bool strict : {false, true}) {
        StreamFormat f;
        f.jobs = 4;
        f.block_bytes = 4096;
        const Outcome o = RunPack(plan, units, false, 0, strict, f, {}, true);
        // Without strict the same input is no failure, and the oversized unit is counted like the
        // other units.
        if (!strict) {
            EXPECT_TRUE(o.failure.ok);
            EXPECT_EQ(o.stats.units, good + 10);
            continue;
        }
        // The units before the refused one would fill good * 3 / 2 bytes at 12 bits each, 786547
        // here. The size check below wants less than that, so the units of the refused block that
        // come before the bad one need not be written.
        ASSERT_FALSE(o.failure.ok);
        EXPECT_EQ(o.failure.kind, FailureKind::ReadFailed);
        // Searches for the part that gives the position and value, so the wording around it may
        // change without breaking the test.
        EXPECT_NE(o.failure.error_detail.find("unit " + std::to_string(good) + " (record " +
                                              std::to_string(good) + ", field 0), value 0x1f0a"),
                  std::string::npos)
            << o.failure.error_detail;
        // The blocks before the one refused are written whole.
        EXPECT_LT(o.output.size(), good * 3 / 2);
    }
}

// The packing form of the single-fault test, for a measured input without threads. For a failed
// call it checks the failure kind and the prefix, but not how much output was lost.
TEST(RecordRun, PackingAFaultAtEachCallLeavesAPrefixAndOneFailure) {
    const RecordPlan plan = PlanOf(NamedRecordFormat(*FindNamedFormat("v210")), 16);
    const std::vector<uint8_t> input = RandomBytes(4 * 300001, 8);
    const std::vector<uint8_t> units = UnpackRecords(plan, input.data(), input.size());
    const std::vector<uint8_t> expected =
        PackRecords(plan, units.data(), plan.UnitsIn(input.size()), false).bytes;
    // Must match the in-memory records before any fault is tried, so that later differences come
    // from the fault, and gives the call counts that bound the loops.
    const Outcome clean = RunPack(plan, units, false, 0, false);
    ASSERT_EQ(clean.output, expected);
    for (bool on_write : {false, true}) {
        const int calls = on_write ? clean.writes : clean.reads;
        for (FaultKind kind : {FaultKind::Fail, FaultKind::Short, FaultKind::Interrupt}) {
            for (int call = 0; call < calls; ++call) {
                const Outcome o =
                    RunPack(plan, units, false, 0, false, {}, {{on_write, call, kind}});
                const std::string what = (on_write ? "write " : "read ") + std::to_string(call);
                EXPECT_TRUE(IsPrefix(o.output, expected)) << what;
                // Survivable faults must leave no mark: the complete records are required, not
                // just a prefix of them.
                if (kind != FaultKind::Fail) {
                    EXPECT_TRUE(o.failure.ok) << what;
                    EXPECT_EQ(o.output, expected) << what;
                    continue;
                }
                ASSERT_FALSE(o.failure.ok) << what;
                EXPECT_EQ(o.failure.kind,
                          on_write ? FailureKind::WriteFailed : FailureKind::ReadFailed)
                    << what;
            }
        }
    }
}

}  // namespace
}  // namespace skelvane
