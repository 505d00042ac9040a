#include "SceneObject.h"
