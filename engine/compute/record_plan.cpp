// SPDX-License-Identifier: MIT
#include "engine/compute/record_plan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "engine/compute/bit_access.h"
#include "engine/compute/bit_packer.h"
#include "engine/compute/unit_bytes.h"
#include "engine/compute/vector_kernels.h"

namespace skelvane {

// Make gives an empty plan and Fill derives its members in order, ending with PickVector, which
// reads what Fill has put there. PickVector clears its own results first, so it can be run again
// on a filled plan with another level.
struct RecordPlanBuilder {
    static RecordPlan Make() { return RecordPlan(); }
    static RecordPlan& Fill(RecordPlan& plan, const RecordFormat& format, const UnitLayout& units);
    static void PickVector(RecordPlan& plan, KernelLevel level);
};

namespace {

// The test for 64 is needed because shifting a 64-bit value by 64 is undefined. LowOnes(10) is
// 0x3FF and LowOnes(0) is 0.
uint64_t LowOnes(int bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

RecordFailure SettingFailure(const char* setting, std::string reason) {
    return {setting, 0, std::move(reason)};
}

// An AND changes nothing when the mask has every bit of the width set, the other operation when it
// has none of them set. Mask bits above the width do not count.
bool MaskIsIdentity(const UnitLayout& u, int width) {
    const auto all = static_cast<uint32_t>(LowOnes(width));
    if (u.op == MaskOp::And) return (u.mask & all) == all;
    return (u.mask & all) == 0;
}

// The pieces of one part at bit `offset` of a run: split at the word
// boundaries of the word order, each with its load's byte and shift.
void AddPieces(const FieldPart& part, uint64_t offset, RecordBitOrder bit_order,
               WordOrder word_order, std::vector<RecordPiece>& pieces) {
    // For 10 bits at offset 10 of little-endian 16-bit words, least significant first, the first
    // piece takes the 6 bits left in the word and goes to value bit 0; the second takes 4 bits
    // from the next word and goes to value bit 6.
    const bool lsb = bit_order == RecordBitOrder::LsbFirst;
    const int word_bytes = WordBytes(word_order);
    const bool words = word_order != WordOrder::None;
    const bool little_words =
        word_order == WordOrder::Little16 || word_order == WordOrder::Little32;
    const int word_bits = 8 * word_bytes;
    int done = 0;  // bits of the part taken, in stream order
    while (done < part.width) {
        const uint64_t at = offset + static_cast<uint64_t>(done);
        const int in_word = static_cast<int>(at % static_cast<uint64_t>(word_bits));
        // Without words one piece is enough: a part starts at most 7 bits into its byte and is at
        // most 32 bits wide, so a 64-bit load from that byte holds it. With words the next bits of
        // the stream need not be next to these in the load, so the part is cut at the word's end.
        const int k = words ? std::min(part.width - done, word_bits - in_word) : part.width;
        RecordPiece piece{};
        piece.byte = static_cast<uint32_t>(at / static_cast<uint64_t>(word_bits) * word_bytes);
        piece.mask = LowOnes(k);
        // Most significant first, the stream's first bits are the part's top
        // ones; least significant first, its bottom ones.
        piece.value_shift =
            static_cast<uint32_t>(lsb ? part.shift + done : part.shift + part.width - done - k);
        int shift;
        // The shift that brings the piece's lowest bit to bit 0 of its load. A little-endian load
        // holds the first word's value in its low bits, a big-endian one in its top bits. Without
        // words, 12 bits at offset 12, most significant first, load from byte 1 with a shift of 64
        // - 4 - 12 = 48.
        if (!lsb) shift = (words && little_words) ? word_bits - in_word - k : 64 - in_word - k;
        else shift = (words && !little_words) ? 64 - word_bits + in_word : in_word;
        piece.shift = static_cast<uint32_t>(shift);
        pieces.push_back(piece);
        done += k;
    }
}

template <bool kLittle>
inline uint64_t LoadWindow(const uint8_t* p) {
    if constexpr (kLittle) return LoadLittleEndian64(p);
    else return LoadBigEndian64(p);
}

template <bool kLittle>
inline void StoreWindow(uint8_t* p, uint64_t v) {
    if constexpr (kLittle) StoreLittleEndian64(p, v);
    else StoreBigEndian64(p, v);
}

// The two recipe calls differ in how the bits above the field are made, so the choice goes by the
// field, not by the whole plan.
inline uint32_t UnitWord(const RecordStep& step, uint32_t value) {
    return step.is_signed ? step.recipe.SignedWord(value) : step.recipe.Word(value);
}

template <bool kLittleLoads, int kUnitBytes, bool kLittleUnits>
void ComposeRunsOf(const RecordPlan& plan, const uint8_t* __restrict in, uint64_t runs,
                   uint8_t* __restrict out) {
    // The general path, which works for any number of pieces. Each piece is a load of 8 bytes from
    // its own byte, so the input must be readable for kLoadSlack bytes behind the last run, and
    // input and output must not overlap.
    const RecordStep* steps = plan.steps().data();
    const size_t step_count = plan.steps().size();
    const RecordPiece* pieces = plan.pieces().data();
    const auto run_bytes = static_cast<size_t>(plan.run_bytes());
    for (uint64_t r = 0; r < runs; ++r, in += run_bytes) {
        for (size_t s = 0; s < step_count; ++s) {
            const RecordStep& step = steps[s];
            // A step's pieces lie next to each other in the plan's list. The first is taken before
            // the loop because a step has at least one.
            const RecordPiece* piece = pieces + step.first_piece;
            uint64_t value =
                ((LoadWindow<kLittleLoads>(in + piece->byte) >> piece->shift) & piece->mask)
                << piece->value_shift;
            for (uint32_t k = 1; k < step.pieces; ++k) {
                ++piece;
                value |=
                    ((LoadWindow<kLittleLoads>(in + piece->byte) >> piece->shift) & piece->mask)
                    << piece->value_shift;
            }
            StoreUnit<kUnitBytes, kLittleUnits>(out, UnitWord(step, static_cast<uint32_t>(value)));
            out += kUnitBytes;
        }
    }
}

// Windows of whole runs: one load each, every field two shifts and masks
// from it, the unit sign-extended by a shift pair; other than plain, the
// field masked first ((v AND keep) XOR flip) and the unit moved above the
// post-padding and the fill ORed in. kSteps: the fields of a window where
// they are known at compile time (and the loop over them unrolled), else 0.
template <bool kLittleLoads, int kUnitBytes, bool kLittleUnits, bool kPlain, size_t kSteps = 0>
void ComposeWindowsOf(const RecordPlan& plan, const uint8_t* __restrict in, uint64_t windows,
                      uint8_t* __restrict out) {
    const WindowStep* steps = plan.window_steps().data();
    const size_t step_count = kSteps != 0 ? kSteps : plan.window_steps().size();
    // A window can hold several runs, and its steps then list the fields of all of them, so the
    // input advances by that many runs at once.
    const auto window_bytes = static_cast<size_t>(plan.run_bytes()) * plan.window_runs();
    for (uint64_t w = 0; w < windows; ++w, in += window_bytes) {
        const uint64_t word = LoadWindow<kLittleLoads>(in);
        for (size_t s = 0; s < step_count; ++s) {
            const WindowStep& step = steps[s];
            // A field of one piece has an all-zero mask in its second slot, so the second term
            // adds nothing and no branch is needed.
            const auto value = static_cast<uint32_t>(
                (((word >> step.shift[0]) & step.mask[0]) << step.value_shift[0]) |
                (((word >> step.shift[1]) & step.mask[1]) << step.value_shift[1]));
            uint32_t unit;
            if constexpr (kPlain) {
                // For a signed field `up` is 32 - width: 12 bits of 0xFFF go up by 20 and come
                // back as 0xFFFFFFFF. For an unsigned one it is 0 and the value passes unchanged.
                unit = static_cast<uint32_t>(static_cast<int32_t>(value << step.up) >> step.up);
            } else {
                // The mask comes before the sign extension, so a sign bit that the mask changes is
                // extended as changed. The post-padding shift comes after it and the fill last, as
                // its bits must land beside the value.
                const uint32_t r = (value & step.keep) ^ step.flip;
                unit = (static_cast<uint32_t>(static_cast<int32_t>(r << step.up) >> step.up)
                        << step.post) |
                       step.fill;
            }
            StoreUnit<kUnitBytes, kLittleUnits>(out, unit);
            out += kUnitBytes;
        }
    }
}

// Windows of up to 8 fields with the loop over them unrolled.
template <bool kLittleLoads, int kUnitBytes, bool kLittleUnits, bool kPlain>
void ComposeUnrolledWindows(const RecordPlan& plan, const uint8_t* in, uint64_t windows,
                            uint8_t* out) {
    // Turns the number of steps into a compile-time constant. Longer windows take the default,
    // where kSteps is 0 and the count is read from the plan.
    switch (plan.window_steps().size()) {
    case 1:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 1>(plan, in,
                                                                                   windows, out);
    case 2:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 2>(plan, in,
                                                                                   windows, out);
    case 3:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 3>(plan, in,
                                                                                   windows, out);
    case 4:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 4>(plan, in,
                                                                                   windows, out);
    case 5:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 5>(plan, in,
                                                                                   windows, out);
    case 6:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 6>(plan, in,
                                                                                   windows, out);
    case 7:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 7>(plan, in,
                                                                                   windows, out);
    case 8:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain, 8>(plan, in,
                                                                                   windows, out);
    default:
        return ComposeWindowsOf<kLittleLoads, kUnitBytes, kLittleUnits, kPlain>(plan, in, windows,
                                                                                out);
    }
}

template <bool kLittleLoads, int kUnitBytes, bool kLittleUnits>
void ComposeRunsStored(const RecordPlan& plan, const uint8_t* in, uint64_t runs, uint8_t* out) {
    if (plan.window_runs() > 0) {
        // Whole windows go first and the runs left over take the piecewise path. With 2-byte runs
        // a window can hold 4 of them, so 10 runs make 2 windows and leave 2 runs.
        const auto per = static_cast<uint64_t>(plan.window_runs());
        const uint64_t windows = runs / per;
        if (plan.plain_units())
            ComposeUnrolledWindows<kLittleLoads, kUnitBytes, kLittleUnits, true>(plan, in, windows,
                                                                                 out);
        else
            ComposeUnrolledWindows<kLittleLoads, kUnitBytes, kLittleUnits, false>(plan, in, windows,
                                                                                  out);
        in += windows * per * static_cast<uint64_t>(plan.run_bytes());
        // window_steps covers all the runs of a window, so its size is already the number of units
        // per window.
        out += windows * static_cast<uint64_t>(plan.window_steps().size()) * kUnitBytes;
        runs -= windows * per;
    }
    ComposeRunsOf<kLittleLoads, kUnitBytes, kLittleUnits>(plan, in, runs, out);
}

template <bool kLittleLoads>
void ComposeRunsLoaded(const RecordPlan& plan, const uint8_t* in, uint64_t runs, uint8_t* out) {
    // The plan's run-time settings are turned into template arguments once per call, which keeps
    // branches on them out of the loops. Units of one byte have no byte order, so only one variant
    // of them exists.
    const bool little = plan.little_units();
    switch (plan.unit_bytes()) {
    case 1: return ComposeRunsStored<kLittleLoads, 1, false>(plan, in, runs, out);
    case 2:
        return little ? ComposeRunsStored<kLittleLoads, 2, true>(plan, in, runs, out)
                      : ComposeRunsStored<kLittleLoads, 2, false>(plan, in, runs, out);
    default:
        return little ? ComposeRunsStored<kLittleLoads, 4, true>(plan, in, runs, out)
                      : ComposeRunsStored<kLittleLoads, 4, false>(plan, in, runs, out);
    }
}

// The fields of `runs` runs as one window's, or nothing when a piece lies
// outside the 64 bits of a load from the first run's first byte.
bool WindowOf(const RecordPlan& plan, int runs, std::vector<WindowStep>& steps) {
    // May return false with `steps` partly filled; Fill clears them when no number of runs fits.
    steps.clear();
    const size_t per_run = plan.steps().size();
    for (int r = 0; r < runs; ++r) {
        for (size_t s = 0; s < per_run; ++s) {
            const RecordStep& step = plan.steps()[s];
            // A window step has room for two pieces. A field cut into more, such as a 32-bit one
            // across three 16-bit words, takes the general path.
            if (step.pieces > 2) return false;
            WindowStep window{};
            window.up = static_cast<uint8_t>(step.is_signed ? 32 - step.width : 0);
            window.keep = step.recipe.keep;
            window.flip = step.recipe.flip;
            window.post = static_cast<uint8_t>(step.post);
            window.fill = step.recipe.fill;
            for (uint32_t k = 0; k < step.pieces; ++k) {
                const RecordPiece& piece = plan.pieces()[step.first_piece + k];
                const int64_t byte = int64_t{piece.byte} + int64_t{r} * plan.run_bytes();
                // Moves a shift counted from the piece's own load to one counted from the window's
                // load. Later bytes sit higher in a little-endian load and lower in a big-endian
                // one: with runs of 3 bytes, a piece at byte 1 with shift 48 lies at byte 4 in the
                // second run, and its shift becomes 48 - 32 = 16.
                const int64_t shift = plan.little_loads() ? int64_t{piece.shift} + 8 * byte
                                                          : int64_t{piece.shift} - 8 * byte;
                const int width = std::popcount(piece.mask);
                // Guards the narrowing below as well: an accepted shift is between 0 and 63.
                if (shift < 0 || shift + width > 64) return false;
                window.mask[k] = piece.mask;
                window.shift[k] = static_cast<uint8_t>(shift);
                window.value_shift[k] = static_cast<uint8_t>(piece.value_shift);
            }
            steps.push_back(window);
        }
    }
    return true;
}

uint32_t LoadUnit(const uint8_t* p, int bytes, bool little) {
    switch (bytes) {
    case 1: return p[0];
    case 2: return little ? LoadLittleEndian16(p) : LoadBigEndian16(p);
    default: return little ? LoadLittleEndian32(p) : LoadBigEndian32(p);
    }
}

// The m-bit value of packed unit `index` of a stream of units.
uint32_t PackedUnit(const uint8_t* units, uint64_t index, int m, bool lsb) {
    // Reads bit by bit, so a unit may start anywhere in a byte and cross any number of them: unit
    // 3 of a 10-bit stream is bits 30 to 39. Only the bytes holding those bits are read.
    uint32_t value = 0;
    for (int i = 0; i < m; ++i) {
        const uint64_t k = index * static_cast<uint64_t>(m) + static_cast<uint64_t>(i);
        const uint32_t bit = (units[k / 8] >> (lsb ? k % 8 : 7 - k % 8)) & 1u;
        if (lsb) value |= bit << i;
        else value = (value << 1) | bit;
    }
    return value;
}

template <bool kLittleLoads>
void ScatterPieces(const RecordPlan& plan, const RecordStep& step, uint32_t value, uint8_t* run) {
    // The reverse of the gathering in ComposeRunsOf, using the same pieces. Bits are only ORed in,
    // never cleared, so the target has to start out zero. Each piece reads and writes 8 bytes,
    // which is why the buffer needs slack behind the last run.
    for (uint32_t k = 0; k < step.pieces; ++k) {
        const RecordPiece& piece = plan.pieces()[step.first_piece + k];
        const uint64_t bits = (uint64_t{value} >> piece.value_shift) & piece.mask;
        uint8_t* at = run + piece.byte;
        StoreWindow<kLittleLoads>(at, LoadWindow<kLittleLoads>(at) | (bits << piece.shift));
    }
}

// One piece of a field in a 16-bit window of the block (RecordVectorPlan):
// the window's first byte, whether its second byte is needed, the lane bit
// of the piece's lowest bit, the value bit it is, and its bits.
struct WindowChunk {
    uint32_t byte;
    bool second;
    int lane_bit;
    int value_bit;
    int bits;
};

// The chunks of a piece `bits` long whose first bit in the stream of the
// loads' order is `start` (least significant first when `little`, its
// value's lowest bit; most significant first its highest) and whose value
// bits start at `value_shift`: each in the 16-bit window from the byte of
// its first bit.
void AddChunks(uint64_t start, int bits, int value_shift, bool little,
               std::vector<WindowChunk>& chunks) {
    // A window starts on a byte, so a chunk that begins at bit b of its byte holds at most 16 - b
    // bits. A 16-bit piece starting at bit 3 becomes chunks of 13 and 3 bits.
    for (int done = 0; done < bits;) {
        const uint64_t s = start + static_cast<uint64_t>(done);
        const auto in_byte = static_cast<int>(s % 8);
        const int c = std::min(bits - done, 16 - in_byte);
        WindowChunk chunk{};
        chunk.byte = static_cast<uint32_t>(s / 8);
        chunk.second = in_byte + c > 8;
        chunk.bits = c;
        if (little) {
            chunk.lane_bit = in_byte;
            chunk.value_bit = value_shift + done;
        } else {
            // Most significant first, the window's first byte is the lane's high one, so stream
            // positions count down from bit 15, and the earlier chunks carry the higher value
            // bits.
            chunk.lane_bit = 16 - in_byte - c;
            chunk.value_bit = value_shift + bits - done - c;
        }
        chunks.push_back(chunk);
        done += c;
    }
}

// The plan of the record kernels (RecordVectorPlan) for a plan of units
// from fields of at most 16 bits; nothing where a field is wider, units of
// 4 bytes have fields of different post-paddings, a lane's units reach past its 16 bytes, a unit
// takes more than kMostRecordChunks chunks, or a block would need more than kMostRecordLanes lanes.
std::unique_ptr<RecordVectorPlan> MakeVectorPlan(const RecordPlan& plan) {
    const int unit_bytes = plan.unit_bytes();
    const std::vector<RecordStep>& steps = plan.steps();
    // Units of 4 bytes: one post-padding for every field.
    if (unit_bytes == 4) {
        // The plan keeps one post32 for the whole block, taken from the first step, so differing
        // post-paddings cannot be expressed.
        for (const RecordStep& step : steps)
            if (step.post != steps.front().post) return nullptr;
    }
    const auto per_run = static_cast<int>(steps.size());
    for (const RecordStep& step : steps)
        if (step.width > 16) return nullptr;
    // A block has to hold at least one whole run, and a run of more fields than this would not fit
    // the largest block.
    if (per_run > 8 * kMostRecordLanes) return nullptr;
    // The fewest lanes of 8 fields that end on a run boundary, then rounded to a multiple of 4 or
    // 8. Three fields a run need 24 units, so 3 lanes, which become 12 for units of 2 or 4 bytes.
    const int first_lanes = std::lcm(8, per_run) / 8;
    const int lanes = std::lcm(first_lanes, unit_bytes == 1 ? 8 : 4);
    if (lanes > kMostRecordLanes) return nullptr;
    auto v = std::make_unique<RecordVectorPlan>();
    *v = RecordVectorPlan{};
    v->lanes = lanes;
    v->unit_bytes = unit_bytes;
    v->little_units = plan.little_units();
    v->plain = plan.plain_units();
    v->post32 = steps.front().post;
    v->block_runs = static_cast<uint32_t>(lanes * 8 / per_run);
    v->block_bytes = v->block_runs * static_cast<uint32_t>(plan.run_bytes());
    const bool little = plan.little_loads();
    const UnitLayout& units = plan.units();
    // Packing takes an XOR mask off again. It applies only to a record of one kept field, as the
    // mask does on reading.
    const uint32_t xor_mask = plan.kept_fields() == 1 && units.op == MaskOp::Xor ? units.mask : 0;
    bool pack = true;
    // A byte shuffle writes a zero for an index with its top bit set, so entries that are not
    // assigned below contribute nothing.
    std::memset(v->gather, 0x80, sizeof v->gather);
    for (int lane = 0; lane < lanes; ++lane) {
        std::vector<WindowChunk> lane_chunks[8];
        uint32_t first = UINT32_MAX;
        for (int j = 0; j < 8; ++j) {
            const int u = 8 * lane + j;
            // Units are numbered through the block: the remainder picks the field within its run
            // and the quotient picks the run, whose bytes are added through `base`.
            const RecordStep& step = steps[static_cast<size_t>(u % per_run)];
            const uint64_t base =
                8 * static_cast<uint64_t>(u / per_run) * static_cast<uint64_t>(plan.run_bytes());
            for (uint32_t k = 0; k < step.pieces; ++k) {
                const RecordPiece& piece = plan.pieces()[step.first_piece + k];
                const int bits = std::popcount(piece.mask);
                // Turns the shift back into a position in the stream. Most significant first, a
                // piece of 12 bits at byte 1 with shift 48 starts at 8 + 64 - 48 - 12 = bit 12.
                const uint64_t start = little ? 8 * uint64_t{piece.byte} + piece.shift
                                              : 8 * uint64_t{piece.byte} + 64 - piece.shift - bits;
                AddChunks(base + start, bits, static_cast<int>(piece.value_shift), little,
                          lane_chunks[j]);
            }
            if (lane_chunks[j].size() > static_cast<size_t>(kMostRecordChunks)) return nullptr;
            v->chunks = std::max(v->chunks, static_cast<int>(lane_chunks[j].size()));
            for (const WindowChunk& chunk : lane_chunks[j]) first = std::min(first, chunk.byte);
            const int at = 8 * lane + j;
            v->keep[at] = static_cast<uint16_t>(step.recipe.keep);
            v->flip[at] = static_cast<uint16_t>(step.recipe.flip);
            v->sign[at] = static_cast<uint16_t>(step.is_signed ? 1u << (step.width - 1) : 0u);
            // Shifts are stored as powers of two. Multiplying a 16-bit value by 1 << d shifts it
            // left by d, and the high half of a product with 1 << (16 + d) shifts it right by -d.
            // A post-padding of 16 or more leaves nothing of the value in 16 bits, hence 0.
            v->post[at] = static_cast<uint16_t>(step.post < 16 ? 1u << step.post : 0u);
            v->fill[at] = static_cast<uint16_t>(step.recipe.fill);
            v->fill32[at] = step.recipe.fill;
            const auto low = static_cast<uint16_t>(LowOnes(step.width));
            // Without post-padding the right shift would need the factor 1 << 16, which does not
            // fit 16 bits, so that case goes through the left factor 1 instead.
            v->unpost_left[at] = static_cast<uint16_t>(step.post == 0 ? 1 : 0);
            v->unpost_right[at] =
                static_cast<uint16_t>(step.post > 0 && step.post < 16 ? 1u << (16 - step.post) : 0);
            v->low[at] = low;
            v->unflip[at] = static_cast<uint16_t>(xor_mask & low);
            v->extend[at] = step.is_signed ? 0xFFFFFFFFu : 0xFFFFu;
            v->is_signed = v->is_signed || step.is_signed;
        }
        // The lane reads 16 bytes from the lowest byte that any of its chunks needs, and the
        // shuffle indices below count from there.
        v->load[lane] = first;
        int sources[kMostRecordChunks][16] = {};  // of each byte, in each chunk's windows
        for (int j = 0; j < 8; ++j) {
            for (size_t k = 0; k < static_cast<size_t>(kMostRecordChunks); ++k) {
                const int at = 8 * lane + j;
                uint8_t* window = v->shuffle[k] + 16 * lane + 2 * j;
                window[0] = window[1] = 0x80;
                if (k >= lane_chunks[j].size()) continue;
                const WindowChunk& chunk = lane_chunks[j][k];
                const uint32_t index = chunk.byte - first;
                const uint32_t last = chunk.second ? index + 1 : index;
                // The lane's 8 fields lie too far apart for one 16-byte load, so the whole vector
                // plan is given up and the scalar paths do the work.
                if (last > 15) return nullptr;
                // The lane's low byte is the window's later one most
                // significant first.
                const auto second =
                    static_cast<uint8_t>(chunk.second || index < 15 ? index + 1 : 0x80);
                window[0] = little ? static_cast<uint8_t>(index) : second;
                window[1] = little ? second : static_cast<uint8_t>(index);
                // How far the chunk moves to reach its place in the value. Bits at lane bit 0 that
                // belong at value bit 2 give d = 2 and the left factor 4; bits at lane bit 2 that
                // belong at value bit 0 give d = -2 and the right factor 1 << 14. The unused
                // factor is 0.
                const int d = chunk.value_bit - chunk.lane_bit;
                v->left[k][at] = static_cast<uint16_t>(d >= 0 ? 1u << d : 0u);
                v->right_shift[k][at] = static_cast<uint16_t>(d < 0 ? 1u << (16 + d) : 0u);
                // The second byte is loaded even where the chunk does not need it, and this mask
                // drops its bits along with those of neighbouring fields.
                v->mask[k][at] = static_cast<uint16_t>(((1u << chunk.bits) - 1) << chunk.value_bit);
                v->right = v->right || d < 0;
                // Packing: the chunk's bits back into its window, and the
                // window's bytes into their bytes of the lane.
                v->pack_left[k][at] = static_cast<uint16_t>(d <= 0 ? 1u << -d : 0u);
                v->pack_right[k][at] = static_cast<uint16_t>(d > 0 ? 1u << (16 - d) : 0u);
                const auto gather = [&](uint32_t byte, int from) {
                    int& taken = sources[k][byte];
                    // Several fields can share a byte, and one shuffle can place only one source
                    // there, so each further source takes another round. Too many rounds rule out
                    // packing only; the plan still serves for reading.
                    if (taken >= kMostPackRounds) {
                        pack = false;
                        return;
                    }
                    v->gather[k][taken][16 * lane + byte] = static_cast<uint8_t>(from);
                    ++taken;
                    v->pack_rounds = std::max(v->pack_rounds, taken);
                };
                // The first byte is the window's low one least significant
                // first, its high one most significant first.
                gather(index, little ? 2 * j : 2 * j + 1);
                if (chunk.second) gather(index + 1, little ? 2 * j + 1 : 2 * j);
            }
        }
        // The number of bytes, counted from a block's start, that its loads touch. It can exceed
        // block_bytes, and ComposeRuns uses it to keep the last block's loads inside the readable
        // input.
        v->reach = std::max(v->reach, first + 16);
    }
    if (!pack) v->pack_rounds = 0;
    return v;
}

template <int kUnitBytes, bool kLittleUnits>
inline uint32_t LoadUnitOf(const uint8_t* p) {
    if constexpr (kUnitBytes == 1) return p[0];
    else if constexpr (kUnitBytes == 2)
        return kLittleUnits ? LoadLittleEndian16(p) : LoadBigEndian16(p);
    else return kLittleUnits ? LoadLittleEndian32(p) : LoadBigEndian32(p);
}

// The packing of whole windows of whole units (see PackRecords): each
// window's word made in a register from its fields' pieces and stored at
// once, its bytes past the window 0 (stored over by the next window).
// Stops before a window with a unit strict refuses; returns the units done.
template <bool kLittleLoads, int kUnitBytes, bool kLittleUnits, bool kStrict>
uint64_t PackWindowsOf(const RecordPlan& plan, const uint8_t* __restrict units, uint64_t unit_count,
                       uint8_t* __restrict out) {
    const WindowStep* window = plan.window_steps().data();
    const size_t window_units = plan.window_steps().size();
    const RecordStep* steps = plan.steps().data();
    const size_t per_run = plan.steps().size();
    const UnitLayout& u = plan.units();
    const int m = u.write_bits;
    const bool ones = u.pad == PadValue::One;
    // XOR is its own inverse, so applying the mask again restores the field.
    const uint32_t xor_mask = plan.kept_fields() == 1 && u.op == MaskOp::Xor ? u.mask : 0;
    const auto window_bytes = static_cast<size_t>(plan.run_bytes()) * plan.window_runs();
    uint64_t i = 0;
    for (; i + window_units <= unit_count; out += window_bytes) {
        uint64_t word = 0;
        const uint8_t* at = units + i * kUnitBytes;
        for (size_t s = 0, k = 0; s < window_units; ++s, ++k, at += kUnitBytes) {
            // The window may hold several runs while `steps` describes just one, so k starts over
            // at each run as s goes on through the window.
            if (k == per_run) k = 0;
            const RecordStep& step = steps[k];
            const uint32_t unit = LoadUnitOf<kUnitBytes, kLittleUnits>(at);
            const int top = step.width + step.post;
            if constexpr (kStrict) {
                if (top < m) {
                    // The pre-padding is what lies above the field and its post-padding. For a
                    // signed field of 10 bits in 16-bit units without post-padding, -1 is 0xFFFF,
                    // its 6 upper bits are 0x3F, and they match the copies of bit 9.
                    const uint32_t pre = unit >> top;
                    const auto all = static_cast<uint32_t>(LowOnes(m - top));
                    uint32_t expected = 0;
                    if (step.is_signed) expected = ((unit >> (top - 1)) & 1) != 0 ? all : 0;
                    else if (ones) expected = all;
                    // Nothing of this window has been stored yet, and i is still its first unit,
                    // so the scalar loop in PackRecords starts over there and reports the exact
                    // unit.
                    if (pre != expected) return i;
                }
            }
            const auto low = static_cast<uint32_t>(LowOnes(step.width));
            const uint32_t value =
                (step.post >= 32 ? 0 : (unit >> step.post) & low) ^ (xor_mask & low);
            const WindowStep& piece = window[s];
            // Mirrors ComposeWindowsOf: the value's bits go back to the positions they are read
            // from. A second piece that is not used has mask 0 and adds nothing.
            word |= ((uint64_t{value} >> piece.value_shift[0]) & piece.mask[0]) << piece.shift[0];
            word |= ((uint64_t{value} >> piece.value_shift[1]) & piece.mask[1]) << piece.shift[1];
        }
        // Writes 8 bytes even when the window is shorter, so the last window runs past its runs
        // and relies on the slack PackRecords allocates.
        StoreWindow<kLittleLoads>(out, word);
        i += window_units;
    }
    return i;
}

template <int kUnitBytes, bool kLittleUnits>
uint64_t PackWindowsUnits(const RecordPlan& plan, const uint8_t* units, uint64_t unit_count,
                          bool strict, uint8_t* out) {
    if (plan.little_loads())
        return strict ? PackWindowsOf<true, kUnitBytes, kLittleUnits, true>(plan, units, unit_count,
                                                                            out)
                      : PackWindowsOf<true, kUnitBytes, kLittleUnits, false>(plan, units,
                                                                             unit_count, out);
    return strict
               ? PackWindowsOf<false, kUnitBytes, kLittleUnits, true>(plan, units, unit_count, out)
               : PackWindowsOf<false, kUnitBytes, kLittleUnits, false>(plan, units, unit_count,
                                                                       out);
}

uint64_t PackWindows(const RecordPlan& plan, const uint8_t* units, uint64_t unit_count, bool strict,
                     uint8_t* out) {
    const bool little = plan.little_units();
    switch (plan.unit_bytes()) {
    case 1: return PackWindowsUnits<1, false>(plan, units, unit_count, strict, out);
    case 2:
        return little ? PackWindowsUnits<2, true>(plan, units, unit_count, strict, out)
                      : PackWindowsUnits<2, false>(plan, units, unit_count, strict, out);
    default:
        return little ? PackWindowsUnits<4, true>(plan, units, unit_count, strict, out)
                      : PackWindowsUnits<4, false>(plan, units, unit_count, strict, out);
    }
}

}  // namespace

void RecordPlanBuilder::PickVector(RecordPlan& plan, KernelLevel level) {
    // Starts from the portable state, so that each early return below leaves a plan without vector
    // functions and with a level that says so.
    plan.vector_.reset();
    plan.vector_function_ = nullptr;
    plan.vector_pack_function_ = nullptr;
    plan.vector_level_ = KernelLevel::Portable;
    // ComposeRuns hands everything to the composer where there is one and would not reach a vector
    // function.
    if (plan.composer_ || level == KernelLevel::Portable) return;
    std::unique_ptr<RecordVectorPlan> v = MakeVectorPlan(plan);
    if (v == nullptr) return;
    const VectorRecordFunction function = PickVectorRecords(*v, level);
    if (function == nullptr) return;
    plan.vector_function_ = function;
    // Packing takes whole units, not the packed ones.
    if (!plan.packed_) plan.vector_pack_function_ = PickVectorRecordPack(*v, level);
    // The plan takes ownership because ComposeRuns and PackBlocks pass these tables to the
    // functions on each call.
    plan.vector_ = std::move(v);
    plan.vector_level_ = level;
}

RecordPlan& RecordPlanBuilder::Fill(RecordPlan& plan, const RecordFormat& format,
                                    const UnitLayout& units) {
    plan.format_ = format;
    plan.units_ = units;
    const int m = units.write_bits;
    // Where UnitBytes knows no whole unit for the write width, units are composed in a wider one
    // and then packed bit by bit, in the stream's bit order.
    plan.packed_ = UnitBytes(m) == 0;
    plan.unit_bytes_ = ComposedUnitBytes(m, plan.packed_);
    const bool lsb = format.bit_order == RecordBitOrder::LsbFirst;
    plan.little_units_ = plan.packed_ ? lsb : units.unit_order == RecordUnitOrder::LittleEndian;
    const WordOrder order = format.word_order;
    plan.little_loads_ = order == WordOrder::None
                             ? lsb
                             : order == WordOrder::Little16 || order == WordOrder::Little32;
    const int word_bits = 8 * WordBytes(order);
    const int period = format.layout.period_bits;
    // The fewest records that end on a word boundary, or on a byte boundary without words. A
    // period of 10 bits gives 8 / gcd(10, 8) = 4 records, which is 5 bytes, so the division below
    // leaves no remainder.
    plan.run_records_ = word_bits / std::gcd(period, word_bits);
    plan.run_bytes_ = plan.run_records_ * period / 8;
    const bool one_field = format.layout.fields.size() == 1;
    std::optional<TransformSettings> plain;
    for (int r = 0; r < plan.run_records_; ++r) {
        for (const RecordField& field : format.layout.fields) {
            // Kept as an index because pieces_ may move while it grows.
            const auto first_piece = static_cast<uint32_t>(plan.pieces_.size());
            for (const FieldPart& part : field.parts)
                AddPieces(part, static_cast<uint64_t>(r) * period + part.offset, format.bit_order,
                          order, plan.pieces_);
            const bool is_signed = field.is_signed || units.pad == PadValue::Sign;
            // Field and post-padding together must fit the 32-bit word they are built in, so a
            // 24-bit field takes at most 8 bits of post-padding.
            const int post = std::clamp(units.post_padding, 0, 32 - field.width);
            TransformSettings s;
            s.read_bits = field.width;
            s.write_bits = m;
            s.post_padding = post;
            // The mask is for a record of one field, cut to its width. With several fields each
            // gets a mask of ones under AND, which changes nothing; CompileRecordPlan has refused
            // other masks before.
            s.mask = one_field ? units.mask & static_cast<uint32_t>(LowOnes(field.width))
                               : static_cast<uint32_t>(LowOnes(field.width));
            s.op = one_field ? units.op : MaskOp::And;
            s.sign_extend = is_signed;
            if (units.pad == PadValue::One)
                s.fill = is_signed ? static_cast<uint32_t>(LowOnes(post))
                                   : FillWordForOnes(field.width, post);
            if (one_field && r == 0) plain = s;
            const RecordStep step{
                first_piece, static_cast<uint32_t>(plan.pieces_.size()) - first_piece,
                field.width, is_signed,
                post,        WordRecipe(s)};
            // Steps follow the output order, record after record and field after field, so their
            // count is the number of units per run.
            plan.steps_.push_back(step);
        }
    }
    const RecordField& first = format.layout.fields.front();
    // Little-endian words read from bit 0 up, or big-endian ones read from the top bit down, give
    // the same bits as the plain byte stream, so the word order makes no difference.
    const bool unturned = order == WordOrder::None || plan.little_loads_ == lsb;
    // One whole field filling its period is the plain setting, and the composer handles it without
    // pieces.
    if (plain && unturned && first.parts.size() == 1 && first.parts[0].offset == 0 &&
        first.width == period)
        plan.composer_.emplace(*plain, plan.unit_bytes_, lsb, plan.little_units_ != lsb);
    // The most runs one load holds, so that one load serves them all.
    for (int runs = 64 / (8 * plan.run_bytes_); runs >= 1; --runs) {
        // Tries the largest number of runs first: runs of 2 bytes start at 4 and runs of 5 bytes
        // at 1. Runs longer than 8 bytes never enter the loop.
        if (WindowOf(plan, runs, plan.window_steps_)) {
            plan.window_runs_ = runs;
            break;
        }
    }
    // A failed attempt leaves steps behind. The other code tests window_runs() to see whether
    // windows exist, and the list has to agree with it.
    if (plan.window_runs_ == 0) plan.window_steps_.clear();
    // Where no field has a mask effect, post-padding or fill, the window code can skip those
    // steps.
    plan.plain_units_ =
        std::all_of(plan.steps_.begin(), plan.steps_.end(), [](const RecordStep& s) {
            const uint32_t all = static_cast<uint32_t>(LowOnes(s.width));
            return (s.recipe.keep & all) == all && s.recipe.flip == 0 && s.post == 0 &&
                   s.recipe.fill == 0;
        });
    // Comes last because the vector plan is made from the steps, pieces, load order and
    // plain_units_ set above.
    PickVector(plan, ActiveKernelLevel());
    return plan;
}

CompiledRecordPlan CompileRecordPlan(const RecordFormat& format, const UnitLayout& units) {
    CompiledRecordPlan result;
    const RecordLayout& layout = format.layout;
    // The later code divides by the number of fields and by the period and takes the first field
    // without asking, so empty records have to stop here.
    if (layout.fields.empty() || layout.period_bits < 1 || layout.period_bits > kMostRecordBits) {
        result.failure = SettingFailure("fields", "the record keeps no field");
        return result;
    }
    if (units.write_bits < 1 || units.write_bits > 32) {
        result.failure = SettingFailure("write_bits", "the write width is 1 to 32");
        return result;
    }
    if (units.post_padding < 0) {
        result.failure = SettingFailure("post_padding", "the post-padding is 0 or more");
        return result;
    }
    if (layout.fields.size() > 1 && !MaskIsIdentity(units, 32)) {
        bool identity = true;
        // A mask that does not cover all 32 bits still passes if it changes no field: 0xFFF under
        // AND is accepted for two fields of 12 bits.
        for (const RecordField& field : layout.fields)
            identity = identity && MaskIsIdentity(units, field.width);
        if (!identity) {
            result.failure = SettingFailure("mask", "a record of several fields takes no mask");
            return result;
        }
    }
    // The plan holds the fields of a run of records of whole words: at
    // most 32 records of a period of odd length.
    const int word_bits = 8 * WordBytes(format.word_order);
    // Counted before anything is built, since the plan holds a step for each of these fields. A
    // period of 1 bit in 32-bit words already makes runs of 32 records.
    const uint64_t run_fields =
        static_cast<uint64_t>(word_bits / std::gcd(layout.period_bits, word_bits)) *
        layout.fields.size();
    if (run_fields > kMostRunFields) {
        result.failure = SettingFailure(
            "fields", "the fields of a run of records of whole words are more than " +
                          std::to_string(kMostRunFields));
        return result;
    }
    RecordPlan plan = RecordPlanBuilder::Make();
    RecordPlanBuilder::Fill(plan, format, units);
    result.plan = std::move(plan);
    return result;
}

uint64_t RecordPlan::RecordsIn(uint64_t bytes) const {
    const auto word = static_cast<uint64_t>(WordBytes(format_.word_order));
    // An input that ends inside a word counts as the whole word, and one that ends inside a record
    // counts that record: 3 bytes with a period of 10 bits are 24 bits and give 3 records.
    const uint64_t bits = (bytes + word - 1) / word * word * 8;
    const auto period = static_cast<uint64_t>(period_bits());
    return (bits + period - 1) / period;
}

uint64_t RecordPlan::BytesForUnits(uint64_t units) const {
    const auto kept = static_cast<uint64_t>(kept_fields());
    // Rounds up twice, to whole records and then to whole bytes and words: 3 units of a one-field
    // record of 10 bits need 30 bits, so 4 bytes.
    const uint64_t records = (units + kept - 1) / kept;
    const auto word = static_cast<uint64_t>(WordBytes(format_.word_order));
    const uint64_t bytes = (records * static_cast<uint64_t>(period_bits()) + 7) / 8;
    return (bytes + word - 1) / word * word;
}

bool RecordPlan::signed_units() const {
    if (units_.pad == PadValue::Sign) return true;
    for (const RecordField& field : format_.layout.fields)
        if (field.is_signed) return true;
    return false;
}

uint64_t RecordPlan::UnpackedBytes(uint64_t bytes) const {
    const uint64_t units = UnitsIn(bytes);
    if (!packed_) return units * static_cast<uint64_t>(unit_bytes_);
    // Packed units follow each other without gaps, and only the end is filled up to a whole byte.
    return (units * static_cast<uint64_t>(units_.write_bits) + 7) / 8;
}

uint64_t RecordPlan::PackedBytes(uint64_t units) const {
    const auto kept = static_cast<uint64_t>(kept_fields());
    const uint64_t records = (units + kept - 1) / kept;
    const auto word = static_cast<uint64_t>(WordBytes(format_.word_order));
    // A last record that is only partly given still takes its full period: 4 units of v210 make 2
    // records of 32 bits and so 8 bytes.
    const uint64_t bytes = (records * static_cast<uint64_t>(period_bits()) + 7) / 8;
    return (bytes + word - 1) / word * word;
}

void RecordPlan::ComposeRuns(const uint8_t* in, uint64_t runs, uint8_t* out) const {
    // The composer does the whole job when the plan has one. Otherwise vector blocks go first and
    // the portable code takes the runs they leave. The caller must provide kLoadSlack readable
    // bytes behind the runs.
    if (composer_) {
        composer_->Compose(in, 0, 0, runs * static_cast<uint64_t>(run_records_), out);
        return;
    }
    if (vector_function_ != nullptr) {
        // Whole blocks whose reads stay inside the runs and their slack.
        const RecordVectorPlan& v = *vector_;
        const uint64_t readable = runs * static_cast<uint64_t>(run_bytes_) + kLoadSlack;
        uint64_t blocks = runs / v.block_runs;
        // The last block starts at (blocks - 1) * block_bytes and reads `reach` bytes from there.
        // With blocks of 20 bytes, a reach of 36 and 108 readable bytes, 5 blocks would need 116,
        // so the count drops to (108 - 36) / 20 + 1 = 4.
        if (blocks > 0 && (blocks - 1) * v.block_bytes + v.reach > readable)
            blocks = readable >= v.reach ? (readable - v.reach) / v.block_bytes + 1 : 0;
        if (blocks > 0) {
            vector_function_(in, blocks, v, out);
            in += blocks * v.block_bytes;
            out += blocks * static_cast<uint64_t>(v.lanes) * 8 * static_cast<uint64_t>(unit_bytes_);
            runs -= blocks * v.block_runs;
        }
    }
    if (little_loads_) ComposeRunsLoaded<true>(*this, in, runs, out);
    else ComposeRunsLoaded<false>(*this, in, runs, out);
}

// Returns how many units were packed, always whole blocks and 0 without a vector function; the
// caller carries on from that unit. No unit is checked here, so strict packing must not come this
// way.
uint64_t RecordPlan::PackBlocks(const uint8_t* units, uint64_t unit_count, uint8_t* out) const {
    if (vector_pack_function_ == nullptr) return 0;
    const uint64_t block_units = static_cast<uint64_t>(vector_->lanes) * 8;
    const uint64_t blocks = unit_count / block_units;
    if (blocks > 0) vector_pack_function_(units, blocks, *vector_, out);
    return blocks * block_units;
}

uint64_t ComposeRecordUnits(const RecordPlan& plan, const uint8_t* in, size_t bytes, uint8_t* out) {
    const uint64_t records = plan.RecordsIn(bytes);
    const auto run_bytes = static_cast<uint64_t>(plan.run_bytes());
    const auto run_records = static_cast<uint64_t>(plan.run_records());
    const auto kept = static_cast<uint64_t>(plan.kept_fields());
    const auto unit_bytes = static_cast<uint64_t>(plan.unit_bytes());
    // The runs whose loads stay inside the input straight from it; the rest
    // from a copy completed with zeros.
    const uint64_t direct_runs =
        bytes >= run_bytes + kLoadSlack ? (bytes - kLoadSlack) / run_bytes : 0;
    if (direct_runs > 0) plan.ComposeRuns(in, direct_runs, out);
    // Records are counted with rounding up, so an input that ends in the middle of a record leaves
    // that record to the tail.
    const uint64_t tail_records = records - direct_runs * run_records;
    if (tail_records == 0) return records * kept;
    const uint64_t tail_runs = (tail_records + run_records - 1) / run_records;
    // The zeros stand in for the missing end of the last record or word, and the extra bytes let
    // the loads run past the last run.
    std::vector<uint8_t> tail(tail_runs * run_bytes + kLoadSlack, 0);
    const uint64_t tail_start = direct_runs * run_bytes;
    if (bytes > tail_start) std::memcpy(tail.data(), in + tail_start, bytes - tail_start);
    // Whole runs are composed, which can be more than was asked for, so they go to a buffer of
    // their own and only the counted records are copied. With 4 records a run, 6 tail records
    // compose 8 and copy 6, and `out` is not written past its end.
    std::vector<uint8_t> tail_units(tail_runs * run_records * kept * unit_bytes);
    plan.ComposeRuns(tail.data(), tail_runs, tail_units.data());
    std::memcpy(out + direct_runs * run_records * kept * unit_bytes, tail_units.data(),
                tail_records * kept * unit_bytes);
    return records * kept;
}

size_t UnpackRecordsInto(const RecordPlan& plan, const uint8_t* in, size_t bytes, uint8_t* out) {
    if (!plan.packed()) return ComposeRecordUnits(plan, in, bytes, out) * plan.unit_bytes();
    const auto run_bytes = static_cast<uint64_t>(plan.run_bytes());
    const uint64_t units_per_run =
        static_cast<uint64_t>(plan.run_records()) * static_cast<uint64_t>(plan.kept_fields());
    // Blocks of whole runs, composed and packed one after the other.
    constexpr uint64_t kBlockUnits = 1 << 14;
    // A run can have more units than the block aims for, and a block still has to hold at least
    // one whole run.
    const uint64_t block_runs = std::max<uint64_t>(1, kBlockUnits / units_per_run);
    // Blocks end on run boundaries, so only the last one can end inside a record and be completed
    // with zeros; anywhere else that would put extra units into the middle of the output.
    const uint64_t block_bytes = block_runs * run_bytes;
    std::vector<uint8_t> composed(block_runs * units_per_run * plan.unit_bytes());
    // A unit is at most 32 bits wide, so 4 bytes for each are enough for a block.
    std::vector<uint8_t> staging(block_runs * units_per_run * 4 + BitPacker::kSlackBytes);
    BitPacker packer(plan.units().write_bits, plan.format().bit_order == RecordBitOrder::LsbFirst);
    size_t written = 0;
    for (uint64_t done = 0; done < bytes;) {
        const uint64_t block = std::min<uint64_t>(block_bytes, bytes - done);
        const uint64_t units = ComposeRecordUnits(plan, in + done, block, composed.data());
        size_t stored = packer.Pack(composed.data(), units, staging.data());
        done += block;
        // The packer carries the bits of an unfinished byte from one block to the next, so it may
        // be finished only after the last. An empty input never enters the loop and writes
        // nothing.
        if (done == bytes) stored += packer.Finish(staging.data() + stored, true);
        if (stored > 0) std::memcpy(out + written, staging.data(), stored);
        written += stored;
    }
    return written;
}

std::vector<uint8_t> UnpackRecords(const RecordPlan& plan, const uint8_t* in, size_t bytes) {
    std::vector<uint8_t> out(plan.UnpackedBytes(bytes));
    const size_t written = UnpackRecordsInto(plan, in, bytes, out.data());
    out.resize(written);
    return out;
}

PackedRecords PackRecords(const RecordPlan& plan, const uint8_t* units, uint64_t unit_count,
                          bool strict) {
    PackedRecords result;
    const auto kept = static_cast<uint64_t>(plan.kept_fields());
    const uint64_t records = (unit_count + kept - 1) / kept;
    const auto run_records = static_cast<uint64_t>(plan.run_records());
    const auto run_bytes = static_cast<uint64_t>(plan.run_bytes());
    const uint64_t runs = (records + run_records - 1) / run_records;
    // Zero-filled because ScatterPieces only ORs bits in, and because ignored bits and missing
    // units come out as 0. The space behind the last run takes the stores that are wider than what
    // is left.
    std::vector<uint8_t> out(runs * run_bytes + kLoadSlack + plan.PackSlack(), 0);
    const UnitLayout& u = plan.units();
    const int m = u.write_bits;
    const bool lsb = plan.format().bit_order == RecordBitOrder::LsbFirst;
    const bool one_field = kept == 1;
    const uint32_t xor_mask = one_field && u.op == MaskOp::Xor ? u.mask : 0;
    const auto unit_at = [&](uint64_t i) {
        return plan.packed() ? PackedUnit(units, i, m, lsb)
                             : LoadUnit(units + i * static_cast<uint64_t>(plan.unit_bytes()),
                                        plan.unit_bytes(), plan.little_units());
    };
    // The field's value of unit i, or false where strict refuses it.
    const auto value_of = [&](uint64_t i, uint32_t unit, const RecordStep& step, uint32_t& value) {
        const int w = step.width;
        const int top = w + step.post;  // the first pre-padding bit
        // When field and post-padding fill the unit there is nothing above them to check, and
        // skipping the test also avoids a shift by 32.
        if (strict && top < m) {
            const uint32_t pre = unit >> top;
            const uint32_t ones = static_cast<uint32_t>(LowOnes(m - top));
            uint32_t expected = 0;
            if (step.is_signed) expected = ((unit >> (top - 1)) & 1) != 0 ? ones : 0;
            else if (u.pad == PadValue::One) expected = ones;
            if (pre != expected) {
                const uint64_t record = i / kept;
                // The unit is reported by its index, its record and its field: with 3 kept fields,
                // unit 7 is field 1 of record 2.
                result.failure =
                    PackFailure{i, record, static_cast<int>(i % kept), unit,
                                "does not fit the " + std::to_string(w) + "-bit " +
                                    (step.is_signed ? "signed" : "unsigned") + " field"};
                return false;
            }
        }
        const auto low = static_cast<uint32_t>(LowOnes(w));
        value = step.post >= 32 ? 0 : (unit >> step.post) & low;
        // Takes off the mask that reading would apply, and only within the field's width.
        value ^= xor_mask & low;
        return true;
    };
    // Whole windows of whole units first; the scalar loop does the rest,
    // and finds the unit strict refuses.
    uint64_t i = 0;
    // The vector path checks no unit, so strict goes straight to the windows, which stop before
    // the first window holding a misfit.
    if (!strict) i = plan.PackBlocks(units, unit_count, out.data());
    if (i == 0 && plan.window_runs() > 0 && !plan.packed())
        i = PackWindows(plan, units, unit_count, strict, out.data());
    // Starts where the paths above stopped. The bytes they leave behind their last window are
    // still 0, so ORing the remaining pieces in works.
    for (; i < unit_count; ++i) {
        const uint64_t record = i / kept;
        const auto field = static_cast<int>(i % kept);
        // Steps describe one run, so the record number is taken within its run: with 4 records a
        // run and 1 kept field, unit 6 uses step 2.
        const RecordStep& step = plan.steps()[static_cast<size_t>(record % run_records * kept) +
                                              static_cast<size_t>(field)];
        uint32_t value = 0;
        if (!value_of(i, unit_at(i), step, value)) {
            result.bytes.clear();
            return result;
        }
        uint8_t* run = out.data() + record / run_records * run_bytes;
        if (plan.little_loads()) ScatterPieces<true>(plan, step, value, run);
        else ScatterPieces<false>(plan, step, value, run);
    }
    // Cuts off the slack and the unused records of the last run, leaving whole words that hold the
    // records begun.
    out.resize(plan.PackedBytes(unit_count));
    result.bytes = std::move(out);
    return result;
}

}  // namespace skelvane
