// SPDX-License-Identifier: MIT
#include "tests/ui/win32/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace skelvane::win32::testing {

namespace {

// Gives a test its own folder and deletes it, depth first, when the TempDir is destroyed.
// RemoveTree empties a folder before removing it, because RemoveDirectoryA refuses one that still
// has entries. Files should be closed by then, as an open one can keep its folder in place.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following these two entries would recurse into the same folder again or climb into
            // its parent.
            if (name == "." || name == "..") continue;
            const std::string full = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(full);
            else ::DeleteFileA(full.c_str());
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
    char base[MAX_PATH] = "";
    ::GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        char name[MAX_PATH];
        // The base path already ends in a backslash. The process id separates concurrent runs, the
        // counter separates folders within one; a name already taken makes creation fail and the
        // next number is tried.
        std::snprintf(name, sizeof(name), "%sskelvane-%lu-%u", base, ::GetCurrentProcessId(),
                      ++counter);
        if (::CreateDirectoryA(name, nullptr)) {
            path_ = name;
            break;
        }
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
}

std::vector<uint8_t> TempDir::Read(const std::string& name) const {
    // A file that cannot be opened yields an empty vector, the same as an empty file.
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& name) const {
    return ::GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TempDir::MakeFolder(const std::string& name) const {
    ::CreateDirectoryA(Path(name).c_str(), nullptr);
}

}  // namespace skelvane::win32::testing
