#pragma once

namespace dialer::platform {

// The icon of a message box.
enum class MessageIcon { None, Information, Warning, Error };

}  // namespace dialer::platform
