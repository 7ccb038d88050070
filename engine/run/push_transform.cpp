// SPDX-License-Identifier: MIT
#include "engine/run/push_transform.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace skelvane {

PushTransform::PushTransform(const TransformSettings& settings, const StreamFormat& format)
    : plan_(settings, format), skip_left_(format.skip_bytes), count_left_(format.count_bytes) {
    // The scratch grows when a run first needs it: a whole transform packs
    // most units straight from its input and would only fill it in vain.
    if (plan_.packed) packer_.emplace(plan_.MakePacker());
}

uint64_t PushTransform::RangeBytes(uint64_t bytes) const {
    uint64_t range = bytes - std::min(bytes, skip_left_);
    if (count_left_) range = std::min(range, *count_left_);
    return range;
}

std::span<const uint8_t> PushTransform::TakeRange(std::span<const uint8_t> input) {
    const size_t skipped = static_cast<size_t>(std::min<uint64_t>(input.size(), skip_left_));
    skip_left_ -= skipped;
    input = input.subspan(skipped);
    if (count_left_) {
        input = input.first(static_cast<size_t>(std::min<uint64_t>(input.size(), *count_left_)));
        *count_left_ -= input.size();
    }
    return input;
}

uint64_t PushTransform::FeedBound(uint64_t bytes) const {
    if (finished_) return 0;
    const auto past = [bytes] {
        return std::overflow_error("the output of " + std::to_string(bytes) +
                                   " more input bytes is past 2^64 - 1 bytes");
    };
    // (carry + 8 x range) / n without forming 8 x range, which wraps round
    // past 2^61 bytes: with range = q x n + r, 8 x q + (carry + 8 x r) / n.
    const auto n = static_cast<uint64_t>(plan_.read_bits);
    const uint64_t range = RangeBytes(bytes);
    const uint64_t rest = (CarryBits() + 8 * (range % n)) / n;
    if (range / n > (UINT64_MAX - rest) / 8) throw past();
    const uint64_t groups = 8 * (range / n) + rest;
    if (!plan_.packed) {
        const auto unit = static_cast<uint64_t>(plan_.unit_bytes);
        if (unit != 0 && groups > UINT64_MAX / unit) throw past();
        return groups * unit;
    }
    // Only whole bytes of the units packed so far have been emitted:
    // floor(units x m / 8), as floor(units / 8) x m + (units mod 8) x m / 8.
    if (groups > UINT64_MAX - units_) throw past();
    const uint64_t units = units_ + groups;
    const auto m = static_cast<uint64_t>(plan_.write_bits);
    const uint64_t tail = units % 8 * m / 8;
    if (units / 8 > (UINT64_MAX - tail) / m) throw past();
    return units / 8 * m + tail - bytes_out_;
}

uint64_t PushTransform::FinishBound() const {
    if (finished_) return 0;
    const uint64_t last = CarryBits() > 0 && !plan_.whole_groups ? 1 : 0;
    if (!plan_.packed) return last * static_cast<uint64_t>(plan_.unit_bytes);
    // Units of a range that fits in memory: far below the limit.
    return *EighthsRoundedUp(units_ + last, static_cast<uint64_t>(plan_.write_bits)) - bytes_out_;
}

