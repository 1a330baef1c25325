// The bell through the link's ticks: the arrow back up the toolkit once had.
#include "link/ticks.h"
#include "platform/timer_modes.h"
#include "ui/kbd.h"
