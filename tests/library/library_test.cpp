// SPDX-License-Identifier: MIT
// The public library against the command line: the same bytes, the same
// messages, the same layout line, and the streaming and file runs.
#include <gtest/gtest.h>
#include <skelvane/skelvane.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using skelvane::Settings;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text, so
// callers check the exit code or expect certain contents as well.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes ReadBytes(const fs::path& path) {
    // Converting char to uint8_t is modulo 256, so bytes of 0x80 and up come through unchanged
    // even where char is signed.
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    // An existing file is truncated, and the stream closes on return. The FIFO test relies on that
    // close to end its input.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a directory of its own for inputs, outputs and the captured streams of the
// command line tool, so that a test can run the library and the tool on the same file and compare.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix keeps tests that run at the same time in several processes out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("skelvane-library-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a failed assertion too, so a failing test leaves no directory
    // behind.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Both streams are kept whole, with their final newline. Tests that compare messages have to
    // add or cut it.
    struct CliResult {
        int exit_code;
        std::string out, err;
    };
    // quorril-cli with the arguments, its streams captured.
    CliResult RunCli(const std::string& args) const {
        // The line goes through the shell unquoted, so args is split at spaces, and the paths in
        // it must hold no spaces or shell characters. Each run overwrites the captures of the one
        // before.
        const std::string command = std::string(SKELVANE_CLI) + " " + args + " >" +
                                    Path("cli.out").string() + " 2>" + Path("cli.err").string();
        // system returns a wait status and not the exit code: an exit with 2 comes back as 0x200
        // on Linux, from which WEXITSTATUS takes the 2.
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), ReadText(Path("cli.out")), ReadText(Path("cli.err"))};
    }

    fs::path dir_;
};

std::string ErrorOf(const Settings& s) {
    try {
        // OutputSize is the cheapest entry that checks settings, as it needs no data. The size of
        // 100 has no bearing on the message.
        skelvane::OutputSize(100, s);
    } catch (const skelvane::SettingsError& e) {
        return e.what();
    }
    // A text instead of a test failure here makes a missing exception show up in the caller's
    // comparison, next to the message that was expected.
    return "no error";
}

// A setting and the command line's arguments for it.
struct Given {
    Settings settings;
    std::string args;
};

Settings With(int n, int m) {
    // What is not set here keeps the library's defaults, which the tests match with arguments that
    // leave out the same options.
    Settings s;
    s.read_bits = n;
    s.write_bits = m;
    return s;
}

TEST(LibrarySettings, AnInvalidSettingCarriesItsPartsInTheMembersNames) {
    Settings little = With(12, 12);
    little.unit_order = skelvane::UnitOrder::Little;
    Settings sum = With(8, 16);
    // Widening 8 bits to 16 leaves 8 bits to pad, and 3 + 3 makes 6, so the total is wrong though
    // each value would fit by itself.
    sum.pre = 3;
    sum.post = 3;
    Settings op = With(8, 8);
    op.op = static_cast<skelvane::Op>(9);
    // Each row holds the parts that the exception must carry. The value is the text shown to the
    // user, so 'little' has its quotes and the two paddings appear as a sum.
    const struct {
        Settings settings;
        skelvane::Setting setting;
        const char* value;
        const char* problem;
        const char* condition;
        const char* allowed;
    } cases[] = {
        {With(0, 8), skelvane::Setting::ReadBits, "0", "is out of range", "", "1 to 32"},
        {little, skelvane::Setting::UnitOrder, "'little'",
         "applies to 16- and 32-bit units, not to packed 12-bit ones", "with write_bits=12",
         "big (packed units follow bit_order)"},
        {sum, skelvane::Setting::Padding, "3 + 3", "is not the padding total", "",
         "two values that add up to 8"},
        {op, skelvane::Setting::Op, "9", "is not an operation", "", "and, or, xor"},
    };
    for (const auto& c : cases) {
        try {
            // The input is empty, so the error can come only from checking the settings, which
            // must happen even when there is nothing to transform.
            skelvane::Transform({}, c.settings);
            ADD_FAILURE() << "no error for " << c.value;
        } catch (const skelvane::InvalidSetting& e) {
            EXPECT_EQ(e.setting(), c.setting);
            EXPECT_EQ(e.value(), c.value);
            EXPECT_EQ(e.problem(), c.problem);
            EXPECT_EQ(e.condition(), c.condition);
            EXPECT_EQ(e.allowed(), c.allowed);
            // OutputSize has to give the same full message as Transform, so the two entries share
            // one wording.
            EXPECT_EQ(ErrorOf(c.settings), e.what());
        }
    }
    EXPECT_THROW(skelvane::ParseOp("nand"), skelvane::InvalidSetting);
    EXPECT_EQ(skelvane::ParsePad("sign"), skelvane::kPadSign);
    EXPECT_EQ(skelvane::ParsePad("1"), skelvane::kPadOne);
    // The parser takes "1" and "sign", but a number outside the paddings is refused, not passed on
    // for a later check.
    EXPECT_THROW(skelvane::ParsePad("2"), skelvane::InvalidSetting);
}

