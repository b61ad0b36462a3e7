#include "web/UrlDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "web/CurlLibrary.h"

namespace dialer::web {
namespace {

struct EasyCleanup {
    const CurlApi* curl;
    void operator()(CURL* easy) const { curl->curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The local file that receives a body. It is created (or truncated) when the first bytes
// arrive, or at the end for an empty body, so a transfer that fails before its body
// leaves an earlier file alone.
class BodyFile {
public:
    BodyFile(const std::string& path, std::uint64_t maxBytes) : path_(path), maxBytes_(maxBytes) {}
    ~BodyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    // False, and nothing written, when the body would grow past its bound.
    bool Append(const char* data, std::size_t size) {
        if (size > maxBytes_ - bytes_ || !Open()) {
            return false;
        }
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
            bytes_ += static_cast<std::uint64_t>(written);
        }
        return true;
    }

    // Creates the file when no byte came, and closes it; false when either fails.
    bool Complete() {
        if (!Open()) {
            return false;
        }
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    std::uint64_t Bytes() const { return bytes_; }

    // Makes this file the receiver of the request's body.
    void Attach(const CurlApi& curl, CURL* handle) {
        curl.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &BodyFile::Receive);
        curl.curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    }

private:
    static std::size_t Receive(char* data, std::size_t size, std::size_t count, void* file) {
        return static_cast<BodyFile*>(file)->Append(data, size * count) ? size * count : 0;
    }

    bool Open() {
        if (fd_ < 0 && !failed_) {
            // Answers carry the subscriber's enciphered credentials: owner only.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            failed_ = fd_ < 0;
        }
        return fd_ >= 0;
    }

    std::string path_;
    std::uint64_t maxBytes_;
    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t bytes_ = 0;
};

}  // namespace

// The network side of a transfer: one libcurl multi handle for the downloader's life,
// driven by the worker thread, which Wake interrupts from any thread.
class UrlDownloader::Transfer {
public:
    Transfer(const DownloaderOptions& options, const std::atomic<std::int32_t>& cancelled)
        : options_(options),
          cancelled_(cancelled),
          curl_(Curl()),
          multi_(curl_ != nullptr ? curl_->curl_multi_init() : nullptr) {}
    ~Transfer() {
        if (multi_ != nullptr) {
            curl_->curl_multi_cleanup(multi_);
        }
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void Wake() {
        if (multi_ != nullptr) {
            curl_->curl_multi_wakeup(multi_);
        }
    }

    bool FetchHttp(const TransferRecord& record) {
        const EasyHandle easy = NewRequest(record);
        CURL* handle = easy.get();
        if (handle == nullptr) {
            return false;
        }
        // The request carries the subscriber's credentials: an https URL stays on TLS with
        // a verified certificate, also across redirects.
        const char* protocols = record.prefix == "https://" ? "https" : "http,https";
        curl_->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
        curl_->curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_->curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_->curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
        curl_->curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_->curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caFile.empty()) {
            curl_->curl_easy_setopt(handle, CURLOPT_CAINFO, options_.caFile.c_str());
        }
        // A body shorter than its Content-Length ends with an error, so a cut answer is
        // never taken for a whole one; bytes past the length are not kept.
        BodyFile body(record.localFile, record.maxBytes);
        body.Attach(*curl_, handle);
        return Perform(handle) == CURLE_OK && body.Complete();
    }

    bool FetchFtp(const TransferRecord& record) {
        const EasyHandle easy = NewRequest(record);
        CURL* handle = easy.get();
        if (handle == nullptr) {
            return false;
        }
        curl_->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_->curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");  // active, on the control address
        curl_->curl_easy_setopt(handle, CURLOPT_ACCEPTTIMEOUT_MS,
                                ToMilliseconds(options_.connectTimeout));
        curl_->curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);

