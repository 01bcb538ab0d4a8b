// The fixture of the C++ layer's tests: whatever a test does, nothing may
// reach stderr and msgno_hdlr must be as it was.
#ifndef KITBAG_TESTS_CPP_QUIET_H
#define KITBAG_TESTS_CPP_QUIET_H

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <kitbag/kitbag.hpp>

#include "support/posix.h"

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
    explicit temp_file(const std::string &text)
        : dir_(kbtest::make_temp_dir("kitbag_cpp")), path_(dir_ + "/text") {
        FILE *f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~temp_file() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string &path() const { return path_; }

  private:
    std::string dir_;
    std::string path_;
};

} // namespace kbcpp

#endif