TEST(LibrarySettings, CheckedSettingsAreTakenInTheCommandLinesOrder) {
    // Mistakes in the op (taken third, refused as it is taken) and the read
    // width (taken first): the read width's is reported.
    std::vector<skelvane::Setting> taken;
    try {
        // Take calls the function once for each setting it asks for, and the function fills in
        // that one. Noting the settings as they come records the order.
        skelvane::CheckedSettings::Take([&](skelvane::Setting setting, Settings& s) {
            taken.push_back(setting);
            // 33 is out of range but is only stored here, and nothing throws until the settings
            // are checked.
            if (setting == skelvane::Setting::ReadBits) s.read_bits = 33;
            // ParseOp throws inside the callback. Take must then still look at what was taken
            // before, find the read width of 33 and report that first mistake in place of this
            // one.
            if (setting == skelvane::Setting::Op) skelvane::ParseOp("nand");
        });
        ADD_FAILURE() << "no error";
    } catch (const skelvane::InvalidSetting& e) {
        EXPECT_EQ(e.setting(), skelvane::Setting::ReadBits);
    }
    EXPECT_EQ(taken, (std::vector<skelvane::Setting>{skelvane::Setting::ReadBits,
                                                     skelvane::Setting::WriteBits,
                                                     skelvane::Setting::Op}));
    // Mistakes checked and none thrown: the first in the order, the mask
    // too wide before the unit order.
    try {
        // Two mistakes are stored: 0x1F needs 5 bits where the read width has 4, and little does
        // not apply to packed 12-bit units. The mask comes earlier in the order, so it is the one
        // reported.
        skelvane::CheckedSettings::Take([](skelvane::Setting setting, Settings& s) {
            if (setting == skelvane::Setting::ReadBits) s.read_bits = 4;
            if (setting == skelvane::Setting::WriteBits) s.write_bits = 12;
            if (setting == skelvane::Setting::Mask) s.mask = 0x1F;
            if (setting == skelvane::Setting::UnitOrder) s.unit_order = skelvane::UnitOrder::Little;
        });
        ADD_FAILURE() << "no error";
    } catch (const skelvane::InvalidSetting& e) {
        EXPECT_EQ(e.setting(), skelvane::Setting::Mask);
    }

    // What take throws itself reaches the caller as it is.
    EXPECT_THROW(skelvane::CheckedSettings::Take([](skelvane::Setting, Settings&) {
                     throw std::runtime_error("the caller's");
                 }),
                 std::runtime_error);

    // Only the read width and the padding are filled in. The write width stays at its default of
    // 16, as the 4 bytes out for 3 bytes in show below.
    const skelvane::CheckedSettings checked =
        skelvane::CheckedSettings::Take([](skelvane::Setting setting, Settings& s) {
            if (setting == skelvane::Setting::ReadBits) s.read_bits = 12;
            if (setting == skelvane::Setting::Pad) s.pad = skelvane::kPadSign;
        });
    // The two 12-bit units are 0x800 and 0x7FF, the lowest and the highest signed value. Sign
    // padding makes them 0xF800 and 0x07FF.
    const std::vector<uint8_t> input = {0x80, 0x07, 0xFF};
    EXPECT_EQ(checked.OutputSize(3), 4u);
    // Two bytes more than the output needs, filled with 0xEE, show that TransformInto writes 4
    // bytes and leaves the rest of the buffer alone.
    std::vector<uint8_t> out(6, 0xEE);
    EXPECT_EQ(checked.TransformInto(input, out), 4u);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xF8, 0x00, 0x07, 0xFF, 0xEE, 0xEE}));
    // The output takes 4 bytes, so a span of 3 must be refused.
    EXPECT_THROW(checked.TransformInto(input, std::span(out).first(3)), std::invalid_argument);
    EXPECT_EQ(checked.Layout(), skelvane::Layout(checked.settings()));
    skelvane::Transformer streaming(checked);
    // One byte is less than a 12-bit unit, so its 8 bits must be kept for the next Feed.
    std::vector<uint8_t> pieces = streaming.Feed(std::span(input).first(1));
    const std::vector<uint8_t> rest = streaming.Feed(std::span(input).subspan(1));
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    // No Finish is needed: 3 bytes are exactly two 12-bit units, so the two feeds give the whole
    // output.
    EXPECT_EQ(pieces, skelvane::Transform(input, checked.settings()));
    EXPECT_THROW(skelvane::CheckedSettings{With(0, 8)}, skelvane::InvalidSetting);
}

