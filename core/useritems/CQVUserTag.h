// One named value of the signed-in user's profile (a UserTag). The item keeps
// its own copy of the tag, so that short-lived tags of other answers can be
// read through it too.
//
// Always held by shared pointer. Main thread only.
#pragma once

#include <memory>

#include "core/object/CQVBoardRecordItem.h"

class UserTag;

class CQVUserTag : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVUserTag> {
 public:
  explicit CQVUserTag(const UserTag& tag);
  ~CQVUserTag() override;

  const char* GetClassName() override { return "CQVUserTag"; }
  const google::protobuf::Message* GetRecord() override;
  // Replaces the item's own copy.
  void SetUserTag(const UserTag& tag);
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // "key" and "value" are the tag's name and text; other names its fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;

 private:
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateUserTagRequest(const JsonRequestParameters& params, QVReply& reply);

  std::unique_ptr<UserTag> m_pTag;
};

using CQVUserTagPtr = std::shared_ptr<CQVUserTag>;
