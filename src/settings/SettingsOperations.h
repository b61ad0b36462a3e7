#pragma once

// Reading the settings record from the registry at start-up, writing back what the
// settings window edits, and choosing the SIP proxy address of the selected site.

#include <filesystem>
#include <string>

#include "platform/NameResolver.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"

namespace dialer::settings {

// What the settings operations need besides the record and the store.
struct SettingsEnvironment {
    platform::NameResolver& resolver;
    std::filesystem::path skinsFolder;  // holds "ringtones.txt"
    std::filesystem::path dataFolder;   // holds the downloaded ring list
    std::string ringListName;           // the account part of that list's name
};

// Sets the proxy address of the selected site: "site<index+1>" plus the domain suffix
// through DNS, else the site's entry of the IP list (empty when the list has none).
// True only when DNS answered. No look-up is made while the domain suffix is empty.
bool ResolveSite(AppSettings& settings, platform::NameResolver& resolver);

// Reads every stored value into the record. Without a store nothing changes.
void LoadSettings(AppSettings& settings, const RegistryStore* store,
                  const SettingsEnvironment& environment);

// Writes the values the settings window edits; true only when every write succeeded
// (a failed "VPNPort" counts only while VPN mode is on).
bool SaveSettings(AppSettings& settings, RegistryStore* store, platform::NameResolver& resolver);

// The login window's remember box, in remember mode only: "UID" receives the
// enciphered "user:PIN" and "ChkBox" 1, or the empty text and 0. True when written
// or when remember mode is off (nothing to write).
bool StoreRememberedLogin(const AppSettings& settings, RegistryStore* store, bool remember);

}  // namespace dialer::settings
