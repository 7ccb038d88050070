// SPDX-License-Identifier: MIT
// The library's records: the public record settings as the engine's, the
// checked and compiled record (CheckedRecords), its transform, its inverse
// and its stream, and the list of named formats.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/compute/bit_packer.h"
#include "engine/compute/record_layout.h"
#include "engine/compute/record_plan.h"
#include "engine/compute/run_options.h"
#include "library_edge.h"
#include "skelvane/skelvane.h"

namespace skelvane {

namespace {

// The casts between InputOrder and WordOrder in RecordOptionsOf, Formats and ParseInputOrder go by
// number alone. If either enum were renumbered, they would still compile but name another order,
// so a mismatch stops the build here.
static_assert(static_cast<int>(InputOrder::None) == static_cast<int>(WordOrder::None) &&
                  static_cast<int>(InputOrder::Big16) == static_cast<int>(WordOrder::Big16) &&
                  static_cast<int>(InputOrder::Little16) == static_cast<int>(WordOrder::Little16) &&
                  static_cast<int>(InputOrder::Big32) == static_cast<int>(WordOrder::Big32) &&
                  static_cast<int>(InputOrder::Little32) == static_cast<int>(WordOrder::Little32),
              "the public input orders are the engine's word orders");

// Both public records as the engine's one.
RunOptions RecordOptionsOf(const Settings& s, const RecordSettings& r) {
    RunOptions o = RunOptionsOf(s);
    o.format = r.format;
    o.fields = r.fields;
    // An unset input order leaves o.input_order as RunOptionsOf made it.
    if (r.input_order) o.input_order = static_cast<WordOrder>(static_cast<int>(*r.input_order));
    // These flags travel beside the values, because a value alone cannot show whether the caller
    // gave it.
    o.given.read_bits = r.read_bits_given;
    o.given.bit_order = r.bit_order_given;
    return o;
}

// The bytes of the input that the range (skip, count) takes.
std::span<const uint8_t> RangeOf(std::span<const uint8_t> input, const Settings& s) {
    // Clamping keeps subspan within the input: of 10 bytes, skip 4 and count 20 give 6 bytes from
    // offset 4, and skip 12 gives an empty span at offset 10.
    const uint64_t start = std::min<uint64_t>(s.skip, input.size());
    uint64_t size = input.size() - start;
    if (s.count) size = std::min(size, *s.count);
    return input.subspan(static_cast<size_t>(start), static_cast<size_t>(size));
}

// The arithmetic of RangeOf on sizes alone. The two must agree, since OutputSize counts with this
// one and TransformInto cuts with the other. The inner min keeps the subtraction from wrapping: 10
// bytes with skip 12 leave 0, and with skip 3 and count 5 give 5.
uint64_t RangeBytes(uint64_t input_bytes, const Settings& s) {
    const uint64_t rest = input_bytes - std::min(input_bytes, s.skip);
    return s.count ? std::min(rest, *s.count) : rest;
}

}  // namespace

// Holds the caller's settings beside the setup that CheckRunOptions made of them. Ranges are read
// from the settings, widths and bit order from the setup. An empty setup.records marks plain
// settings, for which the methods fall back on read_bits or the free functions, or refuse the
// call.
class CheckedRecords::Impl {
public:
    Impl(const Settings& s, const RecordSettings& r, RunSetup run)
        : settings(s), records(r), setup(std::move(run)) {}

    // Dereferences the optional without a test, so callers check has_records() first.
    const RecordPlan& plan() const { return *setup.records; }