TEST_F(Library, SettingsErrorsCarryTheCommandLinesMessages) {
    // Each pair must say the same thing twice. Where the arguments leave out -w, the settings have
    // the default of 16.
    std::vector<Given> cases = {{With(40, 16), "-r 40"}, {With(8, 33), "-r 8 -w 33"}};
    Settings mask = With(4, 8);
    mask.mask = 0x1F;
    cases.push_back({mask, "-r 4 -w 8 -m 0x1f"});
    Settings pre = With(8, 16);
    // 8 bits into 16 leave 8 bits of padding, so a pre of 9 is too much by itself, whatever post
    // is.
    pre.pre = 9;
    cases.push_back({pre, "-r 8 --pre 9"});
    Settings sum = With(8, 16);
    sum.pre = 3;
    sum.post = 3;
    cases.push_back({sum, "-r 8 --pre 3 --post 3"});
    Settings pad = With(8, 8);
    pad.pad = 3;
    cases.push_back({pad, "-r 8 -w 8 -p 3"});
    Settings little = With(12, 12);
    little.unit_order = skelvane::UnitOrder::Little;
    cases.push_back({little, "-r 12 -w 12 --unit-order little"});
    for (const Given& c : cases) {
        const CliResult cli = RunCli(c.args + " in out");
        // Exit code 2 stands for refused settings and 1 for a failed file. The input "in" has not
        // been written, so a 2 also shows that the settings are checked before the files are
        // opened.
        ASSERT_EQ(cli.exit_code, 2) << c.args;
        const std::string prefix = "quorril-cli: ";
        // The tool puts its name before the library's message and may print more lines after it,
        // so the comparison takes the first line without these 13 characters.
        const std::string message =
            cli.err.substr(prefix.size(), cli.err.find('\n') - prefix.size());
        EXPECT_EQ(ErrorOf(c.settings), message) << c.args;
    }

    // The return type is spelled out so that the message is copied into a string. A deduced const
    // char* would point into the exception, which is gone once the catch ends.
    const auto parse_error = [](auto call) -> std::string {
        try {
            call();
        } catch (const skelvane::SettingsError& e) {
            return e.what();
        }
        return "no error";
    };
    // 0120 has no 0x prefix and so is read as binary digits, where a 2 is not allowed.
    const std::string mask_error = RunCli("-r 4 -m 0120 in out").err;
    EXPECT_EQ("quorril-cli: " + parse_error([] { skelvane::ParseMask("0120", 4); }),
              mask_error.substr(0, mask_error.find('\n')));
    const std::string op_error = RunCli("-o nand in out").err;
    EXPECT_EQ("quorril-cli: " + parse_error([] { skelvane::ParseOp("nand"); }),
              op_error.substr(0, op_error.find('\n')));
    // Four binary digits for a 4-bit unit: 0110 is 4 + 2 = 6. With the 0x prefix the digits are
    // hexadecimal.
    EXPECT_EQ(skelvane::ParseMask("0110", 4), 6u);
    EXPECT_EQ(skelvane::ParseMask("0xABC", 12), 0xABCu);
    EXPECT_EQ(skelvane::ParseOp("xor"), skelvane::Op::Xor);
    EXPECT_EQ(skelvane::ParseBitOrder("lsb"), skelvane::BitOrder::Lsb);
    EXPECT_EQ(skelvane::ParseUnitOrder("little"), skelvane::UnitOrder::Little);
    // Names in any case; native, the machine's own order.
    EXPECT_EQ(skelvane::ParseOp("XOR"), skelvane::Op::Xor);
    EXPECT_EQ(skelvane::ParsePad("SIGN"), skelvane::kPadSign);
    EXPECT_EQ(skelvane::ParseBitOrder("LSB"), skelvane::BitOrder::Lsb);
    EXPECT_EQ(skelvane::ParseUnitOrder("Little"), skelvane::UnitOrder::Little);
    EXPECT_EQ(skelvane::ParseUnitOrder("native"), std::endian::native == std::endian::little
                                                      ? skelvane::UnitOrder::Little
                                                      : skelvane::UnitOrder::Big);
    EXPECT_THROW(skelvane::ParseMask("1", 0), skelvane::SettingsError);
}

