#pragma once
#include "link/UpdateState.h"
