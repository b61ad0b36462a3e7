#include "ui/SiteAddresses.h"

#include "ui/skin/SkinDefinition.h"

namespace dialer::ui {

void ReadSiteAddresses(const std::filesystem::path& skinFile, settings::AppSettings& settings) {
    auto service = skin::ReadServiceTexts(skin::ProfileFile::Load(skinFile));
    settings.ipList = std::move(service.ipList);
    settings.domainSuffix = std::move(service.domainSuffix);
}

}  // namespace dialer::ui
