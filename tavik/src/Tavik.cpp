#include "tavik/Tavik.h"