TEST_F(Library, ValuesOutsideTheEnumerationsAreRefusedByEveryEntry) {
    Settings bit_order = With(12, 16);
    // The casts make values with no enumerator, as a caller could from an unchecked integer. The
    // messages must then show the number, as there is no name to print.
    bit_order.bit_order = static_cast<skelvane::BitOrder>(5);
    Settings unit_order = With(12, 16);
    unit_order.unit_order = static_cast<skelvane::UnitOrder>(-1);
    Settings op = With(12, 16);
    op.op = static_cast<skelvane::Op>(3);
    const struct {
        Settings settings;
        const char* message;
    } cases[] = {
        {bit_order, "--bit-order: 5 is not a bit order; allowed: msb, lsb"},
        {unit_order, "--unit-order: -1 is not a unit order; allowed: big, little"},
        {op, "-o/--op: 3 is not an operation; allowed: and, or, xor"},
    };
    const Bytes input = {0xAB, 0xCD, 0xEF};
    WriteBytes(Path("in"), input);
    // The same three settings go through OutputSize, Transform, TransformInto, Transformer, Layout
    // and TransformFile, so an entry that skipped the check would show here.
    for (const auto& c : cases) {
        const Settings& s = c.settings;
        EXPECT_EQ(ErrorOf(s), c.message);
        EXPECT_THROW(skelvane::Transform(input, s), skelvane::SettingsError) << c.message;
        // 3 bytes give two 16-bit units, or 4 bytes, so 16 is ample and the refusal cannot come
        // from the size of the buffer.
        Bytes room(16);
        EXPECT_THROW(skelvane::TransformInto(input, room, s), skelvane::SettingsError);
        EXPECT_THROW(skelvane::Transformer{s}, skelvane::SettingsError) << c.message;
        EXPECT_THROW(skelvane::Layout(s), skelvane::SettingsError) << c.message;
        EXPECT_THROW(skelvane::TransformFile(Path("in").string(), Path("out").string(), s),
                     skelvane::SettingsError)
            << c.message;
        // The input exists and can be read, so the settings are what stops the run, and it must
        // stop before an output file is made.
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

TEST_F(Library, LayoutIsTheCommandLinesLayoutLine) {
    const char* const args[] = {"-r 4 -w 8 --pre 2 -p 1",    "-r 12 -w 8",
                                "-r 5 -w 8 --post 1",        "-r 16 -w 12",
                                "-r 3 -w 32 --post 10 -p 1", "-r 5 -w 8 --post 1 -p sign"};
    for (const char* a : args) {
        Settings s;
        const std::string text = a;
        // Read the numbers back out of the arguments: -r N -w M [--pre P] [--post Q] [-p B].
        std::istringstream words(text);
        // Each option in these texts has exactly one value, so words can be read in pairs. An
        // option without a value in the list above would shift the pairs that follow it.
        for (std::string word, value; words >> word >> value;) {
            const int v = value == "sign" ? skelvane::kPadSign : std::stoi(value);
            if (word == "-r") s.read_bits = v;
            if (word == "-w") s.write_bits = v;
            if (word == "--pre") s.pre = v;
            if (word == "--post") s.post = v;
            if (word == "-p") s.pad = v;
        }
        const CliResult cli = RunCli(std::string("--layout ") + a);
        ASSERT_EQ(cli.exit_code, 0) << a;
        // Layout returns the line without its newline, which the tool adds when it prints.
        EXPECT_EQ(skelvane::Layout(s) + "\n", cli.out) << a;
    }
}

// Random settings that the command line takes, with their arguments.
Given RandomGiven(std::mt19937& random) {
    // The settings and the text are built side by side from the same draws. A new setting has to
    // go into both, or the tool and the library would be run on different things.
    Given g;
    Settings& s = g.settings;
    s.read_bits = 1 + static_cast<int>(random() % 32);
    s.write_bits = 1 + static_cast<int>(random() % 32);
    s.op = static_cast<skelvane::Op>(random() % 3);
    // The draw relies on kPadSign being the 2 of 0 to 2, as the text below writes it as sign. A
    // bare 2 is no padding that ParsePad takes.
    s.pad = static_cast<int>(random() % 3);
    // Narrowing, such as 16 bits to 12, leaves nothing to pad, so the total is 0 and post can only
    // be drawn as 0.
    const int total = std::max(0, s.write_bits - s.read_bits);
    // Drawn from 0 to the total, both ends included, and left unset half of the time so that the
    // defaults of the library and the tool are compared too.
    if (random() % 2) s.post = static_cast<int>(random() % (total + 1));
    // The mask must fit the read width: at 5 bits it is cut to 0x1F. A width of 32 is handled
    // apart because shifting a 32-bit value by 32 is undefined.
    s.mask = static_cast<uint32_t>(random()) &
             (s.read_bits == 32 ? 0xFFFFFFFFu : (1u << s.read_bits) - 1);
    s.bit_order = random() % 2 ? skelvane::BitOrder::Lsb : skelvane::BitOrder::Msb;
    // Little is refused for packed units such as 12-bit ones, so it is drawn only for write widths
    // of 8, 16 and 32.
    const bool whole = s.write_bits == 8 || s.write_bits == 16 || s.write_bits == 32;
    if (whole && random() % 2) s.unit_order = skelvane::UnitOrder::Little;
    if (random() % 3 == 0) s.skip = random() % 50;
    // Counts run from 0 to 2999, so empty ranges come up, as do counts that go past the end of a
    // short input.
    if (random() % 3 == 0) s.count = random() % 3000;
    // Indexed by the enumeration's value, so the names must stand in the order of Op's
    // enumerators.
    static const char* const kOps[] = {"and", "or", "xor"};
    // 0x, 8 hexadecimal digits and the final zero take 11 characters, so the widest mask fits.
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%x", *s.mask);
    // Unset post and count are left out of the text instead of written with a value, which makes
    // the tool fall back on its own defaults.
    g.args = "-q -r " + std::to_string(s.read_bits) + " -w " + std::to_string(s.write_bits) +
             " -o " + kOps[static_cast<int>(s.op)] + " -p " +
             (s.pad == skelvane::kPadSign ? "sign" : std::to_string(s.pad)) + " -m " + mask +
             (s.post ? " --post " + std::to_string(*s.post) : "") + " --bit-order " +
             (s.bit_order == skelvane::BitOrder::Lsb ? "lsb" : "msb") + " --unit-order " +
             (s.unit_order == skelvane::UnitOrder::Little ? "little" : "big") + " --skip " +
             std::to_string(s.skip) + (s.count ? " --count " + std::to_string(*s.count) : "");
    return g;
}

// Splits into pieces of 1 to `largest` bytes.
std::vector<Bytes> Split(std::mt19937& random, const Bytes& input, size_t largest) {
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < input.size();) {
        // At least one byte is taken each time, so the loop ends and no piece is empty. An empty
        // input gives no pieces at all.
        const size_t piece = std::min(input.size() - at, 1 + random() % largest);
        pieces.emplace_back(input.begin() + static_cast<ptrdiff_t>(at),
                            input.begin() + static_cast<ptrdiff_t>(at + piece));
        at += piece;
    }
    return pieces;
}

TEST_F(Library, EveryEntryGivesTheCommandLinesBytes) {
    // A fixed seed repeats the same 40 trials on each run, and the arguments printed with a
    // failure let one be tried by hand. Draws happen in sequence, so adding one changes the trials
    // after it.
    std::mt19937 random(1234);
    for (int trial = 0; trial < 40; ++trial) {
        const Given g = RandomGiven(random);
        // Sizes from 0 to 4999 bytes include inputs that end inside a unit.
        Bytes input(random() % 5000);
        for (auto& b : input) b = static_cast<uint8_t>(random());
        WriteBytes(Path("in"), input);
        const CliResult cli =
            RunCli(g.args + " " + Path("in").string() + " " + Path("cli").string());
        ASSERT_EQ(cli.exit_code, 0) << g.args << cli.err;
        // The tool's output is the reference for the five ways below: whole, streamed, into
        // buffers, into buffers of announced sizes and from file to file.
        const Bytes expected = ReadBytes(Path("cli"));

        const Bytes whole = skelvane::Transform(input, g.settings);
        ASSERT_EQ(whole, expected) << g.args;
        EXPECT_EQ(skelvane::OutputSize(input.size(), g.settings), expected.size()) << g.args;

        skelvane::Transformer transformer(g.settings);
        Bytes streamed;
        // Odd trials feed 1 to 3 bytes at a time, often less than one unit, so that bits are
        // carried over many calls. Even trials use pieces up to 700 bytes, long enough to hold
        // many units.
        for (const Bytes& piece : Split(random, input, trial % 2 ? 3 : 700)) {
            const Bytes out = transformer.Feed(piece);
            streamed.insert(streamed.end(), out.begin(), out.end());
        }
        // Finish gives what the feeds could not yet write, such as a last unit filled up with
        // zeros. Without it the streamed bytes can fall short of the whole.
        const Bytes last = transformer.Finish();
        streamed.insert(streamed.end(), last.begin(), last.end());
        EXPECT_EQ(streamed, expected) << g.args;
        // A second Finish has nothing left to give and must not repeat the last bytes or throw.
        EXPECT_TRUE(transformer.Finish().empty());

        // Into buffers of exactly the sizes announced; one byte less is refused.
        skelvane::Transformer into(g.settings);
        Bytes written;
        // Takes the announced size and a call that fills a buffer. The call is made twice on the
        // same piece, first with too little room, so a refused call must leave the transformer's
        // state as it was or the second would give other bytes.
        const auto take = [&](uint64_t size, const auto& call) {
            Bytes buffer(size);
            // No buffer is shorter than an empty one, and size - 1 would wrap to a huge number.
            if (size > 0) {
                Bytes short_buffer(size - 1);
                EXPECT_THROW(call(short_buffer), std::invalid_argument) << g.args;
            }
            EXPECT_EQ(call(buffer), size) << g.args;
            written.insert(written.end(), buffer.begin(), buffer.end());
        };
        // The piece sizes are swapped against the first transformer's, so each trial has both long
        // and short pieces. FeedSize is asked again before every piece because its answer depends
        // on the bits held from the pieces before.
        for (const Bytes& piece : Split(random, input, trial % 2 ? 700 : 3))
            take(into.FeedSize(piece.size()),
                 [&](Bytes& out) { return into.FeedInto(piece, out); });
        take(into.FinishSize(), [&](Bytes& out) { return into.FinishInto(out); });
        EXPECT_EQ(written, expected) << g.args;

        skelvane::TransformFile(Path("in").string(), Path("lib").string(), g.settings);
        EXPECT_EQ(ReadBytes(Path("lib")), expected) << g.args;
    }
}

TEST_F(Library, WholeGroupsOnlyGiveTheCommandLinesWholeGroupsBytes) {
    using skelvane::PartialGroup;
    // 4 bytes in 12-bit groups: 3 units, or 2 with whole groups only.
    const Bytes four = {0xAB, 0xCD, 0xEF, 0x12};
    // The last byte 0x12 is 8 of the 12 bits of a third unit. Filled with zeros it is 0x120,
    // written as 01 20.
    EXPECT_EQ(skelvane::Transform(four, With(12, 16)), (Bytes{0x0A, 0xBC, 0x0D, 0xEF, 0x01, 0x20}));
    // Naming ZeroFilled must change nothing, as it is the default.
    EXPECT_EQ(skelvane::Transform(four, With(12, 16), PartialGroup::ZeroFilled),
              skelvane::Transform(four, With(12, 16)));
    EXPECT_EQ(skelvane::Transform(four, With(12, 16), PartialGroup::Dropped),
              (Bytes{0x0A, 0xBC, 0x0D, 0xEF}));
    EXPECT_EQ(skelvane::OutputSize(4, With(12, 16), PartialGroup::Dropped), 4u);
    // 5 bytes are 40 bits, so three whole groups of 12 and 4 bits dropped. The 36 bits kept still
    // take 5 bytes of output: dropping concerns groups of the input, and the last output byte is
    // filled up as usual.
    EXPECT_EQ(skelvane::OutputSize(5, With(12, 12), PartialGroup::Dropped), 5u);
    // 8 bits are less than one group, so nothing is left to write.
    EXPECT_EQ(skelvane::OutputSize(1, With(12, 12), PartialGroup::Dropped), 0u);
    // The checks are the same.
    EXPECT_THROW(skelvane::Transform(four, With(0, 16), PartialGroup::Dropped),
                 skelvane::InvalidSetting);

    std::mt19937 random(4321);
    for (int trial = 0; trial < 30; ++trial) {
        const Given g = RandomGiven(random);
        Bytes input(random() % 3000);
        for (auto& b : input) b = static_cast<uint8_t>(random());
        WriteBytes(Path("in"), input);
        const CliResult cli =
            RunCli(g.args + " --whole-groups " + Path("in").string() + " " + Path("cli").string());
        ASSERT_EQ(cli.exit_code, 0) << g.args << cli.err;
        const Bytes expected = ReadBytes(Path("cli"));

        EXPECT_EQ(skelvane::Transform(input, g.settings, PartialGroup::Dropped), expected)
            << g.args;
        EXPECT_EQ(skelvane::OutputSize(input.size(), g.settings, PartialGroup::Dropped),
                  expected.size())
            << g.args;
        const skelvane::CheckedSettings checked(g.settings);
        // Three bytes beyond the output, set to 0xEE, catch a partial group that is written
        // although it is not counted in the size returned.
        Bytes buffer(checked.OutputSize(input.size(), PartialGroup::Dropped) + 3, 0xEE);
        EXPECT_EQ(checked.TransformInto(input, buffer, PartialGroup::Dropped), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << g.args;
        EXPECT_EQ(Bytes(buffer.end() - 3, buffer.end()), (Bytes{0xEE, 0xEE, 0xEE}));
        // The free function gets a buffer with no byte to spare, so one sized for zero-filled
        // groups is not required.
        Bytes exact(expected.size());
        EXPECT_EQ(skelvane::TransformInto(input, exact, g.settings, PartialGroup::Dropped),
                  expected.size());
        EXPECT_EQ(exact, expected) << g.args;

        skelvane::Transformer transformer(g.settings, PartialGroup::Dropped);
        Bytes streamed;
        for (const Bytes& piece : Split(random, input, trial % 2 ? 3 : 700)) {
            const Bytes out = transformer.Feed(piece);
            streamed.insert(streamed.end(), out.begin(), out.end());
        }
        // The size must be asked before Finish, which gives out what is held. Whole groups can
        // still leave bytes for it, as packed output may end inside a byte.
        const uint64_t finish_size = transformer.FinishSize();
        const Bytes last = transformer.Finish();
        EXPECT_EQ(last.size(), finish_size);
        streamed.insert(streamed.end(), last.begin(), last.end());
        EXPECT_EQ(streamed, expected) << g.args;

        skelvane::TransformFile(Path("in").string(), Path("lib").string(), g.settings,
                                PartialGroup::Dropped);
        EXPECT_EQ(ReadBytes(Path("lib")), expected) << g.args;
    }
}

TEST_F(Library, HandMadeCasesAndTheCallersBuffer) {
    // 0xA5 is the units 1010 and 0101. Xor with 0110 gives 1100 and 0011, and two 1 bits on both
    // sides make 11110011 and 11001111, which are F3 and CF.
    Settings worked = With(4, 8);
    worked.pre = 2;
    worked.post = 2;
    worked.pad = 1;
    worked.mask = 0b0110;
    worked.op = skelvane::Op::Xor;
    EXPECT_EQ(skelvane::Transform(Bytes{0xA5}, worked), (Bytes{0xF3, 0xCF}));
    EXPECT_EQ(skelvane::Transform(Bytes{0xAB, 0xCD, 0xEF}, With(12, 16)),
              (Bytes{0x0A, 0xBC, 0x0D, 0xEF}));
    // Going from 16 bits to 12 keeps the low 12 of each word, so 0x0ABC becomes ABC and the
    // widening just above is undone.
    EXPECT_EQ(skelvane::Transform(Bytes{0x0A, 0xBC, 0x0D, 0xEF}, With(16, 12)),
              (Bytes{0xAB, 0xCD, 0xEF}));
    // No input is no error: the output is empty as well.
    EXPECT_TRUE(skelvane::Transform(Bytes{}, With(12, 16)).empty());
    Settings sign = With(12, 16);
    sign.pad = skelvane::kPadSign;
    EXPECT_EQ(skelvane::Transform(Bytes{0x80, 0x07, 0xFF}, sign), (Bytes{0xF8, 0x00, 0x07, 0xFF}));

    // Into a larger buffer: the bytes past the output stay as they were.
    const Bytes input(1001, 0x5A);
    const Settings packed = With(16, 12);
    // 1001 bytes make 501 units of 16 bits, the last filled up with zeros. 501 times 12 bits is
    // 6012 bits, so the size is rounded up to 752 bytes.
    const uint64_t size = skelvane::OutputSize(input.size(), packed);
    Bytes buffer(size + 16, 0xEE);
    EXPECT_EQ(skelvane::TransformInto(input, buffer, packed), size);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size)),
              skelvane::Transform(input, packed));
    EXPECT_EQ(Bytes(buffer.begin() + static_cast<ptrdiff_t>(size), buffer.end()), Bytes(16, 0xEE));
    // One byte too few must be refused rather than filled as far as it goes.
    Bytes small(size - 1);
    EXPECT_THROW(skelvane::TransformInto(input, small, packed), std::invalid_argument);
    // A size past 2^64 - 1 bytes is no number to allocate.
    EXPECT_THROW(skelvane::OutputSize(uint64_t{1} << 59, With(1, 32)), std::overflow_error);
}

