// A GoogleTest case that cannot run its real parts on this machine (no
// French locale, no xdotool...) is skipped, except under CI (CI=true), where
// it fails: a green CI always means every test ran.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vardelo_test {

inline bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace vardelo_test

// message: anything that can follow "<<", e.g. "code page " << GetACP().
#define VARDELO_SKIP_OUTSIDE_CI(message)                                     \
    do {                                                                     \
        if (::vardelo_test::under_ci()) {                                    \
            FAIL() << message << " (under CI a test that cannot run fails)"; \
        } else {                                                             \
            GTEST_SKIP() << message;                                         \
        }                                                                    \
    } while (false)
