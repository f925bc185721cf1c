/*
 * Builds failure responses on the client and recognises them later by a marker kept under the
 * number of the detail code field. The marker is written through reflection and looked for among
 * the unknown fields, so MarkMadeOnClient and IsMadeOnClient must change together.
 */
#include "core/request/QVClientFailure.h"

#include "boarddef.pb.h"
#include "core/request/QVDetailCodes.h"

namespace qvkit {

namespace {

// The descriptor is looked up on the first call and kept in the static for later ones.
const google::protobuf::FieldDescriptor* DetailCodeField() {
  static const google::protobuf::FieldDescriptor* field =
      ClientResponse::descriptor()->FindFieldByNumber(ClientResponse::kDetailCodeFieldNumber);
  return field;
}

}  // namespace

ClientResponsePtr MakeClientFailure(const std::string& sequence) {
  auto response = std::make_shared<ClientResponse>();
  response->set_code(RESPONSE_ERROR_FAILED);
  // With an empty argument the field stays unset instead of holding an empty text.
  if (!sequence.empty()) response->set_sequence(sequence);
  MarkMadeOnClient(*response);
  return response;
}

void MarkMadeOnClient(ClientResponse& response) {
  // Through reflection: the generated setter accepts listed values only.
  response.GetReflection()->SetEnumValue(&response, DetailCodeField(), QVDetailCode::kMadeOnClient);
}

bool IsMadeOnClient(const ClientResponse& response) {
  const google::protobuf::UnknownFieldSet& unknown = response.unknown_fields();
  for (int i = 0; i < unknown.field_count(); ++i) {
    // The type is tested before the value because varint() may be called only on a field of that
    // type.
    const google::protobuf::UnknownField& field = unknown.field(i);
    if (field.number() == ClientResponse::kDetailCodeFieldNumber &&
        field.type() == google::protobuf::UnknownField::TYPE_VARINT &&
        field.varint() == static_cast<uint64_t>(QVDetailCode::kMadeOnClient)) {
      return true;
    }
  }
  return false;
}

// A null response gives false. RESPONSE_ERROR_FAILED alone isn't enough either: without the client
// marker it counts as decided.
bool LeftUndecided(const ClientResponse* response) {
  return response && (response->code() == RESPONSE_ERROR_DISCONNECTED || IsMadeOnClient(*response));
}

}  // namespace qvkit
