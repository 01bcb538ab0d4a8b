// The fixture of the C++ layer's tests: whatever a test does, nothing may
// reach stderr and msgno_hdlr must be as it was.
#ifndef KITBAG_TESTS_CPP_QUIET_H
#define KITBAG_TESTS_CPP_QUIET_H

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <kitbag/kitbag.hpp>

namespace kbcpp {

class Quiet : public ::testing::Test {
  protected:
    void SetUp() override {
        handler_ = msgno_hdlr;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        std::fflush(stderr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(msgno_hdlr, handler_);
        msgno_hdlr = handler_;
    }

  private:
    int (*handler_)(const char *, ...) = nullptr;
};

// A file holding text, removed at the end of the scope.
class temp_file {
  public:
    explicit temp_file(const std::string &text) {
        char name[] = "/tmp/kitbag_cpp_XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        FILE *f = fdopen(fd, "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~temp_file() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace kbcpp

#endif
