#include "MeshViewer.h"
