// The machine's notice of a kept data directory out of reach (the host's main calls it once
// the drives are mapped, before the program starts).
#pragma once

void kept_dir_notice();
