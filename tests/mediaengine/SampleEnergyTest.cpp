#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SampleEnergy.h"

namespace dialer::mediaengine {
namespace {

// Spans shorter than, equal to and between whole vector blocks, at full scale and at random.
TEST(SampleEnergy, IsTheSumOfSquaresForAnyLength) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 80u, 160u, 161u, 1920u}) {
        for (const int fill : {0, 32767, -32768, 1}) {
            std::vector<std::int16_t> samples(length);
            std::uint64_t expected = 0;
            for (auto& sample : samples) {
                sample = static_cast<std::int16_t>(fill == 1 ? any(random) : fill);
                expected += static_cast<std::uint64_t>(sample * sample);
            }
            EXPECT_EQ(SampleEnergy(samples), expected) << length << " samples of " << fill;
        }
    }
}

}  // namespace
}  // namespace dialer::mediaengine
