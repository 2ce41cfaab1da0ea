#include "platform/base/testing/GuardedBytes.h"

#include <gtest/gtest.h>

#include <string>

// The guard the readers' tests rely on: the copy is whole, and the byte after
// it cannot be read.
TEST(GuardedBytes, TheByteAfterTheCopyCannotBeRead)
{
    for (const std::string& bytes : {std::string("<b x=&amp"), std::string(4096, 'a'), std::string(4097, 'b')}) {
        SCOPED_TRACE(bytes.size());
        const plat::GuardedBytes guarded(bytes);
        EXPECT_EQ(guarded.view(), bytes);
        const volatile char* past = guarded.view().data() + guarded.view().size();
        EXPECT_DEATH(static_cast<void>(*past), "");
    }
}
