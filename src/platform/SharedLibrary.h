#pragma once

// A shared library opened on first use and kept for the life of the process. Linking a
// library maps it and its whole dependency tree into every process at start; opening it
// only when a feature first needs it keeps a program that never uses the feature small.

#include <mutex>
#include <string>

namespace dialer::platform {

class SharedLibrary {
public:
    // `file` is a path or a file name the dynamic loader searches for.
    explicit SharedLibrary(std::string file);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library the first time and resolves `resolve(*this)` once; true while
    // both succeeded. A failure is final: later calls return false at once.
    template <typename Resolver>
    bool Load(Resolver&& resolve) {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            loaded_ = Open() && resolve(*this);
            if (!loaded_) {
                Close();
            }
        }
        return loaded_;
    }

    // Stores the entry point `name` in `function`; false (and Error() set) when missing.
    // Only for the resolver given to Load.
    template <typename Function>
    bool Find(const char* name, Function& function) {
        function = reinterpret_cast<Function>(Symbol(name));
        return function != nullptr;
    }

    // Why the library could not be loaded: the file and the loader's message.
    std::string Error() const;

private:
    bool Open();
    void Close();
    void* Symbol(const char* name);

    const std::string file_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    bool loaded_ = false;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace dialer::platform
