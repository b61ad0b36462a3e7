#pragma once

// The running dialer's side of telephone links: the link it was started with and those
// that later starts hand over reach the number box, on the window's thread, once the
// event loop runs.

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/LinkHandOff.h"

class QSocketNotifier;

namespace dialer::ui {

class LinkReceiver final : public QObject {
public:
    using NumberSink = std::function<void(const std::string& number)>;

    // Listens at `path` (the caller holds the instance lock) and gives `sink` the number of
    // `startLink`, when it names one, and of every link handed over later.
    LinkReceiver(const std::filesystem::path& path, const std::string& startLink, NumberSink sink);
    ~LinkReceiver() override;

private:
    void Deliver(const std::string& link);

    NumberSink sink_;
    std::optional<app::LinkHandOffListener> listener_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace dialer::ui
