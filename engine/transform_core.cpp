#include "engine/transform_core.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/messages.h"

namespace skelvane {

void FailureState::Reset() {
    m_bOk = true;
    m_strErrorTitle = messages::kFileError;
    m_nSystemError = 0;
}

void FailureState::Fail(const char* title, const char* detail, int system_error) {
    if (!m_bOk) return;
    m_bOk = false;
    m_strErrorTitle = title;
    m_strErrorDetail = detail;
    m_nSystemError = system_error;
}

std::string FailureState::WarningText() const {
    return m_strErrorTitle + messages::kErrorSeparator + m_strErrorDetail;
}

int OpenRunInput(FileAccess& files, const std::string& path, FailureState& failure) {
    const int fd = files.OpenInput(path);
    if (fd < 0) failure.Fail(messages::kFileError, messages::kCannotOpenInput, files.last_error());
    return fd;
}

int OpenRunOutput(FileAccess& files, const std::string& path, int input_fd, FailureState& failure) {
    const int fd = files.OpenOutput(path, files.Identify(input_fd));
    if (fd < 0) {
        const bool same = files.last_failure() == OpenFailure::SameAsInput;
        failure.Fail(messages::kFileError,
                     same ? messages::kOutputIsInput : messages::kCannotOpenOutput,
                     same ? 0 : files.last_error());
    }
    return fd;
}

namespace {

// Slack behind the valid bytes of the input buffer: a group is cut with one
// 8-byte load from the byte that holds its first bit.
constexpr size_t kLoadSlack = 8;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// Stores the low unit bits of the word, most significant byte first.
template <int kUnitBytes>
inline void StoreUnit(uint8_t* out, uint32_t word) {
    if constexpr (kUnitBytes == 1) {
        out[0] = static_cast<uint8_t>(word);
    } else if constexpr (kUnitBytes == 2) {
        const uint16_t v = __builtin_bswap16(static_cast<uint16_t>(word));
        std::memcpy(out, &v, 2);
    } else {
        const uint32_t v = __builtin_bswap32(word);
        std::memcpy(out, &v, 4);
    }
}

// Every operation in one form: r = (group AND keep) XOR flip. AND m keeps m;
// XOR m keeps all and flips m; OR m keeps NOT m and flips m. Any other
// operation value is AND, as in ApplyMask.
struct WordRecipe {
    uint32_t keep;
    uint32_t flip;
    int post;
    uint32_t fill;

    explicit WordRecipe(const TransformSettings& s)
        : keep(s.op == MaskOp::Or    ? ~s.dwMask
               : s.op == MaskOp::Xor ? 0xFFFFFFFFu
                                     : s.dwMask),
          flip(s.op == MaskOp::Or || s.op == MaskOp::Xor ? s.dwMask : 0u),
          post(s.nPostPadding),
          fill(s.dwFill) {}

