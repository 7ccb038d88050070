// SPDX-License-Identifier: MIT
#include "engine/files/replacement_output.h"

#include <cerrno>
#include <optional>

namespace skelvane {

int OpenRunReplacement(FileAccess& files, const std::string& path, int input_fd,
                       const ReplaceOptions& options, FailureState& failure) {
    const std::optional<FileIdentity> input =
        options.in_place ? std::nullopt : files.Identify(input_fd);
    const int fd = files.OpenReplacement(path, input, options);
    if (fd < 0) {
        const bool first = failure.ok;
        // Rewritten in place, the file that fails is the input.
        const FailedFile file = options.in_place ? FailedFile::Input : FailedFile::Output;
        // Rewritten in place, a file that is not there or is a folder is
        // an input that cannot be opened.
        const int error = files.last_error();
        const bool unopenable = options.in_place && (error == ENOENT || error == EISDIR);
        switch (files.last_failure()) {
        case OpenFailure::SameAsInput: failure.Fail(FailureKind::OutputIsInput, file, 0); break;
        case OpenFailure::NotRegular: failure.Fail(FailureKind::NotRewritable, file, 0); break;
        default:
            failure.Fail(unopenable ? FailureKind::CannotOpenInput : FailureKind::CannotOpenOutput,
                         file, error);
            break;
        }
        if (first) failure.path = files.last_failure_path();
    }
    return fd;
}

void FinishRunReplacement(FileAccess& files, int output_fd, FailureState& failure) {
    // No output was opened, so there is nothing to commit or discard.
    if (output_fd < 0) return;
    if (!failure.ok) {
        files.DiscardReplacement(output_fd);
        return;
    }
    // Reached only with no failure recorded. The error number is read at once, before another call
    // on the layer can replace it.
    if (!files.CommitReplacement(output_fd))
        failure.Fail(FailureKind::WriteFailed, FailedFile::Replacement, files.last_error());
}

}  // namespace skelvane
