#pragma once

// The dialer's background downloader: fetches one URL at a time on a worker thread into
// a local file, records whether the transfer succeeded, and posts a message to the main
// window when it ends. It never parses, escapes or retries anything; the caller builds
// the URL and reads the file when its message arrives.
//
//   http://   plain HTTP GET; any status the server answers (a 404 page too) is a body
//   https://  HTTP GET over TLS with the certificate verified; never sent in the clear
//   ftp://    anonymous, active mode, binary; succeeds only when the bytes received equal
//             the size the server reports for the file

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/MessagePoster.h"
#include "web/TransferRecord.h"

namespace dialer::web {

struct DownloaderOptions {
    // Longest wait for a connection, and for the server to connect back in active FTP.
    std::chrono::seconds connectTimeout{60};
    // A transfer that receives no byte for this long fails.
    std::chrono::seconds stallTimeout{60};
    // A file of certificates to trust for https instead of the system's store.
    std::string caFile;
};

// Bounds of one transfer: a body larger than `maxBytes`, or a transfer still running after
// `maxTime`, ends as failed, so a server that trickles or floods never holds the
// downloader's one slot for long.
struct TransferLimits {
    std::uint64_t maxBytes;
    std::chrono::seconds maxTime;
};
// The service's answer documents (login, balance, rate, content).
inline constexpr TransferLimits kAnswerLimits{1024 * 1024, std::chrono::seconds(30)};
// Files such as ring tones and upgrades.
inline constexpr TransferLimits kFileLimits{64 * 1024 * 1024, std::chrono::seconds(600)};

class UrlDownloader {
public:
    // Done messages go to `notifyWindow` (none when null).
    explicit UrlDownloader(platform::MessagePoster* notifyWindow, DownloaderOptions options = {});
    // Cancels a running transfer and waits for its worker to end.
    ~UrlDownloader();
    UrlDownloader(const UrlDownloader&) = delete;
    UrlDownloader& operator=(const UrlDownloader&) = delete;

    // Starts fetching `url` into `localFile` and returns `localFile`. When the transfer
    // ends, the status is stored first and then `doneMessage` is posted once with both
    // parameters 0, on success and failure alike, unless the transfer was cancelled.
    // Starts nothing, posts nothing and returns the empty text when the scheme is
    // unknown, or while the previous transfer is still running.
    std::string StartDownload(std::string_view url, std::string_view localFile,
                              std::uint32_t doneMessage, TransferLimits limits = kAnswerLimits);

    // kTransferIdle, kTransferRunning, kTransferSucceeded or kTransferFailed.
    std::int32_t Status() const { return record_.status.load(); }
    bool Busy() const { return Status() == kTransferRunning; }

    // Stops the running transfer as soon as possible; it ends as failed and posts nothing.
    void Cancel();

    // True when the last transfer has ended within the timeout.
    bool WaitUntilDone(std::chrono::milliseconds timeout) {
        return record_.doneEvent.WaitFor(timeout);
    }

private:
    class Transfer;

    void RunWorker();
    void Finish(bool succeeded);

    DownloaderOptions options_;
    TransferRecord record_;
    std::unique_ptr<Transfer> transfer_;  // the network side, used by one worker at a time
    std::thread worker_;
};

}  // namespace dialer::web
