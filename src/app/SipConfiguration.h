#pragma once

// The SIP stack's configuration as the settings give it.

#include "settings/AppSettings.h"
#include "sip/SipConfiguration.h"

namespace dialer::app {

using sip::SipConfiguration;

// VPN mode as the service and the user decide it: on when the service's flag is 2, the
// user's choice when it is 1, off otherwise.
int EffectiveVpnMode(const settings::AppSettings& settings);

SipConfiguration ConfigurationFrom(const settings::AppSettings& settings);

}  // namespace dialer::app
