// Our own tools stand on the program's link and output, never its screens or the sim.
#include "output/frame.h"
#include "shell/bars.h"
#include "platform/sim/sim.h"
#include "../grab.h"
