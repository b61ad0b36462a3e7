#pragma once

// Stand-ins for parts of the main window that later work supplies. Each one does
// nothing and reports that it did nothing; none claims success.
//   NoSoundPlayer            no output device: no key tones, no ring, no ringback
//   CallHistoryNotKept       no call log, redial numbers kept in memory only

#include <string>
#include <vector>

#include "app/CallHistory.h"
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

class CallHistoryNotKept final : public CallHistory {
public:
    bool RecordCallEnd(const CallSummary& /*call*/) override { return false; }
    void AddRedial(const std::string& number) override { redial_.push_back(number); }
    bool LoadRedial() override { return false; }
    bool SaveRedial() override { return false; }

private:
    std::vector<std::string> redial_;
};

}  // namespace dialer::app
