// A binding may read the options record of the machine's configuration, and no more of it.
#include "platform/host/machine/options.h"
#include "platform/host/machine/machine_conf.h"
#include "platform/host/printer/printer.h"
