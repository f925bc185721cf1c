/*
 * Stores a handler and callback pair per name; the object is only null-checked.
 */
#include "core/objects/CommonFunc.h"

bool CommonFunc::RegisterFunction(const std::string& name, Handler handler, Callback callback, const void* object) {
  if (name.empty() || !object) return false;
  m_functions[name] = {std::move(handler), std::move(callback)};
  return true;
}