// Words packed in either byte order give TransformInto's bytes of the words
// in the bit order's byte order, at every width and for counts through the
// kernels' runs and their tails; nothing past the output is touched.
TEST_F(Library, PackedWordsInEitherByteOrderGiveTheTransformsBytes) {
    std::mt19937 random(4242);
    for (int bits = 1; bits <= 32; ++bits) {
        // Words take the smallest of 1, 2 or 4 bytes that holds the width, so 12-bit values lie in
        // 2 bytes and 17-bit values in 4.
        const size_t word = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
        for (const auto bit_order : {skelvane::BitOrder::Msb, skelvane::BitOrder::Lsb}) {
            const bool lsb = bit_order == skelvane::BitOrder::Lsb;
            for (const size_t count :
                 {size_t{0}, size_t{1}, size_t{7}, size_t{37}, size_t{1000}, size_t{70001}}) {
                Bytes own(count * word);  // in the byte order of the bit order
                // The words are random in all their bits, so the bits above the width are set as
                // well and must not leak into the packed output.
                for (auto& b : own) b = static_cast<uint8_t>(random());
                // The same words with their bytes turned round. Packing them with the opposite
                // order named must give the same output. One-byte words come out unchanged.
                Bytes other = own;
                for (size_t i = 0; i < other.size(); i += word)
                    std::reverse(other.begin() + static_cast<ptrdiff_t>(i),
                                 other.begin() + static_cast<ptrdiff_t>(i + word));
                // The expected bytes come from an ordinary transform that reads whole words and
                // writes units of the tested width, so the packing is held to the same rules.
                Settings s = With(static_cast<int>(8 * word), bits);
                s.bit_order = bit_order;
                // Units of 16 and 32 bits have a byte order of their own, which has to be set to
                // match the bit order here. The widths between are packed and follow the bit
                // order, and a unit order of little would be refused for them.
                if (bits == 16 || bits == 32)
                    s.unit_order = lsb ? skelvane::UnitOrder::Little : skelvane::UnitOrder::Big;
                Bytes expected(skelvane::OutputSize(own.size(), s));
                skelvane::TransformInto(own, expected, s);
                const auto big = skelvane::UnitOrder::Big;
                const auto little = skelvane::UnitOrder::Little;
                for (const auto& [words, order] :
                     {std::pair{&own, lsb ? little : big}, std::pair{&other, lsb ? big : little}}) {
                    // The call gets a span of exactly the expected size, and the 24 bytes after it
                    // catch a kernel that stores whole vectors past the end.
                    Bytes out(expected.size() + 24, 0xEE);
                    const std::string what = std::to_string(bits) + (lsb ? " lsb " : " msb ") +
                                             (order == little ? "little " : "big ") +
                                             std::to_string(count);
                    ASSERT_EQ(skelvane::PackWordsInto(*words, bits, bit_order, order,
                                                      std::span(out).first(expected.size())),
                              expected.size())
                        << what;
                    ASSERT_EQ(
                        Bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(expected.size())),
                        expected)
                        << what;
                    ASSERT_EQ(
                        Bytes(out.begin() + static_cast<ptrdiff_t>(expected.size()), out.end()),
                        Bytes(24, 0xEE))
                        << what;
                }
            }
        }
    }
    // At 12 bits these 5 bytes are no whole number of 2-byte words, which is refused. At 5 bits
    // they are five 1-byte words of 25 bits in total, so they need 4 bytes and a span of 3 is too
    // small.
    const Bytes words = {1, 2, 3, 4, 5};
    Bytes room(16);
    const auto msb = skelvane::BitOrder::Msb;
    const auto big = skelvane::UnitOrder::Big;
    // Little-endian words 0x0ABC and 0x0DEF.
    EXPECT_EQ(skelvane::PackWordsInto(Bytes{0xBC, 0x0A, 0xEF, 0x0D}, 12, msb,
                                      skelvane::UnitOrder::Little, room),
              3u);
    EXPECT_EQ(Bytes(room.begin(), room.begin() + 3), (Bytes{0xAB, 0xCD, 0xEF}));
    EXPECT_THROW(skelvane::PackWordsInto(words, 12, msb, big, room), std::invalid_argument);
    EXPECT_THROW(skelvane::PackWordsInto(words, 5, msb, big, std::span(room).first(3)),
                 std::invalid_argument);
    EXPECT_THROW(skelvane::PackWordsInto(words, 33, msb, big, room), skelvane::SettingsError);
    EXPECT_THROW(skelvane::PackWordsInto(words, 5, static_cast<skelvane::BitOrder>(2), big, room),
                 skelvane::SettingsError);
    EXPECT_THROW(skelvane::PackWordsInto(words, 5, msb, static_cast<skelvane::UnitOrder>(2), room),
                 skelvane::SettingsError);
}

