// SPDX-License-Identifier: MIT
// The two file pickers behind the "Browse" buttons: open for an existing
// file, save with a confirmation before an existing file is chosen.
#pragma once

#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace skelvane::ui {

enum class PickerKind { Input, Output };

// Title, filter, mode and confirmation of the picker of `kind`.
void ConfigureFilePicker(QFileDialog& picker, PickerKind kind);

// Runs the picker modally over `owner`: the chosen full path, or nothing
// when the picker was cancelled.
std::optional<std::string> RunFilePicker(QWidget* owner, PickerKind kind);

}  // namespace skelvane::ui