size_t PushTransform::Emit(const uint8_t* in, uint64_t bit, uint64_t count, uint8_t* out,
                           size_t room) {
    if (count == 0) return 0;
    if (!plan_.packed) {
        if (plan_.unit_bytes > 0) plan_.ComposeUnits(in, bit, units_, count, out);
        units_ += count;
        const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(plan_.unit_bytes);
        bytes_out_ += bytes;
        return bytes;
    }
    size_t written = 0;
    // Whole 16-bit groups are packed straight from the input, as far as the
    // packer's slack lies inside the caller's space; the rest below.
    if (plan_.composer.masks_whole_words() && packer_->packs_masked() && (bit & 7) == 0) {
        const size_t slack = 4 + BitPacker::kSlackBytes;
        const uint64_t fits =
            room > slack ? (room - slack) * 8 / static_cast<uint64_t>(plan_.write_bits) : 0;
        const uint64_t straight = std::min(count, fits) / 8 * 8;
        written = packer_->PackMasked(in + (bit >> 3), static_cast<size_t>(straight),
                                      plan_.composer.keep(), plan_.composer.flip(), out);
        units_ += straight;
        count -= straight;
        bit += straight * static_cast<uint64_t>(plan_.read_bits);
    }
    while (count > 0) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, kChunkUnits));
        if (units_scratch_.size() < chunk * static_cast<size_t>(plan_.unit_bytes)) {
            units_scratch_.resize(chunk * static_cast<size_t>(plan_.unit_bytes));
            pack_scratch_.resize(chunk * 4 + 4 * BitPacker::kSlackBytes);
        }
        bit = plan_.ComposeUnits(in, bit, units_, chunk, units_scratch_.data());
        units_ += chunk;
        count -= chunk;
        // The packer may touch a few bytes past the ones it stores: straight
        // into the caller's space only where those bytes lie inside it.
        const size_t touched =
            chunk * static_cast<size_t>(plan_.write_bits) / 8 + 4 + BitPacker::kSlackBytes;
        if (room - written >= touched) {
            written += packer_->Pack(units_scratch_.data(), chunk, out + written);
        } else {
            const size_t bytes = packer_->Pack(units_scratch_.data(), chunk, pack_scratch_.data());
            if (bytes > 0) std::memcpy(out + written, pack_scratch_.data(), bytes);
            written += bytes;
        }
    }
    bytes_out_ += written;
    return written;
}

void PushTransform::KeepCarryFrom(uint64_t bit) {
    const size_t first = static_cast<size_t>(bit >> 3);
    std::memmove(carry_.data(), carry_.data() + first, carry_size_ - first);
    carry_size_ -= first;
    carry_bit_ = bit & 7;
    std::fill(carry_.begin() + static_cast<ptrdiff_t>(carry_size_), carry_.end(), uint8_t{0});
}

size_t PushTransform::EmitFromCarry(uint8_t* out, size_t room) {
    const uint64_t count = CarryBits() / static_cast<uint64_t>(plan_.read_bits);
    const size_t written = Emit(carry_.data(), carry_bit_, count, out, room);
    KeepCarryFrom(carry_bit_ + count * static_cast<uint64_t>(plan_.read_bits));
    return written;
}

size_t PushTransform::TakeWholePackedBytes(uint8_t* out) {
    if (!packer_) return 0;
    const size_t bytes = packer_->TakeWholeBytes(out);
    bytes_out_ += bytes;
    return bytes;
}

size_t PushTransform::Feed(std::span<const uint8_t> input, std::span<uint8_t> out) {
    if (finished_) return 0;
    const std::span<const uint8_t> range = TakeRange(input);
    if (range.empty()) return 0;
    const auto n = static_cast<uint64_t>(plan_.read_bits);
    if (packer_) {
        // A piece whose output is larger than the caches is stored as one
        // past them.
        const uint64_t groups = (CarryBits() + 8 * uint64_t{range.size()}) / n;
        packer_->SetOutputPastCache(groups * static_cast<uint64_t>(plan_.write_bits) / 8 >=
                                    BitPacker::kPastCacheBytes);
    }
    size_t written = 0;
    uint64_t bit = 0;
    if (carry_size_ > 0) {
        // The groups that start in the carry are completed with the piece's
        // first bytes; the carry holds less than one group, so a piece of
        // kCarryBytes - carry_size_ bytes completes them all.
        const size_t held = carry_size_;
        const size_t take = std::min(range.size(), kCarryBytes - held);
        std::memcpy(carry_.data() + held, range.data(), take);
        carry_size_ += take;
        const uint64_t starting = (8 * held - carry_bit_ + n - 1) / n;
        const uint64_t count = std::min(starting, CarryBits() / n);
        written += Emit(carry_.data(), carry_bit_, count, out.data(), out.size());
        const uint64_t next = carry_bit_ + count * n;
        if (next < 8 * held) {
            // The piece ended inside a group that started in the carry.
            KeepCarryFrom(next);
            return written + TakeWholePackedBytes(out.data() + written);
        }
        bit = next - 8 * held;
    }
    // Straight from the piece: every group whose 8-byte load from its first
    // byte stays inside it.
    const size_t size = range.size();
    uint64_t count = 0;
    if (size >= kLoadSlack) {
        const uint64_t last_start = 8 * uint64_t{size - kLoadSlack} + 7;
        if (bit <= last_start) count = (last_start - bit) / n + 1;
    }
    written += Emit(range.data(), bit, count, out.data() + written, out.size() - written);
    bit += count * n;
    // The rest, fewer than 8 bytes, waits in the carry; its whole groups go
    // out now.
    const size_t first = static_cast<size_t>(bit >> 3);
    carry_size_ = size - first;
    carry_bit_ = bit & 7;
    carry_.fill(0);
    std::memcpy(carry_.data(), range.data() + first, carry_size_);
    written += EmitFromCarry(out.data() + written, out.size() - written);
    return written + TakeWholePackedBytes(out.data() + written);
}

