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

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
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
// Least significant first, the group is the n bits above the bit's place in
// a little-endian load.
template <int kUnitBytes, bool kLsbFirst>
uint64_t ComposeGroups(const uint8_t* __restrict in, uint64_t bit, size_t count, int n,
                       const WordRecipe& shared, uint8_t* __restrict out) {
    const WordRecipe recipe = shared;
    const int shift = 64 - n;
    const uint64_t low_bits = (uint64_t{1} << n) - 1;
    for (size_t i = 0; i < count; ++i) {
        uint32_t group;
        if constexpr (kLsbFirst) {
            group = static_cast<uint32_t>((LoadLittleEndian64(in + (bit >> 3)) >> (bit & 7)) &
                                          low_bits);
        } else {
            const uint64_t v = LoadBigEndian64(in + (bit >> 3));
            group = static_cast<uint32_t>((v << (bit & 7)) >> shift);
        }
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

template <int kReadBits, int kBit, bool kLsbFirst>
inline uint32_t CutGroup(const uint8_t* in) {
    constexpr uint64_t kLowBits = (uint64_t{1} << kReadBits) - 1;
    if constexpr (kLsbFirst)
        return static_cast<uint32_t>((LoadLittleEndian64(in + kBit / 8) >> (kBit % 8)) & kLowBits);
    const uint64_t v = LoadBigEndian64(in + kBit / 8);
    return static_cast<uint32_t>((v >> (64 - kReadBits - kBit % 8)) & kLowBits);
}

template <int kReadBits, int kUnitBytes, bool kLsbFirst, size_t... kGroup>
inline void ComposePeriod(const uint8_t* in, const WordRecipe& recipe, uint8_t* out,
                          std::index_sequence<kGroup...>) {
    (StoreUnit<kUnitBytes>(
         out + kGroup * kUnitBytes,
         recipe.Word(CutGroup<kReadBits, static_cast<int>(kGroup) * kReadBits, kLsbFirst>(in))),
     ...);
}

// Composes `periods` whole periods starting on a byte of `in`.
template <int kReadBits, int kUnitBytes, bool kLsbFirst>
void ComposePeriods(const uint8_t* __restrict in, size_t periods, const WordRecipe& shared,
                    uint8_t* __restrict out) {
    // A local copy: stores through a byte pointer could otherwise alias it.
    const WordRecipe recipe = shared;
    constexpr int kGroups = kGroupsPerPeriod<kReadBits>;
    constexpr int kBytes = kGroups * kReadBits / 8;
    for (size_t i = 0; i < periods; ++i) {
        ComposePeriod<kReadBits, kUnitBytes, kLsbFirst>(in, recipe, out,
                                                        std::make_index_sequence<kGroups>{});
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
// Lanes are cut most significant bit first only.
template <int kReadBits, int kUnitBytes, bool kLanes, bool kLsbFirst>
constexpr PeriodFunction RunFunction() {
    if constexpr (kLanes && !kLsbFirst && LanesFit(kReadBits, kUnitBytes))
        return &ComposeLanes<kReadBits, kUnitBytes>;
    else return &ComposePeriods<kReadBits, kUnitBytes, kLsbFirst>;
}

template <int kUnitBytes, bool kLanes, bool kLsbFirst, size_t... kIndex>
constexpr std::array<PeriodFunction, 32> MakePeriodTable(std::index_sequence<kIndex...>) {
    return {RunFunction<static_cast<int>(kIndex) + 1, kUnitBytes, kLanes, kLsbFirst>()...};
}

// `lanes`: whether a word fits its unit (n + post-padding <= m), so that a
// lane cannot spill into the next.
PeriodFunction PickPeriodFunction(int read_bits, int unit_bytes, bool lanes, bool lsb_first) {
    constexpr auto kIndex = std::make_index_sequence<32>{};
    using Table = std::array<std::array<PeriodFunction, 32>, 3>;
    static constexpr Table kWithLanes = {MakePeriodTable<1, true, false>(kIndex),
                                         MakePeriodTable<2, true, false>(kIndex),
                                         MakePeriodTable<4, true, false>(kIndex)};
    static constexpr Table kPeriodsOnly = {MakePeriodTable<1, false, false>(kIndex),
                                           MakePeriodTable<2, false, false>(kIndex),
                                           MakePeriodTable<4, false, false>(kIndex)};
    static constexpr Table kLsbPeriods = {MakePeriodTable<1, false, true>(kIndex),
                                          MakePeriodTable<2, false, true>(kIndex),
                                          MakePeriodTable<4, false, true>(kIndex)};
    const int table = unit_bytes == 1 ? 0 : unit_bytes == 2 ? 1 : unit_bytes == 4 ? 2 : -1;
    if (table < 0) return nullptr;
    const Table& tables = lsb_first ? kLsbPeriods : lanes ? kWithLanes : kPeriodsOnly;
    return tables[table][read_bits - 1];
}

using GroupFunction = uint64_t (*)(const uint8_t*, uint64_t, size_t, int, const WordRecipe&,
                                   uint8_t*);

template <bool kLsbFirst>
GroupFunction PickGroupFunction(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &ComposeGroups<1, kLsbFirst>;
    case 2: return &ComposeGroups<2, kLsbFirst>;
    case 4: return &ComposeGroups<4, kLsbFirst>;
    default: return &ComposeGroups<0, kLsbFirst>;
    }
}

GroupFunction PickGroupFunction(int unit_bytes, bool lsb_first) {
    return lsb_first ? PickGroupFunction<true>(unit_bytes) : PickGroupFunction<false>(unit_bytes);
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
    bool failed() const { return failed_; }

    // Writes what is gathered. Returns false once a write has failed.
    bool Flush() {
        if (failed_) return false;
        size_t done = 0;
        while (done < used_) {
            const long long r = files_.Write(fd_, buffer_.data() + done, used_ - done);
            if (r < 0 && files_.last_error() == EINTR) continue;
            if (r <= 0) {
                failure_.Fail(messages::kIoError, messages::kWriteFailed,
                              r < 0 ? files_.last_error() : 0);
                failed_ = true;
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
    bool failed_ = false;
};

// Keeps the input in a block buffer: the valid bytes, the bit where the next
// group starts, and zero bytes behind the end of the input.
class BitGroupReader {
public:
    // A measured input is read to its size; a stream to its end, or up to
    // `stream_limit` bytes.
    BitGroupReader(FileAccess& files, int fd, std::optional<uint64_t> size,
                   std::optional<uint64_t> stream_limit, FailureState& failure)
        : files_(files), fd_(fd), failure_(failure), buffer_(kInputBlockBytes + kLoadSlack, 0) {
        measured_ = size.has_value();
        limited_ = measured_ || stream_limit.has_value();
        if (size) bytes_left_ = *size;
        else if (stream_limit) bytes_left_ = *stream_limit;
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
            if (limited_) want = static_cast<size_t>(std::min<uint64_t>(want, bytes_left_));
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
            if (limited_) bytes_left_ -= static_cast<uint64_t>(r);
            // A stream hands on what has arrived rather than wait for a
            // whole block, so its units follow the input as it comes.
            if (!measured_) break;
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
    bool limited_ = false;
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

// Units of 16 and 32 bits are composed most significant byte first; the
// other order turns each around in place.
void ReverseUnitBytes(uint8_t* p, size_t units, int unit_bytes) {
    if (unit_bytes == 2) {
        for (size_t i = 0; i < units; ++i, p += 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            std::memcpy(p, &v, 2);
        }
    } else if (unit_bytes == 4) {
        for (size_t i = 0; i < units; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
    }
}

// Packs the low m bits of composed units back to back into a bit stream, in
// either bit order. Up to 31 bits wait in the register between calls; whole
// 32-bit pieces are stored as they fill.
class BitPacker {
public:
    // Bytes a call may store beyond the whole bytes of the bits it is given.
    static constexpr size_t kSlackBytes = 4;

    BitPacker(int write_bits, int unit_bytes, bool lsb_first)
        : m_(write_bits),
          low_bits_(write_bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << write_bits) - 1),
          pack_(PickPack(unit_bytes, lsb_first)),
          lsb_first_(lsb_first) {}

    // Packs `count` units of the composer's size; returns the bytes stored.
    size_t Pack(const uint8_t* units, size_t count, uint8_t* out) {
        return (this->*pack_)(units, count, out);
    }

    // Stores the bits still waiting: the last byte completed with zero bits,
    // or, when `complete` is false, whole bytes only. Returns the bytes stored.
    size_t Finish(uint8_t* out, bool complete) {
        const int bytes = complete ? (pending_ + 7) / 8 : pending_ / 8;
        const uint64_t bits = pending_ == 0 ? 0 : register_ & ((uint64_t{1} << pending_) - 1);
        for (int i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(lsb_first_ ? bits >> (8 * i)
                                                     : (bits << (32 - pending_)) >> (24 - 8 * i));
        register_ = 0;
        pending_ = 0;
        return static_cast<size_t>(bytes);
    }

private:
    using PackFunction = size_t (BitPacker::*)(const uint8_t*, size_t, uint8_t*);

    template <int kUnitBytes>
    static uint32_t LoadUnit(const uint8_t* p) {
        if constexpr (kUnitBytes == 1) {
            return p[0];
        } else if constexpr (kUnitBytes == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return __builtin_bswap16(v);
        } else {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return __builtin_bswap32(v);
        }
    }

    // Most significant first, the register's low `pending_` bits wait, the
    // first of them highest; least significant first, they wait at the low
    // end, the first of them lowest.
    template <int kUnitBytes, bool kLsbFirst>
    size_t PackUnits(const uint8_t* __restrict units, size_t count, uint8_t* __restrict out) {
        uint64_t reg = register_;
        int pending = pending_;
        const int m = m_;
        const uint32_t low_bits = low_bits_;
        uint8_t* p = out;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t bits = LoadUnit<kUnitBytes>(units + i * kUnitBytes) & low_bits;
            if constexpr (kLsbFirst) {
                reg |= bits << pending;
                pending += m;
                if (pending >= 32) {
                    const auto piece = static_cast<uint32_t>(reg);
                    std::memcpy(p, &piece, 4);
                    p += 4;
                    reg >>= 32;
                    pending -= 32;
                }
            } else {
                reg = (reg << m) | bits;
                pending += m;
                if (pending >= 32) {
                    pending -= 32;
                    const uint32_t piece = __builtin_bswap32(static_cast<uint32_t>(reg >> pending));
                    std::memcpy(p, &piece, 4);
                    p += 4;
                }
            }
        }
        register_ = reg;
        pending_ = pending;
        return static_cast<size_t>(p - out);
    }

    static PackFunction PickPack(int unit_bytes, bool lsb_first) {
        switch (unit_bytes) {
        case 1: return lsb_first ? &BitPacker::PackUnits<1, true> : &BitPacker::PackUnits<1, false>;
        case 2: return lsb_first ? &BitPacker::PackUnits<2, true> : &BitPacker::PackUnits<2, false>;
        default:
            return lsb_first ? &BitPacker::PackUnits<4, true> : &BitPacker::PackUnits<4, false>;
        }
    }

    int m_;
    uint32_t low_bits_;
    PackFunction pack_;
    bool lsb_first_;
    uint64_t register_ = 0;
    int pending_ = 0;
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
    // `unit_bytes`: the size of the units stored, 1, 2 or 4, or 0 to store
    // none; `lsb_first`: the input's bit order.
    Composer(const TransformSettings& s, int unit_bytes, bool lsb_first)
        : n_(s.nReadBits),
          unit_bytes_(unit_bytes),
          recipe_(s),
          // The byte-wise path needs a fill word with no one inside the unit,
          // and a group's bytes in the unit's order: always so for a byte.
          aligned_(unit_bytes_ * 8 == n_ && s.nPostPadding == 0 &&
                   (s.dwFill & static_cast<uint32_t>((uint64_t{1} << n_) - 1)) == 0 &&
                   (!lsb_first || n_ == 8)),
          keep_(RepeatedUnitBytes(recipe_.keep, unit_bytes_)),
          flip_(RepeatedUnitBytes(recipe_.flip, unit_bytes_)),
          lanes_(!lsb_first && LanesFit(n_, unit_bytes_) && n_ + s.nPostPadding <= 8 * unit_bytes_),
          groups_per_period_(lanes_ ? 8 : 8 / std::gcd(n_, 8)),
          single_(PickGroupFunction(unit_bytes_, lsb_first)),
          periods_(PickPeriodFunction(n_, unit_bytes_, lanes_, lsb_first)) {}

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

bool StreamFormat::IsDefault() const {
    return bit_order == BitOrder::MsbFirst && unit_order == UnitOrder::BigEndian &&
           !pack_other_widths && skip_bytes == 0 && !count_bytes;
}

std::optional<uint64_t> SkipInput(FileAccess& files, int fd, std::optional<uint64_t> input_size,
                                  uint64_t bytes, FailureState& failure) {
    if (input_size) {
        if (bytes >= *input_size) return 0;
        if (bytes == 0 || files.Seek(fd, bytes)) return *input_size - bytes;
    }
    std::vector<uint8_t> discard(std::min<uint64_t>(bytes, kInputBlockBytes));
    uint64_t left = bytes;
    while (left > 0) {
        const long long r = files.Read(
            fd, discard.data(), static_cast<size_t>(std::min<uint64_t>(left, kInputBlockBytes)));
        if (r < 0 && files.last_error() == EINTR) continue;
        if (r < 0) {
            failure.Fail(messages::kIoError, messages::kReadFailed, files.last_error());
            return 0;
        }
        // A measured file that ends early reads as zeros to its size; a
        // stream that ends within the skip leaves nothing.
        if (r == 0) return input_size ? *input_size - bytes : 0;
        left -= static_cast<uint64_t>(r);
    }
    if (input_size) return *input_size - bytes;
    return std::nullopt;
}

TransformStats TransformStream(const TransformSettings& requested, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure) {
    return TransformStream(requested, StreamFormat{}, files, input_fd, output_fd, input_size,
                           progress, failure);
}

TransformStats TransformStream(const TransformSettings& requested, const StreamFormat& format,
                               FileAccess& files, int input_fd, int output_fd,
                               std::optional<uint64_t> input_size, ProgressSink& progress,
                               FailureState& failure) {
    const TransformSettings s = requested.Normalised();
    const int n = s.nReadBits;
    const bool lsb_first = format.bit_order == BitOrder::LsbFirst;
    const int m = s.nWriteBits;
    // Other widths are packed from units of the next size up, or not written.
    const bool packed = format.pack_other_widths && UnitBytes(m) == 0 && m >= 1 && m <= 32;
    const int unit_bytes = packed ? (m <= 8 ? 1 : m <= 16 ? 2 : 4) : UnitBytes(m);
    const bool reverse_units = !packed && format.unit_order == UnitOrder::LittleEndian;
    const Composer composer(s, unit_bytes, lsb_first);
    TransformStats stats;

    // The range: a measured input's size is the range's; a stream is read
    // up to the count.
    std::optional<uint64_t> size = input_size;
    if (format.skip_bytes > 0) {
        size = SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
        if (!failure.m_bOk) return stats;
    }
    std::optional<uint64_t> stream_limit;
    if (format.count_bytes) {
        if (size) size = std::min(*size, *format.count_bytes);
        else stream_limit = format.count_bytes;
    }

    BitGroupReader reader(files, input_fd, size, stream_limit, failure);
    UnitWriter writer(files, output_fd, failure);
    ProgressTracker tracker(size, progress);
    std::optional<BitPacker> packer;
    std::vector<uint8_t> composed;
    if (packed) {
        packer.emplace(m, unit_bytes, lsb_first);
        composed.resize(kOutputBlockBytes);
    }
    // The units a batch may hold: as many as the writer's space takes, and
    // for packed output as many as the composed units' space takes too.
    const auto room = [&]() -> uint64_t {
        if (!packed) return writer.free_bytes() / unit_bytes;
        const size_t free = writer.free_bytes();
        if (free <= BitPacker::kSlackBytes) return 0;
        return std::min<uint64_t>(composed.size() / unit_bytes,
                                  (free - BitPacker::kSlackBytes) * 8 / m);
    };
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
                if (room() == 0 && !writer.Flush()) break;
                batch = std::min<uint64_t>(batch, room());
            }
            const uint64_t to_next = tracker.bits_to_next(consumed_bits);
            const uint64_t groups_to_next = to_next / n + (to_next % n != 0 ? 1 : 0);
            batch = std::min<uint64_t>(batch, std::max<uint64_t>(1, groups_to_next));
            if (packed) {
                reader.Advance(composer.Compose(reader.data(), reader.bit(), stats.units, batch,
                                                composed.data()));
                writer.Commit(
                    packer->Pack(composed.data(), static_cast<size_t>(batch), writer.space()));
            } else {
                reader.Advance(composer.Compose(reader.data(), reader.bit(), stats.units, batch,
                                                writer.space()));
                if (reverse_units)
                    ReverseUnitBytes(writer.space(), static_cast<size_t>(batch), unit_bytes);
                writer.Commit(static_cast<size_t>(batch) * unit_bytes);
            }
            stats.units += batch;
            groups -= batch;
            consumed_bits += batch * n;
            tracker.Update(consumed_bits);
        }
        if (reader.at_end()) break;
        if (!size && !writer.Flush()) break;
    }
    // The bits still waiting to be packed: the last byte completed at the
    // end, whole bytes only after a failed read, none after a failed write.
    if (packed && !writer.failed()) {
        if (writer.free_bytes() < BitPacker::kSlackBytes) writer.Flush();
        if (!writer.failed()) writer.Commit(packer->Finish(writer.space(), failure.m_bOk));
    }
    // After a failed write nothing is left to write; after a failed read the
    // units composed from the bits read before it still are.
    writer.Flush();
    stats.bytes_read = reader.bytes_read();
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
