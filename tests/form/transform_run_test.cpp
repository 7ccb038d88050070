// SPDX-License-Identifier: MIT
#include "form/transform_run.h"
#include "engine/files/system_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "form/control_ids.h"
#include "tests/support/memory_files.h"
#include "tests/support/recording_form.h"

namespace skelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::RecordingForm;
using testing::WarningBox;

// The form as the program starts: widths 16, no padding, AND, 0's, every
// mask box checked.
void StartingForm(RecordingForm& form) {
    // The widths and paddings go in as text, as a user would type them, and the run has to parse
    // them.
    form.texts[IDC_READ_BITS] = "16";
    form.texts[IDC_WRITE_BITS] = "16";
    form.texts[IDC_PRE_PADDING] = "0";
    form.texts[IDC_POST_PADDING] = "0";
    form.checks[IDC_OP_AND] = 1;
    form.checks[IDC_PAD_ZEROS] = 1;
    // With every mask bit set, AND leaves a group as it was cut, so a run from this form copies
    // its input.
    for (int i = 0; i < kMaskBoxCount; ++i) form.checks[MaskBoxId(i)] = 1;
}

// Owns a fresh directory for one test and deletes it with its contents when the test ends,
// including when an ASSERT leaves early.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/skelvane-run-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The stream is a temporary: it closes at the end of the statement, so the bytes are in the file
// when the function returns. An existing file is replaced. On a fifo the open waits until a reader
// comes.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes ReadFile(const std::string& path) {
    // A file that cannot be opened gives no bytes either, so an empty result alone does not show
    // that the file exists.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A run with a recording form and the system's real files. The form and the files are declared
// before the run that is built on them, so they are constructed first and destroyed last.
struct RealRun {
    RecordingForm form;
    SystemFileAccess files;
    TransformRun run{form, files};

    // The texts are set after the run was built, and tests change them further: what counts is
    // what the form holds when OnManipulate is called.
    RealRun(const std::string& input, const std::string& output) {
        StartingForm(form);
        form.texts[IDC_INPUT_PATH] = input;
        form.texts[IDC_OUTPUT_PATH] = output;
    }
};

// The whole text of a box, compared exactly, with the blank line and the two spaces after
// "Error:". The caption is the same for each failure.
WarningBox Box(const char* title, const char* detail) {
    return {std::string(title) + "\n\nError:  " + detail, "Problem..."};
}

// At 16 bits the third byte begins a second group, whose missing low half is read as zeros: 03
// becomes 03 00.
TEST(OnManipulate, StartingSettingsCopyTheInputAndPadAnOddByte) {
    TempDir dir;
    WriteFile(dir / "in", {1, 2, 3});
    RealRun r(dir / "in", dir / "out");
    r.run.OnManipulate();
    EXPECT_TRUE(r.form.boxes.empty());
    EXPECT_EQ(ReadFile(dir / "out"), (Bytes{1, 2, 3, 0}));
}

TEST(OnManipulate, SendsTheFormOperationsOfARunInOrder) {
    TempDir dir;
    WriteFile(dir / "in", {0xFF});
    RealRun r(dir / "in", dir / "out");
    r.form.texts[IDC_READ_BITS] = "3";
    r.form.texts[IDC_WRITE_BITS] = "8";
    r.run.OnManipulate();
    // The busy state is undone in the reverse order of its start, with EnableControls outermost.
    // The bar goes to 0 before the first group and back to 0 after the last; 37, 75 and 112 are
    // the three 3-bit groups of one byte.
    EXPECT_EQ(r.form.log,
              (std::vector<std::string>{"EnableControls 0", "Enable 1031 1", "Enable 1027 1",
                                        "ProgressRange 0 100", "ProgressPos 0", "ProgressPos 37",
                                        "ProgressPos 75", "ProgressPos 112", "ProgressPos 0",
                                        "Enable 1027 0", "Enable 1031 0", "EnableControls 1"}));
    EXPECT_EQ(ReadFile(dir / "out"), (Bytes{7, 7, 6}));
}

