#include <gtest/gtest.h>

#include "pdfdoc/encoding.h"
