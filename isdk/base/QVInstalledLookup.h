// How the callers of an interface of one of the core's managers find the
// manager: through a lookup the manager installs when it is made, asked anew
// at each call. The lookup answers null before the manager is made, while it
// is destroyed and after it went; Current() answers null too while nothing is
// installed. An interface derives from QVInstalledLookup<itself>. Main thread
// only.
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
