// A room beside its own: the link knows nothing of the toolkit.
#pragma once
#include "ui/window.h"