TEST(OnManipulate, TakesTheSettingsBeforeTheBusyStateAndTheOperationAfter) {
    TempDir dir;
    WriteFile(dir / "in", {0x0F});
    RealRun r(dir / "in", dir / "out");
    r.form.texts[IDC_READ_BITS] = "8";
    r.form.texts[IDC_WRITE_BITS] = "8";
    // The radios are read once the form is busy: a change made by the busy
    // state's handler is what the run sees.
    r.form.on_enable_controls = [&](bool enable) {
        // AND stays checked too, so the expected F0 also requires that XOR wins when both are set.
        // Had the operation been read before the busy state, 0F would come out unchanged.
        if (!enable) r.form.checks[IDC_OP_XOR] = 1;
    };
    r.run.OnManipulate();
    EXPECT_EQ(ReadFile(dir / "out"), (Bytes{0xF0}));
}

TEST(OnManipulate, EmptyInputGivesAnEmptyOutputAndNoMovement) {
    TempDir dir;
    WriteFile(dir / "in", {});
    // Old content shows that the output is emptied even when there is nothing to write.
    WriteFile(dir / "out", {9, 9, 9});
    RealRun r(dir / "in", dir / "out");
    r.run.OnManipulate();
    EXPECT_TRUE(r.form.boxes.empty());
    // These two are the zeros that begin and end a run; no group means no position between them.
    EXPECT_EQ(r.form.progress_positions, (std::vector<int>{0, 0}));
    EXPECT_TRUE(ReadFile(dir / "out").empty());
}

TEST(OnManipulate, EachOpenFailureShowsOneBoxAndLeavesTheOutputAlone) {
    TempDir dir;
    WriteFile(dir / "in", {1, 2});
    fs::create_directory(dir / "folder");
    const struct {
        const char* name;
        std::string input, output;
        WarningBox box;
        bool output_created;
    } cases[] = {
        {"missing input", dir / "missing", dir / "out",
         Box("File Error!", "Cannot open input file!"), false},
        {"both paths empty", "", "", Box("File Error!", "Cannot open input file!"), false},
        {"directory input", dir / "folder", dir / "out",
         Box("File Error!", "Cannot open input file!"), false},
        {"output in a missing folder", dir / "in", dir / "nowhere/out",
         Box("File Error!", "Cannot open output file!"), false},
        {"empty output path", dir / "in", "", Box("File Error!", "Cannot open output file!"),
         false},
        {"output is a folder", dir / "in", dir / "folder",
         Box("File Error!", "Cannot open output file!"), false},
    };
    for (const auto& c : cases) {
        RealRun r(c.input, c.output);
        r.run.OnManipulate();
        EXPECT_EQ(r.form.boxes, std::vector<WarningBox>{c.box}) << c.name;
        // The files are opened before the form goes busy, so a failed open has no busy state to
        // undo.
        EXPECT_TRUE(r.form.busy_calls.empty()) << c.name;
        // Looks at the same path in each row, also where the output was to go elsewhere: a missing
        // input must not leave a new, empty output behind.
        EXPECT_EQ(fs::exists(dir / "out"), c.output_created) << c.name;
    }
}

// A hard link has a path of its own that leads to the same file, so comparing path texts would not
// find it. Opening the output would empty the file that is about to be read.
TEST(OnManipulate, OutputNamingTheInputByAnyPathLeavesTheInputWhole) {
    TempDir dir;
    const Bytes data{1, 2, 3, 4, 5};
    WriteFile(dir / "in", data);
    fs::create_hard_link(dir / "in", dir / "hard");
    fs::create_symlink(dir / "in", dir / "soft");
    // The folder has to exist for "sub/../in" to resolve to the input.
    fs::create_directory(dir / "sub");
    for (const std::string& output : {dir / "in", dir / "hard", dir / "soft", dir / "sub/../in"}) {
        RealRun r(dir / "in", output);
        r.run.OnManipulate();
        EXPECT_EQ(r.form.boxes,
                  std::vector<WarningBox>{Box("File Error!", "Output file is the input file!")})
            << output;
        EXPECT_EQ(ReadFile(dir / "in"), data) << output;
    }
}

