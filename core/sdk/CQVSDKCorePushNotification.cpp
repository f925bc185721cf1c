// Push payloads handed to the core: no path of this system delivers one, the
// push subscription only registers its subscribers.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/sdk/CQVSDKCore.h"

namespace quorvel::internal_sdk_core {

void CQVSDKCore::OnGCMPushNotification(const GCMPushNotificationData& payload) {
  QV_LOG_INFO("OnGCMPushNotification");
  // Every field that is set, under its own name; the payload holds only
  // texts and unsigned numbers.
  Json::Value data(Json::objectValue);
  const google::protobuf::Reflection* reflection = payload.GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  reflection->ListFields(payload, &fields);
  for (const google::protobuf::FieldDescriptor* field : fields) {
    if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_STRING) {
      data[field->name()] = reflection->GetString(payload, field);
    } else if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_UINT64) {
      data[field->name()] = static_cast<Json::UInt64>(reflection->GetUInt64(payload, field));
    }
  }
  Notify(m_PushSubscribers, "RESPONSE_SUCCESS", data);
}

}  // namespace quorvel::internal_sdk_core
