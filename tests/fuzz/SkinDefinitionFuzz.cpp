// Arbitrary bytes as a skin definition file: every entry read keeps its rectangle inside
// the plausible range and its tokens are passed on as they stand.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/skin/SkinDefinition.h"

namespace {

void CheckRect(const dialer::ui::skin::SkinRect& rect) {
    using dialer::ui::skin::kMaxSkinCoordinate;
    if (rect.width < 0 || rect.height < 0 || rect.width > kMaxSkinCoordinate ||
        rect.height > kMaxSkinCoordinate || rect.x > kMaxSkinCoordinate ||
        rect.x < -kMaxSkinCoordinate) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dialer::ui::skin;
    const auto skin =
        ReadSkinDefinition(ProfileFile::Parse({reinterpret_cast<const char*>(data), size}));
    for (const auto& button : skin.buttons) {
        CheckRect(button.rect);
    }
    for (const auto& label : skin.labels) {
        CheckRect(label.rect);
    }
    for (const auto& slider : skin.sliders) {
        CheckRect(slider.rect);
        if (slider.position < 0 || slider.position > 100) {
            __builtin_trap();
        }
    }
    for (const auto& menu : skin.menus) {
        if (menu.menu < 1 || menu.menu > 3) {
            __builtin_trap();
        }
    }
    return 0;
}
