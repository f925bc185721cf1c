// A verified package unpacked into a fresh folder of its own (mkdtemp) in a
// private working folder, so nothing the server names is ever removed or
// written over. The archive must hold one top entry, a folder of the expected
// name. The folder goes with the object. Main thread.
#pragma once

#include <string>

class QVUnpackedPackage {
 public:
  QVUnpackedPackage() = default;
  ~QVUnpackedPackage() { remove(); }
  QVUnpackedPackage(const QVUnpackedPackage&) = delete;
  QVUnpackedPackage& operator=(const QVUnpackedPackage&) = delete;

  // Unpacks bytes (a zip archive) below workingFolder, replacing what this
  // object held. False (logged, nothing left) when topName is no single path
  // component, an entry fails or is refused, or the archive's sole top entry
  // is not the folder topName.
  bool unpack(const std::string& workingFolder, const std::string& bytes, const std::string& topName);
  // The unpacked top folder; empty when none is held.
  const std::string& bundle() const { return bundle_; }
  // Removes the unpacked folder.
  void remove();

 private:
  std::string folder_;
  std::string bundle_;
};
