// How the callers of an interface of one of the core's managers find the
// manager: through a lookup the manager installs when it is made, asked anew
// at each call, so that a manager kept in a quorvel::Singleton is found only
// while it is there (not before it is made, while it is destroyed or after it
// went). Current() is null while nothing is installed. An interface derives
// from QVInstalledLookup<itself>. Main thread only.
#pragma once

template <class Interface>
class QVInstalledLookup {
 public:
  using Lookup = Interface* (*)();

  static Interface* Current() { return lookup_ ? lookup_() : nullptr; }
  static void InstallLookup(Lookup lookup) { lookup_ = lookup; }

 protected:
  ~QVInstalledLookup() = default;

 private:
  static inline Lookup lookup_ = nullptr;
};
