#include "ada/Ada.h"
