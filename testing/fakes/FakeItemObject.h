// Item objects for tests of the object bases and the notification utilities:
// data set by the test, calls recorded. Header-only; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/object/QVItemObject.h"

namespace qvtest {

class FakeItemObject : public QVItemObject {
 public:
  explicit FakeItemObject(std::string id = std::string(), uint64_t sequence = 0, std::string client_uuid = "")
      : sequence_(sequence), client_uuid_(std::move(client_uuid)) {
    SetId(std::move(id));
  }

  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override {
    return 0;
  }
  // Answers each name from `properties`; a name listed in `results` also sets
  // the handler result.
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string& name,
                         long& result) override {
    for (const auto& [key, value] : results) {
      if (key == name) result = value;
    }
    for (const auto& [key, value] : properties) {
      if (key == name) return value;
    }
    return CQVVariant();
  }
  void UpdateCurrentObject() override {}
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}

  uint64_t GetSequence() override { return sequence_; }
  uint64_t GetRevision() override { return 0; }
  const std::string& GetClientUuid() override { return client_uuid_; }
  const char* GetClassName() override { return "FakeItemObject"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr item, bool flag) override {
    notified.emplace_back(item, flag);
  }

  size_t ReferrerCount() const { return m_Referrers.size(); }
  size_t ReferenceCount() const { return m_References.size(); }
  bool HasReferrer(const std::string& id) const { return m_Referrers.count(id) != 0; }
  bool HasReference(const std::string& id) const { return m_References.count(id) != 0; }

  std::vector<std::pair<std::string, CQVVariant>> properties;
  std::vector<std::pair<std::string, long>> results;
  std::vector<std::pair<QVItemObjectPtr, bool>> notified;

 private:
  uint64_t sequence_;
  std::string client_uuid_;
};

// A user board as the notification utilities read it.
class FakeUserBoard : public FakeItemObject {
 public:
  FakeUserBoard(std::string id, std::string inner_board_id, bool meet, bool active_meet)
      : FakeItemObject(std::move(id)),
        inner_board_id_(std::move(inner_board_id)),
        meet_(meet),
        active_(active_meet) {}
  std::string GetInnerBoardId() const { return inner_board_id_; }
  bool IsMeet() const { return meet_; }
  bool IsActiveMeet() const { return active_; }

 private:
  std::string inner_board_id_;
  bool meet_;
  bool active_;
};

// A page with the file that holds it (null for none).
class FakePage : public FakeItemObject {
 public:
  FakePage(std::string id, std::shared_ptr<FakeItemObject> file)
      : FakeItemObject(std::move(id)), file_(std::move(file)) {}
  std::shared_ptr<FakeItemObject> GetFile() const { return file_; }

 private:
  std::shared_ptr<FakeItemObject> file_;
};

// An inner board: subscribers know it by the id it was created with, not by
// its item id.
class FakeInnerBoard : public FakeItemObject {
 public:
  FakeInnerBoard(std::string item_id, std::string created_id)
      : FakeItemObject(std::move(item_id)), created_id_(std::move(created_id)) {}
  const std::string& GetCreatedId() const { return created_id_; }

 private:
  std::string created_id_;
};

inline std::string QVObjectUpdateId(const std::shared_ptr<FakeInnerBoard>& board) {
  return board ? board->GetCreatedId() : std::string();
}

}  // namespace qvtest
