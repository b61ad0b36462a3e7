// Arbitrary bytes as a skin package: the records are walked and every file name is
// checked against the skins folder; no name may lead outside it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/skin/SkinPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dialer::ui::skin;
    const std::filesystem::path folder = "/skins";
    std::size_t written = 0;
    PackageVisitor visitor;
    visitor.openFile = [&](const std::string& name) {
        const auto path = PackagedFilePath(folder, name);
        if (path && path->lexically_normal().string().rfind("/skins/", 0) != 0) {
            __builtin_trap();
        }
        return path.has_value();
    };
    visitor.write = [&](std::string_view content) {
        if (content.size() > kMaxPackageRecordBytes) {
            __builtin_trap();
        }
        written += content.size();
    };
    visitor.closeFile = [] {};
    ReadPackageRecords({reinterpret_cast<const char*>(data), size}, visitor);
    if (written > size) {
        __builtin_trap();
    }
    return 0;
}
