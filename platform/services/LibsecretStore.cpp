/*
 * Keeps, finds and removes secrets through libsecret's blocking calls. Each method turns the
 * caller's attributes into a GLib hash table, picks the schema that goes with the kind, and hands
 * any GError to one helper that logs and frees it. A search that fails gives nullopt, while one
 * that matches nothing gives an empty list, so callers can tell the two apart.
 */
#include "platform/services/LibsecretStore.h"

#include <libsecret/secret.h>

#include "base/QvTracerClient.h"

namespace {

// The schemas are static because callers get a pointer to them. With SECRET_SCHEMA_NONE the
// schema's name takes part in matching, so renaming one would leave the items already stored under
// it unfound.
const SecretSchema* Schema(SecretStore::Kind kind) {
  static const SecretSchema proxy = {"org.quorvel.ProxyPassword",
                                     SECRET_SCHEMA_NONE,
                                     {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  static const SecretSchema agent = {"org.quorvel.AgentAccessCode",
                                     SECRET_SCHEMA_NONE,
                                     {{"agent", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  static const SecretSchema google = {"org.quorvel.GoogleAuthorization",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (kind == SecretStore::Kind::ProxyPassword) return &proxy;
  if (kind == SecretStore::Kind::GoogleAuthorization) return &google;
  if (kind == SecretStore::Kind::AgentAccessCode) return &agent;
  // A kind not handled above falls through to libsecret's own schema for network passwords; so
  // would a newly added kind without a line of its own.
  return secret_get_schema(SECRET_SCHEMA_TYPE_COMPAT_NETWORK);
}

// The table owns copies of the names and values and frees them with g_free, so the caller's only
// duty is one unref once the libsecret call has returned.
GHashTable* Table(const SecretStore::Attributes& attributes) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const auto& [name, value] : attributes) {
    g_hash_table_insert(table, g_strdup(name.c_str()), g_strdup(value.c_str()));
  }
  return table;
}

// Logs and frees a failure; true when there was none.
bool Succeeded(GError* error, const char* what) {
  if (!error) return true;
  QV_LOG_ERROR("secret service: %s failed: %s", what, error->message);
  g_error_free(error);
  return false;
}

}  // namespace

bool LibsecretStore::store(Kind kind, const std::string& label, const Attributes& attributes,
                           const std::string& secret) {
  GHashTable* table = Table(attributes);
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_sync(Schema(kind), table, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      secret.c_str(), nullptr, &error);
  g_hash_table_unref(table);
  return Succeeded(error, "store") && stored;
}

std::optional<std::vector<SecretStore::Item>> LibsecretStore::find(Kind kind, const Attributes& attributes) {
  std::vector<Item> items;
  GHashTable* table = Table(attributes);
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(
      Schema(kind), table, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(table);
  // On an error there is no list to free.
  if (!Succeeded(error, "search")) return std::nullopt;
  for (GList* entry = found; entry; entry = entry->next) {
    auto* retrievable = static_cast<SecretRetrievable*>(entry->data);
    Item item;
    GHashTable* itemAttributes = secret_retrievable_get_attributes(retrievable);
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, itemAttributes);
    while (g_hash_table_iter_next(&iterator, &name, &value)) {
      item.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(itemAttributes);
    GError* readError = nullptr;
    SecretValue* secret = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &readError);
    // One item that cannot be read fails the whole search instead of giving a shorter list; the
    // items gathered so far are dropped.
    if (!Succeeded(readError, "read") || !secret) {
      g_list_free_full(found, g_object_unref);
      return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    // The bytes belong to the SecretValue, so they are copied before its unref, by length rather
    // than up to a terminating zero.
    item.secret.assign(bytes, length);
    secret_value_unref(secret);
    items.push_back(std::move(item));
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

bool LibsecretStore::clear(Kind kind, const Attributes& attributes) {
  GHashTable* table = Table(attributes);
  GError* error = nullptr;
  // The call's own result, whether anything was removed, is left unused: clearing what was never
  // stored succeeds, and only an error gives false.
  secret_password_clearv_sync(Schema(kind), table, nullptr, &error);
  g_hash_table_unref(table);
  return Succeeded(error, "clear");
}
