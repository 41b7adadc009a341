#include "repair/runstate.h"