    uint32_t Word(uint32_t group) const { return (((group & keep) ^ flip) << post) | fill; }
};

// Cuts `count` groups of n bits starting at bit `bit` of `in`, composes each
// word and stores its unit. Returns the bit offset after the last group.
template <int kUnitBytes>
uint64_t ComposeGroups(const uint8_t* __restrict in, uint64_t bit, size_t count, int n,
                       const WordRecipe& shared, uint8_t* __restrict out) {
    const WordRecipe recipe = shared;
    const int shift = 64 - n;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = LoadBigEndian64(in + (bit >> 3));
        const auto group = static_cast<uint32_t>((v << (bit & 7)) >> shift);
        bit += static_cast<uint64_t>(n);
        if constexpr (kUnitBytes > 0) {
            StoreUnit<kUnitBytes>(out, recipe.Word(group));
            out += kUnitBytes;
        }
    }
    return bit;
}

// A period of the input is the shortest run of whole bytes that holds whole
// groups: 8 / gcd(n, 8) groups. With n fixed at compile time every group of
// a period sits at a fixed place, so its cut is two constant shifts.
template <int kReadBits>
constexpr int kGroupsPerPeriod = 8 / std::gcd(kReadBits, 8);

template <int kReadBits, int kBit>
inline uint32_t CutGroup(const uint8_t* in) {
    const uint64_t v = LoadBigEndian64(in + kBit / 8);
    return static_cast<uint32_t>((v >> (64 - kReadBits - kBit % 8)) &
                                 ((uint64_t{1} << kReadBits) - 1));
}

template <int kReadBits, int kUnitBytes, size_t... kGroup>
inline void ComposePeriod(const uint8_t* in, const WordRecipe& recipe, uint8_t* out,
                          std::index_sequence<kGroup...>) {
    (StoreUnit<kUnitBytes>(
         out + kGroup * kUnitBytes,
         recipe.Word(CutGroup<kReadBits, static_cast<int>(kGroup) * kReadBits>(in))),
     ...);
}

// Composes `periods` whole periods starting on a byte of `in`.
template <int kReadBits, int kUnitBytes>
void ComposePeriods(const uint8_t* __restrict in, size_t periods, const WordRecipe& shared,
                    uint8_t* __restrict out) {
    // A local copy: stores through a byte pointer could otherwise alias it.
    const WordRecipe recipe = shared;
    constexpr int kGroups = kGroupsPerPeriod<kReadBits>;
    constexpr int kBytes = kGroups * kReadBits / 8;
    for (size_t i = 0; i < periods; ++i) {
        ComposePeriod<kReadBits, kUnitBytes>(in, recipe, out, std::make_index_sequence<kGroups>{});
        in += kBytes;
        out += kGroups * kUnitBytes;
    }
}

// Eight groups fill whole bytes (n of them). When a group fits in a unit,
// their units are built side by side as lanes of 64-bit registers, most
// significant lane first, so the mask, the padding shift and the fill are
// applied to several units at once; a lane cannot overflow into the next,
// since n + post-padding <= m. Register r holds groups r x k to r x k + k - 1
// (k lanes of m bits), cut from one 8-byte load at the byte of the first.
constexpr bool LanesFit(int read_bits, int unit_bytes) {
    if (unit_bytes == 0 || read_bits > 8 * unit_bytes) return false;
    const int lanes = 8 / unit_bytes;
    for (int r = 0; r < unit_bytes; ++r)
        if (r * lanes * read_bits % 8 + lanes * read_bits > 64) return false;
    return true;
}

constexpr uint64_t RepeatInLanes(uint32_t value, int lane_bits) {
    const uint64_t lane_mask = lane_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << lane_bits) - 1;
    uint64_t out = 0;
    for (int shift = 0; shift < 64; shift += lane_bits)
        out |= (uint64_t{value} & lane_mask) << shift;
    return out;
}

struct LaneRecipe {
    uint64_t keep, flip, fill;
    int post;
};

// Spreads the groups packed at the low end of each block of kBlock bits into
// lanes of kLaneBits, first group in the most significant lane: each block
// moves the upper half of its groups to the upper half of its bits, then
// each half is spread in turn, so eight lanes take three steps.
template <int kReadBits, int kLaneBits, int kBlock>
inline uint64_t SpreadIntoLanes(uint64_t x) {
    if constexpr (kBlock == kLaneBits) {
        return x;
    } else {
        constexpr int kHalf = kBlock / 2;
        constexpr int kLowBits = kHalf / kLaneBits * kReadBits;
        constexpr uint64_t kLow =
            RepeatInLanes(static_cast<uint32_t>((uint64_t{1} << kLowBits) - 1), kBlock);
        const uint64_t spread = (x & kLow) | ((x << (kHalf - kLowBits)) & (kLow << kHalf));
        return SpreadIntoLanes<kReadBits, kLaneBits, kHalf>(spread);
    }
}

