#pragma once

// Makers of the built-in codec types (one source file each).

#include <memory>

#include "Codec.h"

namespace dialer::mediaengine {

class AvCodecLibrary;

std::unique_ptr<CodecType> MakeG711Type(bool ulaw);
std::unique_ptr<CodecType> MakeG729Type();
std::unique_ptr<CodecType> MakeG723Type(AvCodecLibrary& library);

}  // namespace dialer::mediaengine
