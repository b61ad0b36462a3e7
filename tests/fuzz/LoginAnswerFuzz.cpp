// Arbitrary bytes as a login answer, applied as the dialer applies an accepted one: the
// provisioned values always stay within their forms and ranges, whatever the answer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Utf8.h"
#include "web/LoginProvisioning.h"

namespace {

using namespace dialer;

// Traps instead of returning, so that the fuzzer records the input as a crash.
void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// True when every character is an ASCII letter or digit or appears in allowed; an empty text is
// always true, so empty readings pass.
bool OnlyOf(std::string_view text, std::string_view allowed) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               allowed.find(c) != std::string_view::npos;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Invalid UTF-8 is cleaned first, so only valid text reaches the answer parser.
    const std::string document =
        platform::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const web::ServiceAnswer answer(web::AnswerKind::kLogin, document);

    // Credentials are checked only when confirmed; each must be non-empty, with no '-' or ':' and
    // no control character below 0x20.
    if (const auto confirmed = web::ReadConfirmedCredentials(answer)) {
        for (const std::string& text : {confirmed->userId, confirmed->pin}) {
            Check(!text.empty() && text.find('-') == std::string::npos &&
                  text.find(':') == std::string::npos);
            Check(std::none_of(text.begin(), text.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
        }
    }
    Check(OnlyOf(web::ReadDidList(answer.Text("DIDS")), "+-_.*!~,"));
    Check(OnlyOf(web::ReadTestNumber(answer.Text("TestNumber")), "+*#"));

    settings::AppSettings settings;
    // Starts at 1, so the check below catches ApplyVpnValues leaving any value other than 0 or 1.
    settings.vpnActivated = 1;
    web::ApplyVpnValues(answer, settings);
    Check(settings.vpnFlag >= 0 && settings.vpnFlag <= 2);
    Check(settings.vpnType == 0 || settings.vpnType == 1);
    Check(settings.vpnActivated == 0 || settings.vpnActivated == 1);
    Check(settings.vpnServerPort >= 0 && settings.vpnServerPort <= 65535);
    // A nonzero flag needs a nonzero port and an address of letters, digits and dots that is not
    // 0.0.0.0.
    Check(settings.vpnFlag == 0 ||
          (settings.vpnServerPort > 0 && OnlyOf(settings.vpnServerAddress, ".") &&
           settings.vpnServerAddress != "0.0.0.0"));

    // STUN values are checked only when ApplyStunData reports that it applied them.
    if (web::ApplyStunData(answer.Text("StunData"), settings)) {
        Check(settings.stunServerPort >= 1 && settings.stunServerPort <= 65535);
        Check(!settings.stunServerAddress.empty() && OnlyOf(settings.stunServerAddress, ".-"));
    }

    for (const auto& [number, link] : web::ReadLinksData(answer.Text("LinksData"))) {
        // Each link is filed under its own number, which must not be negative.
        Check(number >= 0 && link.number == number);
        Check(link.placement >= web::kPlacementNone && link.placement <= web::kPlacementBottom);
        // Sizes must be positive, and sizes and positions must stay within ±32767; a width of
        // 32768 traps.
        Check(link.rect.width > 0 && link.rect.height > 0 && link.rect.width <= 32767 &&
              link.rect.height <= 32767 && link.rect.x >= -32767 && link.rect.x <= 32767 &&
              link.rect.y >= -32767 && link.rect.y <= 32767);
    }

    web::ApplyDialerSettings(answer.Text("DialerSettings"), settings.dialerFlags, nullptr);
    const settings::DialerFlags& flags = settings.dialerFlags;
    // The timer mode must be 1 or 2, so a reading that leaves 0 traps.
    Check(flags.callTimerMode == 1 || flags.callTimerMode == 2);
    for (const std::int32_t flag :
         {flags.stunEnabled, flags.showBalanceInCall, flags.showLoginOnly}) {
        Check(flag == 0 || flag == 1);
    }
    return 0;
}
