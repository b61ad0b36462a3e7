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

}  // namespace dialer::ui
