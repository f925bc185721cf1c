// One tag (a name and a text value) of a board, or of a board entry of the
// signed-in user: an own copy of the BoardTag message.
//
// The tag holds its owner weakly: the owner keeps its tags, so a strong
// reference back would keep both alive for ever.
//
// Held by CQVBoardTagPtr. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/object/CQVBoardRecordItem.h"

class BoardTag;
class QVContainerObject;
class QVReply;

class CQVBoardTag : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardTag> {
 public:
  CQVBoardTag(std::weak_ptr<QVContainerObject> owner, const BoardTag& tag);
  ~CQVBoardTag() override;

  const char* GetClassName() override;
  // The tag's own copy.
  const google::protobuf::Message* GetRecord() override;
  // "RETRIEVE_LIST" (a tag has no lists) and "RETRIEVE_PROPERTY".
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // "key" the name, "value" the text value; else the tag's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // Replaces the tag's copy with the record.
  void SetBoardTag(const BoardTag& tag);

 private:
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<QVContainerObject> m_owner;
  std::unique_ptr<BoardTag> m_tag;
};

using CQVBoardTagPtr = std::shared_ptr<CQVBoardTag>;
