// SPDX-License-Identifier: MIT
// A fresh folder under the system's temporary folder, removed with its files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skelvane::win32::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "\\" + name; }
    // Writes the bytes to a new file; returns its full path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> Read(const std::string& name) const;
    bool Exists(const std::string& name) const;
    void MakeFolder(const std::string& name) const;

private:
    std::string path_;
};

}  // namespace skelvane::win32::testing