        // First the file's size from the server, then the file itself on the same login.
        // The size request delivers its findings as header lines through the write
        // function: they are not the file and go nowhere.
        curl_->curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        curl_->curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
        curl_off_t size = -1;
        if (Perform(handle) != CURLE_OK ||
            curl_->curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) !=
                CURLE_OK ||
            size < 0) {
            return false;
        }
        curl_->curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
        BodyFile body(record.localFile, record.maxBytes);
        body.Attach(*curl_, handle);
        return Perform(handle) == CURLE_OK && body.Bytes() == static_cast<std::uint64_t>(size) &&
               body.Complete();
    }

private:
    static std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
        return size * count;
    }

    static long ToMilliseconds(std::chrono::seconds seconds) {
        return static_cast<long>(std::chrono::milliseconds(seconds).count());
    }

    // A request for the record's URL with the settings every transfer shares; null when
    // none could be made.
    EasyHandle NewRequest(const TransferRecord& record) const {
        EasyHandle easy(multi_ != nullptr ? curl_->curl_easy_init() : nullptr, EasyCleanup{curl_});
        CURL* handle = easy.get();
        if (handle != nullptr) {
            curl_->curl_easy_setopt(handle, CURLOPT_URL, record.url.c_str());
            // The whole transfer, connection and redirects included, within its time; a
            // declared length past the bound is refused before the body.
            curl_->curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, ToMilliseconds(record.maxTime));
            curl_->curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                                    static_cast<curl_off_t>(record.maxBytes));
            curl_->curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
            curl_->curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                                    ToMilliseconds(options_.connectTimeout));
            curl_->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_->curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                                    static_cast<long>(options_.stallTimeout.count()));
        }
        return easy;
    }

    // Runs one request to its end, or until the transfer is cancelled.
    CURLcode Perform(CURL* handle) {
        if (multi_ == nullptr || curl_->curl_multi_add_handle(multi_, handle) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        while (cancelled_.load() == 0) {
            int running = 0;
            if (curl_->curl_multi_perform(multi_, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            bool done = false;
            int queued = 0;
            while (const CURLMsg* message = curl_->curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done) {
                break;
            }
            if (running == 0) {
                result = CURLE_FAILED_INIT;
                break;
            }
            curl_->curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        curl_->curl_multi_remove_handle(multi_, handle);
        return result;
    }

    const DownloaderOptions& options_;
    const std::atomic<std::int32_t>& cancelled_;
    const CurlApi* curl_;  // null when libcurl cannot be loaded: every transfer fails
    CURLM* multi_;
};

UrlDownloader::UrlDownloader(platform::MessagePoster* notifyWindow, DownloaderOptions options)
    : options_(std::move(options)) {
    record_.notifyWindow = notifyWindow;
    transfer_ = std::make_unique<Transfer>(options_, record_.cancelled);
}

UrlDownloader::~UrlDownloader() {
    Cancel();
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::string UrlDownloader::StartDownload(std::string_view url, std::string_view localFile,
                                         std::uint32_t doneMessage, TransferLimits limits) {
    UrlParts parts = SplitUrl(url);
    if (parts.scheme == Scheme::kUnknown || Busy()) {
        return {};
    }
    if (worker_.joinable()) {
        worker_.join();  // the previous worker has stored its status and is ending
    }
    record_.status.exchange(kTransferRunning);
    record_.cancelled.exchange(0);
    record_.doneEvent.Reset();
    record_.scheme = parts.scheme;
    record_.prefix = std::move(parts.prefix);
    record_.host = std::move(parts.host);
    record_.path = std::move(parts.path);
    record_.url = std::string(url);
    record_.localFile = std::string(localFile);
    record_.doneMessage = doneMessage;
    record_.maxBytes = limits.maxBytes;
    record_.maxTime = limits.maxTime;
    try {
        worker_ = std::thread(&UrlDownloader::RunWorker, this);
    } catch (const std::system_error&) {
        Finish(false);
    }
    return record_.localFile;
}

void UrlDownloader::Cancel() {
    record_.cancelled.exchange(1);
    transfer_->Wake();
}

void UrlDownloader::RunWorker() {
    bool succeeded = false;
    try {
        succeeded = record_.scheme == Scheme::kFtp ? transfer_->FetchFtp(record_)
                                                   : transfer_->FetchHttp(record_);
    } catch (const std::exception&) {
        succeeded = false;
    }
    Finish(succeeded);
}

void UrlDownloader::Finish(bool succeeded) {
    record_.status.exchange(succeeded ? kTransferSucceeded : kTransferFailed);
    if (record_.notifyWindow != nullptr && record_.cancelled.load() == 0) {
        record_.notifyWindow->Post(record_.doneMessage, 0, 0);
    }
    record_.doneEvent.Set();
}

}  // namespace dialer::web
