// SPDX-License-Identifier: MIT
#include "engine/files/replacement_output.h"

#include <cerrno>
#include <optional>

#include "engine/run/messages.h"

namespace skelvane {

int OpenRunReplacement(FileAccess& files, const std::string& path, int input_fd,
                       const ReplaceOptions& options, FailureState& failure) {
    const std::optional<FileIdentity> input =
        options.in_place ? std::nullopt : files.Identify(input_fd);
    const int fd = files.OpenReplacement(path, input, options);
    if (fd < 0) {
        switch (files.last_failure()) {
        case OpenFailure::SameAsInput:
            failure.Fail(messages::kFileError, messages::kOutputIsInput, 0);
            break;
        case OpenFailure::NotRegular:
            failure.Fail(messages::kFileError, messages::kNotRewritable, 0);
            break;
        default:
            failure.Fail(messages::kFileError,
                         options.in_place && files.last_error() == ENOENT
                             ? messages::kCannotOpenInput
                             : messages::kCannotOpenOutput,
                         files.last_error());
            break;
        }
    }
    return fd;
}

void FinishRunReplacement(FileAccess& files, int output_fd, FailureState& failure) {
    if (output_fd < 0) return;
    if (!failure.ok) {
        files.DiscardReplacement(output_fd);
        return;
    }
    if (!files.CommitReplacement(output_fd))
        failure.Fail(messages::kIoError, messages::kWriteFailed, files.last_error());
}

}  // namespace skelvane
