#include "AsioTestSupport.h"
