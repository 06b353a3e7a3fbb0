#pragma once

#include "Pal/Device.h"
#include "Pal/DeviceDelegate.h"
#include "Pal/System.h"
#include "Pal/SystemDelegate.h"