size_t PushTransform::Finish(std::span<uint8_t> out) {
    if (finished_) return 0;
    finished_ = true;
    size_t written = 0;
    // The carry's zero bytes behind its valid ones complete the last group.
    // With whole groups only it gives no unit.
    if (CarryBits() > 0 && !plan_.whole_groups)
        written += Emit(carry_.data(), carry_bit_, 1, out.data(), out.size());
    if (packer_) {
        const size_t bytes = packer_->Finish(out.data() + written, true);
        bytes_out_ += bytes;
        written += bytes;
    }
    carry_size_ = 0;
    carry_bit_ = 0;
    return written;
}

namespace {

// Whether the standard library fences a vector's reserved room past its
// elements off for AddressSanitizer (libc++ and Microsoft's library under
// the sanitizer, libstdc++ when asked to): there the vector grows before
// the transform writes.
#if defined(__SANITIZE_ADDRESS__)
#define SKELVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKELVANE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(_GLIBCXX_SANITIZE_VECTOR) || \
    (defined(SKELVANE_ADDRESS_SANITIZER) && (defined(_LIBCPP_VERSION) || defined(_MSC_VER)))
constexpr bool kRoomIsFenced = true;
#else
constexpr bool kRoomIsFenced = false;
#endif

// Appends what `write(to, room)` writes: at most `room` bytes, as many as
// it returns. The bytes are written into the room the vector has reserved
// past its elements, then appended from there onto themselves, a copy in
// the cache. Grown first, the vector would zero-fill fresh memory in a pass
// of its own that waits on the memory at every line, where the transform's
// stores wait on it while the transform works on.
template <typename Write>
void AppendWritten(std::vector<uint8_t>& out, uint64_t bound, Write&& write) {
    const auto room = static_cast<size_t>(bound);
    const size_t before = out.size();
    if (kRoomIsFenced || out.capacity() - before < room) {
        out.resize(before + room);
        out.resize(before + write(out.data() + before, room));
        return;
    }
    uint8_t* const to = out.data() + before;
    out.insert(out.end(), to, to + write(to, room));
}

// What Finish emits at most: the last group's unit, or the packed units'
// last bytes.
constexpr size_t kFinishBytes = 8;

}  // namespace

void AppendFeed(PushTransform& transform, std::span<const uint8_t> input,
                std::vector<uint8_t>& out) {
    const auto bound = static_cast<size_t>(transform.FeedBound(input.size()));
    // Room for the Finish after it too, and at least twice as much as
    // before for a vector fed many pieces.
    if (out.capacity() - out.size() < bound)
        out.reserve(std::max(out.size() + bound + kFinishBytes, 2 * out.capacity()));
    // A piece at a time, so that each piece's bytes are still in the cache
    // when the vector takes them in. Its fresh pages are zeroed as each is
    // first touched, so that the output lies in the cache where it is
    // written: stored as one past the caches, a 64 MiB input took as long
    // or up to an eighth longer.
    constexpr size_t kPiece = 32 * 1024;
    for (size_t offset = 0; offset < input.size(); offset += kPiece) {
        const std::span<const uint8_t> piece =
            input.subspan(offset, std::min(kPiece, input.size() - offset));
        AppendWritten(out, transform.FeedBound(piece.size()), [&](uint8_t* to, size_t room) {
            return transform.Feed(piece, {to, room});
        });
    }
}

void AppendFinish(PushTransform& transform, std::vector<uint8_t>& out) {
    AppendWritten(out, transform.FinishBound(), [&](uint8_t* to, size_t room) {
        return transform.Finish({to, room});
    });
}

}  // namespace skelvane
