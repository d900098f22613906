#pragma once
// The one seam between Tessel and the operating system. Every platform call
// of the system goes through `Platform`, whose operations carry the Win32
// names, grouped by role, one header each. `platform/win32` makes the real
// calls; `platform/sim` is a simulated desktop for the host tests.
#include "platform/base.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/failure_host.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "platform/notification_area.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/version_facts.h"

namespace tessel {

class Platform : public DesktopRole,
                 public FilesRole,
                 public ProcessesRole,
                 public ConsoleRole,
                 public MessageLoopRole,
                 public NotificationAreaRole,
                 public FailureHostRole,
                 public RegistryRole,
                 public VersionFactsRole {
public:
    virtual ~Platform() = default;
};

/// The platform in force; set once at start-up (or by a test).
Platform& Os();
void SetPlatform(Platform* platform);

}  // namespace tessel
