// A folder the order does not know.
#include "platform/pc.h"
