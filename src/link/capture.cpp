// The screen capture transaction: request, acknowledgement, header, picture and checksum.
#include "link/capture.h"

#include "platform/pc.h"

LcdImage lcd_image;
