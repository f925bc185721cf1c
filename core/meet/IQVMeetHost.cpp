/*
 * Keeps two host pointers it never deletes; Get prefers the installed one, then the manager's,
 * else null.
 */
#include "core/meet/IQVMeetHost.h"

namespace {

IQVMeetHost* g_installed = nullptr;
IQVMeetHost* g_managerHost = nullptr;

}  // namespace

IQVMeetHost* IQVMeetHost::Get() { return g_installed ? g_installed : g_managerHost; }

void IQVMeetHost::Install(IQVMeetHost* host) { g_installed = host; }

void IQVMeetHost::InstallManagerHost(IQVMeetHost* host) { g_managerHost = host; }