template <int kReadBits, int kUnitBytes, int kRegister>
inline uint64_t PlaceLanes(const uint8_t* run) {
    constexpr int kLanes = 8 / kUnitBytes;
    constexpr int kFirstBit = kRegister * kLanes * kReadBits;
    const uint64_t v = LoadBigEndian64(run + kFirstBit / 8);
    // The register's groups packed at the low end; bits above them are
    // dropped by the first step of the spread.
    const uint64_t packed = v >> (64 - kFirstBit % 8 - kLanes * kReadBits);
    return SpreadIntoLanes<kReadBits, 8 * kUnitBytes, 64>(packed);
}

template <int kReadBits, int kUnitBytes, size_t... kRegister>
inline void ComposeEight(const uint8_t* run, const LaneRecipe& r, uint8_t* out,
                         std::index_sequence<kRegister...>) {
    ((StoreBigEndian64(
         out + 8 * kRegister,
         ((((PlaceLanes<kReadBits, kUnitBytes, static_cast<int>(kRegister)>(run) & r.keep) ^ r.flip)
           << r.post) |
          r.fill))),
     ...);
}

// Composes `count` runs of eight groups starting on a byte of `in`.
template <int kReadBits, int kUnitBytes>
void ComposeLanes(const uint8_t* __restrict in, size_t count, const WordRecipe& recipe,
                  uint8_t* __restrict out) {
    static_assert(LanesFit(kReadBits, kUnitBytes));
    const LaneRecipe r{RepeatInLanes(recipe.keep, 8 * kUnitBytes),
                       RepeatInLanes(recipe.flip, 8 * kUnitBytes),
                       RepeatInLanes(recipe.fill, 8 * kUnitBytes), recipe.post};
    for (size_t i = 0; i < count; ++i) {
        ComposeEight<kReadBits, kUnitBytes>(in, r, out, std::make_index_sequence<kUnitBytes>{});
        in += kReadBits;
        out += 8 * kUnitBytes;
    }
}

using PeriodFunction = void (*)(const uint8_t*, size_t, const WordRecipe&, uint8_t*);

// A run of eight groups as lanes where they fit, else a period of groups.
template <int kReadBits, int kUnitBytes, bool kLanes>
constexpr PeriodFunction RunFunction() {
    if constexpr (kLanes && LanesFit(kReadBits, kUnitBytes))
        return &ComposeLanes<kReadBits, kUnitBytes>;
    else return &ComposePeriods<kReadBits, kUnitBytes>;
}

template <int kUnitBytes, bool kLanes, size_t... kIndex>
constexpr std::array<PeriodFunction, 32> MakePeriodTable(std::index_sequence<kIndex...>) {
    return {RunFunction<static_cast<int>(kIndex) + 1, kUnitBytes, kLanes>()...};
}

// `lanes`: whether a word fits its unit (n + post-padding <= m), so that a
// lane cannot spill into the next.
PeriodFunction PickPeriodFunction(int read_bits, int unit_bytes, bool lanes) {
    constexpr auto kIndex = std::make_index_sequence<32>{};
    static constexpr std::array<std::array<PeriodFunction, 32>, 3> kWithLanes = {
        MakePeriodTable<1, true>(kIndex), MakePeriodTable<2, true>(kIndex),
        MakePeriodTable<4, true>(kIndex)};
    static constexpr std::array<std::array<PeriodFunction, 32>, 3> kPeriodsOnly = {
        MakePeriodTable<1, false>(kIndex), MakePeriodTable<2, false>(kIndex),
        MakePeriodTable<4, false>(kIndex)};
    const int table = unit_bytes == 1 ? 0 : unit_bytes == 2 ? 1 : unit_bytes == 4 ? 2 : -1;
    if (table < 0) return nullptr;
    return (lanes ? kWithLanes : kPeriodsOnly)[table][read_bits - 1];
}

using GroupFunction = uint64_t (*)(const uint8_t*, uint64_t, size_t, int, const WordRecipe&,
                                   uint8_t*);

GroupFunction PickGroupFunction(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &ComposeGroups<1>;
    case 2: return &ComposeGroups<2>;
    case 4: return &ComposeGroups<4>;
    default: return &ComposeGroups<0>;
    }
}

