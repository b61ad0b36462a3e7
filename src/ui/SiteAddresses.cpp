#include "ui/SiteAddresses.h"

#include <string>

#include "language/SectionReader.h"

namespace dialer::ui {

void ReadSiteAddresses(const std::filesystem::path& skinFile, settings::AppSettings& settings) {
    std::string ipVector;
    std::string domainSuffix;
    language::SectionEntry entries[] = {
        {"IpVector", language::ValueType::Text, &ipVector, 999},
        {"DomainSuffix", language::ValueType::Text, &domainSuffix, 255},
    };
    language::ReadSection(skinFile, "[IPADDRESSINFO]", entries);
    settings.ipList.clear();
    if (!ipVector.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = ipVector.find(',', start);
            settings.ipList.push_back(ipVector.substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    settings.domainSuffix = domainSuffix;
}

web::ServiceSkinValues ReadServiceSkinValues(const std::filesystem::path& skinFile) {
    web::ServiceSkinValues values;
    constexpr std::size_t kUrlChars = 999;
    language::SectionEntry browse[] = {
        {"url", language::ValueType::Text, &values.url, kUrlChars},
        {"xml_url", language::ValueType::Text, &values.xmlUrl, kUrlChars},
        {"balance_url", language::ValueType::Text, &values.balanceUrl, kUrlChars},
        {"rate_url", language::ValueType::Text, &values.rateUrl, kUrlChars},
        {"UrlID", language::ValueType::Text, &values.urlId, 255},
        {"DialerID", language::ValueType::Text, &values.dialerId, 255},
    };
    language::ReadSection(skinFile, "[BROWSEINFO]", browse);
    language::SectionEntry agent[] = {
        {"agentid", language::ValueType::Text, &values.agentId, 255},
    };
    language::ReadSection(skinFile, "[AGENTINFO]", agent);
    return values;
}

}  // namespace dialer::ui
