/*
 * Maps the application settings onto the SIP stack's configuration field by field, and works out
 * the VPN mode from the service's flag together with the user's activation.
 */
#include "app/SipConfiguration.h"

namespace dialer::app {

int EffectiveVpnMode(const settings::AppSettings& settings) {
    // For example, flag 1 with vpnActivated 1 gives 1; flag 2 gives 1 whatever the user chose;
    // flag 0 or any other value gives 0.
    switch (settings.vpnFlag) {
        case 2:
            return 1;
        case 1:
            // The user's activation value is returned as it stands, without being reduced to 0 or
            // 1.
            return settings.vpnActivated;
        default:
            return 0;
    }
}

SipConfiguration ConfigurationFrom(const settings::AppSettings& settings) {
    SipConfiguration configuration;
    configuration.user = settings.userId;
    configuration.password = settings.pin;
    configuration.proxyHost = settings.proxyAddress;
    configuration.audioDeviceName = settings.audioDevice;
    configuration.proxyPort = settings.proxyPort;
    configuration.localPort = settings.localPort;
    configuration.firstRtpPort = settings.rtpLowPort;
    configuration.lastRtpPort = settings.rtpHighPort;
    configuration.codecIndex = settings.codecChoice;
    // The relay port is sent only when the user has activated VPN, and is 0 otherwise, even when
    // flag 2 turns vpnOn on.
    configuration.vpnRelayPort = settings.vpnActivated != 0 ? settings.vpnPort : 0;
    configuration.vpnServerAddress = settings.vpnServerAddress;
    configuration.vpnServerPort = settings.vpnServerPort;
    configuration.vpnFraming = settings.vpnType;
    configuration.vpnOn = EffectiveVpnMode(settings);
    configuration.stunServer = settings.stunServerAddress;
    configuration.stunServerPort = settings.stunServerPort;
    configuration.audioDeviceIndex = settings.audioDeviceIndex;
    configuration.stunOn = settings.dialerFlags.stunEnabled;
    return configuration;
}

}  // namespace dialer::app
