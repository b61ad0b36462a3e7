#pragma once

// A name resolver for tests: answers from a table and remembers what it was asked, so no
// test ever asks real DNS.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/NameResolver.h"

namespace dialer::test {

class FakeResolver final : public platform::NameResolver {
public:
    std::optional<std::string> ResolveIpv4(const std::string& host) override {
        queries.push_back(host);
        const auto found = answers.find(host);
        return found == answers.end() ? std::nullopt : std::optional(found->second);
    }
    std::map<std::string, std::string> answers;
    std::vector<std::string> queries;
};

}  // namespace dialer::test
