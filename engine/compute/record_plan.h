// SPDX-License-Identifier: MIT
// The compiled plan of a record format and its units: for each kept field,
// where its bits lie in a run of whole records that starts on a byte (and
// word) boundary, so that a run takes them with one 64-bit load and a
// shift and a mask each; and the unpacking of records into units and the
// exact inverse, the packing of units back into records.
//
// Units: each kept field goes into one unit of the write width m (1 to 32;
// 8, 16 and 32 whole units in their unit order, any other width packed back
// to back in the bit order, the last byte completed with zeros), above p
// post-padding bits, the pre-padding above it: 0, 1, or copies of the
// field's top bit for a signed field or sign padding (the post-padding is
// then 0 with sign padding and 1 with one padding). When m < w + p the
// field's top bits are lost, as for the plain settings. The mask and its
// operation apply to a record of one kept field alone; a record of several
// fields takes none (its plan is refused when one is given).
//
// The input's end: an input that ends inside a word of the word order is
// completed with zero bytes; every record that starts before the end gives
// all its units, its bits past the end counting as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/compute/composer.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/record_layout.h"
#include "engine/compute/stream_format.h"
#include "engine/compute/transform_settings.h"
#include "engine/compute/vector_plan.h"
#include "engine/compute/word_recipe.h"

namespace skelvane {

enum class PadValue { Zero, One, Sign };

// How each kept field is placed in its unit.
struct UnitLayout {
    int write_bits = 16;   // m, 1 to 32
    int post_padding = 0;  // p, at least 0; for each field at most 32 - its width
    PadValue pad = PadValue::Zero;
    RecordUnitOrder unit_order = RecordUnitOrder::BigEndian;  // of 16- and 32-bit units
    // For a record of one kept field alone: the mask (its low w bits count)
    // and the operation.
    uint32_t mask = 0xFFFFFFFF;
    MaskOp op = MaskOp::And;
};

// One piece of a field in a run of records: the 64-bit word loaded in the
// plan's load order from byte `byte` of the run, shifted right by `shift`,
// masked, is the field's value bits from `value_shift` up.
struct RecordPiece {
    uint32_t byte;
    uint32_t shift;
    uint64_t mask;
    uint32_t value_shift;
};

// One field of one record of the run: its pieces and its unit's recipe.
struct RecordStep {
    uint32_t first_piece;
    uint32_t pieces;
    int width;
    bool is_signed;  // a signed field or sign padding: the unit is sign-extended
    int post;        // its post-padding
    WordRecipe recipe;
};

// One field of a window: a group of whole runs that one 64-bit load from
// the group's first byte holds, the field's value v the two pieces
// ((w >> shift) & mask) << value_shift ORed (the second's mask 0 where the
// field has one piece). The unit: r = (v AND keep) XOR flip, sign-extended
// from `up` (32 - the width for a signed field, else 0), moved up by the
// post-padding, the fill ORed in.
struct WindowStep {
    uint64_t mask[2];
    uint8_t shift[2];
    uint8_t value_shift[2];
    uint8_t up;
    uint8_t post;
    uint32_t keep;
    uint32_t flip;
    uint32_t fill;
};

// The most fields a plan holds for a run of records of whole words (the
// period's records that make whole words, times the kept fields).
inline constexpr uint64_t kMostRunFields = uint64_t{1} << 18;

// A unit that packing refuses in strict mode.
struct PackFailure {
    uint64_t unit = 0;  // its index among the units given
    uint64_t record = 0;
    int field = 0;       // among the record's kept fields
    uint32_t value = 0;  // the unit's m bits
    std::string reason;  // "does not fit the 12-bit signed field"
};

class RecordPlan {
public:
    const RecordFormat& format() const { return format_; }
    const UnitLayout& units() const { return units_; }
    int period_bits() const { return format_.layout.period_bits; }
    int kept_fields() const { return static_cast<int>(format_.layout.fields.size()); }
    // Units of 8, 16 or 32 bits written whole; any other width packed.
    bool packed() const { return packed_; }
    // Records of the run a plan extracts at once: its bits a whole number
    // of words (bytes without a word order).
    int run_records() const { return run_records_; }
    int run_bytes() const { return run_bytes_; }
    bool little_loads() const { return little_loads_; }
    // The bytes of each unit the plan composes: whole units, or the units
    // a packer takes (of HoldingBytes(m) bytes).
    int unit_bytes() const { return unit_bytes_; }
    bool little_units() const { return little_units_; }
    const std::vector<RecordStep>& steps() const { return steps_; }
    const std::vector<RecordPiece>& pieces() const { return pieces_; }
    // Runs in a window (0: the plan has no window) and its fields.
    int window_runs() const { return window_runs_; }
    const std::vector<WindowStep>& window_steps() const { return window_steps_; }
    // Every unit is its field's value, sign-extended for a signed field: no
    // mask, padding or fill to apply.
    bool plain_units() const { return plain_units_; }
    // A record of one field filling its period, read with no turn of its
    // words, is the plain settings' group: the transform's own composer
    // (and its vector kernels) composes it.
    bool plain_groups() const { return composer_.has_value(); }
    // The level whose vector kernel composes blocks of runs (Portable: none;
    // picked at compilation from the active level), and the runs of a block.
    KernelLevel vector_level() const { return vector_level_; }
    int vector_block_runs() const {
        return vector_ != nullptr ? static_cast<int>(vector_->block_runs) : 0;
    }
    // Whether that level's kernel packs whole units of 2 bytes, unchecked.
    bool vector_packs() const { return vector_pack_function_ != nullptr; }

