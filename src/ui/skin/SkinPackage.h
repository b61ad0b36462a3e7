#pragma once

// The skin package "skin.sk": the skin's files in one byte file, unpacked into the skins
// folder at start.
//
// A package is a sequence of records, each a 32-bit little-endian length L (at most
// 1023) followed by L bytes. A record beginning with the start marker opens the file
// named by the rest of the record, one beginning with the end marker closes it, and any
// other record is content of the open file (dropped when no file is open). Contents are
// stored plain.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialer::ui::skin {

inline constexpr std::size_t kMaxPackageRecordBytes = 1023;
inline constexpr std::string_view kPackageFileStart = "NEW_ENCODED_QUORVANTIX_FILE_START";
inline constexpr std::string_view kPackageFileEnd = "NEW_ENCODED_QUORVANTIX_FILE_END";

// What a package reader meets, in order. Returning false from OpenFile stops the reading
// with failure.
struct PackageVisitor {
    std::function<bool(const std::string& name)> openFile;
    std::function<void(std::string_view content)> write;
    std::function<void()> closeFile;
};

// Walks the records. Fails (with a message) on an empty package, a record longer than
// 1023 bytes, a record cut short by the end of the package, or a refused file.
bool ReadPackageRecords(std::string_view package, const PackageVisitor& visitor,
                        std::string* error = nullptr);

// The path under `folder` that a package file name stands for ("\" separates folders),
// or nothing when the name is empty, absolute or leaves the folder.
std::optional<std::filesystem::path> PackagedFilePath(const std::filesystem::path& folder,
                                                      std::string_view name);

// Unpacks the package file into `folder`, appending every created file's path to
// `unpacked` (the files written before a failure stay, and stay listed). A file named
// "*.ini" is written in text mode, any other in byte mode.
bool UnpackSkinPackage(const std::filesystem::path& package, const std::filesystem::path& folder,
                       std::vector<std::filesystem::path>& unpacked, std::string* error = nullptr);

// A file to pack: its name in the package ("/" separates folders) and where it is now.
struct PackedFile {
    std::string name;
    std::filesystem::path source;
};

// Builds a package from files: each file's start record carries its name, its contents
// follow in records of at most 1023 bytes. The package is replaced whole.
bool WriteSkinPackage(const std::filesystem::path& package, const std::vector<PackedFile>& files,
                      std::string* error = nullptr);

// Deletes the unpacked files; those already gone are skipped.
void DeleteUnpackedFiles(const std::vector<std::filesystem::path>& unpacked);

}  // namespace dialer::ui::skin
