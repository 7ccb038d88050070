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

// Stores the low unit bits of the word, most significant byte first, or
// least significant first when kLittle.
template <int kUnitBytes, bool kLittle = false>
inline void StoreUnit(uint8_t* out, uint32_t word) {
    if constexpr (kUnitBytes == 1) {
        out[0] = static_cast<uint8_t>(word);
    } else if constexpr (kUnitBytes == 2) {
        uint16_t v = static_cast<uint16_t>(word);
        if constexpr (!kLittle) v = __builtin_bswap16(v);
        std::memcpy(out, &v, 2);
    } else {
        if constexpr (!kLittle) word = __builtin_bswap32(word);
        std::memcpy(out, &word, 4);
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
// a little-endian load, and units are composed little-endian: the byte
// order that follows from the bit order, so that lanes and whole bytes work
// alike in both.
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
            StoreUnit<kUnitBytes, kLsbFirst>(out, recipe.Word(group));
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
    (StoreUnit<kUnitBytes, kLsbFirst>(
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
// lanes of kLaneBits, the lowest group in the lowest lane: each block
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

// Most significant bit first, the first group lands in the register's most
// significant lane, and the register is stored big-endian; least significant
// first, in its least significant lane, stored little-endian.
template <int kReadBits, int kUnitBytes, int kRegister, bool kLsbFirst>
inline uint64_t PlaceLanes(const uint8_t* run) {
    constexpr int kLanes = 8 / kUnitBytes;
    constexpr int kFirstBit = kRegister * kLanes * kReadBits;
    // The register's groups packed at the low end; bits above them are
    // dropped by the first step of the spread.
    uint64_t packed;
    if constexpr (kLsbFirst) {
        packed = LoadLittleEndian64(run + kFirstBit / 8) >> (kFirstBit % 8);
    } else {
        const uint64_t v = LoadBigEndian64(run + kFirstBit / 8);
        packed = v >> (64 - kFirstBit % 8 - kLanes * kReadBits);
    }
    return SpreadIntoLanes<kReadBits, 8 * kUnitBytes, 64>(packed);
}

template <int kReadBits, int kUnitBytes, bool kLsbFirst, size_t... kRegister>
inline void ComposeEight(const uint8_t* run, const LaneRecipe& r, uint8_t* out,
                         std::index_sequence<kRegister...>) {
    const auto store = [](uint8_t* p, uint64_t v) {
        if constexpr (kLsbFirst) std::memcpy(p, &v, sizeof v);
        else StoreBigEndian64(p, v);
    };
    (store(out + 8 * kRegister,
           ((((PlaceLanes<kReadBits, kUnitBytes, static_cast<int>(kRegister), kLsbFirst>(run) &
               r.keep) ^
              r.flip)
             << r.post) |
            r.fill)),
     ...);
}

// Composes `count` runs of eight groups starting on a byte of `in`.
template <int kReadBits, int kUnitBytes, bool kLsbFirst>
void ComposeLanes(const uint8_t* __restrict in, size_t count, const WordRecipe& recipe,
                  uint8_t* __restrict out) {
    static_assert(LanesFit(kReadBits, kUnitBytes));
    const LaneRecipe r{RepeatInLanes(recipe.keep, 8 * kUnitBytes),
                       RepeatInLanes(recipe.flip, 8 * kUnitBytes),
                       RepeatInLanes(recipe.fill, 8 * kUnitBytes), recipe.post};
    for (size_t i = 0; i < count; ++i) {
        ComposeEight<kReadBits, kUnitBytes, kLsbFirst>(in, r, out,
                                                       std::make_index_sequence<kUnitBytes>{});
        in += kReadBits;
        out += 8 * kUnitBytes;
    }
}

using PeriodFunction = void (*)(const uint8_t*, size_t, const WordRecipe&, uint8_t*);

// A run of eight groups as lanes where they fit, else a period of groups.
template <int kReadBits, int kUnitBytes, bool kLanes, bool kLsbFirst>
constexpr PeriodFunction RunFunction() {
    if constexpr (kLanes && LanesFit(kReadBits, kUnitBytes))
        return &ComposeLanes<kReadBits, kUnitBytes, kLsbFirst>;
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
    static constexpr Table kLsbWithLanes = {MakePeriodTable<1, true, true>(kIndex),
                                            MakePeriodTable<2, true, true>(kIndex),
                                            MakePeriodTable<4, true, true>(kIndex)};
    static constexpr Table kLsbPeriodsOnly = {MakePeriodTable<1, false, true>(kIndex),
                                              MakePeriodTable<2, false, true>(kIndex),
                                              MakePeriodTable<4, false, true>(kIndex)};
    const int table = unit_bytes == 1 ? 0 : unit_bytes == 2 ? 1 : unit_bytes == 4 ? 2 : -1;
    if (table < 0) return nullptr;
    const Table& tables =
        lsb_first ? (lanes ? kLsbWithLanes : kLsbPeriodsOnly) : (lanes ? kWithLanes : kPeriodsOnly);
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

// Units of 16 and 32 bits are composed in the byte order that goes with the
// input's bit order; the other order turns each around in place.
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
// either bit order. Bits wait in a register and are stored 32 at a time.
// Eight units make whole bytes (m of them), so a run of eight starting on
// such a boundary is packed by one unrolled step whose shifts and stores are
// fixed at compile time; units before the boundary and after the last whole
// run go one by one.
class BitPacker {
public:
    // Bytes a call may touch beyond the whole bytes of the units it is
    // given: up to 31 bits still waiting from the call before, and the rest
    // of a 32-bit store that holds fewer new bytes.
    static constexpr size_t kSlackBytes = 8;

    // The composed units are of the smallest size, 1, 2 or 4 bytes, that
    // holds m bits; m is any width from 1 to 31 but 8 and 16.
    BitPacker(int write_bits, bool lsb_first)
        : pack_(PickPack(write_bits, lsb_first)), lsb_first_(lsb_first) {}

    // The size of the units a width is packed from.
    static constexpr int UnitBytesFor(int write_bits) {
        return write_bits <= 8 ? 1 : write_bits <= 16 ? 2 : 4;
    }

    // Packs `count` units; returns the bytes stored.
    size_t Pack(const uint8_t* units, size_t count, uint8_t* out) {
        return pack_(state_, units, count, out);
    }

    // Stores the bits still waiting: the last byte completed with zero bits,
    // or, when `complete` is false, whole bytes only. Returns the bytes stored.
    size_t Finish(uint8_t* out, bool complete) {
        const int pending = state_.pending;
        const int bytes = complete ? (pending + 7) / 8 : pending / 8;
        const uint64_t bits = pending == 0 ? 0 : state_.reg & ((uint64_t{1} << pending) - 1);
        for (int i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(lsb_first_ ? bits >> (8 * i)
                                                     : (bits << (32 - pending)) >> (24 - 8 * i));
        state_ = State{};
        return static_cast<size_t>(bytes);
    }

private:
    // Most significant first, the register's low `pending` bits wait, the
    // first of them highest; least significant first, they wait at the low
    // end, the first of them lowest. `phase`: units since a run of eight.
    struct State {
        uint64_t reg = 0;
        int pending = 0;
        int phase = 0;
    };
    using PackFunction = size_t (*)(State&, const uint8_t*, size_t, uint8_t*);

    // A composed unit: big-endian most significant bit first, little-endian
    // least significant first.
    template <int kUnitBytes, bool kLsbFirst>
    static uint32_t LoadUnit(const uint8_t* p) {
        if constexpr (kUnitBytes == 1) {
            return p[0];
        } else if constexpr (kUnitBytes == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return kLsbFirst ? v : __builtin_bswap16(v);
        } else {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return kLsbFirst ? v : __builtin_bswap32(v);
        }
    }

    template <bool kLsbFirst>
    static void Store32(uint8_t* p, uint32_t piece) {
        if constexpr (!kLsbFirst) piece = __builtin_bswap32(piece);
        std::memcpy(p, &piece, 4);
    }

    // The 32 bits that are due: most significant first the highest 32 of
    // the `pending` waiting, least significant first the lowest.
    template <bool kLsbFirst>
    static uint32_t Due(uint64_t reg, int pending) {
        return static_cast<uint32_t>(kLsbFirst ? reg : reg >> (pending - 32));
    }

    // A whole number of bytes waiting, stored with one 32-bit store.
    template <bool kLsbFirst>
    static uint8_t* StoreWholeBytes(uint8_t* p, uint64_t reg, int pending) {
        if (pending == 0) return p;
        Store32<kLsbFirst>(p, static_cast<uint32_t>(kLsbFirst ? reg : reg << (32 - pending)));
        return p + pending / 8;
    }

    template <int kBits, bool kLsbFirst>
    static uint8_t* PackOne(State& st, uint32_t unit, uint8_t* p) {
        const uint64_t bits = unit & ((uint64_t{1} << kBits) - 1);
        if constexpr (kLsbFirst) st.reg |= bits << st.pending;
        else st.reg = (st.reg << kBits) | bits;
        st.pending += kBits;
        if (st.pending >= 32) {
            Store32<kLsbFirst>(p, Due<kLsbFirst>(st.reg, st.pending));
            p += 4;
            if constexpr (kLsbFirst) st.reg >>= 32;
            st.pending -= 32;
        }
        if (++st.phase == 8) {
            p = StoreWholeBytes<kLsbFirst>(p, st.reg, st.pending);
            st = State{};
        }
        return p;
    }

    // Units kIndex to 7 of a run of eight, kPending bits waiting.
    template <int kBits, bool kLsbFirst, int kIndex, int kPending>
    static void PackEight(const uint8_t* units, uint64_t reg, uint8_t* p) {
        if constexpr (kIndex == 8) {
            StoreWholeBytes<kLsbFirst>(p, reg, kPending);
        } else {
            constexpr int kUnitBytes = UnitBytesFor(kBits);
            const uint64_t bits = LoadUnit<kUnitBytes, kLsbFirst>(units + kIndex * kUnitBytes) &
                                  ((uint64_t{1} << kBits) - 1);
            if constexpr (kLsbFirst) reg |= bits << kPending;
            else reg = (reg << kBits) | bits;
            constexpr int kNow = kPending + kBits;
            if constexpr (kNow >= 32) {
                Store32<kLsbFirst>(p, Due<kLsbFirst>(reg, kNow));
                if constexpr (kLsbFirst) reg >>= 32;
                PackEight<kBits, kLsbFirst, kIndex + 1, kNow - 32>(units, reg, p + 4);
            } else {
                PackEight<kBits, kLsbFirst, kIndex + 1, kNow>(units, reg, p);
            }
        }
    }

    template <int kBits, bool kLsbFirst>
    static size_t PackUnits(State& st, const uint8_t* __restrict units, size_t count,
                            uint8_t* __restrict out) {
        constexpr int kUnitBytes = UnitBytesFor(kBits);
        uint8_t* p = out;
        for (; count > 0 && st.phase != 0; --count, units += kUnitBytes)
            p = PackOne<kBits, kLsbFirst>(st, LoadUnit<kUnitBytes, kLsbFirst>(units), p);
        for (; count >= 8; count -= 8, units += 8 * kUnitBytes, p += kBits)
            PackEight<kBits, kLsbFirst, 0, 0>(units, 0, p);
        for (; count > 0; --count, units += kUnitBytes)
            p = PackOne<kBits, kLsbFirst>(st, LoadUnit<kUnitBytes, kLsbFirst>(units), p);
        return static_cast<size_t>(p - out);
    }

    template <bool kLsbFirst, size_t... kIndex>
    static constexpr std::array<PackFunction, 31> MakePackTable(std::index_sequence<kIndex...>) {
        return {&PackUnits<static_cast<int>(kIndex) + 1, kLsbFirst>...};
    }

    static PackFunction PickPack(int write_bits, bool lsb_first) {
        // Widths of 32 bits are never packed, so the table stops at 31.
        static constexpr auto kMsbFirst = MakePackTable<false>(std::make_index_sequence<31>{});
        static constexpr auto kLsbFirst = MakePackTable<true>(std::make_index_sequence<31>{});
        return (lsb_first ? kLsbFirst : kMsbFirst)[write_bits - 1];
    }

    PackFunction pack_;
    bool lsb_first_;
    State state_;
};

// The unit's bytes of a value, repeated over 8 bytes of memory: the lanes of
// a register, stored big-endian, or little-endian for little units.
uint64_t RepeatedUnitBytes(uint32_t value, int unit_bytes, bool little) {
    if (unit_bytes == 0) return 0;
    const uint64_t lanes = RepeatInLanes(value, 8 * unit_bytes);
    return little ? lanes : __builtin_bswap64(lanes);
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
          // The byte-wise path needs a fill word with no one inside the unit.
          aligned_(unit_bytes_ * 8 == n_ && s.nPostPadding == 0 &&
                   (s.dwFill & static_cast<uint32_t>((uint64_t{1} << n_) - 1)) == 0),
          keep_(RepeatedUnitBytes(recipe_.keep, unit_bytes_, lsb_first)),
          flip_(RepeatedUnitBytes(recipe_.flip, unit_bytes_, lsb_first)),
          lanes_(LanesFit(n_, unit_bytes_) && n_ + s.nPostPadding <= 8 * unit_bytes_),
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

std::optional<uint64_t> SkipInput(FileAccess& files, int fd, std::optional<uint64_t> input_size,
                                  uint64_t bytes, FailureState& failure) {
    if (bytes == 0) return input_size;
    if (input_size) {
        if (bytes >= *input_size) return 0;
        if (files.Seek(fd, bytes)) return *input_size - bytes;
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
    const int unit_bytes = packed ? BitPacker::UnitBytesFor(m) : UnitBytes(m);
    // Units come out of the composer in the byte order of the bit order.
    const bool reverse_units =
        !packed && lsb_first != (format.unit_order == UnitOrder::LittleEndian);
    const Composer composer(s, unit_bytes, lsb_first);
    TransformStats stats;

    // The range: a measured input's size is the range's; a stream is read
    // up to the count.
    std::optional<uint64_t> size =
        SkipInput(files, input_fd, input_size, format.skip_bytes, failure);
    if (!failure.m_bOk) return stats;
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
        packer.emplace(m, lsb_first);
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
