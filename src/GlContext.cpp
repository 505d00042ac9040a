#include "GlContext.h"

extern "C" CGLContextObj CGLGetCurrentContext(void) { return nullptr; }

extern "C" int CGLSetCurrentContext(CGLContextObj) { return 1; }
