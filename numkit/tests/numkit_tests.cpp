#include <gtest/gtest.h>
TEST(Numkit, Placeholder) {}
