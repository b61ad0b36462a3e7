#pragma once

// The service's site addresses from the main skin's definition file: the IP list (one
// fallback proxy address per site) and the domain suffix of the site host names.

#include <filesystem>

#include "settings/AppSettings.h"

namespace dialer::ui {

// Reads IPADDRESSINFO of the file into the settings; a missing file or value leaves an
// empty list and no suffix.
void ReadSiteAddresses(const std::filesystem::path& skinFile, settings::AppSettings& settings);

}  // namespace dialer::ui
