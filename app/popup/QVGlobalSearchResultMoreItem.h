// The item of a "More..." row: whether more results are being fetched.
#pragma once

class QVGlobalSearchResultMoreItem {
 public:
  bool isProgreess() const { return isProgreess_; }
  void setIsProgreess(bool progress) { isProgreess_ = progress; }

 private:
  bool isProgreess_ = false;
};
