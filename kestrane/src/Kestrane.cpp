#include "kestrane/Kestrane.h"
