// SPDX-License-Identifier: MIT
#include "ui/qt/file_pickers.h"

#include <QFileDialog>
#include <QFileSystemModel>

namespace skelvane::ui {

// Sets up a Qt file dialog for opening or saving, runs it modally and hands the chosen path back
// in the local 8-bit encoding.
void ConfigureFilePicker(QFileDialog& picker, PickerKind kind) {
    const bool input = kind == PickerKind::Input;
    picker.setWindowTitle(input ? QStringLiteral("Select an Input File")
                                : QStringLiteral("Select an Output File"));
    picker.setAcceptMode(input ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    picker.setFileMode(input ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    picker.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Qt's own dialog keeps a QFileSystemModel among its children, which the lookup below needs;
    // with a native dialog there may be none to find.
    picker.setOption(QFileDialog::DontUseNativeDialog, true);
    picker.setNameFilter(QStringLiteral("All files (*.*)"));
    // "*.*" stands for every file, also one without a dot in its name.
    if (auto* model = picker.findChild<QFileSystemModel*>()) model->setNameFilters({"*"});
}

std::optional<std::string> RunFilePicker(QWidget* owner, PickerKind kind) {
    QFileDialog picker(owner);
    ConfigureFilePicker(picker, kind);
    // Cancelling and an empty selection both give nullopt, so first() is not reached with an empty
    // list.
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return std::nullopt;
    return picker.selectedFiles().first().toLocal8Bit().toStdString();
}

}  // namespace skelvane::ui
