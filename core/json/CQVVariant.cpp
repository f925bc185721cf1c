/*
 * Writes and compares the tagged value. Every setter goes through Reset, which empties the text
 * and the list and sets kind and sign, and then stores its one member; equality reads only the
 * member that the kind selects.
 */
#include "core/json/CQVVariant.h"

// Old numbers stay in their members, so after a reset only the kind tells which one counts.
void CQVVariant::Reset(CQVVariantType type) {
  m_strValue.clear();
  m_vecValue.clear();
  m_bSigned = true;
  m_nType = type;
}

void CQVVariant::SetInteger(CQVVariantType type, bool is_signed, int64_t value) {
  Reset(type);
  // Must follow Reset, which puts the flag back to true.
  m_bSigned = is_signed;
  if (type == VARIANT_TYPE_INT64) {
    m_i64Value = value;
  } else {
    m_i32Value = static_cast<int32_t>(value);
  }
}

void CQVVariant::SetFloat(float value) {
  Reset(VARIANT_TYPE_FLOAT);
  m_fValue = value;
}

void CQVVariant::SetDouble(double value) {
  Reset(VARIANT_TYPE_DOUBLE);
  m_dValue = value;
}

void CQVVariant::SetBool(bool value) {
  Reset(VARIANT_TYPE_BOOL);
  m_bValue = value;
}

void CQVVariant::SetString(std::string value) {
  Reset(VARIANT_TYPE_STRING);
  m_strValue = std::move(value);
}

void CQVVariant::SetStringList(std::vector<std::string> value) {
  Reset(VARIANT_TYPE_STRING_LIST);
  m_vecValue = std::move(value);
}

bool CQVVariant::operator==(const CQVVariant& other) const {
  if (m_nType != other.m_nType) return false;
  switch (m_nType) {
    case VARIANT_TYPE_INT64:
      return m_bSigned == other.m_bSigned && m_i64Value == other.m_i64Value;
    case VARIANT_TYPE_INT32:
      return m_bSigned == other.m_bSigned && m_i32Value == other.m_i32Value;
    case VARIANT_TYPE_BOOL:
      return m_bValue == other.m_bValue;
    case VARIANT_TYPE_FLOAT:
      return m_fValue == other.m_fValue;
    case VARIANT_TYPE_DOUBLE:
      return m_dValue == other.m_dValue;
    case VARIANT_TYPE_STRING:
      return m_strValue == other.m_strValue;
    case VARIANT_TYPE_STRING_LIST:
      return m_vecValue == other.m_vecValue;
    // An empty value has no member to compare, so two of them are equal.
    default:
      return true;
  }
}
