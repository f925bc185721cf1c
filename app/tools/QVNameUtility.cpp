/*
 * Finds a path in a folder that neither a file nor a symbolic link occupies, trying the plain name
 * first and then numbered ones; it only tests and creates nothing.
 */
#include "app/tools/QVNameUtility.h"

#include "app/tools/QVFileUtility.h"

std::string QVNameUtility::uniqueFilePathInFolder(const std::string& folder, const std::string& name) {
  const std::string first = QVFileUtility::appendingPathComponent(folder, name);
  if (!QVFileUtility::isFileExist(first) && !QVFileUtility::isSymbolicLinkPath(first)) return first;
  const std::string extension = QVFileUtility::pathExtension(name);
  const std::string base = QVFileUtility::deletingPathExtension(name);
  for (int n = 1;; ++n) {
    // The number goes before the extension: "a.txt" becomes "a (1).txt", then "a (2).txt".
    std::string numbered = base + " (" + std::to_string(n) + ")";
    if (!extension.empty()) numbered += "." + extension;
    const std::string candidate = QVFileUtility::appendingPathComponent(folder, numbered);
    if (!QVFileUtility::isFileExist(candidate) && !QVFileUtility::isSymbolicLinkPath(candidate)) return candidate;
  }
}
