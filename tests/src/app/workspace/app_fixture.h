#pragma once

#include "support/eventually.h"

#include "support/test_app.h"

#include <QTest>
