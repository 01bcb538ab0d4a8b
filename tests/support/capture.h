// A test fixture that captures report lines. It installs a message handler
// that formats each report into `lines`, clears errno, and restores the
// default handler afterwards. Expected lines are built at run time with
// strerror and %p, exactly as the library builds them.
#ifndef KITBAG_TESTS_CAPTURE_H
#define KITBAG_TESTS_CAPTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/msgno.h>

namespace kbtest {

// printf into a std::string.
std::string sfmt(const char *fmt, ...) KB_PRINTF(1, 2);
// The line msgno_hdlr_mnf(err, fmt, ...) makes.
std::string line(int err, const char *fmt, ...) KB_PRINTF(2, 3);
// The line msgno_hdlr_mno(err) makes.
std::string line(int err);

// Every line reported since the fixture started or since clear_lines().
std::vector<std::string> &captured();

class Capture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The captured lines.
    std::vector<std::string> &lines() { return captured(); }
    void clear_lines() { captured().clear(); }
};

} // namespace kbtest

#endif
