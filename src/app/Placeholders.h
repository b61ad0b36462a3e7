#pragma once

// Stand-ins for parts of the main window that later work supplies. Each one does
// nothing and reports that it did nothing; none claims success.
//   NoSoundPlayer            no output device: no key tones, no ring, no ringback
//   UnconfiguredAccountService   no web service address: logins end in the login error

#include <string>

#include "app/AccountService.h"
#include "app/SoundPlayer.h"

namespace dialer::app {

class NoSoundPlayer final : public SoundPlayer {
public:
    bool HasDevice() const override { return false; }
    void SetDevice(int /*index*/) override {}
    void PlayKeyTone(int /*sound*/) override {}
    void PlayRing(int /*sound*/) override {}
    void StopRing() override {}
};

class UnconfiguredAccountService final : public AccountService {
public:
    std::string ServiceAddress() const override { return {}; }
    void PrepareLogin() override {}
    bool SendLogin(unsigned /*doneMessage*/) override { return false; }
    LoginOutcome ReadLoginAnswer() override { return {}; }
    bool RequestBalance() override { return false; }
    bool RequestRate(const std::string& /*number*/, std::int32_t /*transId*/) override {
        return false;
    }
    bool LastTransferSucceeded() const override { return false; }
};

}  // namespace dialer::app
