#include "engine/transform_core.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

namespace {

// Slack behind the valid bytes of the input buffer: a group is cut with one
// 8-byte load from the byte that holds its first bit.
constexpr size_t kLoadSlack = 8;

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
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

// Cuts `count` groups of n bits starting at bit `bit` of `in`, composes each
// word and stores its unit. Returns the bit offset after the last group.
template <MaskOp kOp, int kUnitBytes>
uint64_t ComposeGroups(const uint8_t* in, uint64_t bit, size_t count, const TransformSettings& s,
                       uint8_t* out) {
    const int n = s.nReadBits;
    const int shift = 64 - n;
    const int post = s.nPostPadding;
    const uint32_t mask = s.dwMask;
    const uint32_t fill = s.dwFill;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t v = LoadBigEndian64(in + (bit >> 3));
        const uint32_t group = static_cast<uint32_t>((v << (bit & 7)) >> shift);
        bit += static_cast<uint64_t>(n);
        const uint32_t word = (ApplyMask(group, mask, kOp) << post) | fill;
        if constexpr (kUnitBytes > 0) {
            StoreUnit<kUnitBytes>(out, word);
            out += kUnitBytes;
        }
    }
    return bit;
}

// When the group is the unit (n = m = 8, 16 or 32, no padding) and starts on
// a byte, every output byte is the input byte combined with the mask byte at
// the same place in the unit.
template <MaskOp kOp>
void ComposeAlignedBytes(const uint8_t* in, size_t bytes, uint64_t pattern, uint8_t* out) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t v;
        std::memcpy(&v, in + i, 8);
        if constexpr (kOp == MaskOp::And) v &= pattern;
        else if constexpr (kOp == MaskOp::Or) v |= pattern;
        else v ^= pattern;
        std::memcpy(out + i, &v, 8);
    }
    uint8_t tail[8];
    std::memcpy(tail, &pattern, 8);
    for (size_t k = 0; i < bytes; ++i, ++k)
        out[i] = static_cast<uint8_t>(ApplyMask(in[i], tail[k], kOp));
}

using ComposeFunction = uint64_t (*)(const uint8_t*, uint64_t, size_t, const TransformSettings&,
                                     uint8_t*);

template <MaskOp kOp>
ComposeFunction PickForUnit(int unit_bytes) {
    switch (unit_bytes) {
    case 1: return &ComposeGroups<kOp, 1>;
    case 2: return &ComposeGroups<kOp, 2>;
    case 4: return &ComposeGroups<kOp, 4>;
    default: return &ComposeGroups<kOp, 0>;
    }
}

ComposeFunction PickComposer(MaskOp op, int unit_bytes) {
    switch (op) {
    case MaskOp::Or: return PickForUnit<MaskOp::Or>(unit_bytes);
    case MaskOp::Xor: return PickForUnit<MaskOp::Xor>(unit_bytes);
    case MaskOp::And: break;
    }
    return PickForUnit<MaskOp::And>(unit_bytes);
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

uint64_t RepeatedMaskBytes(const TransformSettings& s, int unit_bytes) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        const int shift = 8 * (unit_bytes - 1 - (i % unit_bytes));
        bytes[i] = static_cast<uint8_t>(s.dwMask >> shift);
    }
    uint64_t pattern;
    std::memcpy(&pattern, bytes, 8);
    return pattern;
}

}  // namespace

TransformStats TransformStream(const TransformSettings& requested, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure) {
    const TransformSettings s = requested.Normalised();
    const int n = s.nReadBits;
    const int unit_bytes = UnitBytes(s.nWriteBits);
    // The byte-wise path needs a fill word with no one inside the unit.
    const uint32_t unit_mask = n == 32 ? 0xFFFFFFFFu : (uint32_t{1} << n) - 1;
    const bool aligned = unit_bytes * 8 == n && s.nPostPadding == 0 && (s.dwFill & unit_mask) == 0;
    const uint64_t pattern = aligned ? RepeatedMaskBytes(s, unit_bytes) : 0;
    const ComposeFunction compose = PickComposer(s.op, unit_bytes);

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
            const uint64_t bit = reader.bit();
            if (aligned) {
                const size_t bytes = static_cast<size_t>(batch) * unit_bytes;
                const uint8_t* in = reader.data() + (bit >> 3);
                // Any other operation value is AND, as everywhere else.
                switch (s.op) {
                case MaskOp::Or: ComposeAlignedBytes<MaskOp::Or>(in, bytes, pattern, writer.space()); break;
                case MaskOp::Xor: ComposeAlignedBytes<MaskOp::Xor>(in, bytes, pattern, writer.space()); break;
                default: ComposeAlignedBytes<MaskOp::And>(in, bytes, pattern, writer.space()); break;
                }
                reader.Advance(bit + batch * n);
            } else {
                reader.Advance(compose(reader.data(), bit, static_cast<size_t>(batch), s, writer.space()));
            }
            writer.Commit(static_cast<size_t>(batch) * unit_bytes);
            stats.units += batch;
            groups -= batch;
            consumed_bits += batch * n;
            tracker.Update(consumed_bits);
        }
        if (reader.at_end()) break;
    }
    // After a failed write nothing is left to write; after a failed read the
    // units composed from the bits read before it still are.
    writer.Flush();
    stats.bytes_read = reader.bytes_read();
    stats.bytes_written = writer.written();
    return stats;
}

}  // namespace skelvane
