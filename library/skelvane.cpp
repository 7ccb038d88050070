// SPDX-License-Identifier: MIT
// The public functions, on the engine through the bridge.
#include "skelvane/skelvane.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

#include "engine_bridge.h"

namespace skelvane {

namespace {

// Settings are copied across unchecked, with the enumerations flattened to int. A caller therefore
// makes its first bridge call on the result inside Checked, which is where a bad value surfaces.
bridge::Options ToOptions(const Settings& s) {
    bridge::Options o;
    o.read_bits = s.read_bits;
    o.write_bits = s.write_bits;
    o.mask = s.mask;
    o.op = static_cast<int>(s.op);
    o.pad = s.pad;
    // An absent pre or post leaves the default of bridge::Options standing.
    if (s.pre) o.pre = *s.pre;
    if (s.post) o.post = *s.post;
    // Values outside the enumerations are refused by the engine's checks.
    o.bit_order = static_cast<int>(s.bit_order);
    o.unit_order = static_cast<int>(s.unit_order);
    o.skip = s.skip;
    o.count = s.count;
    return o;
}

// Runs a bridge call, its setting errors thrown as SettingsError.
template <typename Call>
auto Checked(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const SettingsError&) {
        // Handled ahead of the wider clause, so that an error which is a SettingsError already
        // goes on unchanged, with its own dynamic type.
        throw;
    } catch (const std::invalid_argument& e) {
        // Only the message survives the change of type. Exceptions of other kinds, std::bad_alloc
        // among them, match neither clause and pass through.
        throw SettingsError(e.what());
    }
}

// A large allocation takes huge pages where the system gives them on
// request: a fresh page of 4 KiB costs a fault each, which weighs as much as
// the transform itself.
void AdviseHugePages(const uint8_t* start, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // From 4 MiB up at least one whole aligned 2 MiB page lies inside, wherever the block starts,
    // since the rounding below takes less than 2 MiB off each end.
    if (size < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<uintptr_t>(start);
    // The start is rounded up and the end down, so the advice stays off memory next to the block.
    // A 4 MiB block at 0x7f0000001000 gives first 0x7f0000200000 and end 0x7f0000400000, one huge
    // page.
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (begin + size) & ~(kHugePage - 1);
    // The result is ignored because this is only a hint: if it is refused, the memory works as
    // before on ordinary pages.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace

// The report becomes what(); title and detail are kept apart from it so that a caller can use each
// text alone.
RunError::RunError(const std::string& report, std::string title, std::string detail,
                   int system_error, std::string path, Kind kind, File file)
    : std::runtime_error(report),
      title_(std::move(title)),
      detail_(std::move(detail)),
      system_error_(system_error),
      kind_(kind),
      file_(file),
      path_(std::move(path)) {}

// The form without kind and file delegates to the full one, marking both as not known.
RunError::RunError(const std::string& report, std::string title, std::string detail,
                   int system_error, std::string path)
    : RunError(report, std::move(title), std::move(detail), system_error, std::move(path),
               Kind::Unknown, File::None) {}

// Programs built against the first release's header make and copy RunError
// at its size then, with its members where they were.
static_assert(sizeof(void*) != 8 ||
                  sizeof(RunError) == sizeof(std::runtime_error) + 3 * sizeof(std::string) + 8,
              "RunError keeps the size and layout of the first release");

uint64_t OutputSize(uint64_t input_bytes, const Settings& settings) {
    const bridge::Options o = ToOptions(settings);
    return Checked([&] { return bridge::OutputBytes(o, input_bytes); });
}

size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                     const Settings& settings) {
    const bridge::Options o = ToOptions(settings);
    uint64_t needed = 0;
    // The bridge reports the required size through needed, so the room test can only follow the
    // call. It stands outside Checked, which keeps a short buffer a plain std::invalid_argument
    // rather than a SettingsError.
    const size_t written = Checked([&] {
        return bridge::TransformInto(o, input.data(), input.size(), output.data(), output.size(),
                                     needed);
    });
    if (output.size() < needed)
        throw std::invalid_argument("TransformInto: the output holds " +
                                    std::to_string(output.size()) + " bytes; the transform gives " +
                                    std::to_string(needed));
    return written;
}

size_t PackWordsInto(std::span<const uint8_t> words, int bits, BitOrder bit_order,
                     UnitOrder word_order, std::span<uint8_t> output) {
    // Starts at 0, and the bridge call has to set it before the modulo below divides by it.
    int word_bytes = 0;
    uint64_t needed = 0;
    const size_t written = Checked([&] {
        return bridge::PackWords(words.data(), words.size(), bits, static_cast<int>(bit_order),
                                 static_cast<int>(word_order), output.data(), output.size(),
                                 word_bytes, needed);
    });
    // Tested before the room, so input with both mistakes is reported for its length. With 2-byte
    // words, 5 bytes leave 1 over and throw.
    if (words.size() % static_cast<size_t>(word_bytes) != 0)
        throw std::invalid_argument("PackWordsInto: " + std::to_string(words.size()) +
                                    " bytes are no whole number of " + std::to_string(word_bytes) +
                                    "-byte words");
    if (output.size() < needed)
        throw std::invalid_argument("PackWordsInto: the output holds " +
                                    std::to_string(output.size()) + " bytes; the packing gives " +
                                    std::to_string(needed));
    return written;
}

std::vector<uint8_t> Transform(std::span<const uint8_t> input, const Settings& settings) {
    // This call also checks the settings, so a mistake in them throws before any memory is
    // allocated.
    const auto size = static_cast<size_t>(OutputSize(input.size(), settings));
    std::vector<uint8_t> output;
    // Reserving, unlike resizing, writes no zeros, so the pages are still untouched when the
    // advice is given. The advice must stay between this line and the first append.
    output.reserve(size);
    AdviseHugePages(output.data(), size);
    const bridge::Options o = ToOptions(settings);
    // The deleter hands the engine object back to the bridge even when an append throws.
    const std::unique_ptr<bridge::Push, void (*)(bridge::Push*)> push(
        Checked([&] { return bridge::NewPush(o); }), &bridge::DeletePush);
    bridge::AppendFeed(*push, input.data(), input.size(), output);
    bridge::AppendFinish(*push, output);
    return output;
}

// Owns one engine object for the life of a stream. Copying is deleted because two owners would
// delete the same push_.
class Transformer::Impl {
public:
    explicit Impl(const bridge::Options& options) : push_(bridge::NewPush(options)) {}
    ~Impl() { bridge::DeletePush(push_); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::vector<uint8_t> Feed(std::span<const uint8_t> input) {
        // Asked anew for each piece, as the bound is computed from the stream's current state as
        // well as the input size.
        const auto size = static_cast<size_t>(bridge::FeedBound(*push_, input.size()));
        std::vector<uint8_t> out;
        out.reserve(size);
        AdviseHugePages(out.data(), size);
        bridge::AppendFeed(*push_, input.data(), input.size(), out);
        return out;
    }

    std::vector<uint8_t> Finish() {
        // Sized to the bound first because bridge::Finish writes through a raw pointer, then cut
        // to the count it returns.
        std::vector<uint8_t> out(static_cast<size_t>(bridge::FinishBound(*push_)));
        out.resize(bridge::Finish(*push_, out.data(), out.size()));
        return out;
    }

    uint64_t FeedSize(size_t input_bytes) const { return bridge::FeedBound(*push_, input_bytes); }
    uint64_t FinishSize() const { return bridge::FinishBound(*push_); }

    size_t FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
        // Throws before the engine is given the input, so the same piece can be fed again with a
        // larger buffer.
        CheckRoom("FeedInto", output.size(), FeedSize(input.size()));
        return bridge::Feed(*push_, input.data(), input.size(), output.data(), output.size());
    }

    size_t FinishInto(std::span<uint8_t> output) {
        CheckRoom("FinishInto", output.size(), FinishSize());
        return bridge::Finish(*push_, output.data(), output.size());
    }

private:
    // Room is measured against the bound, not against the count the engine later returns.
    static void CheckRoom(const char* call, size_t room, uint64_t needed) {
        if (room < needed)
            throw std::invalid_argument(std::string("Transformer::") + call +
                                        ": the output holds " + std::to_string(room) +
                                        " bytes; the call gives " + std::to_string(needed));
    }

    bridge::Push* push_;
};

Transformer::Transformer(const Settings& settings) {
    const bridge::Options o = ToOptions(settings);
    // Built inside Checked because Impl's constructor is where the engine first sees these
    // settings.
    impl_ = Checked([&] { return std::make_unique<Impl>(o); });
}

// Defaulted here, below Impl's definition, because destroying an Impl needs the complete type.
Transformer::~Transformer() = default;
// The source is left without an Impl; its methods then throw std::logic_error, while destroying it
// or assigning to it still works.
Transformer::Transformer(Transformer&& other) noexcept = default;
Transformer& Transformer::operator=(Transformer&& other) noexcept = default;

std::vector<uint8_t> Transformer::Feed(std::span<const uint8_t> input) {
    if (!impl_) throw std::logic_error("Transformer::Feed on a moved-from Transformer");
    return impl_->Feed(input);
}

std::vector<uint8_t> Transformer::Finish() {
    if (!impl_) throw std::logic_error("Transformer::Finish on a moved-from Transformer");
    return impl_->Finish();
}

// Const, yet gives a mutable Impl, so the size queries and the calls that advance the stream can
// share this one test. The name passed in only serves the message.
Transformer::Impl& Transformer::Live(const char* call) const {
    if (!impl_)
        throw std::logic_error(std::string("Transformer::") + call +
                               " on a moved-from Transformer");
    return *impl_;
}

uint64_t Transformer::FeedSize(size_t input_bytes) const {
    return Live("FeedSize").FeedSize(input_bytes);
}

uint64_t Transformer::FinishSize() const { return Live("FinishSize").FinishSize(); }

size_t Transformer::FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
    return Live("FeedInto").FeedInto(input, output);
}

size_t Transformer::FinishInto(std::span<uint8_t> output) {
    return Live("FinishInto").FinishInto(output);
}

void TransformFile(const std::string& input_path, const std::string& output_path,
                   const Settings& settings, const Progress& progress) {
    const bridge::Options o = ToOptions(settings);
    // Run for its checks alone, with the size discarded: a mistake in the settings throws
    // SettingsError before RunFile is reached.
    Checked([&] { return bridge::OutputBytes(o, 0); });
    // Outside Checked: what the callback throws reaches the caller as it is.
    const bridge::FileOutcome outcome = bridge::RunFile(o, input_path, output_path, progress);
    // RunFile returns a failed run as a value, which becomes an exception here. The casts require
    // the bridge's kind and file numbers to match the enumerators of RunError.
    if (!outcome.ok)
        throw RunError(outcome.report, outcome.title, outcome.detail, outcome.system_error,
                       outcome.path, static_cast<RunError::Kind>(outcome.kind),
                       static_cast<RunError::File>(outcome.file));
}

std::string Layout(const Settings& settings) {
    const bridge::Options o = ToOptions(settings);
    return Checked([&] { return bridge::LayoutText(o); });
}

uint32_t ParseMask(std::string_view text, int read_bits) {
    return Checked([&] { return bridge::ParseMaskText(text, read_bits); });
}

Op ParseOp(std::string_view text) {
    // The reverse of the cast in ToOptions: the bridge's numbers for the operations must stay
    // equal to Op's values.
    return static_cast<Op>(Checked([&] { return bridge::ParseOpName(text); }));
}

BitOrder ParseBitOrder(std::string_view text) {
    // The bridge answers with a bool, true for least significant bit first; text it refuses throws
    // instead of falling back to Msb.
    return Checked([&] { return bridge::ParseLsbFirst(text); }) ? BitOrder::Lsb : BitOrder::Msb;
}

UnitOrder ParseUnitOrder(std::string_view text) {
    return Checked([&] { return bridge::ParseLittleUnits(text); }) ? UnitOrder::Little
                                                                   : UnitOrder::Big;
}

}  // namespace skelvane
