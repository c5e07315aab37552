/*
 * Checks that a channel added to a device but holding no parameters reports itself as inactive and
 * in error.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace km::test {

TEST(ModelCore, ChannelWithoutParametersIsInactiveAndInError) {
  TTestDevice device;
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  EXPECT_FALSE(channel->IsActive());
  EXPECT_TRUE(channel->IsError());
}

}  // namespace km::test
