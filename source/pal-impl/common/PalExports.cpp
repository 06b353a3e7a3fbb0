#include "Pal/PalExport.h"
