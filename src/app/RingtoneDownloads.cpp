/*
 * Runs ring-tone downloads one at a time from a first-in, first-out queue. StartNext hands the
 * front URL and its local file to the start callback and marks the queue busy. Done appends that
 * file to the user's enciphered ring list, drops the entry and starts the next. Clear empties the
 * queue and drops the busy mark. The entry being downloaded stays at the front until Done removes
 * it.
 */
#include "app/RingtoneDownloads.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/AtomicFile.h"
#include "settings/RingtoneList.h"
#include "settings/StringCipher.h"

namespace dialer::app {

RingtoneDownloads::RingtoneDownloads(std::filesystem::path dataFolder, StartDownload start,
                                     StartRetryTimer retry)
    : dataFolder_(std::move(dataFolder)), start_(std::move(start)), retry_(std::move(retry)) {}

std::optional<std::string> RingtoneDownloads::LocalName(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name);
}

void RingtoneDownloads::StartNext() {
    if (busy_ || queue_.empty()) {
        return;
    }
    const std::optional<std::string> name = LocalName(queue_.front());
    std::error_code ignored;  // a folder that cannot be made fails the download instead
    std::filesystem::create_directories(dataFolder_, ignored);
    const std::string file = name ? (dataFolder_ / *name).string() : std::string();
    // An entry with no usable name, or one the downloader refuses, is dropped. The retry timer
    // tries the next entry instead of a loop here, so bad entries are worked through one per timer
    // tick.
    if (!name || start_(queue_.front(), file).empty()) {
        queue_.pop_front();
        retry_();
        return;
    }
    runningFile_ = file;
    busy_ = true;
}

void RingtoneDownloads::Done(const std::string& userId) {
    if (!busy_) {
        return;  // the queue was emptied by a login meanwhile
    }
    busy_ = false;
    // The list is rewritten whole, so that a crash never leaves half a line in it.
    const settings::StringCipher cipher;
    const std::filesystem::path list = dataFolder_ / settings::RingListFileName(cipher, userId);
    std::string contents;
    // A missing list starts from empty. Otherwise the earlier lines are kept and the new file is
    // appended after them.
    if (std::ifstream in(list, std::ios::binary); in) {
        contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    contents += cipher.Encrypt(runningFile_) + "\r\n";
    platform::WriteFileAtomically(list, contents);
    // The entry just downloaded is still at the front, so it is removed only now, before the next
    // one starts.
    if (!queue_.empty()) {
        queue_.pop_front();
    }
    StartNext();
}

void RingtoneDownloads::Clear() {
    queue_.clear();
    // Clearing busy_ makes a later Done, for a download that was running, return without recording
    // it.
    busy_ = false;
}

}  // namespace dialer::app
