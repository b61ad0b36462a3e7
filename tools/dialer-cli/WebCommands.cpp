// web: sends one request to the service's web service through the dialer's downloader,
// prints the request URL and the tags the dialer reads from that answer.
//
//   dialer-cli web login|balance|rate|content --url URL [--user ID] [--pin PIN]
//       [--agent A] [--dialer D] [--number N] [--trans-id T] [--request-id R]
//
// Output: "request URL", then after a successful transfer one line per tag of the
// answer, "tag NAME VALUE" or "tag NAME absent". Exit status 0 when the transfer
// succeeded, 1 when it did not, 2 for a wrong call.

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "Command.h"
#include "web/ServiceAnswer.h"
#include "web/ServiceRequests.h"
#include "web/UrlDownloader.h"

namespace dialer::cli {
namespace {

using namespace std::chrono_literals;

// Stands in for the main window: waits for the downloader's done message.
class DoneWaiter : public platform::MessagePoster {
public:
    bool Post(std::uint32_t, std::uint64_t, std::int64_t) override {
        posted_.Set();
        return true;
    }
    bool WaitFor(std::chrono::seconds timeout) { return posted_.WaitFor(timeout); }

private:
    web::ManualResetEvent posted_;
};

struct WebOptions {
    std::string url;
    std::string user;
    std::string pin;
    std::string agent;
    std::string dialer;
    std::string number;
    std::int32_t transId = 0;
    std::string requestId;
};

std::optional<WebOptions> ParseOptions(std::span<char* const> arguments) {
    WebOptions options;
    if (arguments.size() % 2 != 0) {
        return std::nullopt;
    }
    for (std::size_t n = 0; n < arguments.size(); n += 2) {
        const std::string_view name = arguments[n];
        const std::string_view value = arguments[n + 1];
        if (name == "--url") {
            options.url = value;
        } else if (name == "--user") {
            options.user = value;
        } else if (name == "--pin") {
            options.pin = value;
        } else if (name == "--agent") {
            options.agent = value;
        } else if (name == "--dialer") {
            options.dialer = value;
        } else if (name == "--number") {
            options.number = value;
        } else if (name == "--request-id") {
            options.requestId = value;
        } else if (name == "--trans-id") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.transId);
            if (error != std::errc() || end != value.data() + value.size()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (options.url.empty()) {
        return std::nullopt;
    }
    return options;
}

int Web(std::span<char* const> arguments) {
    if (arguments.empty()) {
        return 2;
    }
    const std::string_view action = arguments[0];
    const std::optional<WebOptions> options = ParseOptions(arguments.subspan(1));
    if (!options) {
        return 2;
    }
    web::ServiceSkinValues skin;
    skin.agentId = options->agent;
    skin.dialerId = options->dialer;
    skin.xmlUrl = skin.balanceUrl = skin.rateUrl = options->url;

    web::ServiceRequest request;
    std::optional<web::AnswerKind> kind;
    if (action == "login") {
        request = web::LoginRequest(options->user, options->pin, skin);
        kind = web::AnswerKind::kLogin;
    } else if (action == "balance") {
        request = web::BalanceRequest(options->user, options->pin, skin);
        kind = web::AnswerKind::kBalance;
    } else if (action == "rate") {
        request =
            web::RateRequest(options->user, options->pin, options->transId, options->number, skin);
        kind = web::AnswerKind::kRate;
    } else if (action == "content") {
        request = web::ContentRequest(options->requestId, options->user, skin);
    } else {
        return 2;
    }
    std::printf("request %s\n", request.url.c_str());
    std::fflush(stdout);

    DoneWaiter waiter;
    web::UrlDownloader downloader(&waiter);
    if (web::SendRequest(downloader, request).empty()) {
        std::fprintf(stderr, "dialer-cli: the URL's scheme is not http, https or ftp\n");
        return 1;
    }
    if (!waiter.WaitFor(180s) || downloader.Status() != web::kTransferSucceeded) {
        std::fprintf(stderr, "dialer-cli: the transfer failed\n");
        web::DeleteAnswerFile(request.answerFile);
        return 1;
    }
    if (kind) {
        const auto answer = web::ServiceAnswer::Read(*kind, request.answerFile);
        for (const web::AnswerTag& tag : web::AnswerTags(*kind)) {
            const auto value = answer ? answer->Text(tag.name) : std::nullopt;
            std::printf("tag %.*s %s\n", static_cast<int>(tag.name.size()), tag.name.data(),
                        value ? value->c_str() : "absent");
        }
    }
    web::DeleteAnswerFile(request.answerFile);
    return 0;
}

constexpr std::array kCommands = {
    Command{"web",
            "login|balance|rate|content --url URL [--user ID] [--pin PIN] [--agent A] "
            "[--dialer D] [--number N] [--trans-id T] [--request-id R]",
            &Web},
};

}  // namespace

std::span<const Command> WebCommands() {
    return kCommands;
}

}  // namespace dialer::cli
