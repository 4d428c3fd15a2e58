#pragma once

#include "support/eventually.h"

#include <QTest>

#include "support/kit_fixture.h"
