#pragma once

// Every text the dialer shows, by key. One table per process, filled once from the
// language file when the main window loads its skin.

#include <map>
#include <mutex>
#include <string>

namespace dialer::language {

class LanguageTable {
public:
    static LanguageTable& Instance();

    // The text of the key (keys are case-sensitive); an unknown key reads as the empty
    // text and is stored as such from then on.
    std::string Get(const std::string& key);
    void Set(const std::string& key, const std::string& value);

    LanguageTable(const LanguageTable&) = delete;
    LanguageTable& operator=(const LanguageTable&) = delete;

private:
    LanguageTable() = default;

    std::mutex mutex_;  // the table is read from the UI and the worker threads
    std::map<std::string, std::string> texts_;
};

}  // namespace dialer::language