// When the group is the unit (n = m = 8, 16 or 32, no padding), every output
// byte is the input byte kept and flipped by the mask byte at its place.
void ComposeAlignedBytes(const uint8_t* in, size_t bytes, uint64_t keep, uint64_t flip,
                         uint8_t* out) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        v = (v & keep) ^ flip;
        std::memcpy(out + i, &v, 8);
    }
    uint8_t keep_bytes[8], flip_bytes[8];
    std::memcpy(keep_bytes, &keep, 8);
    std::memcpy(flip_bytes, &flip, 8);
    for (size_t k = 0; i < bytes; ++i, ++k)
        out[i] = static_cast<uint8_t>((in[i] & keep_bytes[k]) ^ flip_bytes[k]);
}

// Gathers units and writes them in large blocks; a write that takes part of
// a block is continued with the rest.
class UnitWriter {
public:
    UnitWriter(FileAccess& files, int fd, FailureState& failure)
        : files_(files), fd_(fd), failure_(failure), buffer_(kOutputBlockBytes) {}

    uint8_t* space() { return buffer_.data() + used_; }
    size_t free_bytes() const { return buffer_.size() - used_; }
    void Commit(size_t bytes) { used_ += bytes; }
    uint64_t written() const { return written_; }

    // Writes what is gathered. Returns false once a write has failed.
    bool Flush() {
        size_t done = 0;
        while (done < used_) {
            const long long r = files_.Write(fd_, buffer_.data() + done, used_ - done);
            if (r < 0 && files_.last_error() == EINTR) continue;
            if (r <= 0) {
                failure_.Fail(messages::kIoError, messages::kWriteFailed,
                              r < 0 ? files_.last_error() : 0);
                used_ = 0;
                return false;
            }
            done += static_cast<size_t>(r);
            written_ += static_cast<uint64_t>(r);
        }
        used_ = 0;
        return true;
    }

private:
    FileAccess& files_;
    int fd_;
    FailureState& failure_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
};

// Keeps the input in a block buffer: the valid bytes, the bit where the next
// group starts, and zero bytes behind the end of the input.
class BitGroupReader {
public:
    BitGroupReader(FileAccess& files, int fd, std::optional<uint64_t> size, FailureState& failure)
        : files_(files), fd_(fd), failure_(failure), buffer_(kInputBlockBytes + kLoadSlack, 0) {
        if (size) bytes_left_ = *size;
        measured_ = size.has_value();
    }

    const uint8_t* data() const { return buffer_.data(); }
    uint64_t bit() const { return bit_; }
    bool at_end() const { return at_end_; }
    uint64_t bytes_read() const { return bytes_read_; }

    // Unconsumed bits in the buffer; past the end, the last group's missing
    // bits are zeros in the slack.
    uint64_t bits_available() const { return uint64_t{valid_} * 8 - bit_; }

    // Moves the unconsumed bytes to the front and reads more. Returns false
    // when a read failed.
    bool Refill() {
        const size_t consumed = static_cast<size_t>(bit_ >> 3);
        const size_t keep = valid_ - consumed;
        std::memmove(buffer_.data(), buffer_.data() + consumed, keep);
        valid_ = keep;
        bit_ &= 7;
        while (!at_end_ && valid_ < kInputBlockBytes) {
            size_t want = kInputBlockBytes - valid_;
            if (measured_) want = static_cast<size_t>(std::min<uint64_t>(want, bytes_left_));
            if (want == 0) {
                at_end_ = true;
                break;
            }
            long long r = 0;
            if (!past_file_end_) {
                r = files_.Read(fd_, buffer_.data() + valid_, want);
                if (r < 0 && files_.last_error() == EINTR) continue;
                if (r < 0) {
                    failure_.Fail(messages::kIoError, messages::kReadFailed, files_.last_error());
                    return false;
                }
            }
            if (r == 0) {
                if (!measured_) {
                    at_end_ = true;
                    break;
                }
                // The file ended before its measured size: the rest counts
                // as zero bits, as bits that cannot be read do.
                past_file_end_ = true;
                std::memset(buffer_.data() + valid_, 0, want);
                r = static_cast<long long>(want);
            }
            valid_ += static_cast<size_t>(r);
            bytes_read_ += static_cast<uint64_t>(r);
            if (measured_) bytes_left_ -= static_cast<uint64_t>(r);
            // A stream hands on what has arrived rather than wait for a
            // whole block, so its units follow the input as it comes.
            else break;
        }
        std::memset(buffer_.data() + valid_, 0, kLoadSlack);
        return true;
    }

