// One board category of the signed-in user (a UserBoardCategory of its User),
// or the user's built-in default category; it lists the user's boards filed
// under it.
//
// A category of the user's list holds the user weakly and its record's key;
// the default category owns its record. Always held by shared pointer. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/useritems/IBoardCategory.h"

class IQVSignedInUser;
class User;
class UserBoardCategory;

class CQVUserBoardCategory : public CQVBoardRecordItem,
                             public IBoardCategory,
                             public std::enable_shared_from_this<CQVUserBoardCategory> {
 public:
  // A category of the user's User.categories.
  CQVUserBoardCategory(std::weak_ptr<IQVSignedInUser> user, const UserBoardCategory& record);
  // A category over a record of its own (the default category).
  CQVUserBoardCategory(std::weak_ptr<IQVSignedInUser> user, std::unique_ptr<UserBoardCategory> record);
  ~CQVUserBoardCategory() override;

  const char* GetClassName() override { return "CQVUserBoardCategory"; }
  const google::protobuf::Message* GetRecord() override;
  // Re-points a category of the user's list at that entry.
  void SetUserBoardCategory(const UserBoardCategory& record);
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // "name", "boards_count", "order_number" and "category_type"; any other
  // name is the record's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;

  bool HasOrderNumber() override;
  float GetOrderNumber() override;
  uint64_t GetSequence() override { return CQVBoardRecordItem::GetSequence(); }
  std::string GetName() override;
  const std::string& GetId() const override { return m_strId; }
  int32_t GetCategoryType() override { return m_nCategoryType; }
  void SetCategoryType(int32_t type) override { m_nCategoryType = type; }
  uint64_t GetCategorySequence() override { return GetSequence(); }
  uint64_t GetBoardCount() override;
  QVJsonRequestMap GetSubscribers() override;

 private:
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleAssignBoardToCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendUserRequest(int type, const User& message, const char* tag_type, QVReply& reply);

  std::weak_ptr<IQVSignedInUser> m_pUser;
  std::unique_ptr<UserBoardCategory> m_pOwnRecord;
  int32_t m_nCategoryType = kUserCategory;
  QVListSubscribers m_Subscribers;
};

using CQVUserBoardCategoryPtr = std::shared_ptr<CQVUserBoardCategory>;
