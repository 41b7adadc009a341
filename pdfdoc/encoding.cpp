#include "pdfdoc/encoding.h"
