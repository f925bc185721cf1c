/*
 * Checks the tagged value's promises: which kind and sign each source type lands in, that unsigned
 * bit patterns survive, that a setter clears what was held before, that typed reads do not
 * convert, and that copies and comparisons respect the sign. Each test builds its own values, so
 * the tests do not depend on their order.
 */
#include "core/json/CQVVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>

namespace {

// Stored in the signed member this becomes -1, so only the sign flag still tells it from a real
// -1.
const uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

TEST(CQVVariantTest, DefaultIsEmptyWithZeroScalars) {
  const CQVVariant v;
  EXPECT_EQ(v.m_nType, VARIANT_TYPE_EMPTY);
  EXPECT_EQ(v.m_i64Value, 0);
  EXPECT_EQ(v.m_i32Value, 0);
  EXPECT_FALSE(v.m_bValue);
  EXPECT_EQ(v.m_dValue, 0.0);
  EXPECT_TRUE(v.m_strValue.empty());
  EXPECT_TRUE(v.m_vecValue.empty());
}

// Each source type lands in its kind with its signedness.
TEST(CQVVariantTest, ConstructorsPickKindAndSign) {
  struct Case {
    CQVVariant value;
    int32_t type;
    bool is_signed;
  } cases[] = {
      {CQVVariant(std::string("id")), VARIANT_TYPE_STRING, true},
      {CQVVariant("literal"), VARIANT_TYPE_STRING, true},  // not a bool
      {CQVVariant(true), VARIANT_TYPE_BOOL, true},
      {CQVVariant(kMax64), VARIANT_TYPE_INT64, false},
      {CQVVariant(uint32_t{4294967295u}), VARIANT_TYPE_INT64, false},
      {CQVVariant(int64_t{-5}), VARIANT_TYPE_INT64, true},
      {CQVVariant(-1), VARIANT_TYPE_INT32, true},
      {CQVVariant(0.1f), VARIANT_TYPE_DOUBLE, true},
      {CQVVariant(0.1), VARIANT_TYPE_DOUBLE, true},
      {CQVVariant(std::vector<std::string>{"a", "b"}), VARIANT_TYPE_STRING_LIST, true},
  };
  // The index is printed on a failure and names the row of the table.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].value.m_nType, cases[i].type) << i;
    // The sign has a meaning for the integer kinds only, so the true in the other rows is not
    // tested.
    if (cases[i].type == VARIANT_TYPE_INT64 || cases[i].type == VARIANT_TYPE_INT32) {
      EXPECT_EQ(cases[i].value.IsSigned(), cases[i].is_signed) << i;
    }
  }
  EXPECT_EQ(CQVVariant("literal").m_strValue, "literal");
  EXPECT_EQ(CQVVariant(uint32_t{4294967295u}).UInt64Value(), 4294967295u);  // widened with zeros
  // 0.1f widened is not the double 0.1, so the expected value has to be widened in the same way.
  EXPECT_EQ(CQVVariant(0.1f).m_dValue, static_cast<double>(0.1f));
  EXPECT_EQ(CQVVariant(0.1).m_dValue, 0.1);  // a double keeps its precision
}

TEST(CQVVariantTest, UnsignedValuesKeepTheirBits) {
  // Bit 63 puts the value beyond int64_t, and the 5 in the low bits would be lost on a detour
  // through a double.
  const CQVVariant big(uint64_t{1} << 63 | 5);
  EXPECT_EQ(big.UInt64Value(), (uint64_t{1} << 63) | 5);
  EXPECT_FALSE(big.IsSigned());

  CQVVariant u32;
  u32.SetUInt32(4294967295u);
  EXPECT_EQ(u32.m_nType, VARIANT_TYPE_INT32);
  EXPECT_EQ(u32.m_i32Value, -1);  // the bit pattern
  EXPECT_FALSE(u32.IsSigned());

  CQVVariant negative;
  negative.SetInt64(-7);
  EXPECT_TRUE(negative.IsSigned());
  EXPECT_EQ(negative.Int64Value(), -7);
}

TEST(CQVVariantTest, SettersReplaceTheValue) {
  CQVVariant v(std::vector<std::string>{"a"});
  v.SetString("s");
  EXPECT_EQ(v.m_nType, VARIANT_TYPE_STRING);
  EXPECT_TRUE(v.m_vecValue.empty());
  v.SetUInt64(3);
  EXPECT_TRUE(v.m_strValue.empty());
  EXPECT_FALSE(v.IsSigned());
  v.SetInt32(-3);
  // SetUInt64 left the flag false; the signed setter has to turn it back.
  EXPECT_TRUE(v.IsSigned());
  // The float kind is reached through the setter only, since the float constructor gives a double.
  v.SetFloat(1.5f);
  EXPECT_EQ(v.m_nType, VARIANT_TYPE_FLOAT);
  EXPECT_EQ(v.m_fValue, 1.5f);
}

// Typed reads answer only their own kind.
TEST(CQVVariantTest, TypedReadsOfOtherKindsGiveDefaults) {
  CQVVariant f;
  f.SetFloat(2.5f);
  EXPECT_EQ(f.DoubleValue(), 0.0);           // a float asked for as a double
  EXPECT_EQ(CQVVariant(7).Int64Value(), 0);  // an int32 asked for as an int64
  EXPECT_EQ(CQVVariant(7).Int32Value(), 7);
  EXPECT_FALSE(CQVVariant(std::string("true")).BoolValue());
  EXPECT_EQ(CQVVariant(true).StringValue(), "");
  EXPECT_TRUE(CQVVariant().StringListValue().empty());
  EXPECT_EQ(CQVVariant(std::vector<std::string>{"x"}).StringListValue(), std::vector<std::string>{"x"});
}

TEST(CQVVariantTest, CopiesCarryTheSign) {
  CQVVariant u;
  u.SetUInt32(4294967295u);
  std::map<std::string, CQVVariant> tag_values;
  tag_values["key"] = u;
  // The value has by now passed through an assignment into the map and a copy out of it.
  const CQVVariant copy = tag_values["key"];
  EXPECT_FALSE(copy.IsSigned());
  EXPECT_EQ(copy, u);

  CQVVariant moved = std::move(tag_values["key"]);
  EXPECT_FALSE(moved.IsSigned());
}

TEST(CQVVariantTest, EqualityComparesKindAndValue) {
  EXPECT_EQ(CQVVariant(std::string("a")), CQVVariant("a"));
  EXPECT_NE(CQVVariant(std::string("a")), CQVVariant("b"));
  EXPECT_NE(CQVVariant(uint64_t{5}), CQVVariant(int64_t{5}));  // signedness differs
  EXPECT_NE(CQVVariant(5), CQVVariant(uint64_t{5}));           // kinds differ
  EXPECT_EQ(CQVVariant(), CQVVariant());
  CQVVariant a("x"), b("x");
  a.m_i64Value = 1;  // members of other kinds do not count
  EXPECT_EQ(a, b);
}

}  // namespace
