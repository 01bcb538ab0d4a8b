// Message numbers, lists, handlers and the report calls.
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include <kitbag/msgno.h>

#include "support/capture.h"

namespace {

using kbtest::line;

class Msgno : public kbtest::Capture {};

TEST_F(Msgno, BuiltinAndErrnoTexts) {
    EXPECT_STREQ(msgno_msg(0x10000), "A parameter was NULL");
    EXPECT_STREQ(msgno_msg(0x10001), "No such message in msgno list");
    EXPECT_STREQ(msgno_msg(EINVAL), strerror(EINVAL));
}

TEST_F(Msgno, MnfLineHasTextSeparatorAndDetail) {
    int x = 0;
    msgno_hdlr_mnf(EINVAL, ": l=%p", static_cast<void *>(&x));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], line(EINVAL, ": l=%p", static_cast<void *>(&x)));
}

} // namespace
