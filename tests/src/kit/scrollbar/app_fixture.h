#pragma once

#include "support/test_app.h"
