// The core of a run: transforms an input stream into an output stream under
// one TransformSettings, reporting progress and failures through small
// interfaces. The form-driven run and the command-line program both use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/file_access.h"
#include "engine/transform_settings.h"

namespace skelvane {

// The outcome of a run: m_bOk stays true while the run meets no failure.
struct FailureState {
    bool m_bOk = true;
    std::string m_strErrorTitle;
    std::string m_strErrorDetail;
    int m_nSystemError = 0;  // the system's error number of the failure, 0 if none

    // Starts a run: no failure, title "File Error!"; the detail keeps its text.
    void Reset();
    // Records a failure unless one is recorded already: the first one stays.
    void Fail(const char* title, const char* detail, int system_error);
    // The warning box's text: title, a blank line, "Error:  " and the detail.
    std::string WarningText() const;
};

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // floor(100 x bits consumed / input bits), sent only when it differs
    // from the last position sent (0 before the first); may exceed 100 on
    // the last group. Never sent for an input read as a stream.
    virtual void OnProgressPosition(int position) = 0;
    // Input bytes consumed so far, after every block read.
    virtual void OnBytesRead(uint64_t bytes) { (void)bytes; }
    // Asked after every block read: true ends the run with the failure
    // "Stopped!" before that block is transformed.
    virtual bool StopRequested() { return false; }
};

// The order of the bits in the input and in a packed output: most
// significant first, stream bit k being bit 7 - k mod 8 of byte k / 8 and a
// group's first bit its most significant one; or least significant first,
// stream bit k being bit k mod 8 of byte k / 8 and a group's or a packed
// unit's first bit its least significant one.
enum class BitOrder { MsbFirst, LsbFirst };
// The byte order of 16- and 32-bit units.
enum class UnitOrder { BigEndian, LittleEndian };

// How a run lays out its input and output beyond the settings. The defaults
// are the desktop program's: bits and bytes most significant first, whole
// input, and no output at all for a write width other than 8, 16 or 32.
struct StreamFormat {
    BitOrder bit_order = BitOrder::MsbFirst;
    UnitOrder unit_order = UnitOrder::BigEndian;
    // Write widths 1 to 32 other than 8, 16 and 32 pack each unit's low m
    // bits back to back in bit order, the last byte completed with zeros.
    bool pack_other_widths = false;
    // The range of the input transformed: from byte `skip_bytes`, at most
    // `count_bytes` bytes. A range past the input's end is empty.
    uint64_t skip_bytes = 0;
    std::optional<uint64_t> count_bytes;
    // Threads that transform blocks side by side in a run whose file layer
    // transfers on threads (1: the calling thread alone). Any number gives
    // the same bytes.
    unsigned jobs = 1;
    // The input block of such a run, in bytes (0: the run's own choice);
    // tests make it small.
    size_t block_bytes = 0;
    // The jobs start only once the transform holds the run back; tests start
    // them with the first block.
    bool jobs_at_once = false;
};

// The bytes a run reads of an input of `size` bytes: what the skip and the
// count leave.
std::optional<uint64_t> RangeBytes(std::optional<uint64_t> size, const StreamFormat& format);

// Whether a run packs its units: a write width from 1 to 32 other than 8, 16
// and 32, with pack_other_widths; other such widths are not written.
bool PacksUnits(int write_bits, const StreamFormat& format);
// The bytes of each unit the composer makes: for packed units those of the
// next size up.
int ComposedUnitBytes(int write_bits, bool packed);

struct TransformStats {
    uint64_t bytes_read = 0;
    uint64_t units = 0;
    uint64_t bytes_written = 0;
};

// Reads the input in blocks, cuts it into n-bit groups (bits past its end
// count as 0), composes each group's word and writes its low m bits as a
// unit, most significant byte first. `input_size` is the measured size in
// bytes; without it the input is read as a stream to its end. A read or
// write that fails ends the run with the failure recorded; units composed
// from bits read before a failed read are still written.
TransformStats TransformStream(const TransformSettings& settings, FileAccess& files, int input_fd,
                               int output_fd, std::optional<uint64_t> input_size,
                               ProgressSink& progress, FailureState& failure);
// The same under a format: `input_size` is still the whole input's size;
// progress counts the range only.
TransformStats TransformStream(const TransformSettings& settings, const StreamFormat& format,
                               FileAccess& files, int input_fd, int output_fd,
                               std::optional<uint64_t> input_size, ProgressSink& progress,
                               FailureState& failure);

// Moves a descriptor standing at the input's start past `bytes` bytes: by
// seeking a measured input, else by reading them. Returns the size left of a
// measured input (0 past its end), nothing for a stream. A read that fails
// is recorded as the run's read failure.
std::optional<uint64_t> SkipInput(FileAccess& files, int fd, std::optional<uint64_t> input_size,
                                  uint64_t bytes, FailureState& failure);

// Open the files of a run, recording a failure in the run's words: the input
// that cannot be opened, then the output that cannot be, or that is the input.
int OpenRunInput(FileAccess& files, const std::string& path, FailureState& failure);
int OpenRunOutput(FileAccess& files, const std::string& path, int input_fd, FailureState& failure);

// Block sizes of the reader and the writer.
inline constexpr size_t kInputBlockBytes = size_t{1} << 16;
inline constexpr size_t kOutputBlockBytes = size_t{1} << 16;

}  // namespace skelvane
