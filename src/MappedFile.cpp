#include "MappedFile.h"