    // Records and units of an input of `bytes` bytes, and the output's bytes.
    uint64_t RecordsIn(uint64_t bytes) const;
    uint64_t UnitsIn(uint64_t bytes) const { return RecordsIn(bytes) * kept_fields(); }
    uint64_t UnpackedBytes(uint64_t bytes) const;
    // The input bytes that hold the records of the first `units` units:
    // whole records, completed to whole words of the word order.
    uint64_t BytesForUnits(uint64_t units) const;
    // The units are two's-complement numbers: a field is signed, or the
    // padding copies the sign.
    bool signed_units() const;
    // The bytes packing `units` units gives: whole records of whole words.
    uint64_t PackedBytes(uint64_t units) const;

    // Composes `runs` whole runs of records (run_bytes() each) from `in`
    // into units of unit_bytes() at `out`; `in` needs kLoadSlack readable
    // bytes past the last run.
    void ComposeRuns(const uint8_t* in, uint64_t runs, uint8_t* out) const;
    // Packs, where vector_packs(), the whole blocks of the first
    // `unit_count` units into `out` (zero there, with PackSlack() bytes
    // writable past them); returns the units done.
    uint64_t PackBlocks(const uint8_t* units, uint64_t unit_count, uint8_t* out) const;
    size_t PackSlack() const { return vector_ != nullptr ? vector_->reach : 0; }

private:
    friend struct RecordPlanBuilder;
    RecordPlan() = default;

    RecordFormat format_;
    UnitLayout units_;
    bool packed_ = false;
    int run_records_ = 1;
    int run_bytes_ = 1;
    bool little_loads_ = false;
    int unit_bytes_ = 2;
    bool little_units_ = false;
    std::vector<RecordStep> steps_;
    std::vector<RecordPiece> pieces_;
    int window_runs_ = 0;
    std::vector<WindowStep> window_steps_;
    bool plain_units_ = false;
    std::optional<Composer> composer_;
    std::shared_ptr<const RecordVectorPlan> vector_;
    VectorRecordFunction vector_function_ = nullptr;
    VectorRecordPackFunction vector_pack_function_ = nullptr;
    KernelLevel vector_level_ = KernelLevel::Portable;
};

// A compiled plan, or why none.
struct CompiledRecordPlan {
    std::optional<RecordPlan> plan;
    std::optional<RecordFailure> failure;  // token: the setting at fault
};

CompiledRecordPlan CompileRecordPlan(const RecordFormat& format, const UnitLayout& units);

// Composes the units of every record of `bytes` bytes at `in` (a last record
// cut short read with zeros past the end) into `out`, which holds
// plan.UnitsIn(bytes) * plan.unit_bytes() bytes: whole units in their unit
// order, or the units a BitPacker of the write width and bit order packs.
// Reads nothing past `in + bytes`; returns the units. A run over blocks cut
// at multiples of plan.run_bytes() composes the units of the whole input.
uint64_t ComposeRecordUnits(const RecordPlan& plan, const uint8_t* in, size_t bytes, uint8_t* out);

// The units of every record of `bytes` bytes at `in`, as a run writes them.
std::vector<uint8_t> UnpackRecords(const RecordPlan& plan, const uint8_t* in, size_t bytes);
// The same into `out`, which holds plan.UnpackedBytes(bytes) bytes; returns
// that size.
size_t UnpackRecordsInto(const RecordPlan& plan, const uint8_t* in, size_t bytes, uint8_t* out);

struct PackedRecords {
    std::vector<uint8_t> bytes;
    std::optional<PackFailure> failure;  // strict mode: the first unit refused
};

// Packs `unit_count` units (whole units in their order, or packed m-bit
// units in the bit order) at `units` back into records: field after field
// of each record, ignored bits 0, the units a last record lacks as 0. A
// signed field takes the unit's low w bits (after the post-padding) as they
// are, an XOR mask is undone. Strict: refuses a unit whose pre-padding bits
// are not those unpacking gives (an unsigned value above 2^w - 1 under zero
// padding, a signed one outside the w-bit range), and packs nothing then.
PackedRecords PackRecords(const RecordPlan& plan, const uint8_t* units, uint64_t unit_count,
                          bool strict);

}  // namespace skelvane
