#pragma once

// The settings window with standard controls: site, ports, VPN, codec, RTP range, audio
// device and ringtone. OK validates, saves and ends with 1; cancel ends with 0.

#include <QDialog>

#include "app/RingtonePlayer.h"
#include "platform/NameResolver.h"
#include "settings/AppSettings.h"
#include "settings/RegistryStore.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTabWidget;

namespace dialer::ui {

class PlainSettingsDialog final : public QDialog {
public:
    PlainSettingsDialog(int tab, settings::AppSettings& settings, settings::RegistryStore* store,
                        platform::NameResolver& resolver, app::RingtonePlayer* ringtones,
                        QWidget* parent = nullptr);

    void accept() override;

private:
    QSpinBox* PortBox(int value);

    settings::AppSettings& settings_;
    settings::RegistryStore* store_;
    platform::NameResolver& resolver_;
    QTabWidget* tabs_;
    QComboBox* audioDevice_;
    QComboBox* codec_;
    QSpinBox* rtpLow_;
    QSpinBox* rtpHigh_;
    QComboBox* site_;
    QSpinBox* proxyPort_;
    QSpinBox* localPort_;
    QSpinBox* vpnPort_;
    QCheckBox* vpn_;
    QComboBox* ringtone_;
};

}  // namespace dialer::ui
