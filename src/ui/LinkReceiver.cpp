/*
 * Listens for links that later starts hand over; a Qt socket notifier watches the listener's
 * descriptor, so each link is received on the window's thread and its number passed to the sink.
 * The start link is delivered by a zero-delay timer once the event loop runs.
 */
#include "ui/LinkReceiver.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include "app/TelephoneLink.h"

namespace dialer::ui {

LinkReceiver::LinkReceiver(const std::filesystem::path& path, const std::string& startLink,
                           NumberSink sink)
    : sink_(std::move(sink)), listener_(app::LinkHandOffListener::Listen(path)) {
    if (listener_) {
        // Parented to this object and read only while the listener exists.
        notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_->Descriptor()),
                                        QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (const std::optional<std::string> link = listener_->Receive()) {
                Deliver(*link);
            }
        });
    } else {
        // The dialer works without it; later links then meet the "already running" box.
        std::fprintf(stderr, "dialer: cannot listen for telephone links at %s\n", path.c_str());
    }
    if (!startLink.empty()) {
        // startLink is copied into the lambda, since the reference passed in does not outlive the
        // constructor.
        QTimer::singleShot(0, this, [this, startLink] { Deliver(startLink); });
    }
}

LinkReceiver::~LinkReceiver() {
    // Qt would delete the child only in ~QObject, which runs after listener_ has already been
    // destroyed.
    delete notifier_;  // before the listener's socket closes
}

void LinkReceiver::Deliver(const std::string& link) {
    // Links that name no number are dropped without a message.
    if (const std::optional<std::string> number = app::NumberFromLink(link)) {
        sink_(*number);
    }
}

}  // namespace dialer::ui
