// The organisation's branding images (the watermark of notes and recordings
// and the default binder cover) and the downloads of the organisation's files.
#include <cstdlib>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

namespace {

// The group id and the resource sequence text named by an organisation tag
// "word/group id/word/sequence"; both empty unless it has four parts.
void GetOrgTagResource(const std::string& tag, std::string& group_id, std::string& sequence) {
  // Cleared first, so that each early return leaves both empty, which is how GetBrandingPath
  // recognises an unusable tag.
  group_id.clear();
  sequence.clear();
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  const std::string value = user ? user->GetGroupTagValue(tag) : std::string();
  if (value.empty()) return;
  std::list<std::string> pieces;
  CCacheUtil::SplitString(value, pieces, "/");
  std::vector<std::string> parts;
  for (const std::string& piece : pieces) {
    // Empty pieces are dropped, so a leading or doubled slash does not shift the parts:
    // "/group/O1/resource/30" and "group/O1/resource/30" both give the id "O1" and the sequence
    // text "30".
    if (!piece.empty()) parts.push_back(piece);
  }
  // Only the number of parts is checked; the words at positions 0 and 2 may be anything.
  if (parts.size() != 4) return;
  group_id = parts[1];
  sequence = parts[3];
}

}  // namespace

long CQVGroup::GetBrandingRecordingWaterMarkPath(const std::string& request_id, std::string& path) {
  if (!IsOrganization() || !GetGroupRecord().group_caps().has_branding()) {
    QV_LOG_ERROR("branding not enabled by current user");
    return QV_RESULT_FAILED;
  }
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // The switch is tested only when somebody is signed in, and a tag without a value counts as off.
  // With nobody signed in the call still fails, one step later, because GetOrgTagResource then
  // finds no tag value.
  if (user && user->GetGroupTagValue("Show_Note_Watermark") != "1") {
    QV_LOG_ERROR("note watermark branding not enabled by current user");
    return QV_RESULT_FAILED;
  }
  return GetBrandingPath("Note_Watermark_Image", "branding_record_water_mark_path", request_id, path);
}

long CQVGroup::GetBrandingBinderCoverPath(const std::string& request_id, std::string& path) {
  if (!IsOrganization() || !GetGroupRecord().group_caps().has_branding()) {
    QV_LOG_ERROR("branding not enabled by current user");
    return QV_RESULT_FAILED;
  }
  return GetBrandingPath("Binder_Default_Cover", "branding_binder_cover_path", request_id, path);
}

// Turns a tag into a resource of this group and starts or finds its download. The returned value
// and the filled path are those of DownloadGroupResource once the resource is known; the property
// name is kept for a read that has to wait.
long CQVGroup::GetBrandingPath(const char* tag, const char* property, const std::string& request_id,
                               std::string& path) {
  std::string group_id;
  std::string sequence_text;
  GetOrgTagResource(tag, group_id, sequence_text);
  if (group_id.empty() || sequence_text.empty()) return QV_RESULT_FAILED;
  // The resource is looked up and cached as this group's: a tag naming
  // another group would file that group's file under this group's key.
  if (group_id != m_strId) {
    QV_LOG_ERROR("branding tag names another group");
    return QV_RESULT_FAILED;
  }
  // Base 0 lets the prefix choose the number system: "30" and "0x1e" both give 30. Text that does
  // not start with a number gives 0.
  const uint64_t sequence = std::strtoull(sequence_text.c_str(), nullptr, 0);
  const UserResource* resource = CProtoBase::GetObjectFromRepeatedObjects(GetGroupRecord().resources(), sequence);
  // A sequence the group's record does not hold counts as answered, with path left as it came; a
  // resource that is there but has no hash fails.
  if (!resource) return QV_RESULT_ANSWERED;
  if (resource->hash().empty()) return QV_RESULT_FAILED;
  // The hash is the download's key, while the server path is built from ids: group "O1" and
  // sequence 30 give "/group/O1/resource/30".
  const std::string server_path = "/group/" + m_strId + "/resource/" + std::to_string(resource->sequence());
  return DownloadGroupResource(resource->hash(), server_path, request_id, property, path);
}

long CQVGroup::DownloadGroupResource(const std::string& key, const std::string& server_path,
                                     const std::string& request_id, const std::string& property, std::string& path,
                                     ReplySource source) {
  // Without a source of its own, a read has its reply taken out of this group's m_PendingRequests
  // when the transfer ends. A caller whose replies wait elsewhere must pass a source.
  if (!source) source = [this](const std::string& id) { return m_PendingRequests.Take(id); };
  return m_Downloads.Download(key, server_path, request_id, property, path, std::move(source), weak_from_this());
}

size_t CQVGroup::WaitingDownloads(const std::string& key) const { return m_Downloads.Waiting(key); }

// The key alone selects the reads to answer, so it must be the one DownloadGroupResource was
// given.
void CQVGroup::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  m_Downloads.Ready(key, path);
}

void CQVGroup::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                                       const std::string&) {
  m_Downloads.Failed(key, error, code_type);
}
