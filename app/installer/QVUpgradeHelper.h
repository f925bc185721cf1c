// The part of the self-upgrade that runs as the administrator (through
// pkexec) when the client's folder is not the user's to write but was
// installed for self-upgrade. It trusts nothing the user can write: it works
// only on a client's folder that nobody but the administrator can change, up
// to "/" (else it refuses before it reads anything), and only with a package
// newer than the version the folder states; it copies the package and its
// signature into a root-owned 0700 folder beside it, checks size, MD5 and
// signature of that copy against the key installed in the client's folder,
// unpacks the copy and swaps it in when it states the version signed. No Qt.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/installer/QVPackageCheck.h"

class QVUpgradeHelper {
 public:
  // The helper's arguments: package, signature, version, size, md5, the
  // package's top folder name.
  struct Request {
    std::string package;
    std::string signature;
    QVPackageOffer offer;
    std::string topName;

    std::vector<std::string> arguments() const;
    // None when the count is wrong or the size is no number.
    static std::optional<Request> parse(const std::vector<std::string>& arguments);
  };

  enum Status { kInstalled = 0, kFailed = 1, kRefused = 2, kUsage = 64 };

  // Replaces folder (the helper's own) with the package's content; kRefused
  // where others can change it (QVClientFolder::changeableByOthers), where
  // the offered version is not newer than the folder's own
  // (QVClientFolder::readVersion), or where the package's folder does not
  // state the version its signature covers.
  Status install(const std::string& folder, const Request& request) const;

  // Runs after the copies are made, before they are checked; tests replace
  // the user's files there.
  std::function<void()> afterCopy;

  // Packages larger than this are refused before they are read.
  static constexpr int64_t kMaxPackageSize = int64_t{1} << 30;
  static constexpr size_t kMaxSignatureSize = 4096;
};
