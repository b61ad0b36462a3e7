/*
 * Moves the settings record between the registry store and memory. LoadSettings reads each named
 * value in a fixed order, bounds the site, remember box, VPN port and ringtone index, and rebuilds
 * the ringtone list. SaveSettings writes the edited values back and re-resolves the proxy address
 * once the site index is stored. StoreRememberedLogin writes the enciphered credentials.
 * ResolveSite serves both load and save and prefers a DNS answer over the record's IP list.
 * Numbers live in signed 32-bit fields and are stored as DWORDs, so a negative value round-trips
 * through its unsigned bit pattern.
 */
#include "settings/SettingsOperations.h"

#include <cstdint>
#include <optional>

#include "platform/Utf8.h"
#include "settings/RingtoneList.h"
#include "settings/SiteList.h"
#include "settings/StringCipher.h"

namespace dialer::settings {
namespace {

constexpr std::size_t kDeviceNameChars = 63;
constexpr std::size_t kXmlLoginChars = 63;
constexpr std::size_t kUidChars = 255;
constexpr std::int32_t kHighestVpnBasePort = 64998;

// The DWORD's bits are reinterpreted as signed, so a stored 0xFFFFFFFF reads back as -1, the
// reverse of AsDword.
std::optional<std::int32_t> ReadNumber(const RegistryStore& store, const char* name) {
    std::uint32_t value = 0;
    if (!store.ReadDword(name, value)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// A value whose absence leaves the field as it is.
void ReadInto(const RegistryStore& store, const char* name, std::int32_t& field) {
    if (const std::optional<std::int32_t> value = ReadNumber(store, name)) {
        field = *value;
    }
}

// A value whose absence gives 0.
void ReadOrZero(const RegistryStore& store, const char* name, std::int32_t& field) {
    field = ReadNumber(store, name).value_or(0);
}

std::optional<std::string> ReadText(const RegistryStore& store, const char* name,
                                    std::size_t maxChars) {
    std::string text;
    if (!store.ReadString(name, text)) {
        return std::nullopt;
    }
    // The limit counts characters, not bytes: with 63, a 70-character name keeps its first 63
    // characters whatever their byte length.
    return platform::TruncateUtf8Chars(text, maxChars);
}

// "user:PIN" with a colon that is neither first nor last; otherwise nothing changes.
void TakeRememberedCredentials(AppSettings& settings, const std::string& uid) {
    const std::string plain = StringCipher().Decrypt(uid);
    // The first colon splits, so the user part can hold no colon but the PIN can; "user:1234"
    // gives user "user" and PIN "1234", while ":1234" and "user:" leave both fields unchanged.
    const std::size_t colon = plain.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == plain.size()) {
        return;
    }
    settings.userId = plain.substr(0, colon);
    settings.pin = plain.substr(colon + 1);
}

std::uint32_t AsDword(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool ResolveSite(AppSettings& settings, platform::NameResolver& resolver) {
    if (!settings.domainSuffix.empty()) {
        // The index is zero-based but the host name is one-based: index 0 looks up "site1"
        // followed by the suffix.
        const std::string host =
            "site" + std::to_string(settings.siteIndex + 1) + settings.domainSuffix;
        if (std::optional<std::string> address = resolver.ResolveIpv4(host)) {
            settings.proxyAddress = std::move(*address);
            return true;
        }
    }
    // The fallback also runs when DNS gives no answer, so a failed look-up still leaves the listed
    // IP address, or an empty one.
    const bool listed = settings.siteIndex >= 0 &&
                        static_cast<std::size_t>(settings.siteIndex) < settings.ipList.size();
    settings.proxyAddress =
        listed ? settings.ipList[static_cast<std::size_t>(settings.siteIndex)] : std::string();
    return false;
}

void LoadSettings(AppSettings& settings, const RegistryStore* store,
                  const SettingsEnvironment& environment) {
    if (store == nullptr) {
        return;
    }
    // 1. The site, and the proxy address it gives.
    if (const std::optional<std::int32_t> site = ReadNumber(*store, "SIPProxy")) {
        // A stored index outside the six named sites, such as 7 or -1, selects site 0.
        const bool inList = *site >= 0 && static_cast<std::size_t>(*site) < kSiteNames.size();
        settings.siteIndex = inList ? *site : 0;
        // The look-up uses the domain suffix and IP list already in the record; nothing read later
        // in this load affects it.
        ResolveSite(settings, environment.resolver);
    }
    // 2. The remember box.
    const std::optional<std::int32_t> rememberBox = ReadNumber(*store, "ChkBox");
    // A missing value, or any value other than 0 or 1, gives 0.
    settings.rememberMe = (rememberBox == 0 || rememberBox == 1) ? *rememberBox : 0;
    // 3. Ports, codec and the remember marker.
    ReadInto(*store, "SIPProxyPort", settings.proxyPort);
    ReadOrZero(*store, "ShowLoginOnly", settings.dialerFlags.showLoginOnly);
    ReadOrZero(*store, "AudioDevIndex", settings.audioDeviceIndex);
    ReadInto(*store, "Bandwidth", settings.codecChoice);
    ReadInto(*store, "LocalPort", settings.localPort);
    ReadInto(*store, "RTPPortLow", settings.rtpLowPort);
    ReadInto(*store, "RTPPortHigh", settings.rtpHighPort);
    ReadInto(*store, "MD", settings.rememberMarker);
    // 4. XML login: the value's presence is what counts.
    if (ReadText(*store, "XmlLogin", kXmlLoginChars)) {
        settings.xmlLogin = 1;
    }
    // 5. The audio device and the ringtone.
    if (std::optional<std::string> device = ReadText(*store, "AudioDevice", kDeviceNameChars)) {
        settings.audioDevice = std::move(*device);
    }
    if (std::optional<std::string> device = ReadText(*store, "RingDevice", kDeviceNameChars)) {
        settings.ringDevice = std::move(*device);
    }
    ReadOrZero(*store, "rt", settings.ringtoneIndex);
    // 6. Remembered credentials.
    if (settings.rememberMarker == kRememberMarker) {
        if (const std::optional<std::string> uid = ReadText(*store, "UID", kUidChars)) {
            TakeRememberedCredentials(settings, *uid);
        }
    }
    // 7. VPN mode; its port must differ from the SIP port.
    ReadInto(*store, "SIPProxyPort", settings.proxyPort);
    ReadOrZero(*store, "VPNActivated", settings.vpnActivated);
    ReadOrZero(*store, "VPNPort", settings.vpnPort);
    // With local port 5060 and VPN port 5060, the VPN port becomes 5062; a VPN port of 65000
    // becomes 64998.
    if (settings.vpnActivated != 0 && settings.vpnPort == settings.localPort) {
        settings.vpnPort += settings.vpnPort < kHighestVpnBasePort ? 2 : -2;
    }
    // 8. The ringtones, and a ringtone index within them.
    settings.ringtonePaths = BuildRingtoneList(environment.skinsFolder, environment.dataFolder,
                                               environment.ringListName);
    // Comparing as 64-bit signed values keeps a negative index from turning into a huge unsigned
    // one; an index at or past the end, such as 3 with three ringtones, becomes 0.
    if (static_cast<std::int64_t>(settings.ringtoneIndex) >=
        static_cast<std::int64_t>(settings.ringtonePaths.size())) {
        settings.ringtoneIndex = 0;
    }
}

bool SaveSettings(AppSettings& settings, RegistryStore* store, platform::NameResolver& resolver) {
    if (store == nullptr) {
        return false;
    }
    bool ok = true;
    // The proxy address is resolved again only once the new site index is stored.
    if (store->WriteDword("SIPProxy", AsDword(settings.siteIndex))) {
        ResolveSite(settings, resolver);
    } else {
        ok = false;
    }
    // The &= operator does not short-circuit, so every later write is still tried after one fails.
    ok &= store->WriteDword("AudioDevIndex", AsDword(settings.audioDeviceIndex));
    ok &= store->WriteDword("SIPProxyPort", AsDword(settings.proxyPort));
    ok &= store->WriteDword("Bandwidth", AsDword(settings.codecChoice));
    ok &= store->WriteDword("LocalPort", AsDword(settings.localPort));
    ok &= store->WriteDword("RTPPortLow", AsDword(settings.rtpLowPort));
    ok &= store->WriteDword("RTPPortHigh", AsDword(settings.rtpHighPort));
    ok &= store->WriteString("AudioDevice", settings.audioDevice);
    ok &= store->WriteString("RingDevice", settings.ringDevice);
    ok &= store->WriteDword("SIPProxyPort", AsDword(settings.proxyPort));
    ok &= store->WriteDword("VPNActivated", AsDword(settings.vpnActivated));
    ok &= store->WriteDword("rt", AsDword(settings.ringtoneIndex));
    // The VPN port is always written, but its result only counts while VPN mode is on.
    const bool vpnPortWritten = store->WriteDword("VPNPort", AsDword(settings.vpnPort));
    if (settings.vpnActivated != 0) {
        ok &= vpnPortWritten;
    }
    return ok;
}

bool StoreRememberedLogin(const AppSettings& settings, RegistryStore* store, bool remember) {
    if (settings.rememberMarker != kRememberMarker) {
        return true;
    }
    if (store == nullptr) {
        return false;
    }
    const std::string uid =
        remember ? StringCipher().Encrypt(settings.userId + ":" + settings.pin) : std::string();
    // Both writes are made even when the first fails; turning the box off stores an empty "UID".
    const bool uidWritten = store->WriteString("UID", uid);
    const bool boxWritten = store->WriteDword("ChkBox", remember ? 1u : 0u);
    return uidWritten && boxWritten;
}

}  // namespace dialer::settings