TEST(OnManipulate, WriteFailureOnAFullDeviceShowsWriteFailedAfterTheRunEnds) {
    // Writes to /dev/full fail for lack of space, which gives a real write error without filling a
    // disk. Systems without the device skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    WriteFile(dir / "in", Bytes(1000, 0xAA));
    RealRun r(dir / "in", "/dev/full");
    r.run.OnManipulate();
    EXPECT_EQ(r.form.boxes, std::vector<WarningBox>{Box("I/O error!", "Write failed!")});
    // The box comes last, after the progress reset and the end of the busy state.
    ASSERT_GE(r.form.log.size(), 2u);
    EXPECT_EQ(r.form.log[r.form.log.size() - 2], "EnableControls 1");
    EXPECT_EQ(r.form.log.back(), "Warning Problem...");
}

// One TransformRun serves three runs in a row. The "I/O error!" title that the first leaves must
// not appear in the box of the second, which fails at opening.
TEST(OnManipulate, EveryRunStartsWithTheFileErrorTitleAgain) {
    TempDir dir;
    WriteFile(dir / "in", {1});
    RecordingForm form;
    StartingForm(form);
    SystemFileAccess files;
    TransformRun run(form, files);
    form.texts[IDC_INPUT_PATH] = dir / "in";
    form.texts[IDC_OUTPUT_PATH] = "/dev/full";
    run.OnManipulate();
    form.texts[IDC_INPUT_PATH] = dir / "missing";
    run.OnManipulate();
    ASSERT_EQ(form.boxes.size(), 2u);
    EXPECT_EQ(form.boxes[1], Box("File Error!", "Cannot open input file!"));
    // A run without failure shows nothing.
    form.texts[IDC_INPUT_PATH] = dir / "in";
    form.texts[IDC_OUTPUT_PATH] = dir / "out";
    run.OnManipulate();
    // The form keeps its boxes from run to run, so an unchanged count means that the third run
    // added none.
    EXPECT_EQ(form.boxes.size(), 2u);
}

TEST(OnManipulate, FifoInputIsReadAsAStreamToItsEnd) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a fifo waits for the other end, so writer and reader need a thread each. 100000
    // bytes are also more than a pipe usually holds, so the writer depends on the run reading
    // along.
    std::thread writer([&] { WriteFile(dir / "fifo", Bytes(100000, 0x3C)); });
    RealRun r(dir / "fifo", dir / "out");
    r.form.texts[IDC_READ_BITS] = "8";
    r.form.texts[IDC_WRITE_BITS] = "16";
    r.run.OnManipulate();
    writer.join();
    EXPECT_TRUE(r.form.boxes.empty());
    // A stream has no size to take a percentage of, so just the two zeros of start and end appear.
    EXPECT_EQ(r.form.progress_positions, (std::vector<int>{0, 0}));
    const Bytes out = ReadFile(dir / "out");
    // Each byte becomes a 16-bit unit with a zero byte in front, which doubles the size.
    ASSERT_EQ(out.size(), 200000u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[199999], 0x3C);
}

// The system's files, read and written on the calling thread only, or
// counting the reads on threads.
class OneThreadFileAccess : public SystemFileAccess {
public:
    // Makes the run do its transfers on the calling thread, as the one to compare with.
    bool TransfersOnThreads() const override { return false; }
};
class ThreadReadsFileAccess : public SystemFileAccess {
public:
    // Counts the call and hands it on to the real read, so the data and errors stay those of the
    // system.
    long long ReadOnThread(int fd, void* buffer, size_t size, int& error) override {
        ++reads;
        return SystemFileAccess::ReadOnThread(fd, buffer, size, error);
    }
    // Atomic, since reads on different threads may count at the same time.
    std::atomic<int> reads{0};
};

