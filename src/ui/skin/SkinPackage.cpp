/*
 * Reads and writes a skin package: a sequence of records, each a 4-byte little-endian length
 * followed by that many bytes. A file-start marker record carries a file name, the content records
 * after it are that file's bytes, and a file-end marker closes it. ReadPackageRecords walks the
 * records and drives a PackageVisitor. UnpackSkinPackage supplies a visitor that writes under a
 * folder, WriteSkinPackage builds records and replaces the package through a temporary file, and
 * DeleteUnpackedFiles removes what an unpack created.
 */
#include "ui/skin/SkinPackage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace dialer::ui::skin {
namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void AppendRecord(std::string& out, std::string_view bytes) {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // Little-endian, lowest byte first: a length of 300 is written as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((length >> shift) & 0xFFu));
    }
    out.append(bytes);
}

}  // namespace

bool ReadPackageRecords(std::string_view package, const PackageVisitor& visitor,
                        std::string* error) {
    if (package.empty()) {
        SetError(error, "the skin package is empty");
        return false;
    }
    bool open = false;
    while (!package.empty()) {
        if (package.size() < 4) {
            SetError(error, "the skin package ends inside a record length");
            return false;
        }
        std::uint32_t length = 0;
        // Bytes 3 down to 0 are shifted in, the reverse of AppendRecord, so 2C 01 00 00 reads back
        // as 300.
        for (int i = 3; i >= 0; --i) {
            length =
                (length << 8) | static_cast<unsigned char>(package[static_cast<std::size_t>(i)]);
        }
        package.remove_prefix(4);
        if (length > kMaxPackageRecordBytes) {
            SetError(error, "a skin package record is longer than 1023 bytes");
            return false;
        }
        if (length > package.size()) {
            SetError(error, "the skin package ends inside a record");
            return false;
        }
        const std::string_view record = package.substr(0, length);
        package.remove_prefix(length);
        // A new start marker first closes any file still open, so a missing end marker does not
        // send later content into the previous file.
        if (record.starts_with(kPackageFileStart)) {
            if (open && visitor.closeFile) {
                visitor.closeFile();
            }
            std::string name(record.substr(kPackageFileStart.size()));
            // The name ends at its first NUL byte, so any padding after it is dropped.
            name = name.substr(0, name.find('\0'));
            // A visitor without openFile, or one that refuses the name, stops the whole read with
            // an error.
            open = visitor.openFile && visitor.openFile(name);
            if (!open) {
                SetError(error, "cannot create the skin file \"" + name + "\"");
                return false;
            }
        } else if (record.starts_with(kPackageFileEnd)) {
            if (open && visitor.closeFile) {
                visitor.closeFile();
            }
            open = false;
        } else if (open && visitor.write) {
            visitor.write(record);
        }
    }
    // A package that ends without a final end marker still closes its last file.
    if (open && visitor.closeFile) {
        visitor.closeFile();
    }
    return true;
}

std::optional<std::filesystem::path> PackagedFilePath(const std::filesystem::path& folder,
                                                      std::string_view name) {
    std::string relative(name);
    for (char& c : relative) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::filesystem::path path(relative);
    // With backslashes turned into separators, absolute paths, root names, names ending in a
    // separator, and empty, "." or ".." parts are all refused, so the joined path lies lexically
    // under folder. For example, img\main.bmp becomes folder/img/main.bmp.
    if (relative.empty() || path.is_absolute() || path.has_root_name() || !path.has_filename()) {
        return std::nullopt;
    }
    for (const auto& part : path) {
        if (part == ".." || part == "." || part.empty()) {
            return std::nullopt;
        }
    }
    return folder / path;
}

bool UnpackSkinPackage(const std::filesystem::path& package, const std::filesystem::path& folder,
                       std::vector<std::filesystem::path>& unpacked, std::string* error) {
    std::ifstream in(package, std::ios::binary);
    if (!in) {
        SetError(error, "cannot open the skin package " + package.string());
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    FilePtr file;
    bool written = true;
    PackageVisitor visitor;
    visitor.openFile = [&](const std::string& name) {
        const auto path = PackagedFilePath(folder, name);
        if (!path) {
            return false;
        }
        std::error_code ignored;
        // A failure to create the directories is left to fopen, which then fails and stops the
        // unpack.
        std::filesystem::create_directories(path->parent_path(), ignored);
        // Text and byte mode write the same bytes on this system; the choice is kept so
        // the rule stays visible where it would matter.
        const auto extension =
            name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.') + 1);
        file.reset(std::fopen(path->c_str(), extension == "ini" ? "w" : "wb"));
        if (!file) {
            return false;
        }
        unpacked.push_back(*path);
        return true;
    };
    visitor.write = [&](std::string_view content) {
        // Once a short write sets written to false, later records cannot reset it.
        written =
            written && std::fwrite(content.data(), 1, content.size(), file.get()) == content.size();
    };
    // release hands the FILE to fclose so the unique_ptr does not close it again; a failed close
    // also marks the unpack as not written.
    visitor.closeFile = [&] { written = std::fclose(file.release()) == 0 && written; };
    const bool ok = ReadPackageRecords(bytes, visitor, error);
    // Closes a file left open when the read stopped on an error partway through.
    file.reset();
    // A read error keeps its own message; the write error is reported only when the records
    // themselves were sound.
    if (ok && !written) {
        SetError(error, "cannot write the skin files into " + folder.string());
        return false;
    }
    return ok;
}

bool WriteSkinPackage(const std::filesystem::path& package, const std::vector<PackedFile>& files,
                      std::string* error) {
    std::string out;
    for (const auto& [name, source] : files) {
        std::ifstream in(source, std::ios::binary);
        if (!in) {
            SetError(error, "cannot read " + source.string());
            return false;
        }
        const std::string start = std::string(kPackageFileStart) + name;
        // Names are checked against a placeholder folder with the same rule the unpacker applies,
        // so a name the unpacker would refuse is not packed.
        if (start.size() > kMaxPackageRecordBytes || !PackagedFilePath("skins", name)) {
            SetError(error, "cannot pack the file name " + name);
            return false;
        }
        AppendRecord(out, start);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::size_t at = 0;
        while (at < bytes.size()) {
            // Content is cut into records of at most kMaxPackageRecordBytes, the limit the reader
            // enforces.
            std::size_t length = std::min(kMaxPackageRecordBytes, bytes.size() - at);
            // A content record that began like a marker would be misread: cut it short.
            if (bytes.compare(at, 12, "NEW_ENCODED_") == 0) {
                // A one-byte record is too short to hold the twelve-byte prefix, and the next
                // record starts one byte further on.
                length = 1;
            }
            AppendRecord(out, std::string_view(bytes).substr(at, length));
            at += length;
        }
        AppendRecord(out, kPackageFileEnd);
    }
    // The package is written to a .tmp file and then renamed over the target, so a failed write
    // leaves an existing package as it was.
    const auto temporary = std::filesystem::path(package.string() + ".tmp");
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!stream.flush()) {
            SetError(error, "cannot write " + temporary.string());
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, package, failed);
    if (failed) {
        SetError(error, "cannot write " + package.string());
        return false;
    }
    return true;
}

// Each removal ignores its own error, so one missing file does not stop the rest from being
// removed.
void DeleteUnpackedFiles(const std::vector<std::filesystem::path>& unpacked) {
    for (const auto& path : unpacked) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace dialer::ui::skin
