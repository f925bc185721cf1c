// Secrets in the Secret Service of the session bus, through libsecret. Calls
// block until the service answers.
#pragma once

#include "platform/services/SecretStore.h"

class LibsecretStore final : public SecretStore {
 public:
  bool store(Kind kind, const std::string& label, const Attributes& attributes, const std::string& secret) override;
  std::optional<std::vector<Item>> find(Kind kind, const Attributes& attributes) override;
  bool clear(Kind kind, const Attributes& attributes) override;
};