    void Advance(uint64_t new_bit) { bit_ = new_bit; }

private:
    FileAccess& files_;
    int fd_;
    FailureState& failure_;
    std::vector<uint8_t> buffer_;
    size_t valid_ = 0;
    uint64_t bit_ = 0;
    uint64_t bytes_left_ = 0;
    uint64_t bytes_read_ = 0;
    bool measured_ = false;
    bool past_file_end_ = false;
    bool at_end_ = false;
};

// floor(100 x bits / total) in 64-bit arithmetic without overflow for any
// input that fits in 2^57 bytes.
uint64_t PositionOf(uint64_t bits, uint64_t total) {
    const uint64_t whole = bits / total;
    const uint64_t rest = bits % total;
    if (rest <= UINT64_MAX / 100) return 100 * whole + rest * 100 / total;
    return 100 * whole + static_cast<uint64_t>(static_cast<long double>(rest) * 100 / total);
}

// Follows the input's progress: the next bit count at which the position
// changes, so that it is computed only there.
class ProgressTracker {
public:
    ProgressTracker(std::optional<uint64_t> size, ProgressSink& sink) : sink_(sink) {
        if (size && *size > 0 && *size <= UINT64_MAX / 8) {
            total_bits_ = *size * 8;
            next_ = ThresholdFor(1);
        }
    }

    // Bits that may still be consumed before the position changes.
    uint64_t bits_to_next(uint64_t consumed) const {
        if (total_bits_ == 0) return UINT64_MAX;
        return next_ > consumed ? next_ - consumed : 0;
    }

    void Update(uint64_t consumed) {
        if (total_bits_ == 0 || consumed < next_) return;
        const uint64_t position = PositionOf(consumed, total_bits_);
        if (position != last_) {
            last_ = position;
            sink_.OnProgressPosition(static_cast<int>(position));
        }
        next_ = ThresholdFor(position + 1);
    }

private:
    // The smallest bit count whose position is at least `position`:
    // ceil(position x total / 100), split so that it cannot overflow.
    uint64_t ThresholdFor(uint64_t position) const {
        const uint64_t hundredths = total_bits_ / 100;
        const uint64_t rest = total_bits_ % 100;
        if (hundredths != 0 && position > UINT64_MAX / hundredths) return UINT64_MAX;
        return position * hundredths + (position * rest + 99) / 100;
    }

    ProgressSink& sink_;
    uint64_t total_bits_ = 0;
    uint64_t next_ = UINT64_MAX;
    uint64_t last_ = 0;
};

// The unit's bytes of a value, most significant first, repeated over 8 bytes
// of memory: the lanes of a register, stored big-endian.
uint64_t RepeatedUnitBytes(uint32_t value, int unit_bytes) {
    return unit_bytes == 0 ? 0 : __builtin_bswap64(RepeatInLanes(value, 8 * unit_bytes));
}

// Composes `count` groups starting at group number `index` (counted from the
// start of the input) and bit `bit` of the buffer: single groups up to the
// next period, whole periods, then single groups again.
class Composer {
public:
    explicit Composer(const TransformSettings& s)
        : n_(s.nReadBits),
          unit_bytes_(UnitBytes(s.nWriteBits)),
          recipe_(s),
          // The byte-wise path needs a fill word with no one inside the unit.
          aligned_(unit_bytes_ * 8 == n_ && s.nPostPadding == 0 &&
                   (s.dwFill & static_cast<uint32_t>((uint64_t{1} << n_) - 1)) == 0),
          keep_(RepeatedUnitBytes(recipe_.keep, unit_bytes_)),
          flip_(RepeatedUnitBytes(recipe_.flip, unit_bytes_)),
          lanes_(LanesFit(n_, unit_bytes_) && n_ + s.nPostPadding <= 8 * unit_bytes_),
          groups_per_period_(lanes_ ? 8 : 8 / std::gcd(n_, 8)),
          single_(PickGroupFunction(unit_bytes_)),
          periods_(PickPeriodFunction(n_, unit_bytes_, lanes_)) {}

