/*
 * Wraps dlopen, dlsym and dlclose: Load in the header calls Open and then the resolver under the
 * mutex, and the resolver's Find calls reach Symbol.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace dialer::platform {

namespace {

// The dynamic loader's last message, or a fallback.
std::string LoaderError(const char* fallback) {
    const char* message = dlerror();
    return message != nullptr ? message : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {}

SharedLibrary::~SharedLibrary() {
    Close();
}

bool SharedLibrary::Open() {
    // RTLD_NOW resolves every undefined symbol at open, so a missing dependency fails here rather
    // than at some later call.
    handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = file_ + " cannot be loaded: " + LoaderError("cannot be opened");
    }
    return handle_ != nullptr;
}

void SharedLibrary::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::Symbol(const char* name) {
    void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
    // Only the first failure is kept, so Error names the first missing entry point.
    if (symbol == nullptr && error_.empty()) {
        error_ = file_ + " lacks " + name + ": " + LoaderError("missing symbol");
    }
    return symbol;
}

std::string SharedLibrary::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace dialer::platform