// Transform and a Transformer's Feed run over a large input in pieces, each
// written before the vector takes it in; the whole is TransformInto's
// bytes, packed or not, with the range cut by skip and count inside a piece.
TEST_F(Library, ALargeInputGivesTheBufferEntrysBytes) {
    std::mt19937 random(99);
    // The 7 extra bytes make the input end inside a unit for the read widths of 12, 16, 3, 5 and
    // 10 bits, so the last piece has a remainder to deal with.
    Bytes input(300 * 1024 + 7);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    Settings cut = With(5, 7);
    // With 5 bits read and 7 written, neither side of the cut range falls on byte boundaries as a
    // rule, which tests the bit positions where pieces join.
    cut.skip = 33 * 1024 + 3;
    cut.count = 200 * 1024 + 1;
    Settings sign = With(10, 16);
    sign.pad = skelvane::kPadSign;
    sign.bit_order = skelvane::BitOrder::Lsb;
    for (const Settings& s : {With(12, 16), With(16, 12), With(3, 8), With(8, 32), cut, sign}) {
        Bytes expected(skelvane::OutputSize(input.size(), s));
        // TransformInto writes straight into the caller's buffer, so its bytes serve as the
        // reference for the vector that Transform builds.
        ASSERT_EQ(skelvane::TransformInto(input, expected, s), expected.size());
        EXPECT_EQ(skelvane::Transform(input, s), expected) << s.read_bits << " -> " << s.write_bits;
    }
}

