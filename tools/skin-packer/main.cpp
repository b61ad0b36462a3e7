// skin-packer <skin.sk> <folder>...: packs every file of the folders (hidden files
// left out) into a skin package, each under its name relative to its folder, in name
// order so that a build gives the same package every time.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/skin/SkinPackage.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 3) {
        std::fprintf(stderr, "usage: skin-packer <skin.sk> <folder>...\n");
        return 2;
    }
    // Files by packed name, in name order; a later folder's file replaces an earlier one.
    std::map<std::string, fs::path> files;
    for (int n = 2; n < argc; ++n) {
        const fs::path root = argv[n];
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file() && it->path().filename().string().front() != '.') {
                files[fs::relative(it->path(), root).generic_string()] = it->path();
            }
        }
        if (error) {
            std::fprintf(stderr, "skin-packer: cannot read %s\n", argv[n]);
            return 1;
        }
    }
    std::vector<dialer::ui::skin::PackedFile> packed;
    for (const auto& [name, source] : files) {
        packed.push_back({name, source});
    }
    std::string message;
    if (!dialer::ui::skin::WriteSkinPackage(argv[1], packed, &message)) {
        std::fprintf(stderr, "skin-packer: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
