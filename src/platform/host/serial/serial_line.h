// Inside the host serial binding: a device on COM com's line side (opened at first access).
#pragma once

#include "platform/host/serial/serial.h"

// given: the user named the device, so what goes wrong with it becomes a host notice.
// listed: in the BIOS table from the start (else once the look at its path finds it usable).
void host_serial_attach_device(int com, const char* path, const SerialJumpers& jumpers = {},
                               bool given = true, bool listed = true);