TEST_F(Library, ATransformerMovesWithItsState) {
    const Bytes input = {0x12, 0x34, 0x56, 0x78, 0x9A};
    skelvane::Transformer first(With(12, 16));
    // 16 bits give the unit 0x123 and leave 4 bits held, so the move that follows has state to
    // carry.
    Bytes out = first.Feed(Bytes{0x12, 0x34});
    skelvane::Transformer second(std::move(first));
    // The 4 bits held and 24 new ones give 0x456 and 0x789, and the last 4 bits, 0xA, are held
    // again for the assignment to carry.
    Bytes rest = second.Feed(Bytes{0x56, 0x78, 0x9A});
    out.insert(out.end(), rest.begin(), rest.end());
    // Built with other widths so that the assignment must replace its settings along with the held
    // bits. Finish then gives 0xA00, written as 0A 00.
    skelvane::Transformer third(With(8, 8));
    third = std::move(second);
    rest = third.Finish();
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, skelvane::Transform(input, With(12, 16)));
    // A transformer that was moved from is still an object to call, and it must throw rather than
    // start again as if it were new.
    EXPECT_THROW(first.Feed(input), std::logic_error);  // NOLINT(bugprone-use-after-move)
    EXPECT_THROW(skelvane::Transformer bad(With(0, 8)), skelvane::SettingsError);
}