// A file large enough for the run on threads: the form sees the same
// operations, progress positions and order as on one thread, and the
// output is the same, for widths that grow, keep and shrink the units.
TEST(OnManipulate, ALargeFileGivesTheSameFormOperationsOnThreadsAsOnOne) {
    TempDir dir;
    Bytes input(5 * 1024 * 1024 + 1234);
    uint32_t x = 12345;
    // A generator modulo 2^32, where unsigned overflow is meant to wrap. The top byte is taken
    // because the low bits of such a generator repeat after short periods.
    for (auto& b : input) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
    WriteFile(dir / "in", input);
    for (const auto& [read_bits, write_bits] :
         {std::pair{"12", "16"}, std::pair{"3", "8"}, std::pair{"8", "8"}, std::pair{"16", "8"}}) {
        RecordingForm threads_form, one_form;
        for (RecordingForm* f : {&threads_form, &one_form}) {
            StartingForm(*f);
            f->texts[IDC_INPUT_PATH] = dir / "in";
            f->texts[IDC_READ_BITS] = read_bits;
            f->texts[IDC_WRITE_BITS] = write_bits;
        }
        // The two forms differ in the output path alone, so their logs can be compared whole.
        threads_form.texts[IDC_OUTPUT_PATH] = dir / "threads";
        one_form.texts[IDC_OUTPUT_PATH] = dir / "one";
        ThreadReadsFileAccess threads_files;
        OneThreadFileAccess one_files;
        TransformRun(threads_form, threads_files).OnManipulate();
        TransformRun(one_form, one_files).OnManipulate();
        const std::string what = std::string(read_bits) + " -> " + write_bits;
        // Without this check the comparison would also pass if both runs had used one thread.
        EXPECT_GT(threads_files.reads.load(), 0) << what;
        // Checking one form is enough: a box writes a line to the log, and the logs must be equal.
        EXPECT_TRUE(one_form.boxes.empty()) << what;
        EXPECT_GT(one_form.progress_positions.size(), 100u) << what;
        EXPECT_EQ(threads_form.log, one_form.log) << what;
        EXPECT_EQ(threads_form.progress_positions, one_form.progress_positions) << what;
        EXPECT_EQ(ReadFile(dir / "threads"), ReadFile(dir / "one")) << what;
    }
}

TEST(OnManipulate, NewOutputIsAnOrdinaryFileItsOwnerCanRead) {
    TempDir dir;
    WriteFile(dir / "in", {1});
    // The umask belongs to the whole process, so it is set to a known value for the run and put
    // back. A file created as 0666 under 022 ends up as 0644.
    const mode_t old = umask(022);
    RealRun r(dir / "in", dir / "out");
    r.run.OnManipulate();
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(OnManipulate, ClosesBothFilesWhateverHappened) {
    testing::MemoryFileAccess files;
    files.files["in"].bytes = {1, 2, 3};
    // The very first write fails, with both files already open.
    files.faults.push_back({true, 0, testing::FaultKind::Fail});
    RecordingForm form;
    StartingForm(form);
    form.texts[IDC_INPUT_PATH] = "in";
    form.texts[IDC_OUTPUT_PATH] = "out";
    TransformRun run(form, files);
    run.OnManipulate();
    EXPECT_EQ(files.open_descriptors(), 0);
    EXPECT_EQ(form.boxes.size(), 1u);
    // The same run object once more with no output path: whichever way this run ends, the count of
    // open files must be back at zero.
    form.texts[IDC_OUTPUT_PATH] = "";
    run.OnManipulate();
    EXPECT_EQ(files.open_descriptors(), 0);
}

}  // namespace
}  // namespace skelvane
