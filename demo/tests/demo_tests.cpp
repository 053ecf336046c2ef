#include <gtest/gtest.h>
#include "generator.h"
TEST(Placeholder, Builds) { SUCCEED(); }