TEST_F(Library, FileRunsReportProgressStopsAndFailures) {
    // Large enough that the run reports progress several times. The values repeat every 256 bytes.
    Bytes input(300000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i);
    WriteBytes(Path("in"), input);

    std::vector<double> fractions;
    skelvane::TransformFile(Path("in").string(), Path("out").string(), With(12, 16), [&](double f) {
        fractions.push_back(f);
        // Returning true lets the run go on. False stops it, as the next case does.
        return true;
    });
    EXPECT_EQ(ReadBytes(Path("out")), skelvane::Transform(input, With(12, 16)));
    // Four calls or more show that progress comes during the run and not just at its end.
    ASSERT_GE(fractions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    // The first report comes after some input has been handled, the last at exactly 1. In between
    // a fraction may repeat but not fall.
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);

    // A stop: the old output stays as it was.
    WriteBytes(Path("old"), {1, 2, 3});
    // The callback returns true at the first call and false at the second. That the count is still
    // 2 afterwards shows that it is not called again once it has asked to stop.
    int calls = 0;
    try {
        skelvane::TransformFile(Path("in").string(), Path("old").string(), With(8, 8),
                                [&](double) { return ++calls < 2; });
        ADD_FAILURE() << "no stop";
    } catch (const skelvane::RunError& e) {
        EXPECT_EQ(e.title(), "Stopped!");
        EXPECT_EQ(e.detail(), "Run stopped before the end of the input!");
        // A stop comes from the caller and not from the system or a file, so there is no error
        // number, no path and no file named.
        EXPECT_EQ(e.system_error(), 0);
        EXPECT_EQ(e.path(), "");
        EXPECT_EQ(e.kind(), skelvane::RunError::Kind::Stopped);
        EXPECT_EQ(e.file(), skelvane::RunError::File::None);
        EXPECT_STREQ(e.what(), "Stopped!\nError:  Run stopped before the end of the input!");
    }
    EXPECT_EQ(calls, 2);
    // The run had already handled input when it was stopped, so the old bytes survive only if the
    // output is not written in place.
    EXPECT_EQ(ReadBytes(Path("old")), (Bytes{1, 2, 3}));

    // What the callback throws reaches the caller.
    EXPECT_THROW(skelvane::TransformFile(Path("in").string(), Path("out").string(), With(8, 8),
                                         [](double) -> bool { throw std::domain_error("mine"); }),
                 std::domain_error);
    // After the stop and the throw, no temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(Path("")))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

    // Failures carry the command line's texts.
    const std::string missing = Path("missing").string();
    try {
        skelvane::TransformFile(missing, Path("out").string(), Settings{});
        ADD_FAILURE() << "no failure";
    } catch (const skelvane::RunError& e) {
        EXPECT_EQ(e.title(), "File Error!");
        EXPECT_EQ(e.detail(), "Cannot open input file!");
        EXPECT_EQ(e.system_error(), ENOENT);
        EXPECT_EQ(e.path(), missing);
        EXPECT_EQ(e.kind(), skelvane::RunError::Kind::CannotOpenInput);
        EXPECT_EQ(e.file(), skelvane::RunError::File::Input);
        // Without options the tool runs on the same defaults as Settings{}. Its whole error output
        // must be the exception's text and a newline, with no program name in front, unlike a
        // settings error.
        const CliResult cli = RunCli(missing + " " + Path("out").string());
        EXPECT_EQ(cli.exit_code, 1);
        EXPECT_EQ(std::string(e.what()) + "\n", cli.err);
    }
    // The output has another name but leads to the input. Comparing the paths as text would miss
    // that, and the run would overwrite what it reads.
    fs::create_symlink(Path("in"), Path("link"));
    try {
        skelvane::TransformFile(Path("in").string(), Path("link").string(), Settings{});
        ADD_FAILURE() << "no failure";
    } catch (const skelvane::RunError& e) {
        EXPECT_EQ(e.detail(), "Output file is the input file!");
        // The error names the path the caller gave and not the file that the link leads to.
        EXPECT_EQ(e.path(), Path("link").string());
        EXPECT_EQ(e.kind(), skelvane::RunError::Kind::OutputIsInput);
        EXPECT_EQ(e.file(), skelvane::RunError::File::Output);
    }
    // The refusal has to come before anything is written, so the input is still whole.
    EXPECT_EQ(ReadBytes(Path("in")), input);
    // Both paths can be used here, so the read width of 33 is what fails, as a SettingsError and
    // not a RunError.
    EXPECT_THROW(skelvane::TransformFile(Path("in").string(), Path("x").string(), With(33, 8)),
                 skelvane::SettingsError);
}

TEST_F(Library, AStreamInputReportsNoFraction) {
    const fs::path fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes input(200000, 0x81);
    // Opening a FIFO waits for the other end, so the writer runs beside the transform. 200000
    // bytes are more than a pipe holds by default on Linux, so it can finish only as the run
    // reads. Its stream closes on return, which ends the input.
    std::thread writer([&] { WriteBytes(fifo, input); });
    std::vector<double> fractions;
    // A FIFO has no size to measure against, so the callback gets a negative number in place of a
    // fraction. It is still called, which leaves the caller a chance to stop the run.
    skelvane::TransformFile(fifo.string(), Path("out").string(), With(8, 16), [&](double f) {
        fractions.push_back(f);
        return true;
    });
    // Joined before the assertions, since a failed ASSERT would return from the test and destroy a
    // running thread.
    writer.join();
    EXPECT_EQ(ReadBytes(Path("out")), skelvane::Transform(input, With(8, 16)));
    // all_of is true for an empty list, so without this check a run that never called back would
    // pass.
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::all_of(fractions.begin(), fractions.end(), [](double f) { return f < 0; }));
}

}  // namespace
