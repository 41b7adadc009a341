#include "pdfdoc/encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pdf {
namespace {

struct RealCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatReal, TableOfValues) {
  const RealCase cases[] = {
      {612, 4, "612"},
      {100, 4, "100"},  // zeros before the point stay
      {-3, 4, "-3"},
      {0.5, 4, "0.5"},
      {-0.25, 4, "-0.25"},
      {1.23456, 4, "1.2346"},
      {0.00004, 4, "0"},
      {-0.00004, 4, "0"},  // no "-0"
      {0.0001, 4, "0.0001"},
      {-0.0001, 4, "-0.0001"},
      {0.03125, 4, "0.0312"},  // exact tie: to even
      {0.09375, 4, "0.0938"},
      {12.5, 1, "12.5"},
      {0.1, 1, "0.1"},
      {1234567.891, 2, "1234567.89"},
      {2.5, 0, "2"},  // no decimals: nearest integer, ties to even
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {-0.4, 0, "0"},
      {7.6, -2, "8"},
      {100, 0, "100"},
      {0, 4, "0"},
      {-0.0, 4, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

// Past the 64-bit range the exact decimal value of the double is written, never garbage or a wrapped integer.
TEST(FormatReal, BeyondSixtyFourBits) {
  const RealCase cases[] = {
      {1e15, 4, "1000000000000000"},
      {-1e15, 4, "-1000000000000000"},
      {1e15 + 0.125, 4, "1000000000000000.125"},
      {9223372036854775808.0, 0, "9223372036854775808"},
      {-9223372036854775808.0, 0, "-9223372036854775808"},
      {1e20, 0, "100000000000000000000"},
      {0.1, 30, "0.100000000000000005551115123126"},
      {0.5, 2000, "0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
  EXPECT_EQ(FormatReal(1e300, 4).size(), 301u);
}

TEST(FormatReal, NonFiniteGivesZero) {
  EXPECT_EQ(FormatReal(std::numeric_limits<double>::quiet_NaN(), 4), "0");
  EXPECT_EQ(FormatReal(std::numeric_limits<double>::infinity(), 4), "0");
  EXPECT_EQ(FormatReal(-std::numeric_limits<double>::infinity(), 0), "0");
}

TEST(ZeroPad, Table) {
  const struct {
    int64_t value;
    int width;
    const char* text;
  } cases[] = {
      {1234, 10, "0000001234"}, {0, 5, "00000"},   {123456, 3, "123456"},
      {-1, 5, "00000"},         {65535, 5, "65535"}, {7, 0, "7"},
      {-7, 0, ""},              {-7, -3, ""},        {INT64_MAX, 1, "9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZeroPad(c.value, c.width), c.text) << c.value << " width " << c.width;
}

}  // namespace
}  // namespace pdf
