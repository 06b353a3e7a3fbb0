#include "utils/Enums.h"
