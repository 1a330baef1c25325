// A stand-in for the DNS-SD client library, preloaded into ippeveprinter by the IPP tests:
// ippeveprinter will not start without a DNS-SD service to register with, and a test machine
// has none. Every registration succeeds and nothing is announced on any network.
extern "C" {

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiPoll;
struct AvahiStringList;

namespace {
char client_token, group_token;  // what the handles point at; never read
}

AvahiClient* avahi_client_new(const AvahiPoll*, int, void*, void*, int* error) {
  if (error) *error = 0;
  return reinterpret_cast<AvahiClient*>(&client_token);
}
int avahi_client_errno(AvahiClient*) { return 0; }
const char* avahi_client_get_host_name_fqdn(AvahiClient*) { return "localhost"; }
AvahiEntryGroup* avahi_entry_group_new(AvahiClient*, void*, void*) {
  return reinterpret_cast<AvahiEntryGroup*>(&group_token);
}
int avahi_entry_group_add_service_strlst(AvahiEntryGroup*, int, int, int, const char*, const char*,
                                         const char*, const char*, unsigned short, AvahiStringList*) {
  return 0;
}
int avahi_entry_group_add_service_subtype(AvahiEntryGroup*, int, int, int, const char*, const char*,
                                          const char*, const char*) {
  return 0;
}
int avahi_entry_group_commit(AvahiEntryGroup*) { return 0; }
int avahi_entry_group_free(AvahiEntryGroup*) { return 0; }
}
