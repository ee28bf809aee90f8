#include <gtest/gtest.h>

#include "log_fixture.h"

TEST(Smoke, Builds) { SUCCEED(); }