    Settings settings;
    RecordSettings records;
    RunSetup setup;
};

CheckedRecords::CheckedRecords(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The check runs while the arguments of make_unique are evaluated, so a fault leaves as
// InvalidSetting before any Impl exists.
CheckedRecords::CheckedRecords(const Settings& settings, const RecordSettings& records)
    : impl_(std::make_unique<Impl>(settings, records, Checked([&] {
                                       return CheckRunOptions(RecordOptionsOf(settings, records));
                                   }))) {}

// Collects the settings one at a time through `take`, as TakeRunOptions asks for them, then builds
// the object from the full set. An exception from `take` is held while the engine call unwinds
// normally, and is rethrown afterwards. If the engine throws an OptionError instead, that one
// reaches the caller as InvalidSetting.
CheckedRecords CheckedRecords::Take(
    const std::function<void(Setting, Settings&, RecordSettings&)>& take) {
    Settings s;
    RecordSettings r;
    std::exception_ptr refused;
    const bool taken = Checked([&] {
        return TakeRunOptions([&](RunSetting setting, RunOptions& o) {
                   try {
                       // The cast goes by number, so Setting and RunSetting must number their
                       // members alike.
                       take(static_cast<Setting>(setting), s, r);
                       return true;
                   } catch (...) {
                       refused = std::current_exception();
                       // The engine's record is filled only on this path, with whatever was taken
                       // before the exception.
                       o = RecordOptionsOf(s, r);
                       return false;
                   }
               })
            .has_value();
    });
    // An empty result has to mean that the callback returned false, since `refused` is set nowhere
    // else.
    if (!taken) std::rethrow_exception(refused);
    // Only the presence of the engine's result was used above, so the constructor checks and
    // compiles the collected settings itself.
    return CheckedRecords(s, r);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
CheckedRecords::~CheckedRecords() = default;
// Copies the whole Impl, compiled record included, so the copies share nothing. The source must
// not be moved from, as its impl_ is then null.
CheckedRecords::CheckedRecords(const CheckedRecords& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
CheckedRecords& CheckedRecords::operator=(const CheckedRecords& other) {
    // The new Impl is complete before the old one is released, so an exception during the copy
    // leaves this object as it was.
    if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}
// The moved-from object has a null impl_: it may be destroyed or assigned to, but its accessors
// would dereference null.
CheckedRecords::CheckedRecords(CheckedRecords&& other) noexcept = default;
CheckedRecords& CheckedRecords::operator=(CheckedRecords&& other) noexcept = default;

const Settings& CheckedRecords::settings() const noexcept { return impl_->settings; }
const RecordSettings& CheckedRecords::records() const noexcept { return impl_->records; }
bool CheckedRecords::has_records() const noexcept { return impl_->setup.records.has_value(); }

// Without a record, the pattern repeats after each single unit of read_bits.
int CheckedRecords::period_bits() const noexcept {
    return has_records() ? impl_->plan().period_bits() : impl_->setup.settings.read_bits;
}

// Plain settings count as one field, which makes field 0 valid in field_width and field_signed.
int CheckedRecords::kept_fields() const noexcept {
    return has_records() ? impl_->plan().kept_fields() : 1;
}

int CheckedRecords::field_width(int field) const {
    // Tested before the plain case, so plain settings refuse field 1 as well.
    if (field < 0 || field >= kept_fields())
        throw std::out_of_range("CheckedRecords::field_width: no field " + std::to_string(field));
    if (!has_records()) return impl_->setup.settings.read_bits;
    // The checked number indexes layout.fields directly, so the kept fields must stand there at 0
    // to kept_fields() - 1.
    return impl_->plan().format().layout.fields[static_cast<size_t>(field)].width;
}

bool CheckedRecords::field_signed(int field) const {
    if (field < 0 || field >= kept_fields())
        throw std::out_of_range("CheckedRecords::field_signed: no field " + std::to_string(field));
    if (!has_records()) return false;
    return impl_->plan().format().layout.fields[static_cast<size_t>(field)].is_signed;
}

// Read from the checked setup, not from the caller's settings.
BitOrder CheckedRecords::bit_order() const noexcept {
    return impl_->setup.format.bit_order == StreamBitOrder::LsbFirst ? BitOrder::Lsb
                                                                     : BitOrder::Msb;
}

uint64_t CheckedRecords::RecordsIn(uint64_t input_bytes) const {
    const uint64_t range = RangeBytes(input_bytes, impl_->settings);
    if (has_records()) return impl_->plan().RecordsIn(range);
    const auto n = static_cast<uint64_t>(impl_->setup.settings.read_bits);
    // The range in bits divided by n, rounded up, without forming range * 8, which could overflow.
    // Every n bytes hold exactly 8 units, and only the remainder is rounded. For 10 bytes and n =
    // 3: 3 * 8 = 24 units, plus (8 + 2) / 3 = 3 for the last byte, gives 27.
    return range / n * 8 + ((range % n) * 8 + n - 1) / n;
}

uint64_t CheckedRecords::OutputSize(uint64_t input_bytes) const {
    // The size goes over uncut together with the settings, so skip and count are not applied here
    // first.
    if (!has_records()) return skelvane::OutputSize(input_bytes, impl_->settings);
    return impl_->plan().UnpackedBytes(RangeBytes(input_bytes, impl_->settings));
}

size_t CheckedRecords::TransformInto(std::span<const uint8_t> input,
                                     std::span<uint8_t> output) const {
    if (!has_records()) return skelvane::TransformInto(input, output, impl_->settings);
    CheckSpans("TransformInto", input, output);
    const std::span<const uint8_t> range = RangeOf(input, impl_->settings);
    // Computed from the bytes the range really holds. A larger output is accepted, and a smaller
    // one is refused before the engine runs.
    const uint64_t needed = impl_->plan().UnpackedBytes(range.size());
    if (output.size() < needed)
        throw std::invalid_argument("TransformInto: the output holds " +
                                    std::to_string(output.size()) + " bytes; the records give " +
                                    std::to_string(needed));
    // Returns before the data pointers are used, since those of empty spans may be null.
    if (range.empty()) return 0;
    return UnpackRecordsInto(impl_->plan(), range.data(), range.size(), output.data());
}

std::vector<uint8_t> CheckedRecords::Transform(std::span<const uint8_t> input) const {
    // Checked ahead of the allocation, so a null input with a size is refused under this call's
    // name before its size is used for the buffer.
    CheckPointer("Transform", "input", input.data(), input.size());
    std::vector<uint8_t> output(static_cast<size_t>(OutputSize(input.size())));
    // Trims the buffer to the bytes the transform reports.
    output.resize(TransformInto(input, output));
    return output;
}

namespace {

// The bytes of `count` units as the transform writes them.
uint64_t UnitsBytes(const RecordPlan& plan, uint64_t count) {
    // Packed units take write_bits each, with the total rounded up to a byte: 3 units of 5 bits
    // are 15 bits, so (15 + 7) / 8 = 2 bytes. Unpacked units take whole bytes each.
    if (plan.packed()) return (count * static_cast<uint64_t>(plan.units().write_bits) + 7) / 8;
    return count * static_cast<uint64_t>(plan.unit_bytes());
}

}  // namespace

uint64_t CheckedRecords::PackedSize(uint64_t units) const {
    if (!has_records())
        throw std::logic_error("CheckedRecords::PackedSize: the plain settings have no record");
    return units == 0 ? 0 : impl_->plan().PackedBytes(units);
}

// The inverse of the transform: turns units back into record bytes. All checks and the packing
// itself come before the first write to `output`, so a unit that does not fit leaves it untouched.
size_t CheckedRecords::PackInto(std::span<const uint8_t> units, uint64_t unit_count,
                                std::span<uint8_t> output, bool strict) const {
    if (!has_records())
        throw std::logic_error("CheckedRecords::PackInto: the plain settings have no record");
    CheckSpans("PackInto", units, output);
    const RecordPlan& plan = impl_->plan();
    const uint64_t given = UnitsBytes(plan, unit_count);
    if (units.size() < given)
        throw std::invalid_argument("PackInto: " + std::to_string(unit_count) + " units need " +
                                    std::to_string(given) + " bytes; the units hold " +
                                    std::to_string(units.size()));
    const uint64_t needed = PackedSize(unit_count);
    if (output.size() < needed)
        throw std::invalid_argument("PackInto: the output holds " + std::to_string(output.size()) +
                                    " bytes; the packing gives " + std::to_string(needed));
    if (unit_count == 0) return 0;
    // The result is built in a buffer of its own, which is what lets the failure below say that
    // nothing was written.
    PackedRecords packed = PackRecords(plan, units.data(), unit_count, strict);
    if (packed.failure) {
        const PackFailure& f = *packed.failure;
        throw MisfitUnit("unit " + std::to_string(f.unit) + " (record " + std::to_string(f.record) +
                             ", field " + std::to_string(f.field) + ") = " +
                             std::to_string(f.value) + " " + f.reason + "; nothing was written",
                         f.unit, f.record, f.field, f.value);
    }
    // Relies on PackRecords giving at most PackedSize(unit_count) bytes, the size the output was
    // checked against.
    std::memcpy(output.data(), packed.bytes.data(), packed.bytes.size());
    return packed.bytes.size();
}

std::vector<uint8_t> CheckedRecords::Pack(std::span<const uint8_t> units, uint64_t unit_count,
                                          bool strict) const {
    // With plain settings PackedSize throws here, before PackInto is reached.
    std::vector<uint8_t> output(static_cast<size_t>(PackedSize(unit_count)));
    output.resize(PackInto(units, unit_count, output, strict));
    return output;
}

// Keeps the position and value as numbers too, so a handler need not parse the message.
MisfitUnit::MisfitUnit(const std::string& message, uint64_t unit, uint64_t record, int field,
                       uint32_t value)
    : SettingsError(message), unit_(unit), record_(record), field_(field), value_(value) {}

namespace {

// memcpy of no bytes, where either pointer may be null (an empty output).
void CopyBytes(uint8_t* to, const uint8_t* from, size_t bytes) {
    if (bytes > 0) std::memcpy(to, from, bytes);
}

}  // namespace

// The stream: input bytes that complete no run wait in `carry`; composed
// units of a packed width that make no run of eight wait in `waiting`
// (eight m-bit units end on a byte, so a feed stores exactly its whole
// bytes and the sizes are exact).
struct RecordStream::State {
    // Needs a CheckedRecords that has a record, since the optional is dereferenced untested.
    explicit State(const CheckedRecords& r) : records(r), plan(*records.impl_->setup.records) {}

    CheckedRecords records;
    // Refers into the `records` copy above, so the stream does not depend on the caller's object.
    // `records` must stay declared first, because members are initialised in declaration order.
    const RecordPlan& plan;
    uint64_t seen = 0;  // input bytes fed, of the range and outside it
    // Between calls this holds less than one run.
    std::vector<uint8_t> carry;
    std::vector<uint8_t> waiting;  // composed units for the packer
    // This and `staging` are scratch space, kept as members so that their capacity is reused from
    // one feed to the next.
    std::vector<uint8_t> composed;
    std::vector<uint8_t> staging;
    // Once set, both sizes are 0 and further calls write nothing.
    bool finished = false;

    uint64_t run_bytes() const { return static_cast<uint64_t>(plan.run_bytes()); }
    // One unit for each kept field of each record in the run.
    uint64_t run_units() const {
        return static_cast<uint64_t>(plan.run_records()) *
               static_cast<uint64_t>(plan.kept_fields());
    }
    uint64_t unit_bytes() const { return static_cast<uint64_t>(plan.unit_bytes()); }
    uint64_t write_bits() const { return static_cast<uint64_t>(plan.units().write_bits); }
    // The first byte of the range among the next `bytes` fed, and how many.
    std::pair<uint64_t, uint64_t> InRange(uint64_t bytes) const {
        const Settings& s = records.settings();
        // The range's end as an offset in the whole stream. The sum stops at UINT64_MAX instead of
        // wrapping, and no count means no end.
        const uint64_t end =
            s.count ? s.skip + std::min(*s.count, UINT64_MAX - s.skip) : UINT64_MAX;
        const uint64_t from = std::max(seen, s.skip);
        const uint64_t to = std::min(seen + std::min(bytes, UINT64_MAX - seen), end);
        if (to <= from) return {0, 0};
        // The start is given relative to this feed. With skip 4, count 6 and 3 bytes seen, a feed
        // of 10 has from = 4 and to = min(13, 10) = 10, so it yields {1, 6}.
        return {from - seen, to - from};
    }
    // The output bytes of `units` more composed units.
    uint64_t StoredBytes(uint64_t units) const {
        if (!plan.packed()) return units * unit_bytes();
        // Must match what Store writes, or FeedSize would be wrong. Eight units of m bits are m
        // bytes: with 5 waiting, 6 more and a width of 3 bits, 11 / 8 = 1 group gives 3 bytes, and
        // 3 units stay waiting.
        return (waiting.size() / unit_bytes() + units) / 8 * write_bits();
    }
    // Stores composed units: whole units as they are, packed ones in runs
    // of eight, the rest waiting. Returns the bytes stored.
    size_t Store(const uint8_t* units, uint64_t count, uint8_t* out) {
        if (!plan.packed()) {
            CopyBytes(out, units, count * unit_bytes());
            return count * unit_bytes();
        }
        waiting.insert(waiting.end(), units, units + count * unit_bytes());
        // Rounded down to a multiple of eight, so at most seven units wait after the call.
        const uint64_t ready = waiting.size() / unit_bytes() / 8 * 8;
        const size_t stored = PackUnits(waiting.data(), ready, out, false);
        waiting.erase(waiting.begin(),
                      waiting.begin() + static_cast<ptrdiff_t>(ready * unit_bytes()));
        return stored;
    }
    // Each call starts a new packer and carries no bits over from the one before. Every call but
    // the last must therefore end on a byte, which Store ensures with its groups of eight.
    size_t PackUnits(const uint8_t* units, uint64_t count, uint8_t* out, bool last) {
        BitPacker packer(plan.units().write_bits,
                         plan.format().bit_order == RecordBitOrder::LsbFirst);
        // The packer works here with its slack bytes to spare, and only the stored bytes are
        // copied out, so the caller's output needs no room beyond the exact size.
        staging.resize(count * 4 + BitPacker::kSlackBytes);
        size_t stored = packer.Pack(units, count, staging.data());
        stored += packer.Finish(staging.data() + stored, last);
        CopyBytes(out, staging.data(), stored);
        return stored;
    }
    // Composes `runs` whole runs at `in` and stores their units.
    size_t ComposeRuns(const uint8_t* in, uint64_t runs, uint8_t* out) {
        // Blocks of runs, so that the composed units stay in the cache.
        constexpr uint64_t kBlockUnits = 1 << 14;
        // At least one run, so the loop advances even when a single run exceeds the block. With 24
        // units a run, a block is 16384 / 24 = 682 runs.
        const uint64_t block_runs = std::max<uint64_t>(1, kBlockUnits / run_units());
        size_t written = 0;
        for (uint64_t done = 0; done < runs;) {
            const uint64_t block = std::min(block_runs, runs - done);
            const uint64_t bytes = block * run_bytes();
            // Unpacked units are already in their final form and are composed straight into the
            // output.
            if (!plan.packed()) {
                written += ComposeRecordUnits(plan, in + done * run_bytes(),
                                              static_cast<size_t>(bytes), out + written) *
                           unit_bytes();
            } else {
                composed.resize(block * run_units() * unit_bytes());
                const uint64_t units = ComposeRecordUnits(
                    plan, in + done * run_bytes(), static_cast<size_t>(bytes), composed.data());
                // Units that fill no group of eight stay in `waiting` and are packed ahead of the
                // next block's.
                written += Store(composed.data(), units, out + written);
            }
            done += block;
        }
        return written;
    }
};

RecordStream::RecordStream(const CheckedRecords& records)
    : state_(std::make_unique<State>(records)) {}
RecordStream::~RecordStream() = default;

// The exact size of the next FeedInto for an input of this length. It depends on `seen`, `carry`
// and `waiting`, so ask before each feed. With runs of 3 bytes, 2 carried and 5 new in range, 7 /
// 3 = 2 runs are stored and 1 byte is carried on.
uint64_t RecordStream::FeedSize(size_t input_bytes) const {
    const State& s = *state_;
    if (s.finished) return 0;
    const uint64_t bytes = s.carry.size() + s.InRange(input_bytes).second;
    return s.StoredBytes(bytes / s.run_bytes() * s.run_units());
}

uint64_t RecordStream::FinishSize() const {
    const State& s = *state_;
    if (s.finished) return 0;
    // Units of the incomplete last run, as the plan counts them for that many bytes.
    const uint64_t units = s.carry.empty() ? 0 : s.plan.UnitsIn(s.carry.size());
    if (!s.plan.packed()) return units * s.unit_bytes();
    // The last byte may be partly filled: 3 waiting and 2 new units of 5 bits are 25 bits, so (25
    // + 7) / 8 = 4 bytes.
    return ((s.waiting.size() / s.unit_bytes() + units) * s.write_bits() + 7) / 8;
}

// Completes the carried run first, then composes whole runs directly from the input and carries
// the rest. The output's size is not checked, so the caller must provide FeedSize(input.size())
// bytes.
size_t RecordStream::FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
    State& s = *state_;
    if (s.finished) return 0;
    const auto [first, size] = s.InRange(input.size());
    // Advanced only after InRange, which needs the old position, and by the whole input, since
    // skip and count are offsets in everything fed.
    s.seen += input.size();
    std::span<const uint8_t> range =
        input.subspan(static_cast<size_t>(first), static_cast<size_t>(size));
    size_t written = 0;
    if (!s.carry.empty()) {
        const size_t take = std::min<size_t>(range.size(), s.run_bytes() - s.carry.size());
        s.carry.insert(s.carry.end(), range.begin(), range.begin() + static_cast<ptrdiff_t>(take));
        range = range.subspan(take);
        // Still short of a run: the feed's bytes are all in `carry` by now, so nothing is lost by
        // returning.
        if (s.carry.size() < s.run_bytes()) return 0;
        written += s.ComposeRuns(s.carry.data(), 1, output.data());
        s.carry.clear();
    }
    const uint64_t runs = range.size() / s.run_bytes();
    if (runs > 0) written += s.ComposeRuns(range.data(), runs, output.data() + written);
    const auto rest = static_cast<ptrdiff_t>(runs * s.run_bytes());
    // Fewer than run_bytes() remain. They are copied because the caller's input need not outlive
    // the call.
    s.carry.assign(range.begin() + rest, range.end());
    return written;
}

// Writes what the feeds held back: the units of an incomplete run, and packed units short of
// eight. The caller must provide FinishSize() bytes, asked for beforehand, since afterwards it
// returns 0.
size_t RecordStream::FinishInto(std::span<uint8_t> output) {
    State& s = *state_;
    if (s.finished) return 0;
    // Set before the work, so the stream counts as finished even if an allocation below throws.
    s.finished = true;
    size_t written = 0;
    if (!s.carry.empty()) {
        s.composed.resize(s.plan.UnitsIn(s.carry.size()) * s.unit_bytes());
        const uint64_t units =
            ComposeRecordUnits(s.plan, s.carry.data(), s.carry.size(), s.composed.data());
        if (!s.plan.packed()) {
            CopyBytes(output.data(), s.composed.data(), units * s.unit_bytes());
            return units * s.unit_bytes();
        }
        // Appended behind the units already waiting, so that both are packed as one unbroken bit
        // sequence.
        s.waiting.insert(s.waiting.end(), s.composed.begin(),
                         s.composed.begin() + static_cast<ptrdiff_t>(units * s.unit_bytes()));
    }
    // The one call with `last` true, where the count need not be a multiple of eight.
    if (s.plan.packed() && !s.waiting.empty())
        written =
            s.PackUnits(s.waiting.data(), s.waiting.size() / s.unit_bytes(), output.data(), true);
    s.waiting.clear();
    s.carry.clear();
    return written;
}

// Builds a new list at each call, in the engine's order, with the engine's enums turned into the
// public ones.
std::vector<FormatInfo> Formats() {
    std::vector<FormatInfo> formats;
    for (const NamedFormat& f : NamedFormats())
        formats.push_back({f.name, f.fields,
                           f.bit_order == RecordBitOrder::LsbFirst ? BitOrder::Lsb : BitOrder::Msb,
                           static_cast<InputOrder>(static_cast<int>(f.word_order)), f.description});
    return formats;
}

// A name the engine refuses with OptionError reaches the caller as InvalidSetting.
InputOrder ParseInputOrder(std::string_view text) {
    return static_cast<InputOrder>(
        static_cast<int>(Checked([&] { return ParseInputOrderName(text); })));
}

// Checks and compiles the settings anew at each call, as do the two functions below. For many
// inputs with the same settings, one CheckedRecords saves that work.
std::vector<uint8_t> Transform(std::span<const uint8_t> input, const Settings& settings,
                               const RecordSettings& records) {
    return CheckedRecords(settings, records).Transform(input);
}

uint64_t OutputSize(uint64_t input_bytes, const Settings& settings, const RecordSettings& records) {
    return CheckedRecords(settings, records).OutputSize(input_bytes);
}

// The output must hold what OutputSize gives for the same input size and settings.
size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                     const Settings& settings, const RecordSettings& records) {
    return CheckedRecords(settings, records).TransformInto(input, output);
}

}  // namespace skelvane
