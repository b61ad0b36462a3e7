#pragma once

// What a login answer provisions besides the login itself: the confirmed credentials, the
// DID numbers, the test number, the VPN relay, the STUN server, the link placements and
// the dialer switches. A login answer comes from the network and is not trusted: every
// value is checked against its form and range, and a value that does not fit is treated
// as absent, so a hostile answer can neither crash the dialer nor corrupt its settings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"
#include "web/ServiceAnswer.h"

namespace dialer::web {

// The user ID and PIN the service confirmed, deciphered and without "-" characters.
struct ConfirmedCredentials {
    std::string userId;
    std::string pin;
};

// Nothing when either is absent, is not hexadecimal text, or deciphers to an empty or
// unusable text (control characters or ":", which the SIP digest and the remembered
// login cannot carry).
std::optional<ConfirmedCredentials> ReadConfirmedCredentials(const ServiceAnswer& answer);

// The DID numbers, comma-separated, as SIP user names: numbers that hold anything other
// than letters, digits and "+-_.*!~" are dropped, so a number never reaches a SIP header
// it could break. The empty text when none is left.
std::string ReadDidList(const std::optional<std::string>& value);

// The test number: digits, "*", "#" and a leading "+"; the empty text otherwise.
std::string ReadTestNumber(const std::optional<std::string>& value);

// The VPN values: the service's flag, the header type and the relay's address and port,
// and the user's VPNActivated where the flag overrides it. A flag other than 0, 1 or 2
// counts as 0; a VPNData that is not a dotted IPv4 address, ":" and a port 1-65535
// switches the relay off for this login.
void ApplyVpnValues(const ServiceAnswer& answer, settings::AppSettings& settings);

// "host:port" into the STUN server and port; false, and nothing changed, unless the host
// is a plain host name or address and the port a number 1-65535.
bool ApplyStunData(const std::optional<std::string>& value, settings::AppSettings& settings);

// Placement codes of the browser window for an account web link.
enum LinkPlacement : std::int32_t {
    kPlacementNone = 0,
    kPlacementPos = 1,
    kPlacementCenter = 2,
    kPlacementLeft = 3,
    kPlacementRight = 4,
    kPlacementTop = 5,
    kPlacementBottom = 6,
};

struct LinkRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const LinkRect&) const = default;
};

struct LinkEntry {
    std::int32_t number = 0;
    std::int32_t placement = kPlacementNone;
    LinkRect rect;
};

using LinkTable = std::map<std::int32_t, LinkEntry>;

// Items "number x,y,width,height KEYWORD" separated by ";". The first item of a number
// wins; an item without two spaces, with a number that is not 0-999999999, or with a
// rectangle that is not four numbers with a positive size on a 16-bit screen is skipped.
LinkTable ReadLinksData(const std::optional<std::string>& value);

// Resets the four switches that every login sets anew (call timer mode and format, the
// settings window without an audio device, STUN), then assigns the items of the
// DialerSettings value by position; the text after the last ";" is ShowLoginOnly, which
// is also written to the store. An item that is not a decimal number, or out of the
// item's range, keeps the switch as it was; items after the 15th and before the last are
// ignored. An absent value only resets.
void ApplyDialerSettings(const std::optional<std::string>& value, settings::DialerFlags& flags,
                         settings::RegistryStore* store);

}  // namespace dialer::web
