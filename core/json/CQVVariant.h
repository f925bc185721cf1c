// The tagged value of one property: what a business object answers for a
// property name, what a response tag carries to its callback and what the
// JSON writers turn into a response member. A plain value type, copied freely.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

enum CQVVariantType : int32_t {
  VARIANT_TYPE_EMPTY = -1,
  VARIANT_TYPE_INT64 = 0,
  VARIANT_TYPE_INT32 = 1,
  VARIANT_TYPE_BOOL = 2,
  VARIANT_TYPE_FLOAT = 3,
  VARIANT_TYPE_DOUBLE = 4,
  VARIANT_TYPE_STRING = 5,
  VARIANT_TYPE_STRING_LIST = 6,
};

// Only the member that matches m_nType is meaningful; readers test the kind
// first. Fill a value through a constructor or a Set* member so that the kind,
// the member and the sign flag always agree. The two integer kinds carry the
// signedness of their source in m_bSigned: unsigned 64-bit values keep their
// bit pattern in m_i64Value, and a negative signed value stays negative when
// it is written out. Scalars start at zero.
class CQVVariant {
 public:
  CQVVariant() = default;
  CQVVariant(const std::string& value) : m_strValue(value), m_nType(VARIANT_TYPE_STRING) {}
  CQVVariant(std::string&& value) : m_strValue(std::move(value)), m_nType(VARIANT_TYPE_STRING) {}
  // Without it a string literal would become a bool.
  CQVVariant(const char* value) : CQVVariant(std::string(value ? value : "")) {}
  CQVVariant(bool value) : m_bValue(value), m_nType(VARIANT_TYPE_BOOL) {}
  // Integers: 64-bit and unsigned sources give the 64-bit kind (an unsigned
  // 32-bit value is widened with zeros), signed sources of 32 bits or fewer the
  // 32-bit kind.
  template <std::integral T>
  requires(!std::same_as<T, bool>) CQVVariant(T value) {
    if constexpr (std::is_signed_v<T> && sizeof(T) <= sizeof(int32_t)) {
      SetInt32(value);
    } else if constexpr (std::is_signed_v<T>) {
      SetInt64(value);
    } else {
      SetUInt64(value);
    }
  }
  // A single-precision value is kept as a double, widened.
  CQVVariant(float value) : m_dValue(value), m_nType(VARIANT_TYPE_DOUBLE) {}
  CQVVariant(double value) : m_dValue(value), m_nType(VARIANT_TYPE_DOUBLE) {}
  CQVVariant(std::vector<std::string> value)
      : m_vecValue(std::move(value)), m_nType(VARIANT_TYPE_STRING_LIST) {}

  void SetInt64(int64_t value) { SetInteger(VARIANT_TYPE_INT64, true, value); }
  void SetUInt64(uint64_t value) { SetInteger(VARIANT_TYPE_INT64, false, static_cast<int64_t>(value)); }
  void SetInt32(int32_t value) { SetInteger(VARIANT_TYPE_INT32, true, value); }
  // The bit pattern is kept in m_i32Value.
  void SetUInt32(uint32_t value) { SetInteger(VARIANT_TYPE_INT32, false, static_cast<int32_t>(value)); }
  void SetFloat(float value);
  void SetDouble(double value);
  void SetBool(bool value);
  void SetString(std::string value);
  void SetStringList(std::vector<std::string> value);

  // Meaningful for the two integer kinds only.
  bool IsSigned() const { return m_bSigned; }

  // Typed reads: the held value when the kind matches, else the type's default
  // (false, 0, 0.0, empty). Nothing converts between kinds.
  bool BoolValue() const { return m_nType == VARIANT_TYPE_BOOL && m_bValue; }
  // Kind 0 only; an unsigned source comes back with its full value.
  uint64_t UInt64Value() const {
    return m_nType == VARIANT_TYPE_INT64 ? static_cast<uint64_t>(m_i64Value) : 0;
  }
  int64_t Int64Value() const { return m_nType == VARIANT_TYPE_INT64 ? m_i64Value : 0; }
  int32_t Int32Value() const { return m_nType == VARIANT_TYPE_INT32 ? m_i32Value : 0; }
  double DoubleValue() const { return m_nType == VARIANT_TYPE_DOUBLE ? m_dValue : 0.0; }
  std::string StringValue() const { return m_nType == VARIANT_TYPE_STRING ? m_strValue : std::string(); }
  std::vector<std::string> StringListValue() const {
    return m_nType == VARIANT_TYPE_STRING_LIST ? m_vecValue : std::vector<std::string>();
  }

  // Same kind and same value of that kind (and, for integers, same signedness);
  // the members of other kinds are not compared.
  bool operator==(const CQVVariant& other) const;

  int64_t m_i64Value = 0;
  int32_t m_i32Value = 0;
  bool m_bValue = false;
  float m_fValue = 0;
  double m_dValue = 0;
  std::string m_strValue;
  std::vector<std::string> m_vecValue;
  int32_t m_nType = VARIANT_TYPE_EMPTY;
  // A value whose kind was set by hand counts as signed.
  bool m_bSigned = true;

 private:
  void SetInteger(CQVVariantType type, bool is_signed, int64_t value);
  void Reset(CQVVariantType type);
};