    int unit_bytes() const { return unit_bytes_; }

    // Returns the buffer's bit after the last group.
    uint64_t Compose(const uint8_t* in, uint64_t bit, uint64_t index, uint64_t count,
                     uint8_t* out) const {
        if (aligned_) {
            const size_t bytes = static_cast<size_t>(count) * unit_bytes_;
            ComposeAlignedBytes(in + (bit >> 3), bytes, keep_, flip_, out);
            return bit + count * n_;
        }
        if (periods_ == nullptr)
            return single_(in, bit, static_cast<size_t>(count), n_, recipe_, out);
        const uint64_t lead = std::min<uint64_t>(
            count, (groups_per_period_ - index % groups_per_period_) % groups_per_period_);
        bit = single_(in, bit, static_cast<size_t>(lead), n_, recipe_, out);
        out += lead * unit_bytes_;
        count -= lead;
        const uint64_t periods = count / groups_per_period_;
        periods_(in + (bit >> 3), static_cast<size_t>(periods), recipe_, out);
        const uint64_t whole = periods * groups_per_period_;
        bit += whole * n_;
        out += whole * unit_bytes_;
        return single_(in, bit, static_cast<size_t>(count - whole), n_, recipe_, out);
    }

private:
    int n_;
    int unit_bytes_;
    WordRecipe recipe_;
    bool aligned_;
    uint64_t keep_, flip_;
    bool lanes_;
    uint64_t groups_per_period_;
    GroupFunction single_;
    PeriodFunction periods_;
};

}  // namespace

TransformStats TransformStream(const TransformSettings& requested, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure) {
    const TransformSettings s = requested.Normalised();
    const int n = s.nReadBits;
    const Composer composer(s);
    const int unit_bytes = composer.unit_bytes();

    BitGroupReader reader(files, input_fd, input_size, failure);
    UnitWriter writer(files, output_fd, failure);
    ProgressTracker tracker(input_size, progress);
    TransformStats stats;
    uint64_t consumed_bits = 0;

    while (failure.m_bOk) {
        if (!reader.Refill()) break;
        progress.OnBytesRead(reader.bytes_read());
        const uint64_t available = reader.bits_available();
        uint64_t groups = reader.at_end() ? (available + n - 1) / n : available / n;
        if (groups == 0 && reader.at_end()) break;
        while (groups > 0 && failure.m_bOk) {
            uint64_t batch = groups;
            if (unit_bytes > 0) {
                if (writer.free_bytes() < static_cast<size_t>(unit_bytes) && !writer.Flush()) break;
                batch = std::min<uint64_t>(batch, writer.free_bytes() / unit_bytes);
            }
            const uint64_t to_next = tracker.bits_to_next(consumed_bits);
            const uint64_t groups_to_next = to_next / n + (to_next % n != 0 ? 1 : 0);
            batch = std::min<uint64_t>(batch, std::max<uint64_t>(1, groups_to_next));
            reader.Advance(
                composer.Compose(reader.data(), reader.bit(), stats.units, batch, writer.space()));
            writer.Commit(static_cast<size_t>(batch) * unit_bytes);
            stats.units += batch;
            groups -= batch;
            consumed_bits += batch * n;
            tracker.Update(consumed_bits);
        }
        if (reader.at_end()) break;
        if (!input_size && !writer.Flush()) break;
    }
    // After a failed write nothing is left to write; after a failed read the
    // units composed from the bits read before it still are.
    writer.Flush();
    stats.bytes_read = reader.bytes_read();
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
