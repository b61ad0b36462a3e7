#pragma once

// The service's addresses from the main skin's definition file: the IP list (one
// fallback proxy address per site), the domain suffix of the site host names, and the
// web service's addresses with the dialer's and agent's codes.

#include <filesystem>

#include "settings/AppSettings.h"
#include "web/ServiceRequests.h"

namespace dialer::ui {

// Reads IPADDRESSINFO of the file into the settings; a missing file or value leaves an
// empty list and no suffix.
void ReadSiteAddresses(const std::filesystem::path& skinFile, settings::AppSettings& settings);

// Reads BROWSEINFO and the agent code of AGENTINFO; missing values stay empty.
web::ServiceSkinValues ReadServiceSkinValues(const std::filesystem::path& skinFile);

}  // namespace dialer::ui
