/*
 * Both functions load the skin definition file, read its service texts once and move out the
 * wanted fields: the IP list and domain suffix into the app settings, and the web addresses and
 * codes into a ServiceSkinValues.
 */
#include "ui/SiteAddresses.h"

#include "ui/skin/SkinDefinition.h"

namespace dialer::ui {

void ReadSiteAddresses(const std::filesystem::path& skinFile, settings::AppSettings& settings) {
    auto service = skin::ReadServiceTexts(skin::ProfileFile::Load(skinFile));
    // The moves overwrite whatever list or suffix the settings held before.
    settings.ipList = std::move(service.ipList);
    settings.domainSuffix = std::move(service.domainSuffix);
}

web::ServiceSkinValues ReadServiceSkinValues(const std::filesystem::path& skinFile) {
    skin::ServiceTexts service = skin::ReadServiceTexts(skin::ProfileFile::Load(skinFile));
    web::ServiceSkinValues values;
    values.url = std::move(service.url);
    values.xmlUrl = std::move(service.xmlUrl);
    values.balanceUrl = std::move(service.balanceUrl);
    values.rateUrl = std::move(service.rateUrl);
    values.urlId = std::move(service.urlId);
    values.dialerId = std::move(service.dialerId);
    values.agentId = std::move(service.agentId);
    return values;
}

}  // namespace dialer::ui
