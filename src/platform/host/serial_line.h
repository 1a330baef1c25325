// Inside the host serial binding: a device on COM com's line side (opened at first access).
#pragma once

void host_serial_attach_device(int com, const char* path);
