// Secrets kept by the desktop's secret service, found by their attributes.
// Four kinds: the application's proxy passwords (attributes "host" and
// "user"), the network passwords that other programs store for a server
// (attributes "server", "protocol", "user"), the file agent's access code
// (attribute "agent") and the Google sign-in's authorisation (attribute
// "service").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class SecretStore {
 public:
  enum class Kind { ProxyPassword, NetworkPassword, AgentAccessCode, GoogleAuthorization };
  using Attributes = std::map<std::string, std::string>;
  struct Item {
    Attributes attributes;
    std::string secret;
  };

  virtual ~SecretStore() = default;
  virtual bool store(Kind kind, const std::string& label, const Attributes& attributes, const std::string& secret) = 0;
  // Every item of the kind whose attributes include these; none when the
  // service could not be asked.
  virtual std::optional<std::vector<Item>> find(Kind kind, const Attributes& attributes) = 0;
  // The same, nothing found when the service could not be asked.
  std::vector<Item> search(Kind kind, const Attributes& attributes) {
    return find(kind, attributes).value_or(std::vector<Item>());
  }
  // Removes every item of the kind whose attributes include these (all of the
  // kind for none); false when the service could not be asked.
  virtual bool clear(Kind kind, const Attributes& attributes) = 0;
};

// The fake for tests. While not available it refuses every call, as a
// missing service does.
class MemorySecretStore final : public SecretStore {
 public:
  bool available = true;

  bool store(Kind kind, const std::string&, const Attributes& attributes, const std::string& secret) override {
    if (!available) return false;
    clearExact(kind, attributes);
    items_.push_back({kind, {attributes, secret}});
    return true;
  }
  std::optional<std::vector<Item>> find(Kind kind, const Attributes& attributes) override {
    if (!available) return std::nullopt;
    std::vector<Item> found;
    for (const auto& [itemKind, item] : items_) {
      if (itemKind == kind && Includes(item.attributes, attributes)) found.push_back(item);
    }
    return found;
  }
  bool clear(Kind kind, const Attributes& attributes) override {
    if (!available) return false;
    std::erase_if(items_, [&](const auto& entry) { return entry.first == kind && Includes(entry.second.attributes, attributes); });
    return true;
  }

 private:
  static bool Includes(const Attributes& all, const Attributes& some) {
    for (const auto& [name, value] : some) {
      const auto found = all.find(name);
      if (found == all.end() || found->second != value) return false;
    }
    return true;
  }
  void clearExact(Kind kind, const Attributes& attributes) {
    std::erase_if(items_, [&](const auto& entry) { return entry.first == kind && entry.second.attributes == attributes; });
  }
  std::vector<std::pair<Kind, Item>> items_;
};
