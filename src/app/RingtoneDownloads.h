#pragma once

// The main window's queue of ring-tone downloads: one file at a time into the data folder,
// under the last part of its URL's path; each finished file is recorded, enciphered, in
// the account's ring list, from which the settings window lists the ringtones.

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dialer::app {

class RingtoneDownloads {
public:
    // Starts one download into `localFile` (message 1075 when it ends); the empty text
    // when it starts nothing (an unknown scheme, a busy downloader).
    using StartDownload =
        std::function<std::string(const std::string& url, const std::string& localFile)>;
    // Timer 206: one try of the next entry after 500 ms.
    using StartRetryTimer = std::function<void()>;

    RingtoneDownloads(std::filesystem::path dataFolder, StartDownload start, StartRetryTimer retry);

    // The file name a URL is stored under: the text after its last "/"; nothing when that
    // is empty, "." or "..", or holds a "\" (a folder separator of stored names).
    static std::optional<std::string> LocalName(std::string_view url);

    void Add(std::string url) { queue_.push_back(std::move(url)); }
    // Message 1076 (parameter other than 1) and timer 206: starts the next download when
    // none runs. An entry that cannot start is dropped and the next one tried on timer 206.
    void StartNext();
    // Message 1075: the running download ended, successfully or not. Records the file in
    // the ring list of `userId` and starts the next one.
    void Done(const std::string& userId);
    // A login answer starts over with an empty queue.
    void Clear();

    bool Busy() const { return busy_; }
    std::size_t Pending() const { return queue_.size(); }

private:
    std::filesystem::path dataFolder_;
    StartDownload start_;
    StartRetryTimer retry_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    std::string runningFile_;
};

}  // namespace dialer::app
