#include <gtest/gtest.h>

#include "repair/runstate.h"
