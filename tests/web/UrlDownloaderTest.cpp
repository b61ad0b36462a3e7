/*
 * Tests UrlDownloader end to end against Python fixture servers run through ScriptServer. Covered
 * are HTTP bodies with and without a length, failures, cancelling, size and time limits,
 * destruction during a transfer, TLS verification and FTP. RecordingPoster plays the window: it
 * stores each posted message with the downloader's status at that moment, which proves the status
 * is set before the single done message. DownloaderTest clears proxies, provides a temp folder and
 * the poster, and its Fetch runs one transfer to its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "ScriptServer.h"
#include "support/TempFolder.h"
#include "web/ServiceRequests.h"
#include "web/UrlDownloader.h"

namespace dialer::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScriptServer;

// The rate answer's message number is reused as the done message so each post can be matched
// against it.
constexpr std::uint32_t kDoneMessage = kRateAnswerMessage;

// What the fixture server sends for /body and /nolength: every byte value in turn.
std::string ServerBody() {
    // 400 rounds of all 256 byte values make 102400 bytes, so any byte changed or dropped on the
    // way shows up.
    std::string body;
    for (int round = 0; round < 400; ++round) {
        for (int value = 0; value < 256; ++value) {
            body += static_cast<char>(value);
        }
    }
    return body;
}

// The window side: records each posted message with the downloader's status at that
// moment.
class RecordingPoster : public platform::MessagePoster {
public:
    struct Posted {
        std::uint32_t message;
        std::uint64_t firstParameter;
        std::int64_t secondParameter;
        std::int32_t statusWhenPosted;
    };

    // Set before a transfer starts, so Post can read the status at the moment the message is
    // posted.
    void Watch(const UrlDownloader* downloader) { downloader_ = downloader; }

    bool Post(std::uint32_t message, std::uint64_t firstParameter,
              std::int64_t secondParameter) override {
        // Post can run on the downloader's thread while the test calls Messages, hence the lock;
        // -99 marks a post made with no downloader watched.
        std::lock_guard lock(mutex_);
        posted_.push_back({message, firstParameter, secondParameter,
                           downloader_ != nullptr ? downloader_->Status() : -99});
        return true;
    }

    // Returns a copy taken under the lock, so the caller can inspect it while posts go on.
    std::vector<Posted> Messages() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Posted> posted_;
    const UrlDownloader* downloader_ = nullptr;
};

class DownloaderTest : public ::testing::Test {
protected:
    // Runs one transfer to its end and gives its status.
    std::int32_t Fetch(UrlDownloader& downloader, const std::string& url, const fs::path& file) {
        poster_.Watch(&downloader);
        // StartDownload returns the local file name when it starts and an empty string when it
        // refuses; WaitUntilDone returns false if 30 seconds pass.
        EXPECT_EQ(downloader.StartDownload(url, file.string(), kDoneMessage), file.string());
        EXPECT_TRUE(downloader.WaitUntilDone(30s)) << url;
        return downloader.Status();
    }

    // Exactly one message, the right one, with both parameters 0, after the status.
    void ExpectPostedOnce(std::int32_t status) {
        // ASSERT returns from this helper on a wrong count, so the indexing below never touches an
        // empty vector.
        const auto messages = poster_.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].message, kDoneMessage);
        EXPECT_EQ(messages[0].firstParameter, 0u);
        EXPECT_EQ(messages[0].secondParameter, 0);
        EXPECT_EQ(messages[0].statusWhenPosted, status);
    }

    // Loopback servers are reached directly, whatever proxy the environment names.
    test::ScopedEnv noProxy_{"no_proxy", "*"};
    test::ScopedEnv noProxyUpper_{"NO_PROXY", "*"};
    test::TempFolder folder_;
    RecordingPoster poster_;
};

TEST(SplitUrl, TakesSchemeHostAndPathAsTheDownloaderReadsThem) {
    struct Case {
        const char* url;
        Scheme scheme;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"http://example.test/a/b?strXML=<Send>", Scheme::kHttp, "example.test",
         "/a/b?strXML=<Send>"},
        {"https://127.0.0.1:8443/x", Scheme::kHttp, "127.0.0.1:8443", "/x"},
        {"ftp://files.test/tones/ring.wav", Scheme::kFtp, "files.test", "/tones/ring.wav"},
        {"http://hostonly", Scheme::kHttp, "hostonly", ""},
        {"http://h//double/slash", Scheme::kHttp, "h", "//double/slash"},
        {"HTTP://upper.test/", Scheme::kUnknown, "upper.test", "/"},
        {"Ftp://upper.test/", Scheme::kUnknown, "upper.test", "/"},
        {"xhttp://h/", Scheme::kUnknown, "h", "/"},
        {"file:///etc/hosts", Scheme::kUnknown, "", "/etc/hosts"},
        {"no scheme at all", Scheme::kUnknown, "", ""},
    };
    for (const Case& c : cases) {
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST_F(DownloaderTest, UnknownSchemeStartsNothingAndPostsNothing) {
    UrlDownloader downloader(&poster_);
    // Each of these URLs is refused before anything starts: no file is created, the status stays
    // idle and no message is posted.
    for (const char* url : {"HTTP://127.0.0.1:9/body", "gopher://127.0.0.1:9/body",
                            "127.0.0.1:9/body", "file:///etc/hostname"}) {
        EXPECT_EQ(downloader.StartDownload(url, (folder_ / "answer").string(), kDoneMessage), "")
            << url;
    }
    EXPECT_EQ(downloader.Status(), kTransferIdle);
    // With no transfer started, WaitUntilDone returns false even with a zero timeout.
    EXPECT_FALSE(downloader.WaitUntilDone(0ms));
    EXPECT_TRUE(poster_.Messages().empty());
    EXPECT_FALSE(fs::exists(folder_ / "answer"));
}

struct HttpCase {
    const char* name;
    const char* route;
    std::int32_t status;
    std::optional<std::string> file;  // what the local file holds afterwards; none: absent
};

// gtest finds this overload by argument lookup and prints a row by its name instead of its bytes.
void PrintTo(const HttpCase& row, std::ostream* out) {
    *out << row.name;
}

class HttpTransfer : public DownloaderTest, public ::testing::WithParamInterface<HttpCase> {};

TEST_P(HttpTransfer, StoresTheStatusThenPostsTheMessageOnce) {
    const ScriptServer server("http_fixture.py", {});
    // Port 0 means the fixture never reported a port, so the transfer could only time out.
    ASSERT_NE(server.Port(), 0);
    UrlDownloader downloader(&poster_);
    const fs::path file = folder_ / "answer.xml";
    EXPECT_EQ(Fetch(downloader, "http://" + server.Base() + GetParam().route, file),
              GetParam().status);
    ExpectPostedOnce(GetParam().status);
    if (GetParam().file) {
        EXPECT_EQ(test::ReadFile(file), *GetParam().file);
    } else {
        EXPECT_FALSE(fs::exists(file));
    }
}

// Body of the fixture's error routes; the downloader stores it like any other body, whatever the
// HTTP status.
const std::string kPage = "<html><body><h1>Not here</h1></body></html>";

// The rows fix what counts as success: any complete body, whatever its status. Bytes past the
// declared length are dropped. A body cut short fails but keeps what arrived. No answer, or a
// reply that is not HTTP, fails with no file at all.
INSTANTIATE_TEST_SUITE_P(
    Downloader, HttpTransfer,
    ::testing::Values(HttpCase{"BodyWithLength", "/body", kTransferSucceeded, ServerBody()},
                      HttpCase{"BodyUntilClose", "/nolength", kTransferSucceeded, ServerBody()},
                      HttpCase{"EmptyBody", "/empty", kTransferSucceeded, ""},
                      HttpCase{"NotFoundPageIsABody", "/missing", kTransferSucceeded, kPage},
                      HttpCase{"ServerErrorPageIsABody", "/error", kTransferSucceeded, kPage},
                      HttpCase{"BytesPastTheLengthDropped", "/long", kTransferSucceeded, "01234"},
                      HttpCase{"CutBodyFails", "/short", kTransferFailed, "0123456789"},
                      HttpCase{"NoAnswerFails", "/nothing", kTransferFailed, std::nullopt},
                      HttpCase{"NotHttpFails", "/garbage", kTransferFailed, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloaderTest, FailuresBeforeTheBodyStillPostOnce) {
    UrlDownloader downloader(&poster_);
    const fs::path file = folder_ / "answer.xml";
    // UnusedPort gives a loopback port with no listener, so the connection is refused; the failure
    // still posts once and creates no file.
    EXPECT_EQ(
        Fetch(downloader, "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", file),
        kTransferFailed);
    ExpectPostedOnce(kTransferFailed);
    EXPECT_FALSE(fs::exists(file));

    const ScriptServer server("http_fixture.py", {});
    ASSERT_NE(server.Port(), 0);
    RecordingPoster second;
    UrlDownloader another(&second);
    second.Watch(&another);
    // The local file cannot be opened in a folder that does not exist; the transfer fails and
    // still posts exactly once.
    const fs::path unwritable = folder_ / "no-such-folder" / "answer.xml";
    another.StartDownload("http://" + server.Base() + "/body", unwritable.string(), kDoneMessage);
    ASSERT_TRUE(another.WaitUntilDone(30s));
    EXPECT_EQ(another.Status(), kTransferFailed);
    ASSERT_EQ(second.Messages().size(), 1u);
    EXPECT_EQ(second.Messages()[0].statusWhenPosted, kTransferFailed);
}

TEST_F(DownloaderTest, CancelEndsARunningTransferWithoutAMessage) {
    const ScriptServer server("http_fixture.py", {});
    ASSERT_NE(server.Port(), 0);
    UrlDownloader downloader(&poster_);
    poster_.Watch(&downloader);
    const fs::path file = folder_ / "slow.bin";
    ASSERT_EQ(
        downloader.StartDownload("http://" + server.Base() + "/slow", file.string(), kDoneMessage),
        file.string());
    // While a transfer runs, a second StartDownload is refused and creates nothing.
    EXPECT_TRUE(downloader.Busy());
    EXPECT_EQ(downloader.StartDownload("http://" + server.Base() + "/body",
                                       (folder_ / "other").string(), kDoneMessage),
              "")
        << "one transfer at a time";
    // Wait until the body is flowing, so the cancel meets a transfer in progress.
    for (int n = 0; n < 1000 && !(fs::exists(file) && fs::file_size(file) > 0); ++n) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(file));
    // Cancel ends the transfer as failed and posts no message; the same downloader can start a new
    // transfer afterwards.
    downloader.Cancel();
    ASSERT_TRUE(downloader.WaitUntilDone(10s));
    EXPECT_EQ(downloader.Status(), kTransferFailed);
    EXPECT_TRUE(poster_.Messages().empty());
    EXPECT_FALSE(fs::exists(folder_ / "other"));

    // The next transfer reports again.
    EXPECT_EQ(Fetch(downloader, "http://" + server.Base() + "/empty", folder_ / "next"),
              kTransferSucceeded);
    ExpectPostedOnce(kTransferSucceeded);
}

TEST_F(DownloaderTest, ABodyPastItsBoundOrTimeFailsAndFreesTheSlot) {
    const ScriptServer server("http_fixture.py", {});
    ASSERT_NE(server.Port(), 0);
    const std::string base = "http://" + server.Base();
    struct Case {
        const char* route;
        TransferLimits limits;
    };
    // /body declares its length, /nolength does not, /slow trickles for 20 seconds.
    for (const Case& c : {Case{"/body", {1000, 30s}}, Case{"/nolength", {1000, 30s}},
                          Case{"/slow", {1024 * 1024, 1s}}}) {
        RecordingPoster poster;
        UrlDownloader downloader(&poster);
        poster.Watch(&downloader);
        const auto start = std::chrono::steady_clock::now();
        downloader.StartDownload(base + c.route, (folder_ / "answer").string(), kDoneMessage,
                                 c.limits);
        ASSERT_TRUE(downloader.WaitUntilDone(15s)) << c.route;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.route;
        EXPECT_EQ(downloader.Status(), kTransferFailed) << c.route;
        ASSERT_EQ(poster.Messages().size(), 1u) << c.route;
        EXPECT_EQ(poster.Messages()[0].statusWhenPosted, kTransferFailed);
        EXPECT_LE(fs::exists(folder_ / "answer") ? fs::file_size(folder_ / "answer") : 0,
                  c.limits.maxBytes)
            << c.route;

        // The slot is free again: the next answer comes through.
        downloader.StartDownload(base + "/body", (folder_ / "next").string(), kDoneMessage);
        ASSERT_TRUE(downloader.WaitUntilDone(30s));
        EXPECT_EQ(downloader.Status(), kTransferSucceeded) << c.route;
    }
}

TEST_F(DownloaderTest, DestroyingTheDownloaderStopsItsTransfer) {
    const ScriptServer server("http_fixture.py", {});
    ASSERT_NE(server.Port(), 0);
    const auto start = std::chrono::steady_clock::now();
    {
        // Leaving the block destroys the downloader in the middle of /slow; it must stop the
        // transfer and post nothing.
        UrlDownloader downloader(&poster_);
        downloader.StartDownload("http://" + server.Base() + "/slow",
                                 (folder_ / "slow.bin").string(), kDoneMessage);
    }
    // The server would go on for 20 seconds; the destructor must not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(poster_.Messages().empty());
}

// Percent-decoding as the server does it.
std::string Decoded(const std::string& target) {
    // Decodes %XX; a % with fewer than two characters after it stays as it is.
    std::string plain;
    for (std::size_t n = 0; n < target.size(); ++n) {
        if (target[n] == '%' && n + 2 < target.size()) {
            plain += static_cast<char>(std::stoi(target.substr(n + 1, 2), nullptr, 16));
            n += 2;
        } else {
            plain += target[n];
        }
    }
    return plain;
}

TEST_F(DownloaderTest, RequestDocumentReachesTheServerIntact) {
    const ScriptServer server("http_fixture.py", {});
    ASSERT_NE(server.Port(), 0);
    const test::ScopedEnv dataHome("XDG_DATA_HOME", (folder_ / "data").string());
    ServiceSkinValues skin;
    // The echo route answers with the request target it received, so the answer file holds the
    // path and query exactly as sent.
    skin.rateUrl = "http://" + server.Base() + "/echo";
    skin.dialerId = "D 7";
    // The number mixes a blank, &, #, %, a two-byte character, control bytes and punctuation, so
    // it exercises each encoding rule.
    const std::string number = "+1 (555) 12&34#5%6\xC3\xA9\x01\x7F<>\"'{}|\\^`";
    const ServiceRequest request = RateRequest("1001", "2468", 3, number, skin);

    UrlDownloader downloader(&poster_);
    poster_.Watch(&downloader);
    // SendRequest starts the request's URL into its answer file under XDG_DATA_HOME/dialer and
    // returns that file's path.
    ASSERT_EQ(SendRequest(downloader, request),
              (folder_ / "data" / "dialer" / "rate.xml").string());
    ASSERT_TRUE(downloader.WaitUntilDone(30s));
    ASSERT_EQ(downloader.Status(), kTransferSucceeded);
    ExpectPostedOnce(kTransferSucceeded);

    const std::string document = RateDocument("1001", "2468", 3, number, skin);
    const std::string received = test::ReadFile(request.answerFile);
    // The target equals the encoded document, and decoding it gives the document back, so nothing
    // was encoded twice or altered on the way.
    EXPECT_EQ(received, "/echo?strXML=" + EncodeForRequestTarget(document));
    EXPECT_EQ(Decoded(received), "/echo?strXML=" + document);
}

class TlsTest : public DownloaderTest {
protected:
    // The TLS fixture is given this folder and writes its self-signed certificate there; caFile
    // names the file in the tests that trust it.
    fs::path Certificate() const { return folder_ / "cert.pem"; }
};

TEST_F(TlsTest, SelfSignedCertificateIsRejected) {
    // Without caFile the self-signed certificate fails verification, so the transfer fails and no
    // file is written.
    const ScriptServer server("http_fixture.py", {"--tls", folder_.Path().string()});
    ASSERT_NE(server.Port(), 0);
    UrlDownloader downloader(&poster_);
    const fs::path file = folder_ / "answer.xml";
    EXPECT_EQ(Fetch(downloader, "https://" + server.Base() + "/body", file), kTransferFailed);
    ExpectPostedOnce(kTransferFailed);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TlsTest, TrustedCertificateIsVerifiedAndTheBodyArrives) {
    const ScriptServer server("http_fixture.py", {"--tls", folder_.Path().string()});
    ASSERT_NE(server.Port(), 0);
    DownloaderOptions options;
    options.caFile = Certificate().string();
    UrlDownloader downloader(&poster_, options);
    const fs::path file = folder_ / "answer.xml";
    EXPECT_EQ(Fetch(downloader, "https://" + server.Base() + "/body", file), kTransferSucceeded);
    ExpectPostedOnce(kTransferSucceeded);
    EXPECT_EQ(test::ReadFile(file), ServerBody());
}

TEST_F(TlsTest, HttpsIsNeverFetchedInTheClear) {
    const ScriptServer plain("http_fixture.py", {});
    const ScriptServer secure("http_fixture.py", {"--tls", folder_.Path().string()});
    ASSERT_NE(plain.Port(), 0);
    ASSERT_NE(secure.Port(), 0);
    DownloaderOptions options;
    options.caFile = Certificate().string();
    UrlDownloader downloader(&poster_, options);
    const fs::path file = folder_ / "answer.xml";
    // An https URL at a plain server, and a redirect from TLS to plain HTTP.
    EXPECT_EQ(Fetch(downloader, "https://" + plain.Base() + "/body", file), kTransferFailed);
    // Following the redirect would fetch over plain HTTP, so the transfer fails instead; each of
    // the two attempts posts one message.
    EXPECT_EQ(
        Fetch(downloader,
              "https://" + secure.Base() + "/redirect?to=http://" + plain.Base() + "/body", file),
        kTransferFailed);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(poster_.Messages().size(), 2u);
}

struct FtpCase {
    const char* name;
    const char* path;
    std::int32_t status;
    bool fileWritten;
};

void PrintTo(const FtpCase& row, std::ostream* out) {
    *out << row.name;
}

class FtpTransfer : public DownloaderTest, public ::testing::WithParamInterface<FtpCase> {
protected:
    // Line ends and every byte value, so a text-mode transfer would show.
    static std::string ToneBytes() { return "RIFF\r\n\n\r" + ServerBody().substr(0, 40000); }
};

TEST_P(FtpTransfer, DownloadsAnonymouslyInActiveModeAndChecksTheSize) {
    // The FTP root is filled before the fixture starts; the fixture serves this root and logs the
    // commands it receives into the log file.
    const fs::path root = folder_ / "root";
    test::WriteFile(root / "tone.bin", ToneBytes());
    test::WriteFile(root / "empty.bin", "");
    test::WriteFile(root / "tones" / "ring.wav", ToneBytes());
    test::WriteFile(root / "wrongsize-tone.bin", ToneBytes());
    const fs::path log = folder_ / "ftp.log";
    const ScriptServer server("ftp_fixture.py", {root.string(), "--log", log.string()});
    ASSERT_NE(server.Port(), 0);

    UrlDownloader downloader(&poster_);
    const fs::path file = folder_ / "download.bin";
    EXPECT_EQ(Fetch(downloader, "ftp://" + server.Base() + GetParam().path, file),
              GetParam().status);
    ExpectPostedOnce(GetParam().status);
    if (GetParam().status == kTransferSucceeded) {
        // relative_path drops the leading slash, so the URL path resolves inside root.
        EXPECT_EQ(test::ReadFile(file),
                  test::ReadFile(root / fs::path(GetParam().path).relative_path()));
        const std::string commands = test::ReadFile(log);
        EXPECT_NE(commands.find("USER anonymous\n"), std::string::npos);
        EXPECT_NE(commands.find("TYPE I\n"), std::string::npos);
        EXPECT_TRUE(commands.find("EPRT ") != std::string::npos ||
                    commands.find("PORT ") != std::string::npos)
            << commands;
    }
    // A missing file leaves nothing on disk, while a transfer with fewer bytes than the size fails
    // but keeps the bytes it received.
    EXPECT_EQ(fs::exists(file), GetParam().fileWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Downloader, FtpTransfer,
    ::testing::Values(FtpCase{"File", "/tone.bin", kTransferSucceeded, true},
                      FtpCase{"FileInAFolder", "/tones/ring.wav", kTransferSucceeded, true},
                      FtpCase{"EmptyFile", "/empty.bin", kTransferSucceeded, true},
                      FtpCase{"MissingFile", "/absent.bin", kTransferFailed, false},
                      FtpCase{"FewerBytesThanTheSize", "/wrongsize-tone.bin", kTransferFailed,
                              true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace dialer::web
